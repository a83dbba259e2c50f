/*
 * Ties the control to the first finger that lands and ignores others until it lifts or the element
 * is disabled.
 */
#include "player/input/on_screen_button.h"

namespace tp {

TP_REGISTER_COMPONENT(OnScreenButton);

void OnScreenButton::OnPointerDown(const PointerEvent& e) {
  if (pointerId_ != kNone) return;  // already held by another finger
  pointerId_ = e.pointerId;
  SendValueToControl(InputValue(1.f));
}

void OnScreenButton::OnPointerUp(const PointerEvent& e) {
  if (e.pointerId != pointerId_) return;
  pointerId_ = kNone;
  SendValueToControl(InputValue(0.f));
}

void OnScreenButton::OnDisable() {
  // Only forgets the finger; the base class sends the release.
  pointerId_ = kNone;
  OnScreenControl::OnDisable();
}

}  // namespace tp
