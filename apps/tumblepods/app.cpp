#include "app.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "framework/audio_manager.h"
#include "match/global_info.h"
#include "platform/engine/engine.h"

namespace tp::app {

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

int Run(const Options& o) {
  ContextOptions co;
  co.name = "game";
  co.headless = o.headless;
  co.seed = o.seed;
  if (!o.dataDir.empty()) co.dataDir = o.dataDir;
  if (!o.assetsDir.empty()) co.assetsDir = o.assetsDir;
  Context ctx(co);
  ContextScope scope(ctx);
  GlobalInfo::SetEditionOverride(EditionFrom(o.edition));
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

  using clock = std::chrono::steady_clock;
  auto last = clock::now();
  std::string lastScene;
  for (;;) {
    Time& t = ctx.time();
    double dt;
    if (o.headless) {
      // Fast-forward: each frame is one simulated frame at the target rate.
      dt = 1.0 / (t.targetFrameRate > 0 ? t.targetFrameRate : 60);
    } else {
      double target = 1.0 / (t.targetFrameRate > 0 ? t.targetFrameRate : 60);
      auto now = clock::now();
      double spent = std::chrono::duration<double>(now - last).count();
      if (spent < target) std::this_thread::sleep_for(std::chrono::duration<double>(target - spent));
      now = clock::now();
      dt = std::chrono::duration<double>(now - last).count();
      last = now;
    }
    ctx.Step(dt);
    if (Scene* s = scenes.GetActiveScene(); s && s->name != lastScene) {
      lastScene = s->name;
      ctx.log.Info("Now in scene " + lastScene);
    }
    if (ctx.quitRequested()) break;
    if (o.quitAfter >= 0 && ctx.time().time >= o.quitAfter) {
      ctx.log.Info("Quitting after " + std::to_string(o.quitAfter) + " s");
      break;
    }
  }
  return 0;
}

}  // namespace tp::app
