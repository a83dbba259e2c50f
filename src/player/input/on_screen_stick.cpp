/*
 * Follows one finger from press to lift: the press stores the start point, each drag turns the
 * offset from it into a value that moves the knob and goes to the control, and release undoes
 * both. The knob's home must be recorded before the first drag moves it.
 */
#include "player/input/on_screen_stick.h"

#include <cmath>

namespace tp {

TP_REGISTER_COMPONENT(OnScreenStick);

Vector2 OnScreenStick::StickValue(Vector2 offset, float range) {
  if (range <= 0) return {0, 0};
  float len = std::sqrt(offset.x * offset.x + offset.y * offset.y);
  // With range 50, offset (60, 80) has length 100 and shrinks to (30, 40), giving the value (0.6,
  // 0.8).
  if (len > range) offset *= range / len;
  return offset / range;
}

RectTransform* OnScreenStick::Knob() const {
  if (RectTransform* h = handle.get()) return h;
  return GetComponent<RectTransform>();
}

void OnScreenStick::Start() {
  if (RectTransform* k = Knob()) home_ = k->anchoredPosition, homeKnown_ = true;
}

void OnScreenStick::OnPointerDown(const PointerEvent& e) {
  if (pointerId_ != kNone) return;  // one finger steers
  pointerId_ = e.pointerId;
  RectTransform* k = Knob();
  // Covers a press that arrives before Start has recorded the home position.
  if (k && !homeKnown_) home_ = k->anchoredPosition, homeKnown_ = true;
  downAt_ = ScreenToCanvasUnits(gameObject(), e.position);
}

void OnScreenStick::OnDrag(const PointerEvent& e) {
  if (e.pointerId != pointerId_) return;
  Vector2 offset = ScreenToCanvasUnits(gameObject(), e.position) - downAt_;
  value_ = StickValue(offset, movementRange);
  if (RectTransform* k = Knob()) k->anchoredPosition = home_ + value_ * movementRange;
  SendValueToControl(InputValue(value_));
}

void OnScreenStick::OnPointerUp(const PointerEvent& e) {
  if (e.pointerId != pointerId_) return;
  Release();
}

void OnScreenStick::Release() {
  pointerId_ = kNone;
  value_ = {0, 0};
  if (RectTransform* k = Knob(); k && homeKnown_) k->anchoredPosition = home_;
  SendValueToControl(InputValue(value_));
}

void OnScreenStick::OnDisable() {
  // A held stick gets no lift event here, so the knob is sent home now.
  if (pointerId_ != kNone) Release();
  OnScreenControl::OnDisable();
}

}  // namespace tp
