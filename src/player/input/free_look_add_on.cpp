#include "player/input/free_look_add_on.h"

#include <cmath>

#include "platform/camera/follow_camera.h"
#include "platform/input/input_system.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(FreeLookAddOn);

namespace {
constexpr float kDefaultLookSpeed = 5.f / 500.f;  // the profile's default sensitivity
}

void FreeLookAddOn::Start() { rig_ = GetComponent<FollowCamera>(); }

void FreeLookAddOn::Update() {
  // Only a profile that exists already: the look never creates one.
  if (GamePlayer* profile = RegisteredInstance<GamePlayer>()) LookSpeed = profile->camSensitivity / 500.f;
  FollowCamera* rig = rig_.get();
  if (!rig) return;
  if (!fixedTouchField) fixedTouchField = gameObject()->world().FindObjectOfType<FixedTouchField>();
  float dt = float(CurrentTime().deltaTime);
  if (FixedTouchField* field = fixedTouchField.get(); field && field->isActiveAndEnabled()) {
    Vector2 d = field->TouchDist;
    rig->xAxis.value += d.x * 90.f * LookSpeed * dt;
    rig->yAxis.value += (InvertY ? -d.y : d.y) * LookSpeed * dt;
  }
  // Pad and mouse, scaled like the touch look by the sensitivity.
  float k = LookSpeed / kDefaultLookSpeed;
  if (k <= 0) return;
  InputSystem& input = Context::Current().Get<InputSystem>();
  Vector2 stick(0, 0);
  for (Gamepad* pad : input.gamepads()) {
    Vector2 v = pad->rightStick()->ReadVector2();
    if (glm::length(v) > glm::length(stick)) stick = v;
  }
  Vector2 drag(0, 0);
  if (!input.mouseAsTouch && input.mouse().IsDown(MouseButton::Left)) drag = input.mouse().delta();
  float turnX = stick.x * stickDegreesPerSecond * dt + drag.x * mouseDegreesPerPixel;
  // The vertical value runs 0..1 over the orbits: a full push takes about a second.
  float turnY = stick.y * dt + drag.y * mouseDegreesPerPixel / 180.f;
  if (turnX == 0 && turnY == 0) return;
  rig->xAxis.value += turnX * k;
  rig->yAxis.value += (InvertY ? -turnY : turnY) * k;
}

}  // namespace tp
