#pragma once
// A small active ragdoll for the pods: one physical body (the hips) that
// either follows the animated skeleton through a spring (connected) or falls
// and tumbles on its own (loose). It offers what the player entity and its
// get-up need of a ragdoll: the connected flag with a notification to the
// other components of its object, the root body, the map from ragdoll bones
// to skeleton bones, resetting onto the skeleton and a spring rate.
//
// While loose the hips leave the entity's hierarchy, so that placing the
// entity's root on them never drags them; they come back when connected.
#include <utility>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/physics/physics.h"

namespace tp {

// Components on the ragdoll's object that want to hear of its flag.
class IPodRagdollListener {
 public:
  virtual ~IPodRagdollListener() = default;
  virtual void OnRagdollConnectedChanged(bool connected) = 0;
};

class PodRagdoll : public Behaviour {
  TP_TYPE(PodRagdoll)
 public:
  Ref<Rigidbody> rootBody;       // the hips body
  float springRate = 1;          // 0 no pull towards the animation, 1 full pull
  float velocityCorrection = 10;
  float springVelocity = 100;
  // Ragdoll bone -> the matching bone of the animated skeleton.
  std::vector<std::pair<Ref<Transform>, Ref<Transform>>> boneMap;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, rootBody, springRate, velocityCorrection, springVelocity);
  }

  bool IsConnected() const { return connected_; }
  // Changes the flag; listeners hear only real changes.
  void SetConnected(bool connected);
  Transform* MatchingBone(Transform* ragdollBone) const;
  void AddBone(Transform* ragdollBone, Transform* skeletonBone) { boneMap.push_back({ragdollBone, skeletonBone}); }
  // Puts every ragdoll bone on its skeleton bone, at rest.
  void ResetToSkeleton();

  void FixedUpdate() override;
  void OnDestroy() override;

 private:
  bool connected_ = true;
  Ref<Transform> homeParent_;
  Vector3 lastPosition_{0};
  bool havePosition_ = false;
  Vector3 followVelocity_{0};
};

}  // namespace tp
