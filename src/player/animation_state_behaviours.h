/*
 * Declares behaviours that react when an animation state is entered, updated or left. Each
 * callback receives the Animator to act on, and the settings are fields listed through
 * DeclareFields. ResetTimer alone changes its own fields as it runs.
 */
#pragma once
// Small behaviours on states of the character's animation state machine:
// blocking movement while an animation plays, ending dances, picking random
// dances and driving a few parameters.
#include <string>

#include "platform/animation/animator.h"

namespace tp {

// While isBusy is set, ExampleCharacterController stops turning the character and, on stable
// ground, removes its horizontal velocity.
class DisableMovementBehaviour : public StateMachineBehaviour {
  TP_TYPE(DisableMovementBehaviour)
  void OnStateEnter(Animator& a, const AnimatorStateInfo&, int) override;
  void OnStateExit(Animator& a, const AnimatorStateInfo&, int) override;
};

// Entry turns root motion on; exit does not turn it off again.
class StopDance : public StateMachineBehaviour {
  TP_TYPE(StopDance)
  void OnStateEnter(Animator& a, const AnimatorStateInfo&, int) override;
  void OnStateExit(Animator& a, const AnimatorStateInfo&, int) override;
};

// The pick is made on entry to the state machine, not to each state inside it.
class RandomDance : public StateMachineBehaviour {
  TP_TYPE(RandomDance)
  std::string parameterName = "RandomInt";
  int minValue = 0;
  int maxValue = 1;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, parameterName, minValue, maxValue); }
  void OnStateMachineEnter(Animator& a, int) override;
};

// Adds up the seconds spent in the state. An authored `time` offsets the first stay alone, since
// exit sets it to zero.
class ResetTimer : public StateMachineBehaviour {
  TP_TYPE(ResetTimer)
  std::string timerName;
  float time = 0;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, timerName, time); }
  void OnStateUpdate(Animator& a, const AnimatorStateInfo&, int) override;
  void OnStateExit(Animator& a, const AnimatorStateInfo&, int) override;
};

// Writes the value on each update, so a change made elsewhere does not last while the state runs.
class BoolOperator1 : public StateMachineBehaviour {
  TP_TYPE(BoolOperator1)
  std::string boolName;
  bool status = false;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, boolName, status); }
  void OnStateUpdate(Animator& a, const AnimatorStateInfo&, int) override;
};

// Writes the inverse of `status`: false holds boolName at true. It also writes on entry, before
// the first update.
class BoolOperator2 : public StateMachineBehaviour {
  TP_TYPE(BoolOperator2)
  std::string boolName;
  bool status = false;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, boolName, status); }
  void OnStateEnter(Animator& a, const AnimatorStateInfo&, int) override { a.SetBool(boolName, !status); }
  void OnStateUpdate(Animator& a, const AnimatorStateInfo&, int) override { a.SetBool(boolName, !status); }
};

// Kept on the get-up states for its authored fields; it does nothing.
class StandUpAfterGettingUp : public StateMachineBehaviour {
  TP_TYPE(StandUpAfterGettingUp)
  float runSmokeTimer = 0;
  float runSmokeRate = 0.05f;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, runSmokeTimer, runSmokeRate); }
};

}  // namespace tp
