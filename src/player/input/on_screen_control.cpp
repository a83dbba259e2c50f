/*
 * Splits the control path into a device layout and a control, queues values on that virtual
 * device, and remembers whether the last one differed from rest, so that disabling sends a reset
 * only when needed.
 */
#include "player/input/on_screen_control.h"

#include "platform/input/input_action.h"
#include "platform/input/input_system.h"

namespace tp {

void OnScreenControl::SendValueToControl(InputValue v) {
  ControlPath path;
  if (!ControlPath::Parse(controlPath, path) || path.segments.empty()) {
    debug::LogError("On-screen control " + name() + ": bad control path \"" + controlPath + "\"");
    return;
  }
  InputDevice* device = Context::Current().Get<InputSystem>().VirtualDevice(path.layout);
  if (!device) return;
  std::string rest;
  // Segments "leftStick" and "x" become "leftStick/x", without the layout.
  for (auto& s : path.segments) rest += (rest.empty() ? "" : "/") + s;
  if (!device->QueueValue(rest, v)) {
    debug::LogError("On-screen control " + name() + ": no control \"" + controlPath + "\"");
    return;
  }
  // Reached only after a successful queue, so a failed send keeps the earlier state.
  sent_ = v != InputValue();
}

void OnScreenControl::SendDefaultValueToControl() {
  if (sent_) SendValueToControl(InputValue());
}

void OnScreenControl::OnDisable() { SendDefaultValueToControl(); }

Vector2 ScreenToCanvasUnits(const GameObject* go, Vector2 screen) {
  const Canvas* canvas = go ? go->GetComponentInParent<Canvas>() : nullptr;
  float k = canvas ? canvas->scaleFactor() : 1.f;
  // At scale factor 2, pixel (200, 100) becomes (100, 50).
  return k > 0 ? screen / k : screen;
}

}  // namespace tp
