#pragma once
// A rig: the bones of a character, their hierarchy and rest pose.
//
// Our pods come in two rigs that share the humanoid bone names below, so one
// set of clips drives both: the regular "Pod" and the bigger epic "Knight"
// (which may carry extra bones that only hold their rest pose). Rigs live in
// assets/animation/rigs/<name>.json:
//
//   {"rig": "Pod", "humanScale": 1,
//    "bones": [{"name": "Hips", "parent": "", "position": [0, 0.55, 0], "rotation": [0, 0, 0]}, …]}
//
// Bones are listed parents first; the first bone is the root (the hips).
// `position` and `rotation` are local to the parent bone (the root's are local
// to the object that holds the skeleton, whose origin is between the feet);
// rotations are euler degrees or [x, y, z, w]. Clips move bones relative to
// this rest pose, and clip positions (authored on the pod) scale by humanScale.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

// The humanoid bones every rig has, in rig order.
enum class HumanBodyBones {
  Hips = 0,
  Spine,
  Chest,
  Head,
  LeftUpperArm,
  LeftLowerArm,
  LeftHand,
  RightUpperArm,
  RightLowerArm,
  RightHand,
  LeftUpperLeg,
  LeftLowerLeg,
  LeftFoot,
  RightUpperLeg,
  RightLowerLeg,
  RightFoot,
  LastBone
};

// "Hips", "LeftUpperArm", … (empty for LastBone).
const char* HumanBoneName(HumanBodyBones b);

struct AvatarBone {
  std::string name;
  int parent = -1;  // index into Avatar::bones, -1 for the root
  Vector3 position{0};
  Quaternion rotation{1, 0, 0, 0};
};

class Avatar : public Asset {
  TP_TYPE(Avatar)
  std::string rigName;
  float humanScale = 1;
  std::vector<AvatarBone> bones;

  // Index of a bone by name, -1 when the rig has none.
  int IndexOf(const std::string& bone) const;
  int IndexOf(HumanBodyBones b) const { return IndexOf(HumanBoneName(b)); }
  bool isHuman() const;  // every humanoid bone is present

  // Builds the skeleton as plain objects under `parent` in the rest pose and
  // returns the root bone's transform.
  Transform* BuildSkeleton(World& world, Transform* parent) const;

  // Parses a rig file; null with `error` set when it is malformed.
  static std::shared_ptr<Avatar> FromJson(const Json& j, const std::string& name, std::string* error);
};

// Depth-first search for a descendant (or `root` itself) by name.
Transform* FindDeep(Transform* root, const std::string& name);

}  // namespace tp
