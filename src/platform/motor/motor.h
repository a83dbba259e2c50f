#pragma once
// The kinematic capsule character motor: sweeps a capsule through the world,
// probes the ground under it, climbs steps, handles ledges, rides moving
// bodies and asks its controller, once per physics step, how to turn and how
// fast to go.
//
// Order of one step (enabled motors only):
//   BeforeCharacterUpdate
//   riding the body stood on at the last step, pushes taken from bodies
//   overlap resolution, ground probing (ProcessHitStabilityReport, OnGroundHit)
//   PostGroundingUpdate
//   UpdateRotation, UpdateVelocity
//   the move (OnMovementHit, ProcessHitStabilityReport; OnDiscreteCollisionDetected)
//   AfterCharacterUpdate
#include <vector>

#include "platform/engine/engine.h"
#include "platform/physics/physics.h"

namespace tp {

struct HitStabilityReport {
  bool IsStable = false;
  bool FoundInnerNormal = false;
  Vector3 InnerNormal{0};
  bool FoundOuterNormal = false;
  Vector3 OuterNormal{0};
  bool ValidStepDetected = false;
  Collider* SteppedCollider = nullptr;
  bool LedgeDetected = false;
  bool IsOnEmptySideOfLedge = false;
  float DistanceFromLedge = 0;
  bool IsMovingTowardsEmptySideOfLedge = false;
  Vector3 LedgeGroundNormal{0};
  Vector3 LedgeFacingDirection{0};
};

struct CharacterGroundingReport {
  bool FoundAnyGround = false;
  bool IsStableOnGround = false;
  bool SnappingPrevented = false;
  Vector3 GroundNormal{0, 1, 0};
  Vector3 InnerGroundNormal{0, 1, 0};
  Vector3 OuterGroundNormal{0, 1, 0};
  Collider* GroundCollider = nullptr;
  Vector3 GroundPoint{0};
};

// What the motor asks and tells its controller; every callback has a
// do-nothing default except the two that steer.
class ICharacterController {
 public:
  virtual ~ICharacterController() = default;
  virtual void BeforeCharacterUpdate(float dt) {}
  virtual void PostGroundingUpdate(float dt) {}
  virtual void UpdateRotation(Quaternion& currentRotation, float dt) = 0;
  virtual void UpdateVelocity(Vector3& currentVelocity, float dt) = 0;
  virtual void AfterCharacterUpdate(float dt) {}
  virtual bool IsColliderValidForCollisions(Collider* c) { return true; }
  virtual void OnGroundHit(Collider* c, const Vector3& normal, const Vector3& point, HitStabilityReport& report) {}
  virtual void OnMovementHit(Collider* c, const Vector3& normal, const Vector3& point, HitStabilityReport& report) {}
  virtual void ProcessHitStabilityReport(Collider* c, const Vector3& normal, const Vector3& point,
                                         const Vector3& atPosition, const Quaternion& atRotation,
                                         HitStabilityReport& report) {}
  virtual void OnDiscreteCollisionDetected(Collider* c) {}
  // A push from outside (a conveyor, a hit), added to the next step's velocity.
  virtual void AddVelocity(Vector3 v) {}
};

enum class StepHandlingMethod { None = 0, Standard = 1, Extra = 2 };

class KinematicCharacterMotor : public Behaviour {
  TP_TYPE(KinematicCharacterMotor)
 public:
  // Capsule (the CapsuleCollider on this object is made to match).
  float CapsuleRadius = 0.5f;
  float CapsuleHeight = 2;
  float CapsuleYOffset = 1;
  // Grounding.
  float GroundDetectionExtraDistance = 0;
  float MaxStableSlopeAngle = 60;  // degrees
  int StableGroundLayers = -1;
  bool DiscreteCollisionEvents = false;
  // Steps.
  StepHandlingMethod StepHandling = StepHandlingMethod::Standard;
  float MaxStepHeight = 0.5f;
  bool AllowSteppingWithoutStableGrounding = false;
  float MinRequiredStepDepth = 0.1f;
  // Ledges and changes of slope.
  bool LedgeAndDenivelationHandling = true;
  float MaxStableDistanceFromLedge = 0.5f;
  float MaxVelocityForLedgeSnap = 0;
  float MaxStableDenivelationAngle = 180;  // degrees
  // Bodies.
  bool InteractiveRigidbodyHandling = true;  // push dynamic bodies, take their pushes
  float SimulatedCharacterMass = 1;
  bool RideMovingBodies = true;
  // Solving.
  int MaxMovementIterations = 5;
  int MaxDecollisionIterations = 3;
  int CollidableLayers = -1;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, CapsuleRadius, CapsuleHeight, CapsuleYOffset, GroundDetectionExtraDistance, MaxStableSlopeAngle,
              StableGroundLayers, DiscreteCollisionEvents, StepHandling, MaxStepHeight,
              AllowSteppingWithoutStableGrounding, MinRequiredStepDepth, LedgeAndDenivelationHandling,
              MaxStableDistanceFromLedge, MaxVelocityForLedgeSnap, MaxStableDenivelationAngle,
              InteractiveRigidbodyHandling, SimulatedCharacterMass, RideMovingBodies, MaxMovementIterations,
              MaxDecollisionIterations, CollidableLayers);
  }

  // The controller; set by it at its start.
  ICharacterController* CharacterController = nullptr;

  // State of the current step.
  CharacterGroundingReport GroundingStatus;
  CharacterGroundingReport LastGroundingStatus;
  Vector3 BaseVelocity{0};
  // Velocity of the body stood on at the character's place (zero off bodies).
  Vector3 AttachedRigidbodyVelocity{0};
  Rigidbody* AttachedRigidbody = nullptr;
  Vector3 Velocity() const { return BaseVelocity + AttachedRigidbodyVelocity; }

  Vector3 TransientPosition() const { return transientPosition_; }
  Quaternion TransientRotation() const { return transientRotation_; }
  // Moves the character within the step (the controller's own corrections).
  void SetTransientPosition(const Vector3& p) { transientPosition_ = p; }
  Vector3 CharacterUp() const { return transientRotation_ * Vector3(0, 1, 0); }
  Vector3 CharacterForward() const { return transientRotation_ * Vector3(0, 0, 1); }
  Vector3 CharacterRight() const { return transientRotation_ * Vector3(1, 0, 0); }
  CapsuleCollider* Capsule() const { return capsule_; }

  // Places the character at once, with no motion in between.
  void SetPosition(const Vector3& p, bool bypassInterpolation = true);
  void SetRotation(const Quaternion& q, bool bypassInterpolation = true);
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q, bool bypassInterpolation = true);
  // Keeps the character off the ground for `time` seconds (jumps, knocks).
  void ForceUnground(float time = 0.1f);
  bool MustUnground() const { return mustUnground_ || mustUngroundTime_ > 0; }
  // The direction along a surface that goes the way `direction` goes.
  Vector3 GetDirectionTangentToSurface(const Vector3& direction, const Vector3& surfaceNormal) const;
  bool IsStableOnNormal(const Vector3& normal) const;
  // Applies new capsule dimensions to the collider.
  void SetCapsuleDimensions(float radius, float height, float yOffset);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // One physics step; the motor system calls it.
  void Simulate(float dt);

 private:
  struct Hit {
    Collider* collider = nullptr;
    Vector3 point{0}, normal{0};
    float distance = 0;
  };
  CapsuleSpec SpecAt(const Vector3& pos, const Quaternion& rot) const;
  QueryFilter Filter() const;
  bool SweepAt(const Vector3& pos, const Quaternion& rot, const Vector3& dir, float dist, Hit& hit);
  bool GroundRay(const Vector3& origin, const Vector3& dir, float dist, Vector3& normal);
  void ResolveOverlaps();
  void ProbeGround(float dt);
  void EvaluateHitStability(Collider* c, const Vector3& normal, const Vector3& point, const Vector3& atPos,
                            const Quaternion& atRot, const Vector3& velocity, bool supported,
                            HitStabilityReport& report);
  bool TryStep(const Vector3& moveDir, float remaining, Vector3& steppedPos);
  void Move(float dt);
  void Ride(float dt);
  void ForgetRide();
  void RegisterCapsule();
  void WriteTransform(const Vector3& velocity, bool teleport);
  bool IsStableLayer(Collider* c) const;

  CapsuleCollider* capsule_ = nullptr;
  PhysicsWorld* physics_ = nullptr;
  Vector3 transientPosition_{0};
  Quaternion transientRotation_{1, 0, 0, 0};
  uint64_t writtenVersion_ = 0;
  bool mustUnground_ = false;
  float mustUngroundTime_ = 0;
  Ref<Rigidbody> lastAttached_;
  Vector3 lastAttachedVelocity_{0};
  std::vector<Penetration> penetrations_;
  QueryFilter filter_;  // built once per step
};

}  // namespace tp
