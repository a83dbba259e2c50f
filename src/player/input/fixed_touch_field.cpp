#include "player/input/fixed_touch_field.h"

namespace tp {

TP_REGISTER_COMPONENT(FixedTouchField);

void FixedTouchField::OnBeginDrag(const PointerEvent& e) {
  if (Pressed) return;  // a second finger does not take the look over
  Pressed = true;
  pointerId_ = e.pointerId;
  PointerOld = e.position;
  TouchDist = {0, 0};
}

void FixedTouchField::OnDrag(const PointerEvent& e) {
  if (!Pressed || e.pointerId != pointerId_) return;
  TouchDist = e.position - PointerOld;
}

void FixedTouchField::OnEndDrag(const PointerEvent& e) {
  if (!Pressed || e.pointerId != pointerId_) return;
  Pressed = false;
  TouchDist = {0, 0};
}

void FixedTouchField::OnDisable() {
  // A field switched off mid-drag never hears the finger lift.
  Pressed = false;
  TouchDist = {0, 0};
}

}  // namespace tp
