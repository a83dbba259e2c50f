/*
 * Turns a participant's stick, camera and button flags into the rotation and velocity its capsule
 * motor asks for. On the owner, Update stores the wanted movement, facing and jump, and the
 * motor's callbacks use them: rotation and velocity are written into the arguments, landings are
 * detected, and jump requests expire. A dive sets hasDived, which the next stable landing turns
 * into the Ragdolled state. LateUpdate then decides whether the motor, the ragdoll or the network
 * places the root.
 */
#include "player/example_character_controller.h"

#include <algorithm>
#include <cmath>

#include "framework/audio_manager.h"
#include "game/global_info.h"
#include "game/round_stats.h"
#include "player/k_ai.h"
#include "player/k_player.h"

namespace tp {

TP_REGISTER_COMPONENT(ExampleCharacterController);
// SendOthers names these methods by string, so a rename has to be made in both places.
TP_REGISTER_RPC(ExampleCharacterController, syncJump, Owner);
TP_REGISTER_RPC(ExampleCharacterController, syncDive, Owner);
TP_REGISTER_RPC(ExampleCharacterController, syncOnLanded, Owner);

namespace {
// n need not be a unit vector, since dividing by dot(n, n) makes up for its length. A zero n
// leaves v whole here, whereas Project returns zero.
Vector3 ProjectOnPlane(const Vector3& v, const Vector3& n) {
  float nn = glm::dot(n, n);
  return nn > 0 ? v - n * (glm::dot(v, n) / nn) : v;
}
Vector3 Project(const Vector3& v, const Vector3& n) {
  float nn = glm::dot(n, n);
  return nn > 0 ? n * (glm::dot(v, n) / nn) : Vector3(0);
}
// Vectors too short to have a dependable direction become zero, which callers test for.
Vector3 SafeNormalize(const Vector3& v) {
  float l = glm::length(v);
  return l > 1e-5f ? v / l : Vector3(0);
}
Vector3 ClampMagnitude(const Vector3& v, float max) {
  float l = glm::length(v);
  return l > max && l > 0 ? v * (max / l) : v;
}
// Spherical interpolation of two directions (lengths interpolated too).
Vector3 Slerp(const Vector3& a, const Vector3& b, float t) {
  float la = glm::length(a), lb = glm::length(b);
  // A zero-length vector has no direction to rotate from, so the blend is linear.
  if (la < 1e-6f || lb < 1e-6f) return a + (b - a) * t;
  Quaternion q = math::FromToRotation(a / la, b / lb);
  // Takes the fraction t of the full turn, starting from the identity. Halfway between lengths 2
  // and 4 the result has length 3.
  Quaternion part = glm::slerp(Quaternion(1, 0, 0, 0), q, t);
  return (part * (a / la)) * (la + (lb - la) * t);
}
}  // namespace

void ExampleCharacterController::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, Motor, kplayer, anim, smoothsync, OrientationMethod, IgnoredColliders, BonusOrientationMethod,
            BonusOrientationSharpness, Gravity);
  DeclareTuning(f);
}

void ExampleCharacterController::Awake() {
  if (!Motor) Motor = GetComponent<KinematicCharacterMotor>();
  if (!kplayer) kplayer = GetComponent<KPlayer>();
  if (!anim) anim = GetComponent<Animator>();
  if (!smoothsync) smoothsync = GetComponent<net::NetworkTransform>();
}

void ExampleCharacterController::Start() {
  // Fills references that are still empty; those already set are kept.
  Awake();
  CurrentCharacterState = CharacterState::Default;
  if (KinematicCharacterMotor* m = Motor.get()) m->CharacterController = this;
  SetGlobalInfoData();
}

void ExampleCharacterController::SetGlobalInfoData() {
  GlobalInfoData* d = GlobalInfo::GlobalInfoData();
  if (!d) return;
  // Assigning through the base copies the movement values and leaves the controller's other fields
  // alone. Without a match record the authored values stay.
  static_cast<MovementTuning&>(*this) = *d;
  if (KPlayer* k = kplayer.get()) {
    k->timeToInvincible = d->timeToInvincible;
    k->impactSpeed = d->impactSpeed;
  }
}

bool ExampleCharacterController::IsOwner() const {
  KPlayer* k = kplayer.get();
  // Without a KPlayer the character counts as owned and simulates itself.
  return !k || k->IsOwner();
}

void ExampleCharacterController::SetAnimBool(const char* name, bool v) {
  if (Animator* a = anim.get()) a->SetBool(name, v);
}

void ExampleCharacterController::Update() {
  KinematicCharacterMotor* m = Motor.get();
  if (!m || !IsOwner()) return;
  SetAnimBool("IsGrounded", m->GroundingStatus.FoundAnyGround);
  SetInputs();
  // Limits the whole velocity, not just the fall, and keeps its direction: at a limit of 25, (0,
  // -40, 30) becomes (0, -20, 15).
  if (glm::length(m->BaseVelocity) > MaxFallSpeed) m->BaseVelocity = SafeNormalize(m->BaseVelocity) * MaxFallSpeed;
}

void ExampleCharacterController::SetInputs() {
  KPlayer* k = kplayer.get();
  KinematicCharacterMotor* m = Motor.get();
  if (!k || !m) return;
  Vector2 stick = k->MovementStickValue;
  float len = glm::length(stick);
  // Any push of the stick beyond the tiny threshold counts as a full one: (0.3, 0.4) becomes (0.6,
  // 0.8).
  Vector2 s = len > 0.00001f ? stick / len : Vector2(0);
  Vector3 moveInput = ClampMagnitude(Vector3(s.x, 0, s.y), 1);
  Vector3 up = m->CharacterUp();
  Quaternion cam = k->CameraRotation;
  Vector3 planar = SafeNormalize(ProjectOnPlane(cam * Vector3(0, 0, 1), up));
  // A camera looking straight up or down has no forward direction on the ground plane, so its up
  // axis supplies the heading.
  if (glm::length(planar) == 0) planar = SafeNormalize(ProjectOnPlane(cam * Vector3(0, 1, 0), up));
  Quaternion planarRotation = glm::length(planar) > 0 ? math::LookRotation(planar, up) : Quaternion(1, 0, 0, 0);
  _moveInputVector = planarRotation * moveInput;
  _lookInputVector = SafeNormalize(_moveInputVector);
  // While Jump stays true, each frame renews the request and restarts its timer. UpdateVelocity
  // spends the request.
  if (k->Jump) {
    _jumpRequested = true;
    _timeSinceJumpRequested = 0;
  }
}

void ExampleCharacterController::UpdateRotation(Quaternion& rotation, float dt) {
  KPlayer* k = kplayer.get();
  KinematicCharacterMotor* m = Motor.get();
  if (!m) return;
  if (hasDived || (k && (k->isBusy || k->gameStateDisabled()))) return;
  Vector3 up = m->CharacterUp();
  if (glm::length(_lookInputVector) > 0 && OrientationSharpness > 0) {
    // The exponential makes smoothing independent of step length: sharpness 10 and dt 0.02 cover
    // about 18% of the remaining turn.
    Vector3 f = SafeNormalize(Slerp(m->CharacterForward(), _lookInputVector, 1 - std::exp(-OrientationSharpness * dt)));
    if (glm::length(f) > 0) rotation = math::LookRotation(f, up);
  }
  Vector3 u = rotation * Vector3(0, 1, 0);
  float kBonus = 1 - std::exp(-BonusOrientationSharpness * dt);
  auto turnTowards = [&](const Vector3& target) {
    Vector3 smoothed = Slerp(u, target, kBonus);
    // Multiplying on the left tilts in world space, on top of the heading chosen above.
    rotation = math::FromToRotation(u, smoothed) * rotation;
  };
  switch (BonusOrientationMethod) {
    case tp::BonusOrientationMethod::None:
      turnTowards(Vector3(0, 1, 0));
      break;
    case tp::BonusOrientationMethod::TowardsGravity:
      turnTowards(SafeNormalize(-Gravity));
      break;
    case tp::BonusOrientationMethod::TowardsGroundSlopeAndGravity:
      if (m->GroundingStatus.IsStableOnGround) {
        float radius = m->CapsuleRadius;
        // Holds the centre of the capsule's bottom sphere still while tilting; otherwise the turn
        // about the feet would move the sphere relative to the ground.
        Vector3 centre = m->TransientPosition() + u * radius;
        turnTowards(m->GroundingStatus.GroundNormal);
        m->SetTransientPosition(centre + (rotation * Vector3(0, -1, 0)) * radius);
      } else {
        turnTowards(SafeNormalize(-Gravity));
      }
      break;
  }
}

void ExampleCharacterController::UpdateVelocity(Vector3& v, float dt) {
  KPlayer* k = kplayer.get();
  KinematicCharacterMotor* m = Motor.get();
  if (!m) return;
  const CharacterGroundingReport& g = m->GroundingStatus;
  Vector3 up = m->CharacterUp();
  bool stable = g.IsStableOnGround;
  if (stable) {
    float speed = glm::length(v);
    if (Animator* a = anim.get()) a->SetFloat("Movement", speed);
    Vector3 n = g.GroundNormal;
    if (speed > 0 && g.SnappingPrevented) {
      Vector3 toPos = m->TransientPosition() - g.GroundPoint;
      // At an edge, moving away from the contact point takes the outer normal and moving back
      // towards it the inner one.
      n = glm::dot(v, toPos) >= 0 ? g.OuterGroundNormal : g.InnerGroundNormal;
    }
    // Redirects the velocity along the slope without changing its speed.
    v = m->GetDirectionTangentToSurface(v, n) * speed;
    Vector3 right = glm::cross(_moveInputVector, up);
    // The two cross products tilt the input into the ground plane and keep its heading; on flat
    // ground it comes out unchanged.
    Vector3 reoriented = SafeNormalize(glm::cross(n, right)) * glm::length(_moveInputVector);
    Vector3 target = reoriented * ((k && k->Grab) ? MaxStableGrabMoveSpeed : MaxStableMoveSpeed);
    v = v + (target - v) * (1 - std::exp(-StableMovementSharpness * dt));
  } else {
    if (glm::length(_moveInputVector) > 0) {
      Vector3 added = _moveInputVector * AirAccelerationSpeed * dt;
      Vector3 planar = ProjectOnPlane(v, up);
      // Below the limit, input may raise horizontal speed up to it: with a limit of 5, speed 4
      // plus 3 straight ahead adds just 1. At or above it, the part along the motion is removed,
      // so input steers without adding push, and speed gained elsewhere is not cut.
      if (glm::length(planar) < MaxAirMoveSpeed) {
        added = ClampMagnitude(planar + added, MaxAirMoveSpeed) - planar;
      } else if (glm::dot(planar, added) > 0) {
        added = ProjectOnPlane(added, SafeNormalize(planar));
      }
      if (g.FoundAnyGround && glm::dot(v + added, added) > 0) {
        // w is the horizontal direction of the slope's normal. Removing the input along it keeps
        // air control from pushing up a slope too steep to stand on.
        Vector3 w = SafeNormalize(glm::cross(glm::cross(up, g.GroundNormal), up));
        added = ProjectOnPlane(added, w);
      }
      v += added;
    }
    v += Gravity * dt;
    // Dividing, rather than subtracting Drag * dt, means a long step cannot reverse the velocity.
    v *= 1.f / (1.f + Drag * dt);
  }

  _jumpedThisFrame = false;
  _timeSinceJumpRequested += dt;
  bool diving = k && k->Dive;
  bool jumpableGround = AllowJumpingWhenSliding ? g.FoundAnyGround : stable;
  // A dive needs no ground and may follow a jump: the jump takes _jumpConsumed from 0 to 1, the
  // dive to 2. A plain jump needs an unused count and either usable ground or ground left no
  // longer ago than the grace time.
  if (_jumpRequested &&
      ((diving && !hasDived && _jumpConsumed < 2) ||
       (_jumpConsumed == 0 && (jumpableGround || _timeSinceLastAbleToJump <= JumpPostGroundingGraceTime)))) {
    Vector3 dir = (g.FoundAnyGround && !stable) ? g.GroundNormal : up;
    // Keeps the motor from snapping the character back to the ground during takeoff.
    m->ForceUnground(0.1f);
    if (!diving) {
      // Cancels the present vertical speed, so the takeoff is equally strong when falling: at -3
      // with JumpUpSpeed 10 it adds 13.
      additionalVelocity = dir * JumpUpSpeed - Project(v, up);
    } else {
      // A dive drops earlier motion, so a running start does not lengthen it.
      v = Vector3(0);
      additionalVelocity = (dir + m->CharacterForward() * DiveSpeedX) * JumpUpSpeed * DiveSpeedY;
      if (k) k->SendOthers("syncDive");
      RoundStats::Count(&RoundStats::dives);
      publicDive();
    }
    // Taken on the first takeoff alone: a dive from the ground also sends syncJump, a dive after a
    // jump does not.
    if (_jumpConsumed == 0) {
      if (AudioManager* a = AudioManager::Instance()) a->PlaySFX(sfx::Jump);
      if (k) {
        k->JumpSparkEffect(m->TransientPosition());
        k->SendOthers("syncJump");
      }
    }
    v += additionalVelocity + _moveInputVector * JumpScalableForwardSpeed;
    _jumpRequested = false;
    _jumpedThisFrame = true;
    _jumpConsumed += 1;
  }

  // Pushes gathered by AddVelocity are spent once, and after the jump, whose dive branch would
  // otherwise erase them.
  if (glm::length(_internalVelocityAdd) > 0) {
    v += _internalVelocityAdd;
    _internalVelocityAdd = Vector3(0);
  }

  // Comes last to override all horizontal motion above, while y is kept so the character still
  // falls. Busy or grabbing characters are stopped on stable ground but keep their momentum in the
  // air.
  if (k && (k->isGrabbed || k->gameStateDisabled() ||
            ((k->isBusy || k->playerState == PlayerState::Grabbed) && stable) ||
            k->playerState == PlayerState::Ragdolled))
    v = Vector3(0, v.y, 0);
  moveVelocity = v;
}

void ExampleCharacterController::publicDive() {
  SetAnimBool("Dive", true);
  if (KPlayer* k = kplayer.get()) k->ToggleUseNavmesh(false);
  hasDived = true;
}

// Runs for a remote call. Characters not controlled by a human make the sound only on a roll below
// 5.
void ExampleCharacterController::syncJump() {
  KPlayer* k = kplayer.get();
  int roll = CurrentRandom().Range(0, 100);
  bool human = k && k->playerControl == PlayerControl::Human;
  if (human || roll < 5)
    if (AudioManager* a = AudioManager::Instance()) a->PlaySFX(sfx::Jump);
  if (k) k->JumpSparkEffect(transform()->position());
}

void ExampleCharacterController::PostGroundingUpdate(float) {
  KinematicCharacterMotor* m = Motor.get();
  if (!m) return;
  // Reacts to the change from unstable to stable ground, so standing still does not land again and
  // touching a steep slope is no landing.
  if (m->GroundingStatus.IsStableOnGround && !m->LastGroundingStatus.IsStableOnGround) OnLanded();
}

void ExampleCharacterController::OnLanded() {
  KPlayer* k = kplayer.get();
  RagdollKit* r = k ? k->bzragdoll.get() : nullptr;
  // Must precede LocalOnLanded, which clears hasDived. The same steps there serve copies that
  // arrive through syncOnLanded.
  if (hasDived) {
    if (r) r->SetConnected(false);
    if (k) k->playerState = PlayerState::Ragdolled;
    RoundStats::Count(&RoundStats::ragdolls);
  }
  Vector3 own = Motor ? Motor->TransientPosition() : transform()->position();
  Vector3 p = own;
  if (Rigidbody* body = r ? r->RootBody() : nullptr) {
    Vector3 h = body->transform()->position();
    // Puts the landing effect below the ragdoll's body, at the root's height.
    p = Vector3(h.x, own.y, h.z);
  }
  LocalOnLanded(p);
  // A copy can land too (when placed); only the owner tells the others.
  if (k && k->IsOwner()) k->SendOthers("syncOnLanded", p);
}

void ExampleCharacterController::LocalOnLanded(Vector3 pos) {
  KPlayer* k = kplayer.get();
  if (hasDived) {
    if (RagdollKit* r = k ? k->bzragdoll.get() : nullptr) r->SetConnected(false);
    if (k) k->playerState = PlayerState::Ragdolled;
  }
  SetAnimBool("Dive", false);
  AudioManager* audio = AudioManager::Instance();
  if (k && k->playerControl == PlayerControl::Bot) {
    if (CurrentRandom().Range(0, 100) <= 4 && audio) audio->PlaySFX(sfx::Landing);
  } else if (audio) {
    audio->PlaySFX(sfx::Landing);
  }
  // In the hex arena a bot that lands picks a new tile of its floor (so does
  // the brain that plays for the local pod under the autopilot).
  if (k && (k->playerControl == PlayerControl::Bot || Autopilot::Enabled())) {
    Scene* level = Context::Current().scenes().GetActiveScene();
    if (KAI* brain = dynamic_cast<KAI*>(k->kai.get());
        brain && level && LevelFloorOf(level->name) == LevelFloor::HexTiles)
      brain->FindTile();
  }
  if (k) {
    k->LandSmokeEffect(pos);
    // Stops SetInputs from renewing the jump; a request already stored can still fire within its
    // grace time.
    k->Jump = false;
    k->Dive = false;
  }
  hasDived = false;
}

void ExampleCharacterController::AfterCharacterUpdate(float dt) {
  KinematicCharacterMotor* m = Motor.get();
  if (!m) return;
  // A press shortly before landing is remembered for this long, then dropped.
  if (_jumpRequested && _timeSinceJumpRequested > JumpPreGroundingGraceTime) _jumpRequested = false;
  bool jumpable = AllowJumpingWhenSliding ? m->GroundingStatus.FoundAnyGround : m->GroundingStatus.IsStableOnGround;
  if (jumpable) {
    // On the step of a takeoff the report may still show ground; resetting the count then would
    // allow a second jump.
    if (!_jumpedThisFrame) _jumpConsumed = 0;
    _timeSinceLastAbleToJump = 0;
  } else {
    _timeSinceLastAbleToJump += dt;
  }
}

bool ExampleCharacterController::IsColliderValidForCollisions(Collider* c) {
  if (IgnoredColliders.empty()) return true;
  for (auto& r : IgnoredColliders)
    if (r.get() == c) return false;
  return true;
}

void ExampleCharacterController::LateUpdate() {
  KinematicCharacterMotor* m = Motor.get();
  KPlayer* k = kplayer.get();
  if (!m) return;
  RagdollKit* r = k ? k->bzragdoll.get() : nullptr;
  Rigidbody* body = r ? r->RootBody() : nullptr;
  bool connected = !r || r->IsConnected();
  auto followRagdoll = [&] {
    if (!body) return;
    Transform* hips = body->transform();
    // Read before the root moves, because that move can carry the hips along; they are then put
    // back.
    Vector3 at = hips->position();
    m->SetPosition(at);
    hips->SetPosition(at);
  };
  if (IsOwner()) {
    if (connected) {
      if (!m->enabled()) m->SetEnabled(true);
    } else {
      // Once disconnected, the ragdoll's physics leads and the motor must not move the root as
      // well.
      if (m->enabled()) m->SetEnabled(false);
      followRagdoll();
    }
    return;
  }
  // A copy's motor stays off, so that it does not compete with the position taken from the network
  // or the ragdoll.
  if (m->enabled()) m->SetEnabled(false);
  if (connected) {
    if (net::NetworkTransform* s = smoothsync.get())
      m->SetPositionAndRotation(s->SmoothedPosition(), s->SmoothedRotation());
  } else {
    followRagdoll();
  }
}

}  // namespace tp
