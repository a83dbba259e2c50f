/*
 * Drives a loading bar in one of two ways: UpdateProgress draws a value it is given, while
 * UpdateSyncProgress advances the stored progress from the network's level-loading value and then
 * draws it. When that stored value is full, a delayed hide waits a second, hides the screen and
 * starts a fade-in. A separate component watches the screen's visibility and picks the tips.
 */
#include "framework/loading_screen_manager.h"

#include <cmath>

#include "framework/screen_fade_manager.h"

namespace tp {

TP_REGISTER_COMPONENT(LoadingScreenManager);
TP_REGISTER_COMPONENT(LoadingScreenTips);
TP_REGISTER_METHOD(LoadingScreenTips, ShowRandomTip);

LoadingScreenManager* LoadingScreenManager::Instance() {
  LoadingScreenManager* m = ManagerInstance<LoadingScreenManager>("Managers/_LoadingScreenManager");
  // The first access hides the screen; the flag keeps later calls from hiding one that is showing.
  if (m && !m->initialized) {
    m->Hide(false);
    m->initialized = true;
  }
  return m;
}

void LoadingScreenManager::Awake() { RegisterManager(this); }

void LoadingScreenManager::Show(bool resetProgress) {
  if (cg) {
    cg->alpha = 1;
    cg->blocksRaycasts = true;
  }
  shown_ = true;
  if (resetProgress) UpdateProgress(0);
}

void LoadingScreenManager::Hide(bool resetProgress) {
  if (cg) {
    cg->alpha = 0;
    cg->blocksRaycasts = false;
  }
  shown_ = false;
  if (resetProgress) UpdateProgress(0);
}

void LoadingScreenManager::UpdateProgress(float p) {
  if (progressBar) progressBar->SetFillAmount(p);
  if (percentage) percentage->text = "Loading " + std::to_string(std::lround(p * 100.f)) + "%";
}

// Each call moves the bar by steps rather than to the reported value: a report of 0 adds 0.1 until
// about 0.9, one from 0.9 up to 0.99 adds 0.1, and 1 fills the bar. Other reports add nothing by
// themselves.
void LoadingScreenManager::UpdateSyncProgress(bool connectNow, bool isConnecting, bool OfflineMode) {
  if (connectNow) {
    float L = Context::Current().Get<LevelLoadProgressSource>().Get();
    if (L == 0) {
      if (progress < 0.9f) progress += 0.1f;
    } else if (L >= 0.9f && L < 0.99f) {
      progress += 0.1f;
    } else if (L == 1) {
      progress = 1;
    }
    if (isConnecting && OfflineMode) {
      if (auto* fade = ScreenFadeManager::Instance()) fade->FadeIn();
      progress += progress < 0.9f ? CurrentRandom().Range(0.05f, 0.1f) : 0.01f;
    }
    // Steps can overshoot, as 0.95 + 0.1 gives 1.05, and the hide below tests for exactly 1.
    if (progress > 1) progress = 1;
    // One hide per showing: the bar stays full for frames on end, and a hide
    // started on each of them would restart the fade-in every frame, so no
    // fade would ever end and whatever waits for one would never run.
    if (progress == 1 && shown_ && pendingHides_ == 0) StartCoroutine(DelayedHide());
  }
  UpdateProgress(progress);
}

Routine LoadingScreenManager::DelayedHide() {
  ++pendingHides_;
  co_await WaitForSeconds(1);
  --pendingHides_;
  Hide(false);
  if (auto* fade = ScreenFadeManager::Instance()) fade->FadeIn();
}

void LoadingScreenTips::Awake() {
  TipList = {
      "While crouching, damage is reduced by 50% if hit from the front.",
      "Time your dodge just before you get hit to fill 10% of your Special Meter.",
      "High Special Stat means you get to fill up your Special Meter quicker.",
      "The higher your Power Stat, the faster you pick up heavy objects.",
      "Whenever you get hit, pickup and throw objects, your Special Meter fills up.",
      "Hit Suplex/Jump button to throw backwards. Perfect for tailing enemies.",
  };
}

void LoadingScreenTips::ShowRandomTip() {
  if (!tip || TipList.empty()) return;
  tip->text = "TIP:\n" + TipList[size_t(CurrentRandom().Range(0, int(TipList.size())))];
}

}  // namespace tp

namespace tp {
void LoadingScreenTips::Update() {
  bool visible = EffectiveGroupState(gameObject()).alpha > 0;
  // Comparing with the last frame picks one tip per appearance; without it the text would be drawn
  // anew every frame.
  if (visible && !shown_) ShowRandomTip();
  shown_ = visible;
}
}  // namespace tp
