#pragma once
// Keyframed poses of our rig. A clip moves bones away from the rig's rest
// pose: each track holds, for one bone, rotations (offsets applied after the
// rest rotation) and optionally positions (offsets from the rest position, in
// pod units; the animator scales them by the rig's humanScale). Keys are
// interpolated linearly (rotations by slerp). Clips live in
// assets/animation/clips/<name>.json:
//
//   {"length": 2, "loop": true, "fps": 15,
//    "tracks": {"Spine": {"rot": [[x, y, z], …]},
//               "Hips":  {"rot": [...], "pos": [[x, y, z], …]},
//               "Head":  {"times": [0, 0.5, 2], "rot": [...]}}}
//
// Without "times" a track's keys are evenly spread over the clip (from 0 to
// length inclusive). Rotations are euler degrees or [x, y, z, w]. A looping
// clip should end on its first pose.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

struct BoneTrack {
  std::string bone;
  std::vector<float> times;  // ascending, within [0, length]
  std::vector<Quaternion> rotations;  // empty, or one per key
  std::vector<Vector3> positions;     // empty, or one per key
};

class AnimationClip : public Asset {
  TP_TYPE(AnimationClip)
  float length = 1;  // seconds
  bool isLooping = false;
  std::vector<BoneTrack> tracks;

  // Values of one track at `t` seconds (clamped to the keys).
  Quaternion SampleRotation(const BoneTrack& track, float t) const;
  Vector3 SamplePosition(const BoneTrack& track, float t) const;
  const BoneTrack* Track(const std::string& bone) const;

  static std::shared_ptr<AnimationClip> FromJson(const Json& j, const std::string& name, std::string* error);
};

}  // namespace tp
