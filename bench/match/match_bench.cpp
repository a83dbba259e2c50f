// Whole headless matches, as fast as the CPU allows: how many seconds of game
// play one wall-clock second buys (the goal is at least 50).
//   match_bench [--seeds N] [--first-seed S] [--levels A,B,C] [--max-seconds T]
// --max-seconds stops each match after T simulated seconds (a fixed slice of
// play, for comparing builds under a profiler).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/global_info.h"
#include "match/match_driver.h"
#include "platform/camera/camera_physics.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_manager.h"
#include "player/k_ai.h"

using namespace tp;

int main(int argc, char** argv) {
  int seeds = 1, firstSeed = 1;
  double maxSeconds = 3600;
  std::vector<std::string> levels;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--seeds") seeds = std::atoi(v.c_str());
    else if (a == "--first-seed") firstSeed = std::atoi(v.c_str());
    else if (a == "--max-seconds") maxSeconds = std::atof(v.c_str());
    else if (a == "--levels") {
      std::stringstream ss(v);
      for (std::string n; std::getline(ss, n, ',');) levels.push_back(n);
    }
  }
  Log::SetConsoleLevel(LogLevel::Error);
  double totalSim = 0, totalWall = 0;
  int stuck = 0;
  // Per scene (each level, the menus): simulated and wall seconds, so runs
  // that play different levels can still be compared level by level.
  struct Share {
    double sim = 0, wall = 0;
  };
  std::map<std::string, Share> perScene;
  for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
    ContextOptions co;
    co.name = "bench";
    co.headless = true;
    co.seed = seed;
    co.dataDir = std::filesystem::temp_directory_path() / ("tumblepods-bench-" + std::to_string(seed));
    std::filesystem::remove_all(co.dataDir);
    Context ctx(co);
    ContextScope scope(ctx);
    ctx.SetClock(std::make_shared<RunClock>(ctx, seed));
    UsePhysicsForCameraObstacles(ctx);
    if (!levels.empty()) GlobalInfo::SetLevelsOverride(levels);
    Autopilot::SetEnabled(true);
    std::ostringstream out;
    MatchDriver driver(ctx, MatchDriver::Options{}, &out);
    ctx.scenes().LoadScene(ctx.scenes().NameOf(0));
    auto start = std::chrono::steady_clock::now();
    // Frames as the headless game steps them: one simulated frame at the
    // target frame rate each.
    while (!driver.done() && ctx.time().time < maxSeconds) {
      const int rate = ctx.time().targetFrameRate;
      Scene* active = ctx.scenes().GetActiveScene();
      std::string scene = active ? active->name : std::string("(none)");
      auto frameStart = std::chrono::steady_clock::now();
      double simStart = ctx.time().time;
      ctx.Step(1.0 / (rate > 0 ? rate : 60));
      driver.AfterFrame();
      Share& share = perScene[scene];
      share.sim += ctx.time().time - simStart;
      share.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double sim = ctx.time().time;
    totalSim += sim;
    totalWall += wall;
    if (driver.stuck() || (!driver.done() && sim >= 3600)) ++stuck;
    std::cout << out.str();
    std::printf("match seed %d: %.1f simulated s in %.2f wall s = %.1f simulated s per wall s%s\n", seed, sim, wall,
                wall > 0 ? sim / wall : 0.0, driver.stuck() ? " (STUCK)" : "");
    std::filesystem::remove_all(co.dataDir);
  }
  for (auto& [scene, share] : perScene)
    std::printf("scene %s: %.1f simulated s in %.2f wall s = %.1f simulated s per wall s\n", scene.c_str(), share.sim,
                share.wall, share.wall > 0 ? share.sim / share.wall : 0.0);
  std::printf("all matches: %.1f simulated s in %.2f wall s = %.1f simulated s per wall s (goal: at least 50)\n",
              totalSim, totalWall, totalWall > 0 ? totalSim / totalWall : 0.0);
  return stuck ? 3 : 0;
}
