#pragma once
// The way back from a ragdoll: the owner waits until the loose body has come
// to rest, tells every client, and each client blends the body back into a
// get-up animation when its ragdoll reconnects.
#include <string>

#include "platform/animation/animator.h"
#include "platform/ragdoll/ragdoll.h"

namespace tp {

class KPlayer;

enum class RagdollState { Animated = 0, WaitStablePosition = 1, Ragdolled = 2, BlendToAnim = 3 };

class GetUpAnimationBehaviour : public Behaviour, public IRagdollListener {
  TP_TYPE(GetUpAnimationBehaviour)
 public:
  RagdollState _state = RagdollState::Animated;
  Ref<RagdollKit> _ragdoll;
  Ref<Animator> _animator;
  Ref<KPlayer> kplayer;
  std::string _animationGetUpFromBelly = "GetUp.GetUpFromBelly";
  std::string _animationGetUpFromBack = "GetUp.GetUpFromBack";
  float _transitionTime = 2;
  float velocityToGetUp = 0.4f;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, _animationGetUpFromBelly, _animationGetUpFromBack, _transitionTime, velocityToGetUp);
  }

  void OnEnable() override;
  void FixedUpdate() override;

  bool IsGettingUp() const;
  void publicSyncGetUp();
  void syncGetUp() { publicSyncGetUp(); }
  void OnRagdollConnectedChanged(bool connected) override;

  // How far above the root the floor under the hips is; `fallback` when
  // nothing but the entity itself is below.
  float DistanceToFloor(Transform* hips, float fallback) const;
  // Lying on the back, judged from the upper legs around the hips.
  bool IsOnBack(Transform* hips) const;

 private:
  Routine Blend();
  Coroutine blend_;
};

}  // namespace tp
