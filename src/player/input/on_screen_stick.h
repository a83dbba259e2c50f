#pragma once
// An on-screen stick: the knob follows the finger from where it went down, at
// most `movementRange` canvas units away, and the stick's value is that offset
// divided by the range (length 1 at the rim), sent to a virtual stick
// ("<Gamepad>/leftStick"). Lifting the finger puts the knob home and the
// stick at rest.
#include "player/input/on_screen_control.h"

namespace tp {

class OnScreenStick : public OnScreenControl, public IPointerHandler {
  TP_TYPE(OnScreenStick)
  float movementRange = 50;   // canvas units
  Ref<RectTransform> handle;  // the knob that moves; empty: this element
  void DeclareFields(Fields& f) override {
    OnScreenControl::DeclareFields(f);
    TP_FIELDS(f, movementRange, handle);
  }

  void Start() override;
  void OnPointerDown(const PointerEvent& e) override;
  void OnDrag(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e) override;
  void OnDisable() override;

  bool isHeld() const { return pointerId_ != kNone; }
  Vector2 value() const { return value_; }
  // The value for a finger `offset` canvas units from where it went down.
  static Vector2 StickValue(Vector2 offset, float range);

 private:
  RectTransform* Knob() const;
  void Release();
  static constexpr int kNone = -1000;
  int pointerId_ = kNone;
  Vector2 home_{0, 0};
  bool homeKnown_ = false;
  Vector2 downAt_{0, 0};
  Vector2 value_{0, 0};
};

}  // namespace tp
