// Frame cost of an in-game BouncingBalls round with 24 pods, drawn off screen.
//
// Each quality level gets a client of its own: an offline match from the menu
// with the autopilot steering the local pod, its first round on BouncingBalls
// (24 participants: us and 23 bots). Once the round has run for a few seconds
// (the field spread out, cannon balls in the air) the same frames are timed at
// every quality, so the figures compare like with like.
//
// Printed per quality: wall time per frame (mean, median and worst), split
// into the main thread's frame step (game code plus render submission; with
// Mesa's software renderer the vertex work of every draw call is done here)
// and the wait for the rasteriser at the buffer swap; draw calls, instances
// and vertices of the main and the shadow pass; state changes; vertices per
// pod. The step without drawing (same scene, no window) is the game's share.
#include <time.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "game/global_info.h"
#include "match/match_driver.h"
#include "match/player_spawner.h"
#include "platform/camera/camera_physics.h"
#include "platform/engine/engine.h"
#include "platform/render/game_window.h"
#include "platform/render/render_system.h"
#include "player/k_ai.h"
#include "player/k_player.h"
#include "profile/game_player.h"

using namespace tp;

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Every thread of the process: the game's and the software renderer's.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Settings {
  int frames = 90;
  int width = 1280, height = 720;
  std::vector<int> qualities{1, 2};
  int seed = 7;
  double intoRound = 4;  // seconds after "GO!" when timing starts
  std::string shots;     // folder for a picture of the first timed frame per quality
};

// One client: an offline match whose first round is BouncingBalls.
struct Client {
  std::filesystem::path dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<MatchDriver> driver;
  std::ostringstream out;

  Client(const Settings& s, const char* name, bool headless) {
    dir = std::filesystem::temp_directory_path() / (std::string("tumblepods-render-bench-") + name);
    std::filesystem::remove_all(dir);
    ContextOptions co;
    co.name = name;
    co.headless = headless;
    co.seed = s.seed;
    co.dataDir = dir;
    ctx = std::make_unique<Context>(co);
    ContextScope scope(*ctx);
    ctx->SetClock(std::make_shared<RunClock>(*ctx, s.seed));
    UsePhysicsForCameraObstacles(*ctx);
    GlobalInfo::EditionOverride e;  // the game's own default edition
    e.set = true;
    GlobalInfo::SetEditionOverride(e);
    GlobalInfo::SetLevelsOverride({"BouncingBalls", "FakeDoors", "CrownRace"});
    Autopilot::SetEnabled(true);
    MatchDriver::Options mo;
    mo.quitAtMenu = false;
    driver = std::make_unique<MatchDriver>(*ctx, mo, &out);
    ctx->scenes().LoadScene(ctx->scenes().NameOf(0));
  }
  ~Client() {
    driver.reset();
    ctx.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Steps (without drawing) until the round has run `intoRound` seconds, then
  // switches to `quality`. The way there is the same for every quality (the
  // particle budget draws from the game's random numbers), so every quality
  // starts timing from the same frame.
  bool Approach(const Settings& s, int quality) {
    const int kWayThere = 1;
    ContextScope scope(*ctx);
    double goAt = -1;
    for (int i = 0; i < 30 * 120; ++i) {
      if (GamePlayer* p = GamePlayer::Instance()) p->quality = kWayThere;
      ctx->Step(1.0 / 30);
      driver->AfterFrame();
      Scene* active = ctx->scenes().GetActiveScene();
      PlayerSpawner* sp = PlayerSpawner::Instance();
      if (active && active->name == "BouncingBalls" && sp && sp->gameState == GameState::Start) {
        if (goAt < 0) goAt = ctx->time().time;
        if (ctx->time().time - goAt >= s.intoRound) {
          ctx->Get<QualitySettings>().level = quality;
          return true;
        }
      }
    }
    return false;
  }

  // Vertices drawn for one pod in the main pass, as the renderer picks its
  // meshes: the mean over the pods on the screen, and how many those are.
  double VerticesPerPod(const render::RenderSystem& r, int& onScreen) {
    ContextScope scope(*ctx);
    double total = 0;
    onScreen = 0;
    for (KPlayer* pod : ctx->world.FindObjectsOfType<KPlayer>()) {
      long long n = r.VerticesOf(*pod->gameObject());
      if (n == 0) continue;
      total += double(n);
      ++onScreen;
    }
    return onScreen ? total / onScreen : 0;
  }
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App cli{
      "Frame cost of an in-game BouncingBalls round with 24 pods, drawn off screen with the software renderer"};
  cli.add_option("--frames", s.frames, "Frames timed per quality level")->check(CLI::PositiveNumber)->capture_default_str();
  cli.add_option("--width", s.width, "Drawable width")->check(CLI::Range(16, 8192))->capture_default_str();
  cli.add_option("--height", s.height, "Drawable height")->check(CLI::Range(16, 8192))->capture_default_str();
  cli.add_option("--quality", s.qualities, "Quality levels to time (0..3)")
      ->check(CLI::Range(0, 3))
      ->capture_default_str();
  cli.add_option("--seed", s.seed, "Seed of the match")->capture_default_str();
  cli.add_option("--into-round", s.intoRound, "Seconds after GO! when timing starts")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cli.add_option("--screenshots", s.shots, "Write the frame where timing starts, drawn at each quality, to this folder");
  CLI11_PARSE(cli, argc, argv);

  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("ALSOFT_DRIVERS", "null", 0);
  Log::SetConsoleLevel(LogLevel::Error);
  std::printf("BouncingBalls round, 24 pods, %dx%d, %d frames per quality, from %.1f s after GO! (seed %d)\n", s.width,
              s.height, s.frames, s.intoRound, s.seed);

  {
    // The same frames with no window: the game's own share of the frame.
    Client c(s, "headless", true);
    if (!c.Approach(s, s.qualities.empty() ? 1 : s.qualities[0])) {
      std::fprintf(stderr, "the round never started\n");
      return 1;
    }
    ContextScope scope(*c.ctx);
    double cpu = 0;
    for (int i = 0; i < s.frames; ++i) {
      double c0 = ThreadCpuSeconds();
      c.ctx->Step(1.0 / 30);
      cpu += ThreadCpuSeconds() - c0;
      c.driver->AfterFrame();
    }
    std::printf("no window: %.2f ms/frame of game code (nothing drawn)\n", cpu / s.frames * 1e3);
  }

  // One client with a window for every quality: the match does not repeat
  // frame for frame from run to run, so the qualities take turns on the same
  // stretch of the round, a block of frames each.
  Client c(s, "windowed", false);
  GameWindow::Options o;
  o.width = s.width;
  o.height = s.height;
  o.offscreen = true;
  o.pace = false;
  std::string error;
  std::unique_ptr<GameWindow> window;
  {
    ContextScope scope(*c.ctx);
    window = GameWindow::Create(*c.ctx, o, &error);
  }
  if (!window) {
    std::fprintf(stderr, "no window: %s\n", error.c_str());
    return 1;
  }
  render::RenderSystem& renderer = window->renderer();
  // Until the round is under way nothing is drawn (a size of 0 draws nothing).
  renderer.SetDrawableSize(0, 0);
  if (!c.Approach(s, 1)) {
    std::fprintf(stderr, "the round never started\n");
    return 1;
  }
  ContextScope scope(*c.ctx);
  if (!s.shots.empty()) {
    // The very same frame at every quality.
    std::filesystem::create_directories(s.shots);
    for (int quality : s.qualities) {
      c.ctx->Get<QualitySettings>().level = quality;
      renderer.Draw(s.width, s.height);
      window->Screenshot((std::filesystem::path(s.shots) / ("quality" + std::to_string(quality) + ".png")).string());
    }
  }
  struct PerQuality {
    std::vector<double> wall;
    double step = 0, swap = 0, cpu = 0, allCpu = 0, perPod = 0, podsOnScreen = 0;
    render::FrameStats sum;
  };
  std::vector<PerQuality> per(s.qualities.size());
  const int kBlock = 10, kWarmUp = 2;  // timed frames per turn; untimed frames after a switch
  for (int done = 0; done < s.frames; done += kBlock) {
    int block = std::min(kBlock, s.frames - done);
    for (size_t k = 0; k < s.qualities.size(); ++k) {
      c.ctx->Get<QualitySettings>().level = s.qualities[k];
      PerQuality& f = per[k];
      for (int i = -kWarmUp; i < block; ++i) {
        window->PumpEvents();
        double w0 = Now(), c0 = ThreadCpuSeconds(), p0 = ProcessCpuSeconds();
        c.ctx->Step(1.0 / 30);
        double w1 = Now(), c1 = ThreadCpuSeconds();
        c.driver->AfterFrame();
        double w2 = Now();
        window->Present();
        double w3 = Now(), p1 = ProcessCpuSeconds();
        if (i < 0) continue;
        f.allCpu += p1 - p0;
        int onScreen = 0;
        double perPod = c.VerticesPerPod(renderer, onScreen);
        f.cpu += c1 - c0;
        f.step += w1 - w0;
        f.swap += w3 - w2;
        f.wall.push_back((w1 - w0) + (w3 - w2));
        f.perPod += perPod;
        f.podsOnScreen += onScreen;
        const render::FrameStats& st = renderer.stats();
        f.sum.drawCalls += st.drawCalls;
        f.sum.shadowDrawCalls += st.shadowDrawCalls;
        f.sum.instances += st.instances;
        f.sum.vertices += st.vertices;
        f.sum.shadowVertices += st.shadowVertices;
        f.sum.shadowPasses += st.shadowPasses;
        f.sum.stateChanges += st.stateChanges;
        f.sum.submitSeconds += st.submitSeconds;
      }
    }
  }
  for (size_t k = 0; k < s.qualities.size(); ++k) {
    const PerQuality& f = per[k];
    const render::FrameStats& sum = f.sum;
    double n = double(f.wall.size());
    double mean = 0, worst = 0;
    for (double w : f.wall) {
      mean += w;
      worst = std::max(worst, w);
    }
    mean /= n;
    std::printf("quality %d: %.2f ms/frame (median %.2f, worst %.2f; %.1f fps)\n", s.qualities[k], mean * 1e3,
                Median(f.wall) * 1e3, worst * 1e3, mean > 0 ? 1 / mean : 0.0);
    std::printf("  frame step %.2f ms (main thread cpu %.2f; of the step, render submission %.2f), wait at swap %.2f ms\n",
                f.step / n * 1e3, f.cpu / n * 1e3, sum.submitSeconds / n * 1e3, f.swap / n * 1e3);
    std::printf("  cpu of all threads (game and rasteriser) %.2f ms/frame\n", f.allCpu / n * 1e3);
    std::printf("  %.0f draw calls (%.0f in shadow passes), %.0f instances, %.0f state changes\n", sum.drawCalls / n,
                sum.shadowDrawCalls / n, sum.instances / n, sum.stateChanges / n);
    std::printf("  vertices (indices x instances): %.0f main pass, %.0f in %.0f shadow pass(es); %.0f per pod (%.1f pods "
                "on screen)\n",
                sum.vertices / n, sum.shadowVertices / n, sum.shadowPasses / n, f.perPod / n, f.podsOnScreen / n);
  }
  return 0;
}
