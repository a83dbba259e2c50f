#pragma once
// Shows the on-screen controls while the player plays by touch and hides them
// as soon as a keyboard, mouse or gamepad is used, as a desktop player
// expects. It sits on the controls' root, which stays active: the root's
// children and the objects in `alsoShow` (the emoji buttons, which live on the
// level's own canvas) are switched on and off, so a hidden stick or button
// lets go of its control at once. Before any input the controls are shown
// when `shownBeforeInput` is set (a phone's first touch then finds them).
#include <vector>

#include "platform/engine/engine.h"
#include "platform/input/input_system.h"

namespace tp {

class TouchControls : public Behaviour {
  TP_TYPE(TouchControls)
  bool shownBeforeInput = true;
  std::vector<Ref<GameObject>> alsoShow;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, shownBeforeInput, alsoShow);
  }

  void Start() override;
  void Update() override;
  void OnDisable() override;
  bool shown() const { return shown_; }
  // Whether controls are wanted after the player last used `kind`.
  static bool WantedFor(InputKind kind, bool shownBeforeInput);

 private:
  void Apply(bool shown);
  bool shown_ = false;
  bool applied_ = false;
};

}  // namespace tp
