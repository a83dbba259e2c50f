/*
 * Turns a skin's look into child objects placed on the rig's bones, once per pod. Awake calls
 * Build, which picks the look, fixes the overall size k_, makes a skeleton when no "Hips" bone is
 * found, and then runs the body, face, limb, hat and accessory steps, plus the epic one if the
 * look asks for it. These steps give positions in the pod's own space and Part converts them to
 * the bone's space, so the bones and k_ must be ready first. Materials come from a cache shared
 * between pods, and the parts made are recorded in parts_, which FindPart searches.
 */
#include "player/looks/pod_appearance.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace tp {

TP_REGISTER_COMPONENT(PodAppearance);

namespace {

// The regular rig's rest pose, for pods that come without a skeleton.
struct RestBone {
  const char* name;
  const char* parent;
  // Offset from the parent bone in regular rig units, before rigScale.
  Vector3 position;
};
// Rows are read in order, so a parent must stand above its children. Offsets add up along the
// chain: the head sits at 0.55 + 0.1 + 0.15 + 0.2 = 1.0 above the origin, and a foot at 0.55 -
// 0.04 - 0.24 - 0.22 = 0.05.
constexpr RestBone kRestPose[] = {
    {"Hips", "", {0, 0.55f, 0}},
    {"Spine", "Hips", {0, 0.1f, 0}},
    {"Chest", "Spine", {0, 0.15f, 0}},
    {"Head", "Chest", {0, 0.2f, 0}},
    {"LeftUpperArm", "Chest", {-0.18f, 0.1f, 0}},
    {"LeftLowerArm", "LeftUpperArm", {0, -0.17f, 0}},
    {"LeftHand", "LeftLowerArm", {0, -0.15f, 0}},
    {"RightUpperArm", "Chest", {0.18f, 0.1f, 0}},
    {"RightLowerArm", "RightUpperArm", {0, -0.17f, 0}},
    {"RightHand", "RightLowerArm", {0, -0.15f, 0}},
    {"LeftUpperLeg", "Hips", {-0.09f, -0.04f, 0}},
    {"LeftLowerLeg", "LeftUpperLeg", {0, -0.24f, 0}},
    {"LeftFoot", "LeftLowerLeg", {0, -0.22f, 0}},
    {"RightUpperLeg", "Hips", {0.09f, -0.04f, 0}},
    {"RightLowerLeg", "RightUpperLeg", {0, -0.24f, 0}},
    {"RightFoot", "RightLowerLeg", {0, -0.22f, 0}},
};

// Searches depth first, checking a child and then its whole subtree before the next sibling, so
// the first match in that order wins when names repeat. The starting object itself is not tested.
Transform* FindBelow(Transform* t, const std::string& name) {
  if (!t) return nullptr;
  for (Transform* c : t->children()) {
    if (c->gameObject()->name == name) return c;
    if (Transform* f = FindBelow(c, name)) return f;
  }
  return nullptr;
}

// Clamps each channel to 0..1 and rounds it to a byte, leaving alpha out: (1, 0.8, 0.2) becomes
// #ffcc33.
std::string Hex(const Color& c) {
  auto b = [](float v) { return int(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
  return fmt::format("#{:02x}{:02x}{:02x}", b(c.r), b(c.g), b(c.b));
}

Color Shade(const Color& c, float f) { return Color(c.r * f, c.g * f, c.b * f, c.a); }

// Materials of the looks, shared by every pod of this client with the same
// colour, shine and glow (so the renderer can batch them).
struct LookMaterials {
  // Owns the materials. Get removes nothing, so the raw pointers it hands out stay valid while
  // their entries remain here.
  std::map<std::string, std::shared_ptr<Material>> byKey;
  Material* Get(const Color& c, float smooth, float glow) {
    // Rounding merges nearly equal requests: gold with smoothness 0.9 and glow 0.35 gets the key
    // #ffcc33/90/35. The first request for a key sets the exact values for later ones, and editing
    // a returned material would change every part that uses it.
    std::string key = fmt::format("{}/{}/{}", Hex(c), int(std::lround(smooth * 100)), int(std::lround(glow * 100)));
    auto& m = byKey[key];
    if (!m) {
      m = std::make_shared<Material>();
      m->name = "Look" + key;
      // Alpha is not in the key, so it is fixed at 1 rather than taken from the first caller.
      m->baseColor = Color(c.r, c.g, c.b, 1);
      m->smoothness = smooth;
      m->emission = Color(c.r * glow, c.g * glow, c.b * glow, 1);
    }
    return m.get();
  }
};

// Fixed colours for details that do not follow the skin's own three colours.
const Color kDark{0.11f, 0.14f, 0.25f, 1};
const Color kWhite{1, 1, 1, 1};
const Color kInk{0.08f, 0.08f, 0.1f, 1};
const Color kBlush{1, 0.55f, 0.65f, 1};
const Color kGold{1, 0.8f, 0.2f, 1};

}  // namespace

void PodAppearance::Awake() { Build(); }

// Returns a reference into the asset or to the member, not a copy, so it must not be held across a
// change to the list of looks.
const PodLook& PodAppearance::CurrentLook() const {
  if (looks)
    if (const PodLook* l = looks->Find(skin)) return *l;
  return look;
}

Transform* PodAppearance::Bone(const std::string& name) const { return FindBelow(transform(), name); }

GameObject* PodAppearance::FindPart(const std::string& name) const {
  // Parts are tried in build order and empty references are skipped.
  for (const auto& p : parts_)
    if (p && p->name == name) return p.get();
  return nullptr;
}

// Bones are scaled by rigScale alone while parts use k_, so a look's own scale resizes the parts
// without moving the joints. At rigScale 1.3 the hips stand at 0.55 x 1.3 = 0.715.
void PodAppearance::MakeSkeleton() {
  World& world = Context::Current().world;
  std::map<std::string, Transform*> made;
  for (const RestBone& b : kRestPose) {
    // Relies on the table order: a parent that is not made yet would be looked up as null.
    Transform* parent = b.parent[0] ? made[b.parent] : transform();
    GameObject* g = world.CreateObject(b.name, parent);
    g->transform()->SetLocalPosition(b.position * rigScale);
    made[b.name] = g->transform();
  }
}

// The offset is worked out from the bone's pose at the moment of the call and then stays fixed, so
// the rig should be in its rest pose when the parts are built.
GameObject* PodAppearance::Part(Transform* bone, const std::string& name, const char* mesh, const Color& color,
                                Vector3 pos, Vector3 scale, Vector3 euler, float smooth, float glow) {
  Context& ctx = Context::Current();
  // Without the bone, the part keeps its place on the pod but no joint moves it.
  if (!bone) bone = transform();
  // `pos` and `euler` are in the pod's own space (regular rig units, feet at
  // the origin, facing +z); place the part in the bone's space.
  Matrix4 rel = transform()->worldToLocalMatrix() * bone->localToWorldMatrix();
  // rel maps bone space to pod space, so its inverse brings the pod-space point into the bone.
  // With the made skeleton at scale 1, the mouth at height 0.955 under a head at 1.0 gets a local
  // height of -0.045.
  Matrix4 inv = glm::inverse(rel);
  Vector3 local = Vector3(inv * glm::vec4(pos * k_, 1.f));
  // quat_cast expects a pure rotation, so this relies on bones without scale.
  Quaternion relRot = glm::normalize(glm::quat_cast(glm::mat3(rel)));
  GameObject* g = ctx.world.CreateObject(name, bone);
  g->transform()->SetLocalPosition(local);
  // Undoing the bone's rotation first leaves the part turned by `euler` in pod space, whatever way
  // the bone's axes point.
  g->transform()->SetLocalRotation(glm::inverse(relRot) * math::Euler(euler));
  g->transform()->SetLocalScale(scale * k_);
  g->AddComponent<MeshFilter>()->mesh = ctx.resources().Get<Mesh>(mesh);
  g->AddComponent<MeshRenderer>()->sharedMaterials = {ctx.Get<LookMaterials>().Get(color, smooth, glow)};
  parts_.emplace_back(g);
  return g;
}

void PodAppearance::Build() {
  if (built_) return;
  // Not cleared again, so changing the skin or look afterwards leaves the existing parts as they
  // are.
  built_ = true;
  const PodLook& l = CurrentLook();
  // The floor keeps a zero or negative scale from collapsing or mirroring the parts.
  k_ = std::max(0.05f, rigScale * l.scale);
  // Only the hips are tested: a rig that has them is used as it is, even when other bones are
  // missing.
  if (!Bone("Hips")) MakeSkeleton();
  BuildBody(l);
  BuildFace(l);
  BuildLimbs(l);
  BuildHat(l);
  BuildAccessory(l);
  if (l.epic) BuildEpic(l);
}

void PodAppearance::BuildBody(const PodLook& l) {
  Transform* spine = Bone("Spine");
  float shine = l.epic ? 0.75f : 0.5f;
  Part(spine, "Body", "Capsule", l.bodyColor, {0, 0.82f, 0}, {0.8f, 0.62f, 0.72f}, {}, shine);
  const Color& c2 = l.secondColor;
  switch (l.pattern) {
    case PodPattern::Belly:
      Part(spine, "Belly", "Sphere", c2, {0, 0.68f, 0.21f}, {0.56f, 0.58f, 0.36f}, {}, shine);
      break;
    case PodPattern::Stripes:
      // Rings at heights 0.56, 0.71 and 0.86, scaled slightly wider than the body's 0.8 by 0.72 so
      // that they show around it.
      for (int i = 0; i < 3; ++i)
        Part(spine, fmt::format("Stripe{}", i), "Cylinder", c2, {0, 0.56f + 0.15f * float(i), 0},
             {0.815f, 0.03f, 0.735f}, {}, shine);
      break;
    case PodPattern::Band:
      Part(spine, "Band", "Cylinder", c2, {0, 0.72f, 0}, {0.82f, 0.08f, 0.74f}, {}, shine);
      break;
    case PodPattern::Spots: {
      // Around the body: (angle from the front, height).
      const float spots[][2] = {{35, 0.72f}, {-45, 0.6f}, {100, 0.88f}, {-115, 0.74f}, {170, 0.95f}, {210, 0.58f}};
      int i = 0;
      for (const auto& s : spots) {
        // Places the spot on an ellipse around the body, with 0 degrees at the front (+z) and
        // positive angles towards +x. For 35 degrees, x is 0.39 x 0.574 = 0.224 and z is 0.35 x
        // 0.819 = 0.287.
        float a = math::kPi * s[0] / 180;
        Part(spine, fmt::format("Spot{}", i++), "Sphere", c2, {0.39f * std::sin(a), s[1], 0.35f * std::cos(a)},
             {0.13f, 0.13f, 0.13f}, {}, shine);
      }
      break;
    }
    case PodPattern::Pants:
      Part(Bone("Hips"), "Pants", "Sphere", c2, {0, 0.46f, 0}, {0.82f, 0.6f, 0.74f}, {}, shine);
      break;
    // Gloves adds no part here; BuildLimbs applies that pattern through its colours.
    default:
      break;
  }
}

void PodAppearance::BuildFace(const PodLook& l) {
  Transform* head = Bone("Head");
  // The 90 degree roll lays the capsule's longer side across the face. The visor face is the one
  // that goes without a mouth.
  auto mouth = [&] {
    Part(head, "Mouth", "Capsule", kInk, {0, 0.955f, 0.352f}, {0.035f, 0.05f, 0.03f}, {0, 0, 90}, 0.2f);
  };
  auto cheeks = [&] {
    for (int s : {-1, 1})
      Part(head, s < 0 ? "CheekL" : "CheekR", "Sphere", kBlush, {0.21f * float(s), 0.98f, 0.315f},
           {0.1f, 0.055f, 0.05f}, {}, 0.2f);
  };
  switch (l.face) {
    case PodFace::Visor:
      Part(head, "Visor", "Sphere", kDark, {0, 1.06f, 0.25f}, {0.58f, 0.34f, 0.28f}, {}, 0.9f);
      for (int s : {-1, 1})
        Part(head, s < 0 ? "EyeL" : "EyeR", "Sphere", kWhite, {0.11f * float(s), 1.08f, 0.385f},
             {0.1f, 0.15f, 0.05f}, {}, 0.3f, 0.4f);
      break;
    case PodFace::Dots:
      for (int s : {-1, 1}) {
        Part(head, s < 0 ? "EyeL" : "EyeR", "Sphere", kInk, {0.12f * float(s), 1.08f, 0.345f}, {0.09f, 0.13f, 0.06f},
             {}, 0.8f);
        // The 0.02 shift is the same for both eyes, not mirrored, so both highlights sit on the
        // same side, as from one light: x is -0.10 and 0.14.
        Part(head, s < 0 ? "GlintL" : "GlintR", "Sphere", kWhite, {0.12f * float(s) + 0.02f, 1.11f, 0.372f},
             {0.03f, 0.03f, 0.02f}, {}, 0.3f, 0.5f);
      }
      cheeks();
      mouth();
      break;
    case PodFace::Big:
      for (int s : {-1, 1}) {
        Part(head, s < 0 ? "EyeL" : "EyeR", "Sphere", kWhite, {0.12f * float(s), 1.08f, 0.33f}, {0.17f, 0.2f, 0.1f},
             {}, 0.4f);
        // Set further forward than the eye white (0.378 against 0.33) so that it is not buried
        // inside it.
        Part(head, s < 0 ? "PupilL" : "PupilR", "Sphere", kInk, {0.12f * float(s), 1.07f, 0.378f},
             {0.08f, 0.1f, 0.04f}, {}, 0.8f);
      }
      mouth();
      break;
    case PodFace::Cyclops:
      Part(head, "Eye", "Sphere", kWhite, {0, 1.08f, 0.33f}, {0.26f, 0.26f, 0.12f}, {}, 0.4f);
      Part(head, "Pupil", "Sphere", kInk, {0, 1.075f, 0.388f}, {0.12f, 0.12f, 0.05f}, {}, 0.8f);
      mouth();
      break;
    case PodFace::Shades:
      for (int s : {-1, 1})
        Part(head, s < 0 ? "LensL" : "LensR", "Sphere", kInk, {0.12f * float(s), 1.08f, 0.35f},
             {0.18f, 0.12f, 0.05f}, {}, 0.95f);
      Part(head, "Bridge", "Box", kInk, {0, 1.1f, 0.37f}, {0.1f, 0.02f, 0.02f}, {}, 0.95f);
      mouth();
      break;
    case PodFace::Happy:
      // Eyes closed in a grin: two little arches.
      for (int s : {-1, 1}) {
        float x = 0.12f * float(s);
        Part(head, s < 0 ? "EyeL" : "EyeR", "Box", kInk, {x - 0.03f, 1.085f, 0.355f}, {0.08f, 0.025f, 0.03f},
             {0, 0, -35}, 0.3f);
        Part(head, s < 0 ? "EyeL2" : "EyeR2", "Box", kInk, {x + 0.03f, 1.085f, 0.355f}, {0.08f, 0.025f, 0.03f},
             {0, 0, 35}, 0.3f);
      }
      cheeks();
      mouth();
      break;
    default:
      break;
  }
}

void PodAppearance::BuildLimbs(const PodLook& l) {
  Color limb = Shade(l.bodyColor, 0.85f);
  // The Gloves pattern puts the second colour on both hands and feet; otherwise hands match the
  // body and feet are a darker shade of it. A body channel of 0.4 gives 0.34 on the limbs and 0.24
  // on the feet.
  Color mitt = l.pattern == PodPattern::Gloves ? l.secondColor : l.bodyColor;
  Color foot = l.pattern == PodPattern::Gloves ? l.secondColor : Shade(l.bodyColor, 0.6f);
  for (int s : {-1, 1}) {
    const char* side = s < 0 ? "Left" : "Right";
    float x = float(s);
    // Bone names are put together from the side, so they must match the rig's spelling. The lower
    // arm and upper leg bones carry no part of their own.
    Part(Bone(std::string(side) + "UpperArm"), fmt::format("{}Arm", side), "Capsule", limb, {0.4f * x, 0.8f, 0},
         {0.11f, 0.12f, 0.11f}, {0, 0, 25 * x}, 0.4f);
    Part(Bone(std::string(side) + "Hand"), fmt::format("{}Mitt", side), "Sphere", mitt, {0.44f * x, 0.67f, 0.02f},
         {0.17f, 0.17f, 0.17f}, {}, 0.4f);
    Part(Bone(std::string(side) + "LowerLeg"), fmt::format("{}Leg", side), "Capsule", limb, {0.12f * x, 0.2f, 0},
         {0.13f, 0.1f, 0.13f}, {}, 0.4f);
    Part(Bone(std::string(side) + "Foot"), fmt::format("{}Boot", side), "Sphere", foot, {0.12f * x, 0.07f, 0.05f},
         {0.2f, 0.14f, 0.28f}, {}, 0.3f);
  }
}

void PodAppearance::BuildHat(const PodLook& l) {
  Transform* head = Bone("Head");
  const Color& hc = l.hatColor;
  const Color& c2 = l.secondColor;
  // Extra glow of epic skins, used by the horns, crown and helmet; the other hats look the same on
  // epic and regular pods.
  float glow = l.epic ? 0.25f : 0;
  // Every hat names one of its parts "Hat", so FindPart("Hat") works for each of them. For paired
  // shapes it is the left one.
  switch (l.hat) {
    case PodHat::Antenna:
      Part(head, "Hat", "Cylinder", kDark, {0, 1.52f, -0.02f}, {0.04f, 0.09f, 0.04f}, {}, 0.3f);
      Part(head, "Bobble", "Sphere", hc, {0, 1.63f, -0.02f}, {0.14f, 0.14f, 0.14f}, {}, 0.7f, 0.2f);
      break;
    case PodHat::Cap:
      Part(head, "Hat", "Sphere", hc, {0, 1.37f, 0}, {0.64f, 0.38f, 0.6f}, {}, 0.3f);
      Part(head, "Brim", "Cylinder", c2, {0, 1.37f, 0.24f}, {0.48f, 0.015f, 0.34f}, {-8, 0, 0}, 0.3f);
      break;
    case PodHat::Beanie:
      Part(head, "Hat", "Sphere", hc, {0, 1.36f, 0}, {0.68f, 0.42f, 0.63f}, {}, 0.2f);
      Part(head, "Cuff", "Cylinder", c2, {0, 1.29f, 0}, {0.69f, 0.05f, 0.65f}, {}, 0.2f);
      Part(head, "Pompom", "Sphere", c2, {0, 1.6f, 0}, {0.17f, 0.17f, 0.17f}, {}, 0.1f);
      break;
    case PodHat::TopHat:
      Part(head, "Brim", "Cylinder", hc, {0, 1.45f, 0}, {0.58f, 0.015f, 0.56f}, {}, 0.5f);
      Part(head, "Hat", "Cylinder", hc, {0, 1.61f, 0}, {0.34f, 0.15f, 0.34f}, {}, 0.5f);
      Part(head, "HatBand", "Cylinder", c2, {0, 1.5f, 0}, {0.35f, 0.03f, 0.35f}, {}, 0.5f);
      break;
    case PodHat::PartyHat:
      Part(head, "Hat", "Cylinder", hc, {0, 1.49f, 0}, {0.3f, 0.05f, 0.3f}, {}, 0.5f);
      Part(head, "HatTier2", "Cylinder", c2, {0, 1.59f, 0}, {0.2f, 0.05f, 0.2f}, {}, 0.5f);
      Part(head, "HatTier3", "Cylinder", hc, {0, 1.68f, 0}, {0.11f, 0.045f, 0.11f}, {}, 0.5f);
      Part(head, "Pompom", "Sphere", c2, {0, 1.76f, 0}, {0.09f, 0.09f, 0.09f}, {}, 0.3f);
      break;
    case PodHat::Ears:
      for (int s : {-1, 1}) {
        // Position and roll both change sign with the side, which makes the two ears mirror
        // images.
        Part(head, s < 0 ? "Hat" : "EarR", "Sphere", hc, {0.22f * float(s), 1.42f, 0}, {0.19f, 0.21f, 0.1f},
             {0, 0, -15.f * float(s)}, 0.3f);
        Part(head, s < 0 ? "InnerEarL" : "InnerEarR", "Sphere", kBlush, {0.22f * float(s), 1.42f, 0.04f},
             {0.1f, 0.12f, 0.05f}, {0, 0, -15.f * float(s)}, 0.3f);
      }
      break;
    case PodHat::Horns:
      for (int s : {-1, 1})
        Part(head, s < 0 ? "Hat" : "HornR", "Capsule", hc, {0.18f * float(s), 1.47f, 0}, {0.07f, 0.09f, 0.07f},
             {0, 0, -28.f * float(s)}, 0.6f, glow);
      break;
    case PodHat::Propeller:
      Part(head, "Hat", "Sphere", hc, {0, 1.39f, 0}, {0.42f, 0.22f, 0.42f}, {}, 0.4f);
      Part(head, "Stick", "Cylinder", kDark, {0, 1.51f, 0}, {0.03f, 0.05f, 0.03f}, {}, 0.3f);
      // Both blades get the same turn but have their long side on different axes, so they form a
      // cross.
      Part(head, "Blade1", "Box", c2, {0, 1.56f, 0}, {0.52f, 0.02f, 0.08f}, {0, 20, 0}, 0.4f);
      Part(head, "Blade2", "Box", c2, {0, 1.56f, 0}, {0.08f, 0.02f, 0.52f}, {0, 20, 0}, 0.4f);
      break;
    case PodHat::Bow:
      Part(head, "Hat", "Sphere", hc, {0.1f, 1.43f, 0.12f}, {0.16f, 0.11f, 0.07f}, {0, 0, 20}, 0.4f);
      Part(head, "BowR", "Sphere", hc, {0.3f, 1.36f, 0.12f}, {0.16f, 0.11f, 0.07f}, {0, 0, 20}, 0.4f);
      Part(head, "Knot", "Sphere", c2, {0.2f, 1.4f, 0.14f}, {0.07f, 0.07f, 0.07f}, {}, 0.4f);
      break;
    case PodHat::Crown: {
      Part(head, "Hat", "Cylinder", kGold, {0, 1.47f, 0}, {0.42f, 0.07f, 0.42f}, {}, 0.9f, 0.3f + glow);
      for (int i = 0; i < 5; ++i) {
        // Five points 72 degrees apart, the first at the front above the gem.
        float a = 2 * math::kPi * float(i) / 5;
        Part(head, fmt::format("CrownPoint{}", i), "Sphere", kGold, {0.19f * std::sin(a), 1.58f, 0.19f * std::cos(a)},
             {0.08f, 0.12f, 0.08f}, {}, 0.9f, 0.3f + glow);
      }
      Part(head, "Gem", "Sphere", hc, {0, 1.47f, 0.21f}, {0.07f, 0.07f, 0.04f}, {}, 0.95f, 0.4f);
      break;
    }
    case PodHat::Helmet: {
      Part(head, "Hat", "Sphere", hc, {0, 1.36f, -0.01f}, {0.84f, 0.52f, 0.78f}, {}, 0.85f, glow);
      Part(head, "NoseGuard", "Box", Shade(hc, 0.8f), {0, 1.1f, 0.375f}, {0.05f, 0.16f, 0.04f}, {}, 0.85f);
      // The plume hangs on the knight rig's own bone when there is one.
      Transform* plume = Bone("Plume");
      Part(plume ? plume : head, "Plume", "Capsule", c2, {0, 1.68f, -0.08f}, {0.1f, 0.16f, 0.24f}, {-20, 0, 0}, 0.3f,
           glow);
      break;
    }
    case PodHat::Halo:
      Part(head, "Hat", "Cylinder", kGold, {0, 1.58f, 0}, {0.4f, 0.02f, 0.4f}, {}, 0.9f, 0.8f);
      break;
    default:
      break;
  }
}

void PodAppearance::BuildAccessory(const PodLook& l) {
  Transform* chest = Bone("Chest");
  const Color& c2 = l.secondColor;
  const Color& hc = l.hatColor;
  float glow = l.epic ? 0.2f : 0;
  // As with the hats, each kind names one part "Accessory", the left one for pairs.
  switch (l.accessory) {
    case PodAccessory::Scarf:
      Part(chest, "Accessory", "Cylinder", hc, {0, 0.9f, 0}, {0.84f, 0.05f, 0.76f}, {}, 0.2f);
      Part(chest, "ScarfTail", "Box", hc, {0.16f, 0.77f, 0.37f}, {0.1f, 0.22f, 0.03f}, {0, 0, 10}, 0.2f);
      break;
    case PodAccessory::Backpack:
      Part(chest, "Accessory", "Box", hc, {0, 0.8f, -0.38f}, {0.44f, 0.46f, 0.2f}, {}, 0.3f);
      Part(chest, "Pocket", "Box", c2, {0, 0.72f, -0.49f}, {0.3f, 0.18f, 0.04f}, {}, 0.3f);
      break;
    case PodAccessory::Bowtie:
      for (int s : {-1, 1})
        Part(chest, s < 0 ? "Accessory" : "BowtieR", "Sphere", hc, {0.07f * float(s), 0.84f, 0.37f},
             {0.13f, 0.1f, 0.06f}, {}, 0.4f);
      Part(chest, "BowtieKnot", "Sphere", Shade(hc, 0.8f), {0, 0.84f, 0.39f}, {0.05f, 0.05f, 0.04f}, {}, 0.4f);
      break;
    case PodAccessory::Belt:
      // Hung on the hips, unlike the chest pieces, so it follows the lower body; its colours are
      // fixed.
      Part(Bone("Hips"), "Accessory", "Cylinder", Color(0.23f, 0.16f, 0.1f), {0, 0.6f, 0}, {0.83f, 0.04f, 0.75f}, {},
           0.4f);
      Part(Bone("Hips"), "Buckle", "Box", kGold, {0, 0.6f, 0.375f}, {0.12f, 0.1f, 0.03f}, {}, 0.9f, 0.2f);
      break;
    case PodAccessory::Cape: {
      Transform* cape = Bone("Cape");
      // The position is in pod space, so the cape starts in the same place on either bone; the
      // choice only decides what moves it.
      Part(cape ? cape : chest, "Accessory", "Box", hc, {0, 0.74f, -0.4f}, {0.62f, 0.72f, 0.03f}, {8, 0, 0}, 0.3f,
           glow);
      break;
    }
    case PodAccessory::Wings:
      for (int s : {-1, 1})
        Part(chest, s < 0 ? "Accessory" : "WingR", "Sphere", c2, {0.26f * float(s), 0.96f, -0.38f},
             {0.44f, 0.2f, 0.05f}, {0, 0, 25.f * float(s)}, 0.6f, 0.3f + glow);
      break;
    default:
      break;
  }
}

void PodAppearance::BuildEpic(const PodLook& l) {
  // A golden trim and a glitter that no regular pod has.
  Part(Bone("Spine"), "EpicTrim", "Cylinder", kGold, {0, 0.5f, 0}, {0.83f, 0.025f, 0.75f}, {}, 0.9f, 0.35f);
  // The golden trim stays even when the glitter is switched off.
  if (!sparkle) return;
  Context& ctx = Context::Current();
  GameObject* g = ctx.world.CreateObject("EpicSparkle", Bone("Spine"));
  // Not made through Part, so this offset is along the spine bone's own axes and has to be scaled
  // by k_ here.
  g->transform()->SetLocalPosition({0, 0.2f * k_, 0});
  auto* ps = g->AddComponent<ParticleSystem>();
  ps->looping = true;
  ps->duration = 2;
  ps->burstCount = 0;
  // A steady stream without bursts: 5 per second living 1.1 seconds keeps about 5 or 6 stars
  // alive, well under the limit of 16.
  ps->rateOverTime = 5;
  ps->maxParticles = 16;
  ps->startLifetime = 1.1f;
  ps->startSpeed = 0.35f;
  ps->startSize = 0.14f * k_;
  ps->startColor = Color(1, 0.9f, 0.4f, 1);
  // Zero alpha at the end lets each star fade out instead of vanishing at once.
  ps->endColor = Color(1, 1, 1, 0);
  ps->shapeRadius = 0.55f * k_;
  ps->look = ParticleLook::Star;
  // Recorded like the other parts, so parts() and FindPart include the glitter.
  parts_.emplace_back(g);
  (void)l;
}

}  // namespace tp
