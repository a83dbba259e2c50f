#pragma once
// Base of the on-screen controls: a UI element that drives one control of a
// virtual device, named by `controlPath` ("<Gamepad>/leftStick",
// "<Gamepad>/buttonSouth", "<Keyboard>/1"), so that the input map's own
// bindings pick it up as if a real pad or keyboard had been used.
#include <string>

#include "platform/engine/engine.h"
#include "platform/input/input_control.h"

namespace tp {

class OnScreenControl : public Behaviour {
 public:
  std::string controlPath;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, controlPath);
  }
  void OnDisable() override;

 protected:
  // Queues the value for the control (applied at the next frame start).
  void SendValueToControl(InputValue v);
  void SendDefaultValueToControl();

 private:
  bool sent_ = false;  // a value other than rest went out
};

// Screen pixels to the units of the canvas above `go` (1:1 without a canvas).
Vector2 ScreenToCanvasUnits(const GameObject* go, Vector2 screen);

}  // namespace tp
