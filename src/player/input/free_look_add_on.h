#pragma once
// Turns the follow camera rig on the same object by the touch look area:
// each frame the horizontal orbit value moves by TouchDist.x × 90 × LookSpeed
// × frame time and the vertical one by ∓TouchDist.y × LookSpeed × frame time
// (inverted when InvertY). LookSpeed follows the profile's camera sensitivity
// / 500 whenever there is a profile, so a sensitivity of 0 stops the look.
#include "platform/engine/engine.h"
#include "player/input/fixed_touch_field.h"

namespace tp {

class FollowCamera;

class FreeLookAddOn : public Behaviour {
  TP_TYPE(FreeLookAddOn)
  float LookSpeed = 1;
  bool InvertY = true;
  Ref<FixedTouchField> fixedTouchField;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, LookSpeed, InvertY, fixedTouchField);
  }

  void Start() override;
  void Update() override;
  // The orbit rig found at start.
  FollowCamera* rig() const { return rig_.get(); }

 private:
  Ref<FollowCamera> rig_;
};

}  // namespace tp
