#pragma once
// The touch look area: a UI element that turns a drag into a camera turn.
// While a finger drags, TouchDist is its offset from where the drag began (not
// a per-frame delta), so a finger held away from its start keeps the camera
// turning; lifting it stops the turn at once.
#include "platform/engine/engine.h"

namespace tp {

class FixedTouchField : public Behaviour, public IPointerHandler {
  TP_TYPE(FixedTouchField)
  Vector2 TouchDist{0, 0};   // screen-space offset of the finger from the drag's start; zero when not dragging
  Vector2 PointerOld{0, 0};  // screen position where the drag began
  bool Pressed = false;      // a drag is on

  void OnBeginDrag(const PointerEvent& e) override;
  void OnDrag(const PointerEvent& e) override;
  void OnEndDrag(const PointerEvent& e) override;
  void OnDisable() override;

 private:
  int pointerId_ = 0;
};

}  // namespace tp
