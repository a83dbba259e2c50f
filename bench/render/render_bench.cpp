// Frame cost of the test course with its 24 placeholder pods, drawn off
// screen. Prints the main thread's CPU time per frame without a window (the
// game's own share), then per quality level the CPU time per frame for the
// whole frame step (game code, camera and render submission — with Mesa's
// software rasteriser much of the driver's work also lands on this thread)
// and the wall time per frame including the rasteriser finishing.
//
//   render_bench [frames=120] [width=1280] [height=720]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/render/game_window.h"
#include "platform/render/render_system.h"

using namespace tp;

namespace {
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 120;
  int width = argc > 2 ? std::atoi(argv[2]) : 1280;
  int height = argc > 3 ? std::atoi(argv[3]) : 720;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  Log::SetConsoleLevel(LogLevel::Warning);
  std::printf("test course, 24 pods, %dx%d, %d frames per level\n", width, height, frames);
  {
    // The same frames with no window: the game's own share of the frame.
    ContextOptions co;
    co.name = "bench-headless";
    co.dataDir = std::filesystem::temp_directory_path() / "tumblepods-render-bench";
    Context ctx(co);
    {
      ContextScope s(ctx);
      ctx.scenes().LoadScene("TestCourse");
    }
    for (int i = 0; i < 10; ++i) ctx.Step(1.0 / 30);
    double cpu = 0;
    for (int i = 0; i < frames; ++i) {
      double c0 = ThreadCpuSeconds();
      ctx.Step(1.0 / 30);
      cpu += ThreadCpuSeconds() - c0;
    }
    std::printf("no window: cpu %.2f ms/frame (game code, camera, particles; nothing drawn)\n", cpu / frames * 1e3);
  }
  for (int quality : {0, 1, 2}) {
    ContextOptions co;
    co.name = "bench";
    co.dataDir = std::filesystem::temp_directory_path() / "tumblepods-render-bench";
    Context ctx(co);
    GameWindow::Options o;
    o.width = width;
    o.height = height;
    o.offscreen = true;
    std::string error;
    auto window = GameWindow::Create(ctx, o, &error);
    if (!window) {
      std::fprintf(stderr, "no window: %s\n", error.c_str());
      return 1;
    }
    {
      ContextScope s(ctx);
      ctx.Get<QualitySettings>().level = quality;
      ctx.scenes().LoadScene("TestCourse");
    }
    for (int i = 0; i < 10; ++i) {  // warm up: scene open, GPU copies made
      window->PumpEvents();
      ctx.Step(1.0 / 30);
      window->Present();
    }
    double cpu = 0, wall = 0, worstCpu = 0;
    render::FrameStats st;
    for (int i = 0; i < frames; ++i) {
      window->PumpEvents();
      auto w0 = std::chrono::steady_clock::now();
      double c0 = ThreadCpuSeconds();
      ctx.Step(1.0 / 30);
      double c = ThreadCpuSeconds() - c0;
      window->Present();
      wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
      cpu += c;
      worstCpu = std::max(worstCpu, c);
      st = window->renderer().stats();
    }
    std::printf("quality %d: cpu %.2f ms/frame (worst %.2f), wall %.2f ms/frame, %d draw calls, %d instances, "
                "%d particles, %d shadow casters\n",
                quality, cpu / frames * 1e3, worstCpu * 1e3, wall / frames * 1e3, st.drawCalls, st.instances,
                st.particles, st.shadowCasters);
  }
  return 0;
}
