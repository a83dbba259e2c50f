#include "player/input/free_look_add_on.h"

#include "platform/camera/follow_camera.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(FreeLookAddOn);

void FreeLookAddOn::Start() { rig_ = GetComponent<FollowCamera>(); }

void FreeLookAddOn::Update() {
  // Only a profile that exists already: the look never creates one.
  if (GamePlayer* profile = RegisteredInstance<GamePlayer>()) LookSpeed = profile->camSensitivity / 500.f;
  FollowCamera* rig = rig_.get();
  FixedTouchField* field = fixedTouchField.get();
  if (!rig || !field) return;
  float dt = float(CurrentTime().deltaTime);
  Vector2 d = field->TouchDist;
  rig->xAxis.value += d.x * 90.f * LookSpeed * dt;
  rig->yAxis.value += (InvertY ? -d.y : d.y) * LookSpeed * dt;
}

}  // namespace tp
