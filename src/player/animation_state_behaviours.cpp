/*
 * Implements the callbacks by which animation states act on the character, through flags on the
 * KPlayer above the animator or parameters on the animator itself.
 */
#include "player/animation_state_behaviours.h"

#include "platform/engine/scene_manager.h"
#include "player/k_player.h"

namespace tp {

TP_REGISTER_STATE_BEHAVIOUR(DisableMovementBehaviour);
TP_REGISTER_STATE_BEHAVIOUR(StopDance);
TP_REGISTER_STATE_BEHAVIOUR(RandomDance);
TP_REGISTER_STATE_BEHAVIOUR(ResetTimer);
TP_REGISTER_STATE_BEHAVIOUR(BoolOperator1);
TP_REGISTER_STATE_BEHAVIOUR(BoolOperator2);
TP_REGISTER_STATE_BEHAVIOUR(StandUpAfterGettingUp);

void DisableMovementBehaviour::OnStateEnter(Animator& a, const AnimatorStateInfo&, int) {
  if (KPlayer* k = a.GetComponentInParent<KPlayer>()) k->isBusy = true;
}

void DisableMovementBehaviour::OnStateExit(Animator& a, const AnimatorStateInfo&, int) {
  // isBusy is a flag, not a count: any exit clears it, whoever set it.
  if (KPlayer* k = a.GetComponentInParent<KPlayer>()) k->isBusy = false;
}

void StopDance::OnStateEnter(Animator& a, const AnimatorStateInfo&, int) { a.applyRootMotion = true; }

void StopDance::OnStateExit(Animator& a, const AnimatorStateInfo&, int) {
  Scene* s = a.gameObject()->world().context().scenes().GetActiveScene();
  // In the "Winner" scene Dancing stays set when the state is left.
  if (s && s->name == "Winner") return;
  a.SetBool("Dancing", false);
}

void RandomDance::OnStateMachineEnter(Animator& a, int) {
  // The upper bound passed is one past maxValue: the defaults 0 and 1 give Range(0, 2).
  a.SetInteger(parameterName, CurrentRandom().Range(minValue, maxValue + 1));
}

void ResetTimer::OnStateUpdate(Animator& a, const AnimatorStateInfo&, int) {
  time += float(CurrentTime().deltaTime);
  a.SetFloat(timerName, time);
}

void ResetTimer::OnStateExit(Animator& a, const AnimatorStateInfo&, int) {
  time = 0;
  // Both the count and the parameter go back to zero, so the next stay starts afresh.
  a.SetFloat(timerName, 0);
}

void BoolOperator1::OnStateUpdate(Animator& a, const AnimatorStateInfo&, int) {
  a.SetBool(boolName, status);
  a.ResetTrigger("combo");
  a.ResetTrigger("roll");
}

}  // namespace tp
