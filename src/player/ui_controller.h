#pragma once
// The level's holder of the UI pieces the overlays share, on its
// "GameManager" object: the cameras, the direction ring, the grab markers,
// the four emoji buttons, the emoji notice and the on-screen stick.
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

class UIController : public Behaviour {
  TP_TYPE(UIController)
 public:
  Ref<Camera> WorldCamera, UICamera;
  Ref<GameObject> aimTarget, aimEscape, circleGlow;
  std::vector<Ref<Image>> emojiControls;
  Ref<GameObject> chatNotice;
  Ref<Behaviour> joystick;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, WorldCamera, UICamera, aimTarget, aimEscape, circleGlow, emojiControls, chatNotice, joystick);
  }
};

}  // namespace tp
