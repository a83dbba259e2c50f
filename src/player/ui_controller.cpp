/*
 * Forwards the fixed-stick option by method name, so the joystick reference needs no concrete
 * type; an empty reference is skipped.
 */
#include "player/ui_controller.h"

#include "platform/engine/methods.h"

namespace tp {

TP_REGISTER_COMPONENT(UIController);
TP_REGISTER_METHOD(UIController, SetFixedJoystick);

void UIController::SetFixedJoystick(bool fixed) {
  if (!joystick) return;
  const std::vector<Value> args{Value(fixed)};
  InvokeOnComponent(joystick.get(), "SetFixed", args);
}

}  // namespace tp
