/*
 * Offers fades to clear and to opaque, with overloads that fill in a missing time or curve from
 * the default fields and end in the same private StartFade. Callers set the callbacks before
 * starting the fade they belong to. With the defaults, a fade in takes one second and a fade out
 * half a second.
 */
#pragma once
#include <functional>

#include "platform/engine/engine.h"

namespace tp {

enum class FadeType { Linear = 0, EaseIn = 1, EaseOut = 2, EaseInAndOut = 3 };
using OnFade = std::function<void()>;

// Fades the full-screen cover in and out along a curve, with one-shot
// callbacks at the start and at the end of the next fade.
class ScreenFadeManager : public Behaviour {
  TP_TYPE(ScreenFadeManager)
  static ScreenFadeManager* Instance();

  OnFade onFadeStartDelegate;
  OnFade onFadeEndDelegate;
  // May be empty: the fade then changes nothing on screen but still takes its time and runs its
  // callbacks.
  Ref<CanvasGroup> canvasGroup;
  float defaultFadeInTime = 1;
  FadeType defaultFadeInType = FadeType::EaseInAndOut;
  float defaultFadeOutTime = 0.5f;
  FadeType defaultFadeOutType = FadeType::EaseInAndOut;
  Coroutine fadeCoroutine;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, canvasGroup, defaultFadeInTime, defaultFadeInType, defaultFadeOutTime, defaultFadeOutType);
  }

  bool IsFading() const { return isFading_; }
  void FadeIn() { FadeIn(defaultFadeInTime, defaultFadeInType); }
  void FadeIn(float fadeTime) { FadeIn(fadeTime, defaultFadeInType); }
  void FadeIn(FadeType fadeType) { FadeIn(defaultFadeInTime, fadeType); }
  void FadeIn(float fadeTime, FadeType fadeType);
  void FadeOut() { FadeOut(defaultFadeOutTime, defaultFadeOutType); }
  void FadeOut(float fadeTime) { FadeOut(fadeTime, defaultFadeOutType); }
  void FadeOut(FadeType fadeType) { FadeOut(defaultFadeOutTime, fadeType); }
  void FadeOut(float fadeTime, FadeType fadeType);

  static float Curve(FadeType type, float t);
  void Awake() override;

 private:
  // The blocks flag says whether the cover stops pointer input, during the fade and after it: yes
  // for a fade out, no for a fade in.
  void StartFade(float from, float to, float time, FadeType type, bool blocks);
  Routine FadeRoutine(float from, float to, float time, FadeType type, bool blocks);
  bool isFading_ = false;
};

}  // namespace tp
