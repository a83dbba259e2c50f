/*
 * Implements the shared helpers, of which the scene change is the most involved. That one only
 * installs callbacks and starts the fade-out: the end of the fade shows the loading screen and
 * starts the load, load progress feeds the bar, and the end of the load hides the screen and fades
 * in. With a manager absent it opens the scene directly, without a fade.
 */
#include "framework/multi_function.h"

#include "framework/loading_screen_manager.h"
#include "framework/scene_loader.h"
#include "framework/screen_fade_manager.h"
#include "platform/engine/render_data.h"
#include "platform/engine/ui.h"

namespace tp {

void MultiFunction::DoVibrate(HapticTypes hapticType) { Context::Current().Get<VibrationService>().Haptic(hapticType); }

void MultiFunction::LoadScene(const std::string& scenename) {
  ScreenFadeManager* fade = ScreenFadeManager::Instance();
  SceneLoader* loader = SceneLoader::Instance();
  LoadingScreenManager* screen = LoadingScreenManager::Instance();
  if (!fade || !loader || !screen) {
    debug::LogError("The scene change managers are missing; opening " + scenename + " directly");
    Context::Current().scenes().LoadScene(scenename);
    return;
  }
  Ref<LoadingScreenManager> screenRef(screen);
  Ref<SceneLoader> loaderRef(loader);
  Ref<ScreenFadeManager> fadeRef(fade);
  debug::Log("Scene change to " + scenename + ": fade out");
  fade->onFadeEndDelegate = [screenRef, loaderRef, scenename] {
    debug::Log("Scene change to " + scenename + ": loading screen");
    if (screenRef) screenRef->Show(true);
    if (loaderRef) loaderRef->LoadScene(scenename);
  };
  // The -1 matches no tenth, so the first report is logged too.
  auto lastTenth = std::make_shared<int>(-1);
  loader->onLoadSceneProgressDeletage = [screenRef, lastTenth](float p) {
    if (screenRef) screenRef->UpdateProgress(p);
    // The small addition absorbs float error: 2.99999 becomes 3.00009 and counts as 30%, not 20%.
    int tenth = int(p * 10.f + 1e-4f);
    if (tenth != *lastTenth) {
      *lastTenth = tenth;
      debug::Log("Loading " + std::to_string(tenth * 10) + "%");
    }
  };
  loader->onLoadSceneEndDeletage = [screenRef, fadeRef, scenename](float) {
    debug::Log("Scene change to " + scenename + ": fade in");
    if (screenRef) screenRef->Hide(false);
    if (fadeRef) fadeRef->FadeIn();
  };
  fade->FadeOut();
}

void MultiFunction::CopyToClipboard(const std::string& s) { Context::Current().Get<Clipboard>().text = s; }

Vector2 MultiFunction::WorldToCanvasPosition(RectTransform* canvas, Camera* camera, const Vector3& position) {
  if (!canvas || !camera) return {0, 0};
  Vector3 v = camera->WorldToViewportPoint(position);
  Rect r = canvas->rect();
  // Viewport fractions are scaled to the canvas and measured from its pivot: on a width of 800
  // with pivot 0.5, x = 0.75 gives 600 - 400 = 200.
  return {v.x * r.width - r.width * canvas->pivot.x, v.y * r.height - r.height * canvas->pivot.y};
}

}  // namespace tp
