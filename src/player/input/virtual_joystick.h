#pragma once
// The on-screen stick's widget: a touch area with the stick's base inside.
// Fixed: the base stays at its home position and is always shown. Dynamic:
// the base is hidden until a finger touches the area, then shown centred
// where the finger went down, and hidden (and sent home) when it lifts. The
// widget passes its pointer events on to the OnScreenStick, which drives the
// virtual gamepad's left stick. The base and the knob take no pointer hits of
// their own: the area does.
#include "platform/engine/engine.h"
#include "player/input/on_screen_stick.h"

namespace tp {

enum class JoystickMode { Fixed = 0, Dynamic = 1 };

class VirtualJoystick : public Behaviour, public IPointerHandler {
  TP_TYPE(VirtualJoystick)
  JoystickMode mode = JoystickMode::Fixed;
  Ref<RectTransform> background;  // the base, with the knob inside
  Ref<OnScreenStick> stick;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, mode, background, stick);
  }

  // The profile's fixed-stick setting: fixed when set, dynamic otherwise.
  void SetFixed(bool fixed) { SetMode(fixed ? JoystickMode::Fixed : JoystickMode::Dynamic); }
  void SetMode(JoystickMode m);
  bool baseShown() const;

  void Awake() override;
  void Start() override;
  void OnPointerDown(const PointerEvent& e) override;
  void OnDrag(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e) override;
  void OnDisable() override;

 private:
  void ShowBase(bool shown);
  void Home();
  CanvasGroup* BaseGroup();
  static constexpr int kNone = -1000;
  int pointerId_ = kNone;
  Vector2 home_{0, 0};
  bool homeKnown_ = false;
};

}  // namespace tp
