/*
 * Gives a humanoid model a set of simulated limb bodies and steers them towards an animated copy
 * of its skeleton. Build makes the copy, the bodies and the bone table once; the Animator then
 * writes to the copy and the model's own bones are left to PoseModel. Each fixed step reads
 * targets from the copy, springs the bodies towards them, then solves the joints, in that order;
 * after the late updates the model is posed from the bodies. Once the limbs settle on a
 * full-strength pose they are switched off and the model follows the copy directly, until Wake
 * brings them back with the root's motion.
 */
#include "platform/ragdoll/ragdoll.h"

#include <algorithm>
#include <cmath>

namespace tp {

TP_REGISTER_COMPONENT(RagdollKit);

namespace {

// Poses the models of every ragdoll of a client after the frame's late
// updates, so whatever moved the characters' roots in LateUpdate is undone
// for the limbs before anything is drawn.
class RagdollSystem : public WorldSystem {
 public:
  explicit RagdollSystem(Context& ctx) : WorldSystem(SystemOrder::Ragdoll), ctx_(ctx) {
    ctx.world.AddSystem(this);
  }
  ~RagdollSystem() override { ctx_.world.RemoveSystem(this); }
  void Add(RagdollKit* k) { kits_.push_back(Ref<RagdollKit>(k)); }
  void OnLateFrame() override {
    // Kits whose reference has gone null are dropped here, so nothing has to unregister. The loop
    // then walks a copy, which stays valid if a kit is added while another is being posed.
    kits_.erase(std::remove_if(kits_.begin(), kits_.end(), [](const Ref<RagdollKit>& k) { return !k; }), kits_.end());
    auto kits = kits_;
    for (auto& k : kits)
      if (k && k->isActiveAndEnabled()) k->PoseModel();
  }

 private:
  Context& ctx_;
  std::vector<Ref<RagdollKit>> kits_;
};

// The limbs that get bodies: share of the mass, the bone the limb reaches to
// (its length), and how far it may turn away from its rest pose.
struct LimbSpec {
  HumanBodyBones bone;
  HumanBodyBones parent;  // LastBone: the root
  // Fraction of totalMass; the shares in the table add up to 1.
  float massShare;
  HumanBodyBones reach;   // LastBone: a ball
  // Capsule radius as a fraction of the limb's length; limbs that get a ball do not use it.
  float radiusOfLength;
  float limitDeg;
};

constexpr HumanBodyBones kNone = HumanBodyBones::LastBone;
// Parents must stand before their children, because Build looks up the parent's limb index as it
// goes. Hips must stay first: limbs_[0] is treated as the root everywhere. Its turn limit is not
// used, since the root has no joint.
const LimbSpec kLimbs[] = {
    {HumanBodyBones::Hips, kNone, 0.15f, kNone, 0, 180},
    {HumanBodyBones::Spine, HumanBodyBones::Hips, 0.25f, HumanBodyBones::Head, 0.36f, 40},
    {HumanBodyBones::Head, HumanBodyBones::Spine, 0.10f, kNone, 0, 50},
    {HumanBodyBones::LeftUpperArm, HumanBodyBones::Spine, 0.05f, HumanBodyBones::LeftLowerArm, 0.3f, 150},
    {HumanBodyBones::LeftLowerArm, HumanBodyBones::LeftUpperArm, 0.04f, HumanBodyBones::LeftHand, 0.3f, 140},
    {HumanBodyBones::RightUpperArm, HumanBodyBones::Spine, 0.05f, HumanBodyBones::RightLowerArm, 0.3f, 150},
    {HumanBodyBones::RightLowerArm, HumanBodyBones::RightUpperArm, 0.04f, HumanBodyBones::RightHand, 0.3f, 140},
    {HumanBodyBones::LeftUpperLeg, HumanBodyBones::Hips, 0.10f, HumanBodyBones::LeftLowerLeg, 0.3f, 110},
    {HumanBodyBones::LeftLowerLeg, HumanBodyBones::LeftUpperLeg, 0.06f, HumanBodyBones::LeftFoot, 0.28f, 130},
    {HumanBodyBones::RightUpperLeg, HumanBodyBones::Hips, 0.10f, HumanBodyBones::RightLowerLeg, 0.3f, 110},
    {HumanBodyBones::RightLowerLeg, HumanBodyBones::RightUpperLeg, 0.06f, HumanBodyBones::RightFoot, 0.28f, 130},
};

// A gap this large between a limb and its animated bone is a teleport of
// the character (a respawn): the limb jumps there instead of flying.
constexpr float kSnapDistance = 2.f;
// Targets that moved further than this in one step were teleported: no
// velocity is read from that move.
constexpr float kTeleportStep = 1.f;
constexpr int kJointIterations = 8;
constexpr float kJointStiffness = 0.8f;  // share of a joint's gap closed per step

// The matrix form of a cross product: Skew(r) * v equals cross(r, v).
glm::mat3 Skew(const Vector3& r) {
  return glm::mat3(Vector3(0, r.z, -r.y), Vector3(-r.z, 0, r.x), Vector3(r.y, -r.x, 0));
}

// The rotation vector (axis × angle in radians) of q, the short way round.
Vector3 RotationVector(Quaternion q) {
  // q and -q are the same rotation; a negative w means the angle is above half a turn, so the flip
  // picks the short way.
  if (q.w < 0) q = -q;
  Vector3 v(q.x, q.y, q.z);
  float s = glm::length(v);
  // For tiny turns the angle is about twice the sine part, which avoids dividing by a length near
  // zero.
  if (s < 1e-7f) return v * 2.f;
  // A quarter turn has s = w = 0.707, so atan2 gives pi/4 and the angle is pi/2.
  float angle = 2 * std::atan2(s, q.w);
  return v / s * angle;
}


// World pose of every rig bone at rest, in the skeleton's own space.
void RestPoses(const Avatar& rig, std::vector<Vector3>& pos, std::vector<Quaternion>& rot) {
  pos.assign(rig.bones.size(), Vector3(0));
  rot.assign(rig.bones.size(), Quaternion(1, 0, 0, 0));
  // Each bone builds on its parent's finished pose, so the rig has to list parents before
  // children.
  for (size_t i = 0; i < rig.bones.size(); ++i) {
    const auto& b = rig.bones[i];
    if (b.parent < 0) {
      pos[i] = b.position;
      rot[i] = b.rotation;
    } else {
      pos[i] = pos[size_t(b.parent)] + rot[size_t(b.parent)] * b.position;
      rot[i] = rot[size_t(b.parent)] * b.rotation;
    }
  }
}

}  // namespace

// --- building ---------------------------------------------------------------------------

Animator* RagdollKit::FindAnimator() const {
  // The kit's own object wins, then its children, then its parents.
  if (auto* a = GetComponent<Animator>()) return a;
  if (auto* a = GetComponentInChildren<Animator>(true)) return a;
  return GetComponentInParent<Animator>();
}

// Safe to call repeatedly: both success and failure are remembered, so the accessors can build on
// demand and a failure is logged once.
bool RagdollKit::Build() {
  if (built_) return true;
  if (buildFailed_) return false;
  World& world = gameObject()->world();
  Context& ctx = world.context();
  auto fail = [&](const std::string& why) {
    buildFailed_ = true;
    ctx.log.Error("Ragdoll on " + name() + ": " + why);
    return false;
  };
  Animator* anim = FindAnimator();
  Avatar* rig = avatar ? avatar : (anim ? anim->avatar : nullptr);
  if (!rig || rig->bones.empty()) return fail("no rig to build on");
  Transform* root = modelRoot ? modelRoot.get() : transform();
  Transform* hipsModel = FindDeep(root, rig->bones[0].name);
  if (!hipsModel) return fail("the model has no " + rig->bones[0].name);

  // The model's bones, found before the animated copy joins the hierarchy.
  std::vector<Transform*> model(rig->bones.size(), nullptr);
  // A bone the model lacks stays null here and gets neither a limb nor an entry in modelBones_.
  for (size_t i = 0; i < rig->bones.size(); ++i) model[i] = i == 0 ? hipsModel : FindDeep(hipsModel, rig->bones[i].name);

  // The animated skeleton: a copy of the rig beside the model's bones, in the pose the model has now.
  Transform* holderParent = hipsModel->parent() ? hipsModel->parent() : transform();
  GameObject* skelRoot = world.CreateObject("AnimatedSkeleton", holderParent);
  rig->BuildSkeleton(world, skelRoot->transform());
  std::vector<Transform*> skel(rig->bones.size(), nullptr);
  for (size_t i = 0; i < rig->bones.size(); ++i) {
    skel[i] = FindDeep(skelRoot->transform(), rig->bones[i].name);
    if (skel[i] && model[i]) {
      // The first bone hangs under a different parent than in the model, so it is matched in world
      // space; the others only need the same offset from their own parent.
      if (i == 0) skel[i]->SetPositionAndRotation(model[i]->position(), model[i]->rotation());
      else {
        skel[i]->SetLocalPosition(model[i]->localPosition());
        skel[i]->SetLocalRotation(model[i]->localRotation());
      }
    }
  }
  skeletonRoot_ = skelRoot->transform();
  if (anim) {
    anim->skeletonRoot = skelRoot->transform();
    anim->Rebind();
  }

  // Sizes come from the rig at rest, scaled as the model is.
  std::vector<Vector3> restPos;
  std::vector<Quaternion> restRot;
  RestPoses(*rig, restPos, restRot);
  float scale = std::fabs(hipsModel->lossyScale().y);
  // Written as a negated test so that NaN falls back to 1 as well as zero does.
  if (!(scale > 0)) scale = 1;

  // The limbs live outside the character's hierarchy, so moving the character does not drag them
  // along; the springs have to do that. For the same reason OnDestroy must destroy this object
  // itself.
  GameObject* holder = world.CreateObject(gameObject()->name + " Ragdoll");
  if (Scene* s = transform()->root()->gameObject()->scene()) world.MoveToScene(holder, s);
  holder_ = holder;
  auto& physics = ctx.Get<PhysicsWorld>();
  // Neighbouring limbs overlap at their joints and would push each other apart. The setting is per
  // layer, so it holds for everything else on that layer too.
  physics.IgnoreLayerCollision(layer, layer);
  if (ignoreLayer >= 0) physics.IgnoreLayerCollision(layer, ignoreLayer);

  // Maps a rig bone index to its index in limbs_, with -1 for bones without a body.
  std::vector<int> limbOfBone(rig->bones.size(), -1);
  for (const LimbSpec& spec : kLimbs) {
    int bi = rig->IndexOf(spec.bone);
    if (bi < 0 || !model[size_t(bi)]) continue;
    int parentLimb = -1;
    if (spec.parent != kNone) {
      int pb = rig->IndexOf(spec.parent);
      // Skipping a limb also skips what hangs on it: without a Spine there is no head and there
      // are no arms, while the legs still hang on the hips.
      if (pb < 0 || limbOfBone[size_t(pb)] < 0) continue;  // nothing to hang on
      parentLimb = limbOfBone[size_t(pb)];
    }
    Limb L;
    L.bone = rig->bones[size_t(bi)].name;
    L.parent = parentLimb;
    L.limitDeg = spec.limitDeg;
    L.mass = std::max(0.01f, totalMass * spec.massShare);
    L.skeleton = skel[size_t(bi)];
    L.model = model[size_t(bi)];

    GameObject* go = world.CreateObject(L.bone, holder->transform());
    go->layer = layer;
    go->transform()->SetPositionAndRotation(model[size_t(bi)]->position(), model[size_t(bi)]->rotation());
    auto* rb = go->AddComponent<Rigidbody>();
    rb->mass = L.mass;
    rb->drag = 0.05f;
    rb->angularDrag = 0.8f;
    // Turns offsets from skeleton space into the bone's own axes at rest, the space in which the
    // collider's centre is given.
    Quaternion toLocal = glm::inverse(restRot[size_t(bi)]);
    Collider* col = nullptr;
    int reach = spec.reach == kNone ? -1 : rig->IndexOf(spec.reach);
    if (spec.bone == HumanBodyBones::Hips) {
      // A ball between the legs' roots.
      int l = rig->IndexOf(HumanBodyBones::LeftUpperLeg), r = rig->IndexOf(HumanBodyBones::RightUpperLeg);
      // With thigh roots 0.2 apart and scale 1, the ball gets radius 0.12 and sits 0.04 above the
      // bone. The same 0.2 is assumed when a leg is missing.
      float span = (l >= 0 && r >= 0) ? glm::length(restPos[size_t(l)] - restPos[size_t(r)]) : 0.2f;
      auto* s = go->AddComponent<SphereCollider>();
      s->radius = 0.6f * span * scale;
      s->center = Vector3(0, 0.2f * span, 0) * scale;
      L.centre = s->center;
      // Inertia of a solid ball, 2/5 of mass times radius squared. Only the joint solver reads
      // this value.
      L.inertia = Vector3(0.4f * L.mass * s->radius * s->radius);
      col = s;
    } else if (reach < 0) {
      // A ball on top of its parent (the head): as big as the step up to it.
      float up = glm::length(rig->bones[size_t(bi)].position);
      auto* s = go->AddComponent<SphereCollider>();
      s->radius = std::max(0.02f, 0.7f * up) * scale;
      s->center = Vector3(0, s->radius * 0.9f, 0);
      L.centre = s->center;
      L.inertia = Vector3(0.4f * L.mass * s->radius * s->radius);
      col = s;
    } else {
      // A capsule from the bone to the one it reaches.
      Vector3 d = toLocal * (restPos[size_t(reach)] - restPos[size_t(bi)]);
      float len = glm::length(d);
      // Picks the axis the limb mostly runs along, since a capsule can only lie on x, y or z. Each
      // test compares with the winner so far and ties keep the earlier one: (0.28, 0.02, -0.05)
      // gives x.
      int axis = 1;
      if (std::fabs(d.x) > std::fabs(d[axis])) axis = 0;
      if (std::fabs(d.z) > std::fabs(d[axis])) axis = 2;
      auto* c = go->AddComponent<CapsuleCollider>();
      c->direction = axis;
      c->radius = std::max(0.01f, spec.radiusOfLength * len) * scale;
      // The height includes the caps, so it can never be less than two radii.
      c->height = std::max(2 * c->radius, len * scale);
      c->center = d * 0.5f * scale;
      L.centre = c->center;
      float h = c->height, r = c->radius;
      // Treats the capsule as a box h long and 2r wide. With mass 3.5, h 0.3 and r 0.09 this gives
      // about 0.036 across and 0.019 along, so the limb twists more easily than it swings.
      float across = L.mass / 12.f * (h * h + 4 * r * r), along = L.mass / 12.f * 8 * r * r;
      L.inertia = Vector3(across);
      L.inertia[axis] = along;
      col = c;
    }
    col->friction = 0.8f;
    L.body = go;
    L.rigidbody = rb;
    L.collider = col;
    if (parentLimb >= 0) {
      // This reference points into limbs_ and is valid only until the push_back below.
      const Limb& P = limbs_[size_t(parentLimb)];
      int pb = rig->IndexOf(P.bone);
      // Where this limb's joint sits in the parent's own axes. Joints keeps this point and the
      // limb's origin together, and measures the turn limit from the relative rotation stored
      // next.
      L.anchorInParent = glm::inverse(restRot[size_t(pb)]) * (restPos[size_t(bi)] - restPos[size_t(pb)]) * scale;
      L.restRelative = glm::inverse(restRot[size_t(pb)]) * restRot[size_t(bi)];
    }
    limbOfBone[size_t(bi)] = int(limbs_.size());
    limbs_.push_back(std::move(L));
  }
  // The rest of the class relies on limbs_[0] being the rig's first bone, so a rig that breaks
  // this is undone: both new objects go and the Animator lets go of the copy.
  if (limbs_.empty() || limbs_[0].bone != rig->bones[0].name) {
    world.Destroy(holder);
    world.Destroy(skelRoot);
    if (anim) anim->skeletonRoot = Ref<Transform>();
    limbs_.clear();
    return fail("the rig has no hips to build on");
  }
  modelBones_.clear();
  // Bones without a body are listed too, with limb -1; PoseModel copies their animated pose.
  for (size_t i = 0; i < rig->bones.size(); ++i)
    if (model[i] && skel[i]) modelBones_.push_back({model[i], skel[i], limbOfBone[i]});
  built_ = true;
  ctx.Get<RagdollSystem>().Add(this);
  // A kit built while disabled keeps its limbs out of the simulation until OnEnable.
  if (!isActiveAndEnabled()) holder->SetActive(false);
  return true;
}

// --- the flag and the map ----------------------------------------------------------------

void RagdollKit::SetConnected(bool c) {
  // Setting the same value again tells no listener and keeps the tracked targets.
  if (c == connected_) return;
  connected_ = c;
  // Loose limbs are simulated from this moment on (listeners may push them).
  if (!c) Wake();
  // Must come after Wake, which still reads the root's tracked motion. Afterwards the next step
  // starts with target velocities of zero instead of reading one from an old position.
  for (auto& l : limbs_) l.hasLastTarget = false;
  // Gathered before any call, so components added by a callback do not change who hears of this
  // switch.
  std::vector<IRagdollListener*> listeners;
  for (auto* comp : gameObject()->GetComponents<Component>())
    if (auto* l = dynamic_cast<IRagdollListener*>(comp)) listeners.push_back(l);
  for (auto* l : listeners) l->OnRagdollConnectedChanged(c);
}

Rigidbody* RagdollKit::RootBody() {
  if (!Build()) return nullptr;
  return limbs_.empty() ? nullptr : limbs_[0].rigidbody.get();
}

// Accepts either a limb body's transform or a model bone and returns the animated bone for it. The
// second loop finds the bones that have no body.
Transform* RagdollKit::MatchingBone(Transform* t) {
  if (!t || !Build()) return nullptr;
  for (auto& l : limbs_)
    if ((l.body && l.body->transform() == t) || l.model.get() == t) return l.skeleton.get();
  for (auto& m : modelBones_)
    if (m.model.get() == t) return m.skeleton.get();
  return nullptr;
}

Transform* RagdollKit::SkeletonBone(HumanBodyBones b) {
  if (!Build()) return nullptr;
  std::string n = HumanBoneName(b);
  for (auto& m : modelBones_)
    if (m.skeleton && m.skeleton->gameObject()->name == n) return m.skeleton.get();
  return nullptr;
}

// Null for bones that carry no body, such as the hands, and when the build fails.
Rigidbody* RagdollKit::GetBody(HumanBodyBones b) {
  if (!Build()) return nullptr;
  std::string n = HumanBoneName(b);
  for (auto& l : limbs_)
    if (l.bone == n) return l.rigidbody.get();
  return nullptr;
}

// Does not build, unlike the accessors above, so before Build no collider is owned.
bool RagdollKit::OwnsCollider(const Collider* c) const {
  if (!c) return false;
  for (auto& l : limbs_)
    if (l.collider.get() == c) return true;
  return false;
}

std::vector<Collider*> RagdollKit::Colliders() const {
  std::vector<Collider*> out;
  for (auto& l : limbs_)
    if (auto* c = l.collider.get()) out.push_back(c);
  return out;
}

// Empty when the build fails.
const std::vector<RagdollKit::Limb>& RagdollKit::limbs() {
  Build();
  return limbs_;
}

void RagdollKit::ResetToSkeleton() {
  if (!Build()) return;
  // Brings the animated skeleton up to date first, as the limbs are about to be placed on it.
  if (Animator* anim = FindAnimator()) anim->EvaluatePose();
  for (auto& l : limbs_) {
    if (!l.body || !l.skeleton) continue;
    l.body->transform()->SetPositionAndRotation(l.skeleton->position(), l.skeleton->rotation());
    if (auto* rb = l.rigidbody.get()) {
      rb->SetVelocity(Vector3(0));
      rb->SetAngularVelocity(Vector3(0));
    }
    // Without this the jump could be read as target motion in the next step.
    l.hasLastTarget = false;
  }
  // Shows the new pose at once instead of waiting for the late frame.
  PoseModel();
}

// --- the step ----------------------------------------------------------------------------

void RagdollKit::Start() { Build(); }

void RagdollKit::FixedUpdate() {
  if (!built_) return;
  float dt = float(CurrentTime().fixedDeltaTime);
  // Target velocities and joint corrections divide by dt.
  if (!(dt > 0)) return;
  // Only springs at full strength may hand over to the animation, because weaker ones are meant to
  // let the limbs lag. Springs treats a rate that is not finite as zero, so it is excluded here
  // too.
  bool followable = !simulateWhileConnected && connected_ && std::isfinite(springRate) && springRate >= 1;
  if (following_) {
    if (followable) {
      // Only the root is tracked meanwhile (where it is and how it moves):
      // the limbs wake moving with it.
      TrackTargets(dt, true);
      // Keeps the switched-off root body's transform on the animated hips, for code that reads it
      // through RootBody.
      Limb& root = limbs_[0];
      if (root.body && root.skeleton)
        root.body->transform()->SetPositionAndRotation(root.skeleton->position(), root.skeleton->rotation());
      return;
    }
    // Something ended the following, such as springRate dropping to 0.5; the limbs wake and take
    // this full step.
    Wake();
  }
  TrackTargets(dt, false);
  Springs(dt);
  Joints(dt);
  if (followable && SettledOnPose()) FollowPose();
}

void RagdollKit::TrackTargets(float dt, bool rootOnly) {
  for (auto& l : limbs_) {
    if (rootOnly && &l != &limbs_[0]) break;
    Transform* sk = l.skeleton.get();
    if (!sk) continue;
    Quaternion tq = sk->rotation();
    // Tracks the limb's centre rather than the bone's origin, because that is the point Springs
    // steers. A centre that moved 0.05 in a step of 0.02 has a target velocity of 2.5.
    Vector3 tcom = sk->position() + tq * l.centre;
    Vector3 tv(0), tw(0);
    if (l.hasLastTarget && glm::length(tcom - l.lastTarget) < kTeleportStep) {
      tv = (tcom - l.lastTarget) / dt;
      // The world-space turn from the last target rotation to this one, as radians per second.
      tw = RotationVector(tq * glm::inverse(l.lastTargetRot)) / dt;
    }
    l.lastTarget = tcom;
    l.lastTargetRot = tq;
    l.targetVelocity = tv;
    l.targetAngularVelocity = tw;
    l.hasLastTarget = true;
  }
}

// Close enough to the animated pose that putting the limbs on it cannot be seen.
bool RagdollKit::SettledOnPose() const {
  // Both limits must hold for every limb; 0.15 radians is about 8.6 degrees. Limbs without a body
  // or an animated bone do not hold the switch back.
  constexpr float kNear = 0.05f, kTurned = 0.15f;  // metres; radians
  for (const auto& l : limbs_) {
    Rigidbody* rb = l.rigidbody.get();
    Transform* sk = l.skeleton.get();
    if (!rb || !sk) continue;
    if (glm::length(rb->position() - sk->position()) > kNear) return false;
    if (glm::length(RotationVector(sk->rotation() * glm::inverse(rb->rotation()))) > kTurned) return false;
  }
  return true;
}

void RagdollKit::FollowPose() {
  if (following_ || !holder_) return;
  following_ = true;
  // An inactive holder takes the limbs' colliders out of the simulation. With following_ set,
  // PoseModel reads the animated skeleton instead of the bodies.
  holder_->SetActive(false);
  for (auto& l : limbs_)
    if (l.body && l.skeleton) l.body->transform()->SetPositionAndRotation(l.skeleton->position(), l.skeleton->rotation());
}

void RagdollKit::Wake() {
  if (!following_) return;
  following_ = false;
  // Every limb on its animated bone, moving as the root moves.
  const Limb& root = limbs_[0];
  Vector3 rootCom = root.lastTarget, v = root.targetVelocity, w = root.targetAngularVelocity;
  // An untracked root has no known motion, so the limbs start at rest.
  if (!root.hasLastTarget) v = w = Vector3(0);
  for (auto& l : limbs_) {
    if (!l.body || !l.skeleton) continue;
    Quaternion q = l.skeleton->rotation();
    Vector3 at = l.skeleton->position();
    l.body->transform()->SetPositionAndRotation(at, q);
    if (Rigidbody* rb = l.rigidbody.get()) {
      // Velocity of a point on a rigid whole turning about the root's centre. With a turn of 2
      // rad/s about y, a limb 0.5 out along x gets an extra speed of 1 along -z.
      rb->SetVelocity(v + glm::cross(w, at + q * l.centre - rootCom));
      rb->SetAngularVelocity(w);
    }
    // Only the root was tracked while following, so the other limbs' last targets are out of date
    // and would give false velocities.
    if (&l != &root) l.hasLastTarget = false;
  }
  // Switched on last, so the bodies return with pose and velocity already set. If the kit is
  // disabled, OnEnable does it later, since following_ is now false.
  if (holder_ && isActiveAndEnabled()) holder_->SetActive(true);
}

void RagdollKit::Springs(float dt) {
  // The share of the velocity error removed per step: 1 takes on the wanted velocity outright, 0.5
  // goes half way.
  float rate = std::isfinite(springRate) ? std::clamp(springRate, 0.f, 1.f) : 0.f;
  if (!connected_ || rate <= 0) return;
  // The cap keeps a limb from turning past its target within one step; at dt 0.02 it is 50 per
  // second.
  float k = std::min(std::max(0.f, springVelocity), 1.f / dt);
  // The springs hold the limbs up against the step's gravity, so they do not sag.
  Vector3 g = gameObject()->world().context().Get<PhysicsWorld>().gravity;
  for (auto& l : limbs_) {
    Rigidbody* rb = l.rigidbody.get();
    Transform* sk = l.skeleton.get();
    if (!rb || !sk) continue;
    // These values come from TrackTargets in the same step, which therefore has to run first.
    Quaternion tq = l.lastTargetRot;
    Vector3 tcom = l.lastTarget, tv = l.targetVelocity, tw = l.targetAngularVelocity;
    Quaternion q = rb->rotation();
    Vector3 com = rb->position() + q * l.centre;
    Vector3 gap = tcom - com;
    if (glm::length(gap) > kSnapDistance) {
      l.body->transform()->SetPositionAndRotation(sk->position(), tq);
      rb->SetVelocity(tv);
      rb->SetAngularVelocity(tw);
      continue;
    }
    Vector3 v = rb->velocity(), w = rb->angularVelocity();
    // Gravity will add g * dt during the step, so it is taken off beforehand: with -9.81 and dt
    // 0.02 the wanted velocity gets 0.196 upwards.
    Vector3 wantV = tv + gap * std::max(0.f, velocityCorrection) - (rb->useGravity ? g * dt : Vector3(0));
    Vector3 wantW = tw + RotationVector(tq * glm::inverse(q)) * k;
    rb->SetVelocity(v + (wantV - v) * rate);
    rb->SetAngularVelocity(w + (wantW - w) * rate);
  }
}

// Runs after Springs and corrects the velocities it set, so the joints have the last word before
// the simulation steps. Works on copies in jointBodies_, indexed like limbs_, and writes the
// results back at the end.
void RagdollKit::Joints(float dt) {
  std::vector<SolverBody>& s = jointBodies_;
  s.assign(limbs_.size(), SolverBody{});
  for (size_t i = 0; i < limbs_.size(); ++i) {
    Rigidbody* rb = limbs_[i].rigidbody.get();
    // A limb left out here is not live, and every joint that touches it is skipped below.
    if (!rb || !limbs_[i].body || !limbs_[i].body->activeInHierarchy()) continue;
    SolverBody& b = s[i];
    b.q = rb->rotation();
    b.com = rb->position() + b.q * limbs_[i].centre;
    b.v = b.v0 = rb->velocity();
    b.w = b.w0 = rb->angularVelocity();
    b.invMass = 1.f / std::max(1e-4f, rb->mass);
    glm::mat3 R = glm::mat3_cast(b.q);
    Vector3 inv = 1.f / glm::max(limbs_[i].inertia, Vector3(1e-6f));
    // Inertia is stored along the limb's own axes; this turns its inverse into world axes for the
    // current rotation.
    b.invInertia = R * glm::mat3(Vector3(inv.x, 0, 0), Vector3(0, inv.y, 0), Vector3(0, 0, inv.z)) * glm::transpose(R);
    b.live = true;
  }
  // Turns a position error into a correcting velocity: at dt 0.02 the factor is 40, so a gap of
  // 0.1 asks for 4 units per second, which closes 0.08 of it in the step.
  float bias = kJointStiffness / dt;
  // Poses stay put while the velocities are solved: everything that depends
  // on them alone is worked out once, before the iterations.
  std::vector<SolverJoint>& js = joints_;
  js.clear();
  for (size_t i = 0; i < limbs_.size(); ++i) {
    const Limb& L = limbs_[i];
    if (L.parent < 0) continue;
    SolverBody& A = s[size_t(L.parent)];
    SolverBody& B = s[i];
    if (!A.live || !B.live) continue;
    const Limb& P = limbs_[size_t(L.parent)];
    SolverJoint j;
    j.a = size_t(L.parent);
    j.b = i;
    // Ball joint: the anchor on both limbs stays together.
    j.rA = A.q * (L.anchorInParent - P.centre);
    j.rB = B.q * (-L.centre);
    Vector3 gap = (B.com + j.rB) - (A.com + j.rA);
    j.gapBias = gap * bias;
    glm::mat3 SA = Skew(j.rA), SB = Skew(j.rB);
    // How much the relative velocity at the joint changes per unit of impulse. The terms are
    // subtracted because a skew matrix's transpose is its negative, so each one adds to the total.
    glm::mat3 K = glm::mat3((A.invMass + B.invMass)) - SA * A.invInertia * SA - SB * B.invInertia * SB;
    if (std::fabs(glm::determinant(K)) < 1e-12f) continue;  // a joint that cannot be solved does nothing
    j.invK = glm::inverse(K);
    // The turn away from the rest pose stays within the limit.
    Quaternion dev = glm::inverse(A.q) * B.q * glm::inverse(L.restRelative);
    Vector3 rv = RotationVector(dev);
    float angle = glm::length(rv);
    float limit = L.limitDeg * math::kDeg2Rad;
    // The second test protects the division by angle when the limit is zero.
    j.limited = angle > limit && angle > 1e-6f;
    if (j.limited) {
      j.n = A.q * (rv / angle);  // world axis of the excess turn
      // The relative turning speed that brings the limb back: 50 degrees against a limit of 40 is
      // 0.175 rad too far, so about -7 rad/s at dt 0.02.
      j.want = -(angle - limit) * bias;
      j.denom = glm::dot(j.n, A.invInertia * j.n) + glm::dot(j.n, B.invInertia * j.n);
    }
    js.push_back(j);
  }
  // Solving one joint disturbs its neighbours, so several passes let the corrections spread along
  // the chain.
  for (int it = 0; it < kJointIterations; ++it) {
    for (const SolverJoint& j : js) {
      SolverBody& A = s[j.a];
      SolverBody& B = s[j.b];
      Vector3 vrel = (B.v + glm::cross(B.w, j.rB)) - (A.v + glm::cross(A.w, j.rA));
      // The impulse that leaves the two anchors closing their gap at the bias speed. Parent and
      // child take it with opposite signs, so the pair's total momentum is unchanged.
      Vector3 impulse = j.invK * (-vrel - j.gapBias);
      A.v -= impulse * A.invMass;
      A.w -= A.invInertia * glm::cross(j.rA, impulse);
      B.v += impulse * B.invMass;
      B.w += B.invInertia * glm::cross(j.rB, impulse);
      if (j.limited) {
        float rel = glm::dot(B.w - A.w, j.n);
        // The limit works one way: a limb already turning back at least as fast as wanted is left
        // alone.
        if (rel > j.want && j.denom > 1e-9f) {
          float lambda = (j.want - rel) / j.denom;
          A.w -= A.invInertia * j.n * lambda;
          B.w += B.invInertia * j.n * lambda;
        }
      }
    }
  }
  for (size_t i = 0; i < limbs_.size(); ++i) {
    SolverBody& b = s[i];
    if (!b.live) continue;
    Rigidbody* rb = limbs_[i].rigidbody.get();
    // Changes too small to matter are not written, so bodies the joints did not affect are left as
    // they were.
    if (glm::length(b.v - b.v0) > 1e-5f) rb->SetVelocity(b.v);
    if (glm::length(b.w - b.w0) > 1e-5f) rb->SetAngularVelocity(b.w);
  }
}

void RagdollKit::PoseModel() {
  if (!built_) return;
  // Goes in rig order, parents first: a world rotation given to a child would be turned again if
  // its parent were posed afterwards.
  for (auto& m : modelBones_) {
    Transform* t = m.model.get();
    if (!t) continue;
    if (m.limb >= 0 && !following_) {
      // The root sits where its body is; the other limbs take their body's
      // turn but stay at their joint, so the model never comes apart.
      const Limb& l = limbs_[size_t(m.limb)];
      if (!l.body) continue;
      Transform* b = l.body->transform();
      if (l.parent < 0) {
        t->SetPositionAndRotation(b->position(), b->rotation());
      } else {
        // The joint offset comes from the animation and only the rotation from the body, so a gap
        // left by the solver does not stretch the model.
        if (Transform* s = m.skeleton.get()) t->SetLocalPosition(s->localPosition());
        t->SetRotation(b->rotation());
      }
    } else if (Transform* s = m.skeleton.get()) {
      // Without active bodies the root is matched in world space, and the other bones copy local
      // poses, written only when they differ.
      if (m.limb >= 0 && limbs_[size_t(m.limb)].parent < 0) {
        t->SetPositionAndRotation(s->position(), s->rotation());
      } else if (t->localPosition() != s->localPosition() || t->localRotation() != s->localRotation()) {
        t->SetLocalPositionAndRotation(s->localPosition(), s->localRotation());
      }
    }
  }
}

// --- lifecycle ---------------------------------------------------------------------------

void RagdollKit::OnEnable() {
  // While following, the limbs stay switched off; Wake turns them on when they are needed.
  if (holder_ && !following_) holder_->SetActive(true);
}

void RagdollKit::OnDisable() {
  if (holder_) holder_->SetActive(false);
}

void RagdollKit::OnDestroy() {
  World& world = gameObject()->world();
  if (holder_) world.Destroy(holder_.get());
  // The Animator drives the model's own bones again.
  if (skeletonRoot_) {
    // The Animator may be in any of the places FindAnimator looks, and is reset only if it still
    // points at this kit's skeleton.
    for (auto* a : {GetComponent<Animator>(), GetComponentInChildren<Animator>(true), GetComponentInParent<Animator>()})
      if (a && a->skeletonRoot == skeletonRoot_.get()) a->skeletonRoot = Ref<Transform>();
    world.Destroy(skeletonRoot_->gameObject());
  }
}

}  // namespace tp
