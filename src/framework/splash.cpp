/*
 * Two splash components share StartOfGame, which caps the frame rate and resets the record's
 * opened flag, and then load the menu: one at once in Awake, the other from a coroutine after its
 * delay. The spinner and the restart key run separately, each from its own Update.
 */
#include "framework/splash.h"

#include "framework/multi_function.h"
#include "game/global_info.h"

namespace tp {

TP_REGISTER_COMPONENT(SplashController);
TP_REGISTER_COMPONENT(LoadNextScene);
TP_REGISTER_COMPONENT(RotateImg);
TP_REGISTER_COMPONENT(BuildManager);

namespace {
void StartOfGame() {
  CurrentTime().targetFrameRate = 30;
  // Makes the next ResetForMenuStart return false; that call sets the flag, so later menu starts
  // get true.
  if (auto* g = GlobalInfo::GlobalInfoData()) g->firstOpened = false;
  debug::Log("Splash: 30 frames a second");
}
}  // namespace

void SplashController::Awake() {
  StartOfGame();
  MultiFunction::LoadScene("Menu");
}

void LoadNextScene::Awake() {
  StartOfGame();
  StartCoroutine(LoadAfterDelay());
}

Routine LoadNextScene::LoadAfterDelay() {
  co_await WaitForSeconds(withDelay);
  loadNextScene();
}

void LoadNextScene::loadNextScene() { MultiFunction::LoadScene("Menu"); }

void RotateImg::Update() {
  if (!img) return;
  img->transform()->Rotate(axis, speed * float(CurrentTime().deltaTime));
}

void BuildManager::Update() {
  auto& keys = Context::Current().Get<DeveloperKeys>();
  if (keys.restartPressed) {
    // Cleared before the load so that one press requests scene 0 only once.
    keys.restartPressed = false;
    Context::Current().scenes().LoadScene(0);
  }
}

}  // namespace tp
