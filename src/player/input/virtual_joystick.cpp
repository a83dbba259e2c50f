/*
 * Claims one finger for the whole touch area and forwards its events to the stick, while placing,
 * showing and hiding the base around them. The held pointer id guards every step: other fingers
 * are ignored, and a mode change during a touch leaves the base alone.
 */
#include "player/input/virtual_joystick.h"

namespace tp {

TP_REGISTER_COMPONENT(VirtualJoystick);
TP_REGISTER_METHOD(VirtualJoystick, SetFixed);

void VirtualJoystick::Awake() {
  if (RectTransform* b = background.get()) {
    // Recorded before Start applies the mode, because that already sends the base home.
    home_ = b->anchoredPosition, homeKnown_ = true;
    // Hits on the base or the knob belong to the area.
    for (auto* g : b->gameObject()->GetComponentsInChildren<Graphic>(true)) g->raycastTarget = false;
  }
}

void VirtualJoystick::Start() { SetMode(mode); }

CanvasGroup* VirtualJoystick::BaseGroup() {
  RectTransform* b = background.get();
  if (!b) return nullptr;
  GameObject* go = b->gameObject();
  if (auto* g = go->GetComponent<CanvasGroup>()) return g;
  return go->AddComponent<CanvasGroup>();
}

void VirtualJoystick::ShowBase(bool shown) {
  // Hiding works through alpha, so the base object itself stays active.
  if (CanvasGroup* g = BaseGroup()) {
    g->alpha = shown ? 1.f : 0.f;
    g->blocksRaycasts = false;
  }
}

bool VirtualJoystick::baseShown() const {
  RectTransform* b = background.get();
  if (!b) return false;
  auto* g = b->gameObject()->GetComponent<CanvasGroup>();
  // Without a group nothing has hidden the base yet, so it counts as shown.
  return !g || g->alpha > 0;
}

void VirtualJoystick::Home() {
  if (RectTransform* b = background.get(); b && homeKnown_) b->anchoredPosition = home_;
}

void VirtualJoystick::SetMode(JoystickMode m) {
  mode = m;
  if (pointerId_ != kNone) return;  // a finger is on it: the new mode starts with the next touch
  Home();
  ShowBase(mode == JoystickMode::Fixed);
}

void VirtualJoystick::OnPointerDown(const PointerEvent& e) {
  if (pointerId_ != kNone) return;
  pointerId_ = e.pointerId;
  if (mode == JoystickMode::Dynamic) {
    if (RectTransform* b = background.get()) {
      // Centre the base under the finger.
      Vector2 at = ScreenToCanvasUnits(gameObject(), e.position);
      // Moves by the difference of the centres: base centre (100, 100) and finger (130, 90) shift
      // it by (30, -10).
      b->anchoredPosition += at - b->canvasRect().center();
    }
    ShowBase(true);
  }
  if (OnScreenStick* s = stick.get()) s->OnPointerDown(e);
}

void VirtualJoystick::OnDrag(const PointerEvent& e) {
  if (e.pointerId != pointerId_) return;
  if (OnScreenStick* s = stick.get()) s->OnDrag(e);
}

void VirtualJoystick::OnPointerUp(const PointerEvent& e) {
  if (e.pointerId != pointerId_) return;
  pointerId_ = kNone;
  if (OnScreenStick* s = stick.get()) s->OnPointerUp(e);
  if (mode == JoystickMode::Dynamic) {
    Home();
    ShowBase(false);
  }
}

void VirtualJoystick::OnDisable() {
  if (pointerId_ == kNone) return;
  // A made-up lift with the held finger's id releases the stick as well as the base; the id is the
  // only event field the lift handlers read.
  PointerEvent up;
  up.pointerId = pointerId_;
  OnPointerUp(up);
}

}  // namespace tp
