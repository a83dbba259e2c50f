#pragma once
// An on-screen button: pressed while a finger is on it (1), released (0) when
// the finger lifts.
#include "player/input/on_screen_control.h"

namespace tp {

class OnScreenButton : public OnScreenControl, public IPointerHandler {
  TP_TYPE(OnScreenButton)
  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e) override;
  void OnDisable() override;
  bool isPressed() const { return pointerId_ != kNone; }

 private:
  static constexpr int kNone = -1000;
  int pointerId_ = kNone;
};

}  // namespace tp
