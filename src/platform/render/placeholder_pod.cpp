/*
 * Builds a simple pod figure from basic meshes and makes it bounce, and separately scrolls a
 * renderer's texture. Awake creates the parts and keeps the body's transform; Update then moves
 * and stretches only that, and the parts parented to it follow. Both motions advance by the
 * frame's deltaTime.
 */
#include "platform/render/placeholder_pod.h"

#include <cmath>

#include "platform/render/render_system.h"

namespace tp {

TP_REGISTER_COMPONENT(PlaceholderPod);
TP_REGISTER_COMPONENT(PlaceholderSpin);

Color PlaceholderPod::PaletteColor(int i) {
  static const Color kPalette[12] = {
      {1.00f, 0.36f, 0.55f}, {0.22f, 0.68f, 1.00f}, {1.00f, 0.80f, 0.18f}, {0.40f, 0.86f, 0.35f},
      {0.66f, 0.44f, 1.00f}, {1.00f, 0.55f, 0.20f}, {0.20f, 0.86f, 0.80f}, {1.00f, 0.50f, 0.85f},
      {0.55f, 0.90f, 1.00f}, {0.95f, 0.30f, 0.30f}, {0.75f, 0.95f, 0.30f}, {0.98f, 0.98f, 0.98f}};
  int n = int(std::size(kPalette));
  // The second modulo brings negative indices into range: -1 gives -1 + 12 = 11, and 12 gives 0.
  return kPalette[((i % n) + n) % n];
}

namespace {
// Alpha is dropped. The first palette colour, (1.00, 0.36, 0.55), becomes "#ff5c8c".
std::string Hex(const Color& c) {
  auto b = [](float v) { return int(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
  return fmt::format("#{:02x}{:02x}{:02x}", b(c.r), b(c.g), b(c.b));
}

GameObject* Part(GameObject* parent, const char* name, const char* mesh, const std::string& color, Vector3 pos,
                 Vector3 scale, float smooth, bool castShadows = true) {
  Context& ctx = Context::Current();
  GameObject* g = ctx.world.CreateObject(name, parent->transform());
  g->transform()->SetLocalPosition(pos);
  g->transform()->SetLocalScale(scale);
  g->AddComponent<MeshFilter>()->mesh = ctx.resources().Get<Mesh>(mesh);
  Material* m = ctx.resources().Get<Material>(color);
  if (m) m->smoothness = smooth;
  auto* r = g->AddComponent<MeshRenderer>();
  r->sharedMaterials = {m};
  r->castShadows = castShadows;
  return g;
}
}  // namespace

void PlaceholderPod::Awake() {
  // A bodyColor with zero alpha counts as not set.
  Color c = bodyColor.a > 0 ? bodyColor : PaletteColor(colorIndex);
  // The body: everything that bounces hangs under it.
  GameObject* body = Part(gameObject(), "Body", "Capsule", Hex(c), {0, 0.75f, 0}, {1.1f, 0.75f, 1.1f}, 0.55f);
  body_ = body->transform();
  // Children of the body are placed in its (scaled) space: undo the scale.
  auto local = [](Vector3 p) { return Vector3(p.x / 1.1f, (p.y - 0.75f) / 0.75f, p.z / 1.1f); };
  // Sizes need only the division, positions also the body's 0.75 height taken off: the visor's y
  // of 1.02 becomes 0.27 / 0.75 = 0.36.
  auto size = [](Vector3 s) { return Vector3(s.x / 1.1f, s.y / 0.75f, s.z / 1.1f); };
  // The small parts: fewer triangles, and their shadows are the body's.
  Part(body, "Visor", "Sphere", "#1c2340", local({0, 1.02f, 0.36f}), size({0.82f, 0.5f, 0.42f}), 0.9f, false);
  Part(body, "EyeL", "SphereLow", "#ffffff", local({-0.16f, 1.05f, 0.55f}), size({0.13f, 0.2f, 0.06f}), 0.2f, false);
  Part(body, "EyeR", "SphereLow", "#ffffff", local({0.16f, 1.05f, 0.55f}), size({0.13f, 0.2f, 0.06f}), 0.2f, false);
  // A little antenna with a bobble, so the pod reads from behind too.
  Part(body, "Antenna", "Box", "#3a3f66", local({0, 1.62f, -0.05f}), size({0.07f, 0.28f, 0.07f}), 0.2f, false);
  Part(body, "Bobble", "SphereLow", Hex(PaletteColor(colorIndex + 5)), local({0, 1.82f, -0.05f}),
       size({0.16f, 0.16f, 0.16f}), 0.7f, false);
  Color dark(c.r * 0.6f, c.g * 0.6f, c.b * 0.6f);
  // The feet hang on the pod itself, so they stay on the ground while the body bounces and need no
  // scale undone.
  Part(gameObject(), "FootL", "SphereLow", Hex(dark), {-0.25f, 0.08f, 0.05f}, {0.3f, 0.18f, 0.42f}, 0.3f, false);
  Part(gameObject(), "FootR", "SphereLow", Hex(dark), {0.25f, 0.08f, 0.05f}, {0.3f, 0.18f, 0.42f}, 0.3f, false);
  if (!GetComponent<BlobShadow>()) gameObject()->AddComponent<BlobShadow>();
  // Pods of different colours start at different points of the bounce.
  phase_ = float(colorIndex) * 0.77f;
}

void PlaceholderPod::Update() {
  if (!bob || !body_) return;
  phase_ += float(CurrentTime().deltaTime) * 5.f;
  // At s = 1 the body rises to 0.83 and stretches to 0.78 tall and 1.067 wide. At s = -1 it stays
  // at 0.75 and squashes to 0.72 and 1.133, since max cuts off the downward half.
  float s = std::sin(phase_);
  body_->SetLocalPosition({0, 0.75f + std::max(0.f, s) * 0.08f, 0});
  body_->SetLocalScale({1.1f * (1 - s * 0.03f), 0.75f * (1 + s * 0.04f), 1.1f * (1 - s * 0.03f)});
}

}  // namespace tp

namespace tp {
TP_REGISTER_COMPONENT(PlaceholderConveyor);

void PlaceholderConveyor::Update() {
  auto* r = GetComponent<MeshRenderer>();
  if (!r) return;
  offset_ += speed * float(CurrentTime().deltaTime);
  // Keeps only the fraction, so the offset stays small and precise; on a repeating texture a whole
  // step doesn't show. The sign is kept: -1.25 becomes -0.25.
  offset_ = Vector2(std::fmod(offset_.x, 1.f), std::fmod(offset_.y, 1.f));
  if (Material* m = r->material()) m->SetTextureOffset("_BaseMap", offset_);
}
}  // namespace tp
