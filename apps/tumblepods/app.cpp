#include "app.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "framework/audio_manager.h"
#include "framework/splash.h"
#include "game/global_info.h"
#include "match/match_driver.h"
#include "player/k_ai.h"
#include "platform/audio/audio_output.h"
#include "platform/camera/camera_physics.h"
#include "platform/camera/follow_camera.h"
#include "platform/engine/engine.h"
#include "platform/input/input_action.h"
#include "platform/input/input_system.h"
#include "platform/input/sdl_input.h"
#include "platform/net/regions.h"
#include "platform/net/room_client.h"
#include "platform/net/room_server.h"
#include "platform/render/game_window.h"

namespace tp::app {

// The app's own keys: the screenshot and the developers' restart.
constexpr const char* kAppKeysPath = "input/AppKeys.json";

namespace {
GlobalInfo::EditionOverride EditionFrom(const std::string& e) {
  GlobalInfo::EditionOverride o;
  o.set = true;
  if (e == "phone") {
    o.isMobile = true;
    o.website = Website::Vexla;
  } else {
    o.isMobile = false;
    o.website = e == "trundo" ? Website::Trundo : (e == "zappix" ? Website::Zappix : Website::Vexla);
  }
  return o;
}

}  // namespace

// A folder of its own for an autopilot run, gone when the run ends: what the
// bot wins never reaches the player's save, and every run starts from a new
// profile (so a seeded run repeats).
struct ScratchDataDir {
  std::filesystem::path dir;
  ~ScratchDataDir() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

// Online play: the region's server from the authored regions file, or the
// --server override; a server meant to be on this machine that does not
// answer is started in this process (on its own thread), so two games on
// one computer meet with no set-up.
struct OnlineSetup {
  std::unique_ptr<net::RoomServer> embedded;

  bool Configure(Context& ctx, const std::string& serverFlag) {
    net::RegionConnector rc;
    if (!serverFlag.empty()) {
      rc.override = net::wire::ParseEndpoint(serverFlag);
      if (!rc.override) {
        ctx.log.Error("--server: not HOST:PORT: " + serverFlag);
        return false;
      }
    } else {
      std::string error;
      auto table = net::RegionTable::Load((ctx.assetsDir() / "net/regions.json").string(), &error);
      if (!table) ctx.log.Error("No room servers known: " + error);
      else rc.table = *table;
    }
    rc.startLocal = [this, &ctx](const net::wire::Endpoint& at) {
      if (embedded) return embedded->Started();
      net::RoomServerSettings s;
      s.listen = at;
      s.region = "local";
      s.logName = "embedded-server";
      s.rulesFile = (ctx.assetsDir() / "net/room_rules.json").string();
      auto server = std::make_unique<net::RoomServer>(s);
      if (!server->Start()) return false;
      server->StartThread();
      ctx.log.Info("Room server started in this game on " + server->Address().Text());
      embedded = std::move(server);
      return true;
    };
    ctx.Get<net::RoomClient>().SetTransportFactory(rc.Factory());
    return true;
  }
};

int Run(const Options& o) {
  OnlineSetup online;  // outlives the context, whose room client may use its server
  ContextOptions co;
  co.name = "game";
  co.headless = o.headless;
  co.seed = o.seed;
  ScratchDataDir scratch;
  if (!o.dataDir.empty()) {
    co.dataDir = o.dataDir;
  } else if (o.autopilot) {
    std::error_code ec;
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    scratch.dir = std::filesystem::temp_directory_path(ec) / fmt::format("tumblepods-autopilot-{}", stamp);
    co.dataDir = scratch.dir;
  }
  if (!o.assetsDir.empty()) co.assetsDir = o.assetsDir;
  Context ctx(co);
  ContextScope scope(ctx);
  GlobalInfo::SetEditionOverride(EditionFrom(o.edition));
  if (o.seedSet) ctx.SetClock(std::make_shared<RunClock>(ctx, o.seed));
  if (!o.levels.empty()) {
    std::vector<std::string> levels;
    std::string bad;
    if (!ParseMatchLevels(o.levels, levels, bad)) {
      ctx.log.Error("--levels: " + bad);
      return 2;
    }
    GlobalInfo::SetLevelsOverride(levels);
  }
  if (!online.Configure(ctx, o.server)) return 2;
  Autopilot::SetEnabled(o.autopilot);
  std::unique_ptr<MatchDriver> driver;
  if (o.offline || o.online || o.autopilot) {
    MatchDriver::Options mo;
    mo.startOnline = o.online;
    mo.clickThrough = o.autopilot;
    mo.quitAtMenu = o.autopilot;
    driver = std::make_unique<MatchDriver>(ctx, mo, &std::cout);
  }
  ctx.log.Info("Tumble Pods starting (" + std::string(o.headless ? "headless" : "window") + ", data in " +
               ctx.dataDir().string() + ")");

  SceneManager& scenes = ctx.scenes();
  if (scenes.buildScenes().empty()) {
    ctx.log.Error("No scenes to play: the assets folder is missing or broken (" + ctx.assetsDir().string() + ")");
    return 1;
  }
  std::string first = o.firstScene.empty() ? scenes.NameOf(0) : o.firstScene;
  if (!scenes.Exists(first)) {
    ctx.log.Error("No scene named " + first);
    return 1;
  }
  scenes.LoadScene(first);

  // The camera and the blob shadows look for obstacles among colliders.
  UsePhysicsForCameraObstacles(ctx);
  InputSystem& input = Context::Current().Get<InputSystem>();
  if (GlobalInfoData* g = GlobalInfo::GlobalInfoData()) input.mouseAsTouch = g->isMobile;
  ctx.Get<AudioSystem>().SetBackend(CreateAudioOutput(o.headless));

  // The app's own keys (assets/input/AppKeys.json), as actions: a tap whose
  // press and release arrive in the same frame still counts.
  std::vector<std::string> keyErrors;
  auto keysData = ctx.resources().ReadJson(kAppKeysPath);
  if (!keysData) ctx.log.Error(std::string("App keys missing: ") + kAppKeysPath);
  std::unique_ptr<InputActionAsset> appKeys =
      InputActionAsset::FromJson(keysData ? *keysData : nlohmann::json::object(), &keyErrors);
  for (const auto& e : keyErrors) ctx.log.Error("App keys: " + e);
  bool screenshotWanted = false;
  if (InputAction* a = appKeys->FindAction("App/Restart"))
    a->performed += [&](auto&) { ctx.Get<DeveloperKeys>().restartPressed = true; };
  if (InputAction* a = appKeys->FindAction("App/Screenshot")) a->performed += [&](auto&) { screenshotWanted = true; };
  appKeys->Enable();

  std::string lastScene;
  auto afterFrame = [&]() {
    if (Scene* s = scenes.GetActiveScene(); s && s->name != lastScene) {
      lastScene = s->name;
      ctx.log.Info("Now in scene " + lastScene);
    }
    if (driver) {
      driver->AfterFrame();
      if (driver->done()) ctx.Quit();
    }
  };
  auto exitCode = [&]() { return driver && driver->stuck() ? 3 : 0; };

  if (o.headless) {
    // Fast-forward: each frame is one simulated frame at the target rate, as
    // fast as the CPU allows. Online the room and the other players live in
    // real time, so the frames keep to the clock instead.
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      Time& t = ctx.time();
      double dt = 1.0 / (t.targetFrameRate > 0 ? t.targetFrameRate : 60);
      ctx.Step(dt);
      afterFrame();
      if (o.online) {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(dt));
        auto now = std::chrono::steady_clock::now();
        if (next > now) std::this_thread::sleep_for(next - now);
        else next = now;  // a slow frame: carry on from here rather than rush
      }
      if (ctx.quitRequested()) break;
      if (o.quitAfter >= 0 && ctx.time().time >= o.quitAfter) {
        ctx.log.Info("Quitting after " + std::to_string(o.quitAfter) + " s");
        break;
      }
    }
    return exitCode();
  }

  GameWindow::Options wo;
  wo.fullscreen = o.fullscreen;
  wo.screenshotPath = o.screenshot;
  wo.screenshotFrames = o.screenshot.empty() ? 0 : std::max(1, o.frames);
  if (const char* d = std::getenv("SDL_VIDEODRIVER"); d && std::string(d) == "offscreen") wo.offscreen = true;
  if (!o.screenshot.empty()) wo.pace = false;
  std::string error;
  auto window = GameWindow::Create(ctx, wo, &error);
  if (!window) {
    ctx.log.Error("No window could be opened (" + error + "); run with --headless to play without one");
    return 1;
  }
  SdlInput sdl(input, ctx.assetsDir() / "input/gamecontrollerdb.txt");
  window->AddEventSink(&sdl);
  double dt = 1.0 / 30;
  int shots = 0;
  while (window->PumpEvents() && !ctx.quitRequested()) {
    ctx.Step(dt);
    afterFrame();
    // F9 or Print Screen: a picture of the screen into the data folder's screenshots.
    if (screenshotWanted) {
      screenshotWanted = false;
      std::filesystem::path dir = ctx.dataDir() / "screenshots";
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      DateTime t = ctx.clock().Now();
      std::filesystem::path file =
          dir / fmt::format("tumblepods-{:04}{:02}{:02}-{:02}{:02}{:02}-{}.png", t.year, t.month, t.day, t.hour,
                            t.minute, t.second, ++shots);
      if (window->Screenshot(file.string())) ctx.log.Info("Screenshot saved: " + file.string());
    }
    dt = window->Present();
    // A screenshot run steps a fixed clock so the picture is the same each time.
    if (!o.screenshot.empty()) dt = 1.0 / 30;
    if (o.quitAfter >= 0 && ctx.time().time >= o.quitAfter) {
      ctx.log.Info("Quitting after " + std::to_string(o.quitAfter) + " s");
      break;
    }
  }
  window->RemoveEventSink(&sdl);
  return exitCode();
}

}  // namespace tp::app
