/*
 * Moves a character's capsule by sweeping it through the physics world and correcting its path,
 * rather than leaving it to the simulation. Before each physics step MotorSystem calls Simulate on
 * the enabled motors. A step carries the character with the body it stands on, pushes it out of
 * overlaps, probes for ground, asks the controller for rotation and velocity, then slides it along
 * what it hits. The stages share the transient pose, BaseVelocity and GroundingStatus, and their
 * order matters because each reads what the one before left. The transform is written once at the
 * end, and its version number shows whether anyone else moved the object.
 */
#include "platform/motor/motor.h"

#include <algorithm>
#include <cmath>

namespace tp {

TP_REGISTER_COMPONENT(KinematicCharacterMotor);

namespace {

constexpr float kCollisionOffset = 0.01f;       // gap kept between the capsule and what it touches
// Reach of the ground probe when the last step did not end on stable ground; kept tiny so a
// falling character is not pulled down early.
constexpr float kMinGroundProbe = 0.005f;
constexpr float kGroundProbeRebound = 0.02f;    // probes start this far above the feet
// Ledge probes: a little either side of a hit, wider than the rounding of
// box edges in the simulation.
constexpr float kSecondaryProbesVertical = 0.05f;
constexpr float kSecondaryProbesHorizontal = 0.02f;
// A smaller rise is not treated as a step, whether the limit is the headroom or the height gained.
constexpr float kMinStepRise = 0.005f;

// `n` must have unit length, or the wrong amount is removed.
Vector3 ProjectOnPlane(const Vector3& v, const Vector3& n) { return v - n * glm::dot(v, n); }

// A vector too short to have a direction gives exactly zero, which callers compare against to
// detect that case.
Vector3 SafeNormalize(const Vector3& v) {
  float l = glm::length(v);
  return l > 1e-6f ? v / l : Vector3(0);
}

// The part of rotation `q` that turns about `axis`.
Quaternion Twist(const Quaternion& q, const Vector3& axis) {
  // Keeps the part of the quaternion's vector along `axis`, which must be a unit vector, and
  // renormalises. A quarter turn about the axis survives whole; one about a perpendicular axis
  // leaves the identity. A perpendicular half turn leaves nothing to normalise and also gives the
  // identity.
  Vector3 r(q.x, q.y, q.z);
  Vector3 p = axis * glm::dot(r, axis);
  Quaternion t(q.w, p.x, p.y, p.z);
  float l = glm::length(glm::vec4(t.w, t.x, t.y, t.z));
  return l > 1e-8f ? t / l : Quaternion(1, 0, 0, 0);
}

// Every motor of one client, run between the transform sync and the simulation.
class MotorSystem : public IPhysicsStepHook {
 public:
  std::vector<KinematicCharacterMotor*> motors;
  PhysicsWorld* physics = nullptr;
  void BeforeSimulation(float dt) override {
    // Controller callbacks may enable, disable or destroy motors during the loop. Walking a copy
    // keeps the iteration valid, and the lookup in the live list skips motors that have left it. A
    // motor added meanwhile waits for the next step.
    auto list = motors;
    for (auto* m : list)
      if (std::find(motors.begin(), motors.end(), m) != motors.end()) m->Simulate(dt);
  }
};

MotorSystem& SystemOf(Context& ctx) {
  auto& s = ctx.Get<MotorSystem>();
  // The first motor to be enabled hooks the system into physics; the pointer then keeps it from
  // being hooked twice.
  if (!s.physics) {
    s.physics = &ctx.Get<PhysicsWorld>();
    s.physics->AddStepHook(&s);
  }
  return s;
}

}  // namespace

// --- lifecycle -------------------------------------------------------------------------

void KinematicCharacterMotor::Awake() {
  // Must come before RegisterCapsule, which uses physics_.
  physics_ = &gameObject()->world().context().Get<PhysicsWorld>();
  RegisterCapsule();
  transientPosition_ = transform()->position();
  transientRotation_ = transform()->rotation();
  writtenVersion_ = transform()->version();
}

void KinematicCharacterMotor::RegisterCapsule() {
  capsule_ = GetComponent<CapsuleCollider>();
  if (!capsule_) capsule_ = gameObject()->AddComponent<CapsuleCollider>();
  SetCapsuleDimensions(CapsuleRadius, CapsuleHeight, CapsuleYOffset);
  physics_->SetCharacter(capsule_, true);
  // A body on the character's own object must not fall on its own: the motor moves it.
  if (auto* rb = GetComponent<Rigidbody>()) {
    rb->isKinematic = true;
    rb->useGravity = false;
  }
}

// Enforces a radius of at least 0.01 and a height of at least two radii, so radius 0.5 with height
// 0.8 becomes height 1.0. Called before the collider exists, it stores the sizes, and
// RegisterCapsule applies them later.
void KinematicCharacterMotor::SetCapsuleDimensions(float radius, float height, float yOffset) {
  CapsuleRadius = std::max(0.01f, radius);
  CapsuleHeight = std::max(CapsuleRadius * 2, height);
  CapsuleYOffset = yOffset;
  if (!capsule_) return;
  capsule_->radius = CapsuleRadius;
  capsule_->height = CapsuleHeight;
  capsule_->direction = 1;
  capsule_->center = Vector3(0, CapsuleYOffset, 0);
  capsule_->isTrigger = false;
}

void KinematicCharacterMotor::OnEnable() {
  auto& sys = SystemOf(gameObject()->world().context());
  // A motor must be listed once, or it would be simulated twice per step.
  if (std::find(sys.motors.begin(), sys.motors.end(), this) == sys.motors.end()) sys.motors.push_back(this);
  // Wherever the object was put while the motor was off.
  transientPosition_ = transform()->position();
  transientRotation_ = transform()->rotation();
  writtenVersion_ = transform()->version();
}

void KinematicCharacterMotor::OnDisable() {
  auto& sys = SystemOf(gameObject()->world().context());
  // Does nothing if the motor is not listed, so OnDestroy can call this after an earlier disable.
  sys.motors.erase(std::remove(sys.motors.begin(), sys.motors.end(), this), sys.motors.end());
}

void KinematicCharacterMotor::OnDestroy() { OnDisable(); }

// --- placing ---------------------------------------------------------------------------

void KinematicCharacterMotor::WriteTransform(const Vector3& velocity, bool teleport) {
  transform()->SetPositionAndRotation(transientPosition_, transientRotation_);
  // Remembering the version after our own write lets Simulate tell it apart from a move by other
  // code.
  writtenVersion_ = transform()->version();
  if (capsule_) physics_->PlaceCharacter(capsule_, velocity, teleport);
}

void KinematicCharacterMotor::ForgetRide() {
  // Placed elsewhere: whatever it stood on no longer carries it.
  GroundingStatus.GroundCollider = nullptr;
  // With the old body and its velocity cleared, Ride sees no change of body and does not add the
  // platform's speed to the character after a teleport.
  lastAttached_.reset();
  lastAttachedVelocity_ = Vector3(0);
  AttachedRigidbody = nullptr;
  AttachedRigidbodyVelocity = Vector3(0);
}

void KinematicCharacterMotor::SetPosition(const Vector3& p, bool) {
  ForgetRide();
  transientPosition_ = p;
  WriteTransform(Vector3(0), true);
}

// The position is unchanged, so unlike the other two setters this one keeps the ride.
void KinematicCharacterMotor::SetRotation(const Quaternion& q, bool) {
  transientRotation_ = glm::normalize(q);
  WriteTransform(Vector3(0), true);
}

void KinematicCharacterMotor::SetPositionAndRotation(const Vector3& p, const Quaternion& q, bool) {
  ForgetRide();
  transientPosition_ = p;
  transientRotation_ = glm::normalize(q);
  WriteTransform(Vector3(0), true);
}

// Without this, the ground probe would pull a jumping character straight back down. The flag is
// cleared by the next step's grounding stage, while the time is reduced by dt at the end of each
// step.
void KinematicCharacterMotor::ForceUnground(float time) {
  mustUnground_ = true;
  mustUngroundTime_ = time;
}

Vector3 KinematicCharacterMotor::GetDirectionTangentToSurface(const Vector3& direction,
                                                             const Vector3& surfaceNormal) const {
  // Keeps the heading as seen from above and tilts it onto the surface: heading (0, 0, 1) on
  // normal (0, 0.8, -0.6) gives (0, 0.6, 0.8). A direction straight up or down has no heading and
  // gives zero.
  Vector3 right = glm::cross(direction, CharacterUp());
  return SafeNormalize(glm::cross(surfaceNormal, right));
}

bool KinematicCharacterMotor::IsStableOnNormal(const Vector3& normal) const {
  float cosMax = std::cos(MaxStableSlopeAngle * math::kDeg2Rad);
  // Compares cosines, so a larger value is a flatter slope: a limit of 60 degrees needs at least
  // 0.5. The small slack admits a slope exactly at the limit despite rounding.
  return glm::dot(normal, CharacterUp()) >= cosMax - 1e-5f;
}

bool KinematicCharacterMotor::IsStableLayer(Collider* c) const {
  return c && (StableGroundLayers & (1 << (c->gameObject()->layer & 31)));
}

// --- queries ---------------------------------------------------------------------------

CapsuleSpec KinematicCharacterMotor::SpecAt(const Vector3& pos, const Quaternion& rot) const {
  CapsuleSpec s;
  // The position is the object's origin; the offset to the capsule's centre turns with the
  // character.
  s.centre = pos + rot * Vector3(0, CapsuleYOffset, 0);
  s.rotation = rot;
  s.radius = CapsuleRadius;
  s.height = CapsuleHeight;
  return s;
}

// Built anew each step, so changes to the layers, capsule or controller take effect. The lambda
// holds raw pointers, which is another reason not to keep it for long.
QueryFilter KinematicCharacterMotor::Filter() const {
  QueryFilter f;
  f.layerMask = CollidableLayers;
  f.hitTriggers = false;
  f.ignore = capsule_;
  Transform* self = transform();
  ICharacterController* ctrl = CharacterController;
  f.accept = [self, ctrl](Collider* c) {
    if (c->transform()->IsChildOf(self)) return false;  // our own parts (a skin's bones)
    return !ctrl || ctrl->IsColliderValidForCollisions(c);
  };
  return f;
}

// Uses filter_, so Simulate must have set it first. `hit` is written only when something was
// struck.
bool KinematicCharacterMotor::SweepAt(const Vector3& pos, const Quaternion& rot, const Vector3& dir, float dist,
                                      Hit& hit) {
  auto h = physics_->CapsuleSweep(SpecAt(pos, rot), dir, dist, filter_);
  if (!h) return false;
  hit.collider = h->collider;
  hit.point = h->point;
  hit.normal = h->normal;
  hit.distance = h->distance;
  return true;
}

bool KinematicCharacterMotor::GroundRay(const Vector3& origin, const Vector3& dir, float dist, Vector3& normal) {
  auto h = physics_->Raycast(origin, dir, dist, filter_);
  if (!h) return false;
  normal = h->normal;
  return true;
}

// --- the step --------------------------------------------------------------------------

void KinematicCharacterMotor::Simulate(float dt) {
  // A zero dt must stop here, since the velocity written at the end is divided by it.
  if (!capsule_ || capsule_->IsDestroyed() || dt <= 0) return;
  ICharacterController* ctrl = CharacterController;
  Transform* t = transform();
  if (t->version() != writtenVersion_) {
    // Game code (or a parent) moved the object: the motor starts from there.
    transientPosition_ = t->position();
    transientRotation_ = t->rotation();
  }
  // Taken before Ride, so the velocity handed to physics includes the distance the platform
  // carried the character.
  Vector3 startPos = transientPosition_;
  bool teleported = false;
  filter_ = Filter();

  if (ctrl) ctrl->BeforeCharacterUpdate(dt);
  // Reads the ground found in the previous step, so it has to run before GroundingStatus is
  // cleared.
  Ride(dt);
  if (InteractiveRigidbodyHandling) {
    Vector3 j = physics_->TakeCharacterImpulse(capsule_);
    // Impulse over mass gives the speed change: 160 on a mass of 80 adds 2. The floor on the mass
    // prevents division by zero.
    if (glm::length(j) > 1e-6f) BaseVelocity += j / std::max(1e-3f, SimulatedCharacterMass);
  }
  ResolveOverlaps();

  // ProbeGround needs the previous result to choose its reach, so it is saved before the reset. If
  // the probe is skipped, the empty report means airborne.
  LastGroundingStatus = GroundingStatus;
  GroundingStatus = CharacterGroundingReport{};
  if (!MustUnground()) ProbeGround(dt);
  // Cleared before the controller's callbacks, so a ForceUnground made from here on lasts into the
  // next step.
  mustUnground_ = false;
  if (ctrl) ctrl->PostGroundingUpdate(dt);

  if (ctrl) {
    // The controller edits copies, and the rotation is stored before the velocity is asked for.
    Quaternion rot = transientRotation_;
    ctrl->UpdateRotation(rot, dt);
    transientRotation_ = glm::normalize(rot);
    Vector3 v = BaseVelocity;
    ctrl->UpdateVelocity(v, dt);
    BaseVelocity = v;
  }
  // The controller may have placed the character itself.
  if (t->version() != writtenVersion_) teleported = true, startPos = transientPosition_;
  Move(dt);

  if (DiscreteCollisionEvents && ctrl) {
    std::vector<Collider*> hits;
    CapsuleSpec s = SpecAt(transientPosition_, transientRotation_);
    // The capsule stops 0.01 short of surfaces, so an overlap at its true size would miss what it
    // touches. Growing the radius by 0.02 and the height by 0.04 reaches across that gap.
    s.radius += kCollisionOffset * 2;
    s.height += kCollisionOffset * 4;
    physics_->OverlapCapsule(s, filter_, hits);
    for (auto* c : hits) ctrl->OnDiscreteCollisionDetected(c);
  }

  if (ctrl) ctrl->AfterCharacterUpdate(dt);
  if (t->version() != writtenVersion_) teleported = true;
  // Uses the distance really covered, not BaseVelocity: 0.1 in 0.02 s is reported as 5, even if a
  // wall cut the move short.
  WriteTransform((transientPosition_ - startPos) / dt, teleported);
  if (mustUngroundTime_ > 0) mustUngroundTime_ -= dt;
}

void KinematicCharacterMotor::Ride(float dt) {
  Rigidbody* body = nullptr;
  if (RideMovingBodies && GroundingStatus.IsStableOnGround && GroundingStatus.GroundCollider &&
      !GroundingStatus.GroundCollider->IsDestroyed() && GroundingStatus.GroundCollider->inSimulation()) {
    Rigidbody* rb = GroundingStatus.GroundCollider->attachedRigidbody();
    // Riding a body we are parented to would move us twice.
    if (rb && !transform()->IsChildOf(rb->transform())) body = rb;
  }
  Rigidbody* last = lastAttached_.get();
  // BaseVelocity is relative to the ridden body. Running at 5 onto a platform moving at 3 the same
  // way leaves 2; standing still on it and stepping off gives 3.
  if (body != last) {
    // Keep the world velocity across getting on or off.
    BaseVelocity += lastAttachedVelocity_;
    if (body) BaseVelocity -= body->GetPointVelocity(transientPosition_);
  }
  AttachedRigidbody = body;
  AttachedRigidbodyVelocity = Vector3(0);
  if (body) {
    Vector3 to = body->CarryPoint(transientPosition_, dt);
    // Takes over the turn about the character's up axis alone, so a tilting platform does not tip
    // the character over.
    Quaternion turn = Twist(body->CarryRotation(dt), CharacterUp());
    // Derived from the carried distance, so it includes the motion caused by the platform turning.
    AttachedRigidbodyVelocity = (to - transientPosition_) / dt;
    transientPosition_ = to;
    transientRotation_ = glm::normalize(turn * transientRotation_);
  }
  lastAttached_ = Ref<Rigidbody>(body);
  lastAttachedVelocity_ = AttachedRigidbodyVelocity;
}

// Overlaps are measured again after each round, since leaving one collider can push into another.
// Stops once none remain or the rounds run out, with at least one round made.
void KinematicCharacterMotor::ResolveOverlaps() {
  for (int i = 0; i < std::max(1, MaxDecollisionIterations); ++i) {
    physics_->CapsulePenetrations(SpecAt(transientPosition_, transientRotation_), filter_, penetrations_);
    if (penetrations_.empty()) return;
    for (auto& p : penetrations_) {
      Vector3 dir = p.direction;
      // Sunk into walkable ground: come straight up rather than slide down it.
      if (IsStableOnNormal(dir) && glm::dot(dir, CharacterUp()) > 1e-3f) {
        // Rising straight up clears a slope more slowly than moving along its normal, hence the
        // division: depth 0.1 plus 0.005 with a dot of 0.5 needs a rise of 0.21. The test above
        // keeps the divisor away from zero.
        float up = (p.depth + kCollisionOffset * 0.5f) / glm::dot(dir, CharacterUp());
        transientPosition_ += CharacterUp() * up;
      } else {
        transientPosition_ += dir * (p.depth + kCollisionOffset * 0.5f);
      }
    }
  }
}

void KinematicCharacterMotor::ProbeGround(float dt) {
  Vector3 up = CharacterUp();
  float probe = kMinGroundProbe;
  if (LastGroundingStatus.IsStableOnGround && !LastGroundingStatus.SnappingPrevented) {
    // Stay on the ground down slopes and steps.
    probe = std::max(probe, StepHandling != StepHandlingMethod::None ? MaxStepHeight : CapsuleRadius * 0.5f);
  }
  probe += GroundDetectionExtraDistance;
  // Starting above the feet keeps the sweep from beginning in contact with the floor; the same
  // amount is added to its length.
  Vector3 from = transientPosition_ + up * kGroundProbeRebound;
  Hit hit;
  if (!SweepAt(from, transientRotation_, -up, probe + kGroundProbeRebound + kCollisionOffset, hit)) return;

  HitStabilityReport rep;
  // Stops 0.01 short of the surface. A hit at 0.05 lowers the raised start by 0.04, which is 0.02
  // below where the feet were.
  Vector3 atPos = from - up * std::max(0.f, hit.distance - kCollisionOffset);
  EvaluateHitStability(hit.collider, hit.normal, hit.point, atPos, transientRotation_, BaseVelocity, true, rep);
  auto& g = GroundingStatus;
  g.FoundAnyGround = true;
  g.GroundCollider = hit.collider;
  g.GroundPoint = hit.point;
  g.GroundNormal = hit.normal;
  g.InnerGroundNormal = rep.FoundInnerNormal ? rep.InnerNormal : hit.normal;
  g.OuterGroundNormal = rep.FoundOuterNormal ? rep.OuterNormal : hit.normal;
  g.IsStableOnGround = rep.IsStable;
  // On an edge the round bottom touches with a slanted normal. The walkable side's normal is
  // reported instead, so movement follows the floor.
  if (rep.IsStable && !IsStableOnNormal(hit.normal) && rep.LedgeDetected) g.GroundNormal = rep.LedgeGroundNormal;
  if (LedgeAndDenivelationHandling && rep.IsStable) {
    // Snapping is given up when leaving a ledge faster than the limit, or when the ground bends
    // too much between the two probes. Flat ground meeting a 30-degree slope bends by 30.
    if (rep.LedgeDetected && rep.IsMovingTowardsEmptySideOfLedge &&
        glm::dot(BaseVelocity, rep.LedgeFacingDirection) > MaxVelocityForLedgeSnap) {
      g.SnappingPrevented = true;
    } else if (rep.FoundInnerNormal && rep.FoundOuterNormal) {
      // Rounding can push the dot product just past 1, where acos would return NaN.
      float c = std::clamp(glm::dot(rep.InnerNormal, rep.OuterNormal), -1.f, 1.f);
      if (std::acos(c) * math::kRad2Deg > MaxStableDenivelationAngle) g.SnappingPrevented = true;
    }
  }
  if (CharacterController) CharacterController->OnGroundHit(hit.collider, hit.normal, hit.point, rep);
  // Ground that fails this test is still reported in GroundingStatus, but the character is not
  // moved down to it.
  if (g.IsStableOnGround && !g.SnappingPrevented) transientPosition_ = atPos;
}

void KinematicCharacterMotor::EvaluateHitStability(Collider* c, const Vector3& normal, const Vector3& point,
                                                   const Vector3& atPos, const Quaternion& atRot,
                                                   const Vector3& velocity, bool supported,
                                                   HitStabilityReport& rep) {
  Vector3 up = atRot * Vector3(0, 1, 0);
  bool layerOk = IsStableLayer(c);
  rep.IsStable = layerOk && IsStableOnNormal(normal);
  rep.InnerNormal = rep.OuterNormal = normal;
  if (LedgeAndDenivelationHandling && layerOk) {
    // Centre of the capsule's lower sphere: with height 2, radius 0.5 and offset 1 it lies 0.5
    // above the position.
    Vector3 bottom = atPos + up * (CapsuleYOffset - CapsuleHeight * 0.5f + CapsuleRadius);
    Vector3 toHit = ProjectOnPlane(point - bottom, up);
    float horiz = glm::length(toHit);
    // A hit right under the axis has no outward direction to probe along, so it is not checked for
    // a ledge.
    if (horiz > 1e-3f) {
      Vector3 outward = toHit / horiz;
      Vector3 base = point + up * kSecondaryProbesVertical;
      // Looks down on both sides of the hit, 0.02 nearer the axis and 0.02 farther out, from 0.05
      // above it to 0.05 below. The sweep's own normal is unreliable at an edge; these rays find
      // the faces beside it.
      rep.FoundInnerNormal = GroundRay(base - outward * kSecondaryProbesHorizontal, -up, kSecondaryProbesVertical * 2,
                                       rep.InnerNormal);
      rep.FoundOuterNormal = GroundRay(base + outward * kSecondaryProbesHorizontal, -up, kSecondaryProbesVertical * 2,
                                       rep.OuterNormal);
      if (!rep.FoundInnerNormal) rep.InnerNormal = normal;
      if (!rep.FoundOuterNormal) rep.OuterNormal = normal;
      bool innerStable = rep.FoundInnerNormal && IsStableOnNormal(rep.InnerNormal);
      bool outerStable = rep.FoundOuterNormal && IsStableOnNormal(rep.OuterNormal);
      // Walkable ground on exactly one side makes a ledge. Two walkable sides are a bend, and none
      // is no footing.
      if (innerStable != outerStable) {
        rep.LedgeDetected = true;
        // Standing past the edge: the solid side is away from the character.
        rep.IsOnEmptySideOfLedge = outerStable;
        rep.LedgeGroundNormal = outerStable ? rep.OuterNormal : rep.InnerNormal;
        rep.LedgeFacingDirection = outerStable ? -outward : outward;  // towards the drop
        rep.DistanceFromLedge = horiz;
        rep.IsMovingTowardsEmptySideOfLedge = glm::dot(velocity, rep.LedgeFacingDirection) > 0;
        // Standing out over an edge it was already on holds, up to a distance;
        // running into an edge from below does not make it ground.
        if (supported && !rep.IsStable && rep.IsOnEmptySideOfLedge) rep.IsStable = horiz <= MaxStableDistanceFromLedge;
      }
    }
  }
  if (CharacterController) CharacterController->ProcessHitStabilityReport(c, normal, point, atPos, atRot, rep);
}

// Tries the step as three sweeps, up, forward and down, without moving the character. `steppedPos`
// is written only on success, so a failed try leaves the caller free to slide instead.
bool KinematicCharacterMotor::TryStep(const Vector3& moveDir, float remaining, Vector3& steppedPos) {
  Vector3 up = CharacterUp();
  Vector3 fwd = SafeNormalize(ProjectOnPlane(moveDir, up));
  if (fwd == Vector3(0)) return false;
  Vector3 pos = transientPosition_;
  Hit hit;
  float rise = MaxStepHeight;
  // A low ceiling limits the rise to the headroom, less the usual gap.
  if (SweepAt(pos, transientRotation_, up, MaxStepHeight + kCollisionOffset, hit))
    rise = std::max(0.f, hit.distance - kCollisionOffset);
  if (rise < kMinStepRise) return false;
  Vector3 raised = pos + up * rise;
  // Goes at least 0.02 forward even when little of the move is left, so the capsule gets onto the
  // step and not just against its edge.
  float ahead = std::max(remaining, kCollisionOffset * 2);
  if (SweepAt(raised, transientRotation_, fwd, ahead + kCollisionOffset, hit)) {
    ahead = hit.distance - kCollisionOffset;
    if (ahead < kCollisionOffset) return false;  // a wall, not a step
  }
  Vector3 over = raised + fwd * ahead;
  // Searches no deeper than the height it rose, so a drop beyond the obstacle is not taken for a
  // step.
  if (!SweepAt(over, transientRotation_, -up, rise + kCollisionOffset, hit)) return false;
  Vector3 landed = over - up * std::max(0.f, hit.distance - kCollisionOffset);
  float gained = glm::dot(landed - pos, up);
  if (gained < kMinStepRise || gained > MaxStepHeight + kCollisionOffset) return false;
  HitStabilityReport rep;
  // Passing true for `supported` lets the capsule rest on the step's edge, within the permitted
  // ledge distance.
  EvaluateHitStability(hit.collider, hit.normal, hit.point, landed, transientRotation_, BaseVelocity, true, rep);
  if (!rep.IsStable) return false;
  steppedPos = landed;
  return true;
}

// Sweeps, stops at a hit, bends the rest of the move along the surface and repeats, up to the
// iteration limit. The velocity is bent the same way and stored, so speed lost against a wall
// stays lost in the next step.
void KinematicCharacterMotor::Move(float dt) {
  Vector3 velocity = BaseVelocity;
  Vector3 move = velocity * dt;
  float remaining = glm::length(move);
  if (remaining < 1e-6f) return;
  Vector3 up = CharacterUp();
  Vector3 dir = move / remaining;
  Vector3 planes[2];
  int planeCount = 0;
  ICharacterController* ctrl = CharacterController;
  for (int iter = 0; iter < std::max(1, MaxMovementIterations) && remaining > 1e-5f; ++iter) {
    Hit hit;
    // Looks 0.01 beyond the move, so a surface just past its end still keeps its gap.
    if (!SweepAt(transientPosition_, transientRotation_, dir, remaining + kCollisionOffset, hit)) {
      transientPosition_ += dir * remaining;
      break;
    }
    float travel = std::max(0.f, hit.distance - kCollisionOffset);
    // The hit lies within the extra 0.01, so the full move fits without touching it.
    if (travel >= remaining) {
      transientPosition_ += dir * remaining;
      break;
    }
    transientPosition_ += dir * travel;
    remaining -= travel;

    HitStabilityReport rep;
    EvaluateHitStability(hit.collider, hit.normal, hit.point, transientPosition_, transientRotation_, velocity,
                         false, rep);
    Rigidbody* rb = hit.collider->attachedRigidbody();
    bool dynamic = rb && !rb->isKinematic;

    if (!rep.IsStable && !dynamic && StepHandling != StepHandlingMethod::None &&
        (GroundingStatus.IsStableOnGround || AllowSteppingWithoutStableGrounding)) {
      Vector3 feet = transientPosition_ + up * (CapsuleYOffset - CapsuleHeight * 0.5f);
      // Height of the contact above the feet; a contact below them or higher than a step is not
      // worth trying to climb.
      float height = glm::dot(hit.point - feet, up);
      Vector3 stepped;
      if (height > 0 && height <= MaxStepHeight + kCollisionOffset && TryStep(dir, remaining, stepped)) {
        rep.ValidStepDetected = true;
        rep.SteppedCollider = hit.collider;
        if (ctrl) ctrl->OnMovementHit(hit.collider, hit.normal, hit.point, rep);
        transientPosition_ = stepped;
        // TryStep has already used up the forward move, and the velocity stays as it was, so
        // climbing costs no speed.
        break;
      }
    }
    if (ctrl) ctrl->OnMovementHit(hit.collider, hit.normal, hit.point, rep);

    if (dynamic && InteractiveRigidbodyHandling && !rep.IsStable) {
      // Shove the body along; the character keeps its speed and follows next step.
      Vector3 push = SafeNormalize(ProjectOnPlane(-hit.normal, up));
      float want = glm::dot(velocity, push), has = glm::dot(rb->velocity(), push);
      // Adds just the missing speed: wanting 4 against a body already moving at 1 adds 3. A body
      // moving away faster is not slowed.
      if (push != Vector3(0) && want > has) rb->SetVelocity(rb->velocity() + push * (want - has));
      BaseVelocity = velocity;
      return;
    }

    Vector3 n = hit.normal;
    Vector3 rest = dir * remaining;
    float speed = glm::length(velocity);
    // A grounded character keeps its full speed when the slope changes. One that lands from the
    // air loses the part of its velocity going into the surface.
    if (rep.IsStable) {
      if (GroundingStatus.IsStableOnGround) {
        velocity = GetDirectionTangentToSurface(velocity, n) * speed;
        rest = GetDirectionTangentToSurface(rest, n) * glm::length(rest);
      } else {
        velocity = ProjectOnPlane(velocity, n);
        rest = ProjectOnPlane(rest, n);
      }
    } else {
      if (GroundingStatus.IsStableOnGround) {
        // Walls stand upright to a grounded character: no climbing them.
        Vector3 flat = SafeNormalize(ProjectOnPlane(n, GroundingStatus.GroundNormal));
        if (flat != Vector3(0)) n = flat;
      }
      // Removes motion into the surface alone; a velocity already leading away from it is left as
      // it is.
      if (glm::dot(velocity, n) < 0) velocity = ProjectOnPlane(velocity, n);
      if (glm::dot(rest, n) < 0) rest = ProjectOnPlane(rest, n);
    }
    // Into a crease between two surfaces: slide along it, or stop in a corner.
    if (planeCount == 1 && glm::dot(velocity, planes[0]) < -1e-5f) {
      // The cross product is the line both surfaces share. For nearly parallel surfaces it is
      // zero, which stops the character.
      Vector3 crease = SafeNormalize(glm::cross(planes[0], n));
      velocity = crease * glm::dot(velocity, crease);
      rest = crease * glm::dot(rest, crease);
    } else if (planeCount == 2 && (glm::dot(velocity, planes[0]) < -1e-5f || glm::dot(velocity, planes[1]) < -1e-5f)) {
      velocity = Vector3(0);
      rest = Vector3(0);
    }
    // Remembers at most two surfaces: the first one hit stays, and later ones replace the second.
    if (planeCount < 2) planes[planeCount++] = n;
    else planes[1] = n;
    remaining = glm::length(rest);
    if (remaining < 1e-5f) break;
    dir = rest / remaining;
  }
  BaseVelocity = velocity;
}

}  // namespace tp
