#pragma once
// Turns the follow camera rig on the same object. The touch look area: each
// frame the horizontal orbit value moves by TouchDist.x × 90 × LookSpeed ×
// frame time and the vertical one by ∓TouchDist.y × LookSpeed × frame time
// (inverted when InvertY). LookSpeed follows the profile's camera sensitivity
// / 500 whenever there is a profile, so a sensitivity of 0 stops the look.
// Desktop players look around with a pad's right stick, or by dragging with
// the left mouse button held (when the mouse is not standing in for a
// finger), at the same sensitivity. The touch area is the scene's own when
// none is set.
#include "platform/engine/engine.h"
#include "player/input/fixed_touch_field.h"

namespace tp {

class FollowCamera;

class FreeLookAddOn : public Behaviour {
  TP_TYPE(FreeLookAddOn)
  float LookSpeed = 1;
  bool InvertY = true;
  Ref<FixedTouchField> fixedTouchField;
  // Degrees a second of a right stick pushed fully over, and degrees per
  // pixel of mouse drag, at the default sensitivity (LookSpeed 0.01).
  float stickDegreesPerSecond = 150;
  float mouseDegreesPerPixel = 0.25f;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, LookSpeed, InvertY, fixedTouchField, stickDegreesPerSecond, mouseDegreesPerPixel);
  }

  void Start() override;
  void Update() override;
  // The orbit rig found at start.
  FollowCamera* rig() const { return rig_.get(); }

 private:
  Ref<FollowCamera> rig_;
};

}  // namespace tp
