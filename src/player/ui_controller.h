#pragma once
// The level's holder of the UI pieces the overlays share, on its
// "GameManager" object: the cameras, the direction ring, the grab markers,
// the four emoji buttons, the emoji notice, the on-screen stick and the
// touch controls.
#include <vector>

#include "platform/engine/engine.h"
#include "player/input/touch_controls.h"

namespace tp {

class UIController : public Behaviour {
  TP_TYPE(UIController)
 public:
  Ref<Camera> WorldCamera, UICamera;
  Ref<GameObject> aimTarget, aimEscape, circleGlow;
  std::vector<Ref<Image>> emojiControls;
  Ref<GameObject> chatNotice;
  Ref<Behaviour> joystick;
  // Shown while the player plays by touch; the ring and the grab markers go with it.
  Ref<TouchControls> touchControls;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, WorldCamera, UICamera, aimTarget, aimEscape, circleGlow, emojiControls, chatNotice, joystick,
              touchControls);
  }
  // The options' fixed-stick setting, passed on to the stick.
  void SetFixedJoystick(bool fixed);
};

}  // namespace tp
