#pragma once
// The active ragdoll of a pod: a physics body for each of its main limbs
// (hips as the root, torso, head, upper and lower arms and legs), held
// together by ball joints with loose angle limits.
//
// Connected, the limbs follow the animated skeleton through springs; loose,
// they are plain physics bodies. The model keeps its bones where they are
// (under the model); the kit gives the character's Animator a hidden copy of
// the skeleton to animate (the targets of the springs) and, after every frame's
// late update, poses the model's bones from the bodies: the hips where their
// body is, the other limbs turned as their bodies but kept at their joints (so
// the model never comes apart); bones without a body (hands, feet) take their
// pose from the animated skeleton.
//
//   auto* kit = player->AddComponent<RagdollKit>();   // finds the Animator and the model's bones
//   kit->springRate = 0; kit->velocityCorrection = 10; kit->springVelocity = 100;
//   kit->SetConnected(false);                         // goes loose; listeners on the object hear it
//   if (kit->RootBody()->velocity() …)
//
// The limbs live on their own physics layer (`layer`), which never collides
// with itself; `ignoreLayer` names one more layer they pass through (the
// character's own capsule). Their bodies are objects of their own, outside
// the character's hierarchy, so moving the character's root never drags them.
#include <memory>
#include <string>
#include <vector>

#include "platform/animation/animator.h"
#include "platform/engine/engine.h"
#include "platform/physics/physics.h"

namespace tp {

// Components on the ragdoll's object that want to hear the connected flag change.
class IRagdollListener {
 public:
  virtual ~IRagdollListener() = default;
  virtual void OnRagdollConnectedChanged(bool connected) = 0;
};

constexpr int kRagdollLayer = 9;

class RagdollKit : public Behaviour {
  TP_TYPE(RagdollKit)
 public:
  // 0: no pull towards the animation; 1: the full pull.
  float springRate = 1;
  // How fast the springs close a gap to the animated pose (per second): the
  // limbs' velocity is steered to the target's plus gap × this.
  float velocityCorrection = 10;
  // The same for turns: angular velocity = the target's plus the angle to go ×
  // this (never more than one physics step's worth).
  float springVelocity = 100;
  float totalMass = 10;
  int layer = kRagdollLayer;
  int ignoreLayer = -1;  // -1: none
  // False: once the limbs have settled on the animated pose at the full pull,
  // they leave the physics world and the model shows the animation as it is;
  // they come back, on the pose and moving as it moves, the moment the ragdoll
  // goes loose or the pull drops. A crowd of standing characters then costs
  // no limb simulation; what is given up is connected limbs bumping into
  // things.
  bool simulateWhileConnected = true;
  Ref<Transform> modelRoot;  // where the model's bones are found; empty: this object
  Avatar* avatar = nullptr;  // the rig; empty: the Animator's

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, springRate, velocityCorrection, springVelocity, totalMass, layer, ignoreLayer, simulateWhileConnected,
              modelRoot, avatar);
  }

  struct Limb {
    std::string bone;          // the rig's bone name ("Hips")
    Ref<GameObject> body;      // the simulated limb (a Rigidbody and a collider)
    Ref<Rigidbody> rigidbody;
    Ref<Collider> collider;
    Ref<Transform> skeleton;   // the animated bone the springs pull towards
    Ref<Transform> model;      // the model's bone that shows the limb
    int parent = -1;           // joined to this limb (-1: the root)
    Vector3 anchorInParent{0};  // the joint in the parent limb's frame (in this limb's it is its origin)
    Quaternion restRelative{1, 0, 0, 0};  // parent⁻¹ · this at rest
    float limitDeg = 180;
    float mass = 1;
    Vector3 inertia{1};  // principal moments, in the limb's frame
    Vector3 centre{0};   // centre of mass in the limb's frame
    Vector3 lastTarget{0};
    Quaternion lastTargetRot{1, 0, 0, 0};
    Vector3 targetVelocity{0}, targetAngularVelocity{0};  // the animated bone's motion in the last step
    bool hasLastTarget = false;
  };

  // --- what the game uses ---
  bool IsConnected() const { return connected_; }
  // The limbs are out of the physics world, on the animated pose (see
  // simulateWhileConnected).
  bool IsFollowingPose() const { return following_; }
  // Connected: springs on. Loose: limbs fall free. Listeners hear a change only.
  void SetConnected(bool connected);
  // The hips' body (the root of the ragdoll).
  Rigidbody* RootBody();
  // The animated skeleton's bone that matches a ragdoll bone (a limb's body or
  // the model's bone for it); null for anything else.
  Transform* MatchingBone(Transform* ragdollBone);
  Transform* SkeletonBone(HumanBodyBones bone);
  // A limb's body by rig bone; null when the rig has no body there.
  Rigidbody* GetBody(HumanBodyBones bone);
  // Puts every limb on its animated bone (the animation's pose as it stands,
  // so a state just played shows its first frame), at rest.
  void ResetToSkeleton();
  bool OwnsCollider(const Collider* c) const;
  std::vector<Collider*> Colliders() const;
  const std::vector<Limb>& limbs();
  // Builds the limbs now (otherwise at Start or first use). False when the
  // model has no hips to build on (logged once).
  bool Build();
  bool isBuilt() const { return built_; }

  // --- lifecycle ---
  void Start() override;
  void FixedUpdate() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  // Poses the model's bones from the limbs (the ragdoll system calls it after
  // every frame's late update).
  void PoseModel();

 private:
  void Springs(float dt);
  void Joints(float dt);
  // Reads how the animated bones moved in the step (the springs' targets);
  // the root's only, or every limb's.
  void TrackTargets(float dt, bool rootOnly);
  bool SettledOnPose() const;
  void FollowPose();
  void Wake();
  Animator* FindAnimator() const;

  bool connected_ = true;
  bool following_ = false;
  bool built_ = false;
  bool buildFailed_ = false;
  std::vector<Limb> limbs_;
  Ref<GameObject> holder_;
  Ref<Transform> skeletonRoot_;
  // The model's bones in rig order (parents first): posed from their limb's
  // body, or (limb -1) from their animated twin.
  struct ModelBone {
    Ref<Transform> model, skeleton;
    int limb = -1;
  };
  std::vector<ModelBone> modelBones_;
  // The joint solver's working state, kept between steps.
  struct SolverBody {
    Vector3 com{0}, v{0}, w{0}, v0{0}, w0{0};
    Quaternion q{1, 0, 0, 0};
    float invMass = 0;
    glm::mat3 invInertia{0.f};
    bool live = false;
  };
  struct SolverJoint {
    size_t a = 0, b = 0;
    Vector3 rA{0}, rB{0}, gapBias{0}, n{0};
    glm::mat3 invK{1.f};
    bool limited = false;
    float want = 0, denom = 0;
  };
  std::vector<SolverBody> jointBodies_;
  std::vector<SolverJoint> joints_;
};

}  // namespace tp
