/*
 * Turns rig JSON into a flat list of bones, and such a list into a tree of game objects. The
 * registered loader reads the file and passes it to FromJson, which accepts a bone only after its
 * parent. BuildSkeleton depends on that order to create the whole hierarchy in a single pass.
 * Lookups go by name through a linear search, with the humanoid enum translated to names by one
 * table.
 */
#include "platform/animation/avatar.h"

#include <map>

namespace tp {

namespace {
constexpr const char* kHumanNames[] = {
    "Hips",          "Spine",         "Chest",         "Head",         "LeftUpperArm", "LeftLowerArm",
    "LeftHand",      "RightUpperArm", "RightLowerArm", "RightHand",    "LeftUpperLeg", "LeftLowerLeg",
    "LeftFoot",      "RightUpperLeg", "RightLowerLeg", "RightFoot",
};
// The table is indexed by enum value, so this stops the build when the two differ in length. It
// can't notice a changed order, so edit both together.
static_assert(sizeof(kHumanNames) / sizeof(kHumanNames[0]) == size_t(HumanBodyBones::LastBone));

// Writes `out` only once all three elements have proved to be numbers, so a failed read leaves it
// untouched.
bool ReadVec3(const Json& j, Vector3& out) {
  if (!j.is_array() || j.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i)
    if (!j[i].is_number()) return false;
  out = Vector3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
  return true;
}

bool ReadRotation(const Json& j, Quaternion& out) {
  if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return false;
  for (auto& v : j)
    if (!v.is_number()) return false;
  out = fields_detail::QuatFromJson(j);
  return true;
}

// A rig that can't be read yields null without a line from here; one that reads but breaks a rule
// in FromJson is logged with the reason.
TP_REGISTER_ASSET_LOADER("Avatar", [](Resources& r, const std::string& name) -> std::shared_ptr<Asset> {
  auto j = r.ReadJson("animation/rigs/" + name + ".json");
  if (!j) return nullptr;
  std::string error;
  auto a = Avatar::FromJson(*j, name, &error);
  if (!a) Context::Current().log.Error("Rig " + name + ": " + error);
  return a;
});
}  // namespace

const char* HumanBoneName(HumanBodyBones b) {
  int i = int(b);
  if (i < 0 || i >= int(HumanBodyBones::LastBone)) return "";
  return kHumanNames[i];
}

int Avatar::IndexOf(const std::string& bone) const {
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == bone) return int(i);
  return -1;
}

bool Avatar::isHuman() const {
  for (int i = 0; i < int(HumanBodyBones::LastBone); ++i)
    if (IndexOf(HumanBodyBones(i)) < 0) return false;
  return true;
}

Transform* Avatar::BuildSkeleton(World& world, Transform* parent) const {
  std::vector<Transform*> made(bones.size(), nullptr);
  for (size_t i = 0; i < bones.size(); ++i) {
    const AvatarBone& b = bones[i];
    // The parent's slot is already filled because its index is lower: a bone at 2 with parent 0
    // reads made[0]. A negative parent hangs the bone under the caller's transform.
    Transform* p = b.parent >= 0 ? made[size_t(b.parent)] : parent;
    GameObject* go = world.CreateObject(b.name, p);
    go->transform()->SetLocalPosition(b.position);
    go->transform()->SetLocalRotation(b.rotation);
    made[i] = go->transform();
  }
  return made.empty() ? nullptr : made[0];
}

std::shared_ptr<Avatar> Avatar::FromJson(const Json& j, const std::string& name, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return std::shared_ptr<Avatar>();
  };
  if (!j.is_object()) return fail("a rig must be a JSON object");
  auto a = std::make_shared<Avatar>();
  a->name = name;
  a->rigName = j.value("rig", name);
  if (auto it = j.find("humanScale"); it != j.end()) {
    if (!it->is_number() || it->get<float>() <= 0) return fail("humanScale must be a positive number");
    a->humanScale = it->get<float>();
  }
  auto bl = j.find("bones");
  if (bl == j.end() || !bl->is_array() || bl->empty()) return fail("a rig needs a non-empty \"bones\" list");
  // Holds only the bones accepted so far, so a bone that names itself or a later one as parent is
  // refused.
  std::map<std::string, int> index;
  for (const Json& bj : *bl) {
    if (!bj.is_object() || !bj.contains("name") || !bj["name"].is_string()) return fail("every bone needs a name");
    AvatarBone b;
    b.name = bj["name"].get<std::string>();
    if (b.name.empty() || index.count(b.name)) return fail("bone names must be unique and not empty: " + b.name);
    std::string parent = bj.value("parent", std::string());
    if (!parent.empty()) {
      auto it = index.find(parent);
      if (it == index.end()) return fail("bone " + b.name + " names parent " + parent + " before it is listed");
      b.parent = it->second;
    } else if (!a->bones.empty()) {
      // The first bone can't name a parent either, as the index is still empty then, so bones[0]
      // is the one root.
      return fail("only the first bone may be the root: " + b.name);
    }
    if (auto it = bj.find("position"); it != bj.end() && !ReadVec3(*it, b.position))
      return fail("bone " + b.name + ": position must be [x, y, z]");
    if (auto it = bj.find("rotation"); it != bj.end() && !ReadRotation(*it, b.rotation))
      return fail("bone " + b.name + ": rotation must be euler degrees or [x, y, z, w]");
    // The size before the push is the index this bone will get, 0 for the first. The name must be
    // read before the move below.
    index[b.name] = int(a->bones.size());
    a->bones.push_back(std::move(b));
  }
  return a;
}

// Checks a node before its children and takes children in order, so the first match in that order
// wins when names repeat.
Transform* FindDeep(Transform* root, const std::string& name) {
  if (!root) return nullptr;
  if (root->gameObject()->name == name) return root;
  for (Transform* c : root->children())
    if (Transform* t = FindDeep(c, name)) return t;
  return nullptr;
}

}  // namespace tp
