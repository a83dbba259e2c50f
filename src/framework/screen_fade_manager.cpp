/*
 * Runs a fade as a coroutine that moves the cover's alpha from one end to the other, one step a
 * frame. Starting a fade stops the one in progress, whose end callback then stays set for the next
 * fade to finish. Each callback is moved out and cleared before it is called, so it can install a
 * successor.
 */
#include "framework/screen_fade_manager.h"

#include <cmath>

namespace tp {

TP_REGISTER_COMPONENT(ScreenFadeManager);

ScreenFadeManager* ScreenFadeManager::Instance() {
  return ManagerInstance<ScreenFadeManager>("Managers/_ScreenFadeManager");
}

void ScreenFadeManager::Awake() { RegisterManager(this); }

float ScreenFadeManager::Curve(FadeType type, float t) {
  // Halfway, at t = 0.5, EaseIn gives about 0.29, EaseOut about 0.71 and EaseInAndOut 0.5.
  switch (type) {
    case FadeType::Linear: return t;
    case FadeType::EaseIn: return 1.f - std::cos(t * math::kPi / 2.f);
    case FadeType::EaseOut: return std::sin(t * math::kPi / 2.f);
    case FadeType::EaseInAndOut: return t * t * (3.f - 2.f * t);
  }
  return t;
}

void ScreenFadeManager::FadeIn(float fadeTime, FadeType fadeType) { StartFade(1, 0, fadeTime, fadeType, false); }
void ScreenFadeManager::FadeOut(float fadeTime, FadeType fadeType) { StartFade(0, 1, fadeTime, fadeType, true); }

void ScreenFadeManager::StartFade(float from, float to, float time, FadeType type, bool blocks) {
  if (fadeCoroutine) StopCoroutine(fadeCoroutine);
  fadeCoroutine = nullptr;
  fadeCoroutine = StartCoroutine(FadeRoutine(from, to, time, type, blocks));
}

Routine ScreenFadeManager::FadeRoutine(float from, float to, float time, FadeType type, bool blocks) {
  if (onFadeStartDelegate) {
    OnFade f = std::move(onFadeStartDelegate);
    onFadeStartDelegate = nullptr;
    f();
  }
  if (canvasGroup) canvasGroup->blocksRaycasts = blocks;
  isFading_ = true;
  float elapsed = 0;
  for (;;) {
    bool last = false;
    // The overshoot is cut so that the last step lands on the end value, which is then held for a
    // frame before the end callback.
    if (elapsed >= time) {
      elapsed = time;
      last = true;
    }
    // A fade of no length goes straight to its end value.
    float t = time > 0 ? elapsed / time : 1.f;
    if (canvasGroup) canvasGroup->alpha = from + (to - from) * Curve(type, t);
    elapsed += float(CurrentTime().deltaTime);
    co_await NextFrame();
    if (last) break;
  }
  if (canvasGroup) canvasGroup->blocksRaycasts = blocks;
  // Reset before the end callback, which may start a new fade and store its handle here.
  fadeCoroutine = nullptr;
  isFading_ = false;
  if (onFadeEndDelegate) {
    OnFade f = std::move(onFadeEndDelegate);
    onFadeEndDelegate = nullptr;
    f();
  }
}

}  // namespace tp
