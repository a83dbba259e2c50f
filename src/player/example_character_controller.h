#pragma once
// The movement logic of every participant: answers the capsule motor's
// per-step questions (which rotation, which velocity), turns the entity's
// stick, camera and button flags into running, one jump, a dive and
// landings, and drops the character into a ragdoll when it lands after a
// dive or a hit. On copies of other clients it only places the root (from
// the network smoothing, or on the ragdoll) and mirrors jumps, dives and
// landings from remote calls.
#include <limits>
#include <vector>

#include "game/global_info.h"
#include "platform/animation/animator.h"
#include "platform/motor/motor.h"
#include "platform/net/network_transform.h"

namespace tp {

class KPlayer;

enum class OrientationMethod { TowardsCamera = 0, TowardsMovement = 1 };
enum class BonusOrientationMethod { None = 0, TowardsGravity = 1, TowardsGroundSlopeAndGravity = 2 };
enum class CharacterState { Default = 0 };

// The movement values (MaxStableMoveSpeed … DiveSpeedX) are the MovementTuning
// it takes from the match record at its start.
class ExampleCharacterController : public Behaviour, public ICharacterController, public MovementTuning {
  TP_TYPE(ExampleCharacterController)
 public:
  Ref<KinematicCharacterMotor> Motor;
  Ref<KPlayer> kplayer;
  Ref<Animator> anim;
  Ref<net::NetworkTransform> smoothsync;

  tp::OrientationMethod OrientationMethod = tp::OrientationMethod::TowardsMovement;
  std::vector<Ref<Collider>> IgnoredColliders;
  tp::BonusOrientationMethod BonusOrientationMethod = tp::BonusOrientationMethod::None;
  float BonusOrientationSharpness = 10;
  Vector3 Gravity{0, -30, 0};
  CharacterState CurrentCharacterState = CharacterState::Default;

  Vector3 _moveInputVector{0};
  Vector3 _lookInputVector{0};
  bool _jumpRequested = false;
  int _jumpConsumed = 0;
  bool _jumpedThisFrame = false;
  float _timeSinceJumpRequested = std::numeric_limits<float>::infinity();
  float _timeSinceLastAbleToJump = 0;
  Vector3 _internalVelocityAdd{0};
  Vector3 additionalVelocity{0};
  bool hasDived = false;
  // The velocity handed to the motor at its last step (before obstacles
  // stopped any of it).
  Vector3 moveVelocity{0};

  void DeclareFields(Fields& f) override;

  void Awake() override;
  void Start() override;
  void Update() override;
  void LateUpdate() override;

  // Takes the movement tuning from the match record (and the entity's
  // invincibility time and knock-back strength).
  void SetGlobalInfoData();
  void SetInputs();
  void AddVelocity(Vector3 v) override { _internalVelocityAdd += v; }

  void publicDive();
  void syncDive() { publicDive(); }
  void syncJump();
  void syncOnLanded(Vector3 pos) { LocalOnLanded(pos); }
  void LocalOnLanded(Vector3 pos);

  // ICharacterController
  void PostGroundingUpdate(float dt) override;
  void UpdateRotation(Quaternion& rotation, float dt) override;
  void UpdateVelocity(Vector3& velocity, float dt) override;
  void AfterCharacterUpdate(float dt) override;
  bool IsColliderValidForCollisions(Collider* c) override;

  // The simulating client of this participant.
  bool IsOwner() const;

 private:
  void OnLanded();
  void SetAnimBool(const char* name, bool v);
};

}  // namespace tp
