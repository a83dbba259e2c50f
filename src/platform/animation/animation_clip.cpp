/*
 * Reads keyframe clips from JSON and samples their tracks at a given moment. The registered loader
 * fetches a clip's JSON by name and passes it to FromJson, which checks lengths, times and key
 * counts before it keeps a track. The samplers rely on those checks: they index rotations and
 * positions with positions found in the times list, so the lists must stay equally long. Both go
 * through Bracket to find the neighbouring keys and then blend between them.
 */
#include "platform/animation/animation_clip.h"

#include <algorithm>
#include <cmath>

namespace tp {

namespace {

// The key pair around `t` and the share of the second one.
void Bracket(const std::vector<float>& times, float t, size_t& a, size_t& b, float& f) {
  // At or before the first key the first pose holds, and a one-key track holds its pose
  // throughout. Equal a and b tell the samplers that there is nothing to blend.
  if (times.size() <= 1 || t <= times.front()) {
    a = b = 0;
    f = 0;
    return;
  }
  if (t >= times.back()) {
    a = b = times.size() - 1;
    f = 0;
    return;
  }
  // upper_bound gives the first key later than t, and the two checks above ensure that one exists
  // on either side. With times 0, 0.5 and 2 and t = 0.8, b is 2, a is 1 and f is 0.3 / 1.5 = 0.2.
  auto it = std::upper_bound(times.begin(), times.end(), t);
  b = size_t(it - times.begin());
  a = b - 1;
  float span = times[b] - times[a];
  f = span > 0 ? (t - times[a]) / span : 0;
}

bool ReadKeys(const Json& j, size_t count, std::vector<Quaternion>& out, std::string& error) {
  if (!j.is_array() || j.size() != count) {
    error = "needs one rotation per key";
    return false;
  }
  out.reserve(count);
  for (const Json& k : j) {
    if (!k.is_array() || (k.size() != 3 && k.size() != 4)) {
      error = "a rotation is [x, y, z] degrees or [x, y, z, w]";
      return false;
    }
    for (auto& v : k)
      if (!v.is_number()) {
        error = "rotations hold numbers";
        return false;
      }
    // Slerp expects unit quaternions, and authored four-number rotations may have another length.
    out.push_back(glm::normalize(fields_detail::QuatFromJson(k)));
  }
  // Take the short way between neighbouring keys.
  for (size_t i = 1; i < out.size(); ++i)
    if (glm::dot(out[i - 1], out[i]) < 0) out[i] = -out[i];
  return true;
}

bool ReadKeys(const Json& j, size_t count, std::vector<Vector3>& out, std::string& error) {
  if (!j.is_array() || j.size() != count) {
    error = "needs one position per key";
    return false;
  }
  out.reserve(count);
  for (const Json& k : j) {
    if (!k.is_array() || k.size() != 3 || !k[0].is_number() || !k[1].is_number() || !k[2].is_number()) {
      error = "a position is [x, y, z]";
      return false;
    }
    out.emplace_back(k[0].get<float>(), k[1].get<float>(), k[2].get<float>());
  }
  return true;
}

TP_REGISTER_ASSET_LOADER(
    "AnimationClip", [](Resources& r, const std::string& name) -> std::shared_ptr<Asset> {
      auto j = r.ReadJson("animation/clips/" + name + ".json");
      if (!j) return nullptr;
      std::string error;
      auto c = AnimationClip::FromJson(*j, name, &error);
      // A clip that was read but rejected is logged with its reason, while JSON that could not be
      // had returns null above without a message from here.
      if (!c) Context::Current().log.Error("Clip " + name + ": " + error);
      return c;
    });

}  // namespace

Quaternion AnimationClip::SampleRotation(const BoneTrack& tr, float t) const {
  // Rotations are offsets from the rest pose, so a track without them gives the identity, which
  // leaves the bone at rest.
  if (tr.rotations.empty()) return Quaternion(1, 0, 0, 0);
  size_t a, b;
  float f;
  Bracket(tr.times, t, a, b, f);
  if (a == b || f <= 0) return tr.rotations[a];
  return glm::slerp(tr.rotations[a], tr.rotations[b], f);
}

Vector3 AnimationClip::SamplePosition(const BoneTrack& tr, float t) const {
  if (tr.positions.empty()) return Vector3(0);
  size_t a, b;
  float f;
  Bracket(tr.times, t, a, b, f);
  if (a == b || f <= 0) return tr.positions[a];
  return glm::mix(tr.positions[a], tr.positions[b], f);
}

const BoneTrack* AnimationClip::Track(const std::string& bone) const {
  for (auto& t : tracks)
    if (t.bone == bone) return &t;
  return nullptr;
}

std::shared_ptr<AnimationClip> AnimationClip::FromJson(const Json& j, const std::string& name, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return std::shared_ptr<AnimationClip>();
  };
  if (!j.is_object()) return fail("a clip must be a JSON object");
  auto c = std::make_shared<AnimationClip>();
  c->name = name;
  auto len = j.find("length");
  // Written as "not greater than zero" so that NaN is refused too; isfinite then refuses infinity.
  if (len == j.end() || !len->is_number() || !(len->get<float>() > 0) || !std::isfinite(len->get<float>()))
    return fail("length must be a positive number of seconds");
  c->length = len->get<float>();
  if (auto it = j.find("loop"); it != j.end()) {
    if (!it->is_boolean()) return fail("loop must be true or false");
    c->isLooping = it->get<bool>();
  }
  auto tracks = j.find("tracks");
  if (tracks == j.end() || !tracks->is_object()) return fail("tracks must be an object of bone name to keys");
  for (auto& [bone, tj] : tracks->items()) {
    if (!tj.is_object()) return fail("track " + bone + " must be an object");
    BoneTrack tr;
    tr.bone = bone;
    const Json* rot = tj.contains("rot") ? &tj["rot"] : nullptr;
    const Json* pos = tj.contains("pos") ? &tj["pos"] : nullptr;
    if (!rot && !pos) return fail("track " + bone + " has neither rot nor pos");
    size_t count = 0;
    if (auto it = tj.find("times"); it != tj.end()) {
      if (!it->is_array() || it->empty()) return fail("track " + bone + ": times must be a non-empty list");
      // Starting below zero lets the first key sit at exactly 0 under the strict rise test.
      float prev = -1;
      for (auto& t : *it) {
        if (!t.is_number()) return fail("track " + bone + ": times hold numbers");
        float v = t.get<float>();
        // The small margin admits a last key that rounding pushed just past the end. Equal times
        // are refused.
        if (v < 0 || v > c->length + 1e-4f || v <= prev)
          return fail("track " + bone + ": times must rise within the clip's length");
        tr.times.push_back(v);
        prev = v;
      }
      count = tr.times.size();
    } else {
      // Rotations set the key count when both lists are present, and ReadKeys then refuses a
      // position list of another size.
      const Json* keys = rot ? rot : pos;
      if (!keys->is_array() || keys->empty()) return fail("track " + bone + " has no keys");
      count = keys->size();
      // Five keys in a 2-second clip land at 0, 0.5, 1, 1.5 and 2. A single key goes to 0, which
      // also avoids dividing by zero.
      for (size_t i = 0; i < count; ++i)
        tr.times.push_back(count == 1 ? 0.f : c->length * float(i) / float(count - 1));
    }
    std::string why;
    if (rot && !ReadKeys(*rot, count, tr.rotations, why)) return fail("track " + bone + ": " + why);
    if (pos && !ReadKeys(*pos, count, tr.positions, why)) return fail("track " + bone + ": " + why);
    c->tracks.push_back(std::move(tr));
  }
  return c;
}

}  // namespace tp
