/*
 * Passes pointer events on a button to an animation part and an action part found among the
 * components of the same object. A click only puts the action on a stack; the release animation
 * later calls Execute, which takes it off and runs it, so the click has to arrive before that
 * moment. Pulse and HiLite each stop their running tween before starting another, because two at
 * once would write the same scale or colour.
 */
#include "framework/do_button.h"

#include "framework/audio_manager.h"
#include "framework/multi_function.h"

namespace tp {

TP_REGISTER_COMPONENT(DoButton);
TP_REGISTER_COMPONENT(Pulse);
TP_REGISTER_COMPONENT(HiLite);
TP_REGISTER_COMPONENT(PrintToConsole);
TP_REGISTER_COMPONENT(InvokeAction);

// Keeps the first component of each kind, and one component may fill both roles. The flag is set
// even when nothing is found, so parts added after the first lookup are not seen.
void DoButton::LookUp() {
  if (lookedUp_) return;
  lookedUp_ = true;
  for (auto& c : gameObject()->components()) {
    if (!_actionable) _actionable = dynamic_cast<IActionable*>(c.get());
    if (!_animatable) _animatable = dynamic_cast<IAnimatable*>(c.get());
  }
}
IActionable* DoButton::actionable() {
  LookUp();
  return _actionable;
}
IAnimatable* DoButton::animatable() {
  LookUp();
  return _animatable;
}

void DoButton::Start() {
  Transform_ = transform();
  if (auto* a = animatable()) a->OnStart(this);
}

void DoButton::OnPointerDown(const PointerEvent&) {
  MultiFunction::DoVibrate(HapticTypes::MediumImpact);
  if (auto* a = animatable()) a->OnDown(this);
}
void DoButton::OnPointerUp(const PointerEvent&) {
  if (auto* a = animatable()) a->OnUp(this);
}
void DoButton::OnPointerEnter(const PointerEvent&) {
  if (auto* a = animatable()) a->OnEnter(this);
}
void DoButton::OnPointerExit(const PointerEvent&) {
  if (auto* a = animatable()) a->OnExit(this);
}
void DoButton::OnPointerClick(const PointerEvent&) {
  if (auto* a = actionable()) _actionStack.push(a);
}

// Runs one queued action per call, the newest first. The entry is popped before Do, so an action
// that calls Execute again does not run itself twice. A release without a click finds the stack
// empty.
void DoButton::Execute() {
  if (_actionStack.empty()) return;
  IActionable* a = _actionStack.top();
  _actionStack.pop();
  a->Do(this);
}

// --- Pulse -----------------------------------------------------------------------

void Pulse::Awake() { siblingIndex_ = transform()->GetSiblingIndex(); }

void Pulse::Animate(Routine r) {
  if (tween_) StopCoroutine(tween_);
  tween_ = nullptr;
  // A button hidden by its own press (an offer that goes away) still hears
  // the pointer leave: it has nothing to animate then.
  if (!gameObject()->activeInHierarchy()) return;
  tween_ = StartCoroutine(std::move(r));
}

// Hidden mid-animation, the button comes back at its own size.
void Pulse::OnDisable() {
  tween_ = nullptr;
  transform()->SetLocalScale({1, 1, 1});
}

// Tweeny serves only as an easing curve: seek takes a fraction from 0 to 1, so the 1000 does not
// set the speed. Going from 1 to 0.9 in 0.1 seconds, a frame at 0.05 seconds gives p = 0.5, eased
// to 0.75, and a scale of 0.925. A time of zero jumps to the target at once.
Routine Pulse::ScaleTo(Transform* t, Vector3 to, float seconds) {
  Vector3 from = t->localScale();
  auto tw = tweeny::from(from.x, from.y, from.z).to(to.x, to.y, to.z).during(1000).via(tweeny::easing::quadraticOut);
  float elapsed = 0;
  for (;;) {
    elapsed += float(CurrentTime().deltaTime);
    float p = seconds > 0 ? math::Clamp01(elapsed / seconds) : 1.f;
    auto v = tw.seek(p);
    t->SetLocalScale({v[0], v[1], v[2]});
    if (p >= 1) break;
    co_await NextFrame();
  }
}

void Pulse::OnEnter(DoButton*) {
  over_ = true;
  if (tween_) StopCoroutine(tween_);
  tween_ = nullptr;
}

Routine Pulse::ExitSequence(Transform* t) {
  co_await tp::Run(ScaleTo(t, {1, 1, 1}, 0.2f));
  t->SetSiblingIndex(siblingIndex_);
}

void Pulse::OnExit(DoButton* b) {
  over_ = false;
  Animate(ExitSequence(b->transform()));
}

void Pulse::OnDown(DoButton* b) {
  if (auto* a = AudioManager::Instance()) a->PlaySFX(sfx::ButtonDown);
  Animate(ScaleTo(b->transform(), {0.9f, 0.9f, 1}, 0.1f));
}

// The action runs at the top of the bounce, 0.1 seconds in; the remaining 0.125 seconds only
// settle the scale.
Routine Pulse::UpSequence(DoButton* b) {
  Transform* t = b->transform();
  co_await tp::Run(ScaleTo(t, {1.1f, 1.1f, 1}, 0.1f));
  b->Execute();
  if (!gameObject()->activeInHierarchy()) co_return;  // the action hid the button
  co_await tp::Run(ScaleTo(t, {0.95f, 0.95f, 1}, 0.075f));
  co_await tp::Run(ScaleTo(t, {1, 1, 1}, 0.05f));
}

void Pulse::OnUp(DoButton* b) {
  if (auto* a = AudioManager::Instance()) a->PlaySFX(sfx::ButtonUp);
  Animate(UpSequence(b));
}

// --- HiLite ----------------------------------------------------------------------

void HiLite::Animate(Routine r) {
  if (tween_) StopCoroutine(tween_);
  tween_ = nullptr;
  if (!gameObject()->activeInHierarchy()) return;  // as Pulse: a hidden button has nothing to animate
  tween_ = StartCoroutine(std::move(r));
}

Routine HiLite::Tween(DoButton* b, bool scale, Vector3 toScale, float scaleTime, Color toColor, float colorTime,
                      bool execute) {
  // Start values come from the current look, so a tween that replaces another continues without a
  // jump. Missing images get filler values to keep the three lists matched by index.
  std::vector<Ref<Image>> images = b->Images;
  std::vector<Color> fromColor;
  std::vector<Vector3> fromScale;
  for (auto& im : images) {
    fromColor.push_back(im ? im->color : Color());
    fromScale.push_back(im ? im->transform()->localScale() : Vector3(1));
  }
  // On press, colour takes 0.1 and scale 0.2 seconds, so the loop lasts 0.2: halfway through, the
  // colour is finished and the scale is half done.
  float total = std::max(scale ? scaleTime : 0.f, colorTime);
  float elapsed = 0;
  for (;;) {
    elapsed += float(CurrentTime().deltaTime);
    float pc = colorTime > 0 ? math::Clamp01(elapsed / colorTime) : 1.f;
    float ps = scaleTime > 0 ? math::Clamp01(elapsed / scaleTime) : 1.f;
    for (size_t i = 0; i < images.size(); ++i) {
      if (!images[i]) continue;
      images[i]->color = Color::Lerp(fromColor[i], toColor, pc);
      if (scale) images[i]->transform()->SetLocalScale(glm::mix(fromScale[i], toScale, ps));
    }
    if (elapsed >= total) break;
    co_await NextFrame();
  }
  if (execute) b->Execute();
}

void HiLite::OnStart(DoButton* b) { Animate(Tween(b, false, {}, 0, Color(1, 1, 1, 0.3f), 0.1f, false)); }

void HiLite::OnEnter(DoButton* b) {
  over_ = true;
  if (!haveFirst_ && !b->Images.empty() && b->Images[0]) {
    haveFirst_ = true;
    first_ = b->Images[0]->color;
  }
  Animate(Tween(b, false, {}, 0, Color(1, 1, 1, 0.3f), 0.1f, false));
}

void HiLite::OnExit(DoButton* b) {
  over_ = false;
  Animate(Tween(b, false, {}, 0, Color(1, 1, 1, 0.3f), 0.1f, false));
}

void HiLite::OnDown(DoButton* b) {
  // A Growth of 1 gives a scale of 1.1, a Growth of 2 gives 1.2.
  float g = 1 + Growth * 0.1f;
  Animate(Tween(b, true, {g, g, 1}, 0.2f, Color(1, 1, 1, 1), 0.1f, false));
}

void HiLite::OnUp(DoButton* b) { Animate(Tween(b, true, {1, 1, 1}, 0.2f, Color(1, 1, 1, 0.3f), 0.1f, true)); }

}  // namespace tp
