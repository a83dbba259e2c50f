/*
 * Does the arithmetic behind drawable data: mesh normals and bounds, per-renderer material copies,
 * camera projections and particle simulation. Changes made through the mesh and material setters
 * bump a version counter. Cameras read the screen size from the current context, and particles
 * take their time step, quality level and random numbers from the current client, so these calls
 * need one to be set.
 */
#include "platform/engine/render_data.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/context.h"
#include "platform/engine/registry.h"
#include "platform/engine/ui.h"

namespace tp {

TP_REGISTER_COMPONENT(MeshFilter);
TP_REGISTER_COMPONENT(MeshRenderer);
TP_REGISTER_COMPONENT(Camera);
TP_REGISTER_COMPONENT(Light);
TP_REGISTER_COMPONENT(ParticleSystem);
TP_REGISTER_DATA_ASSET(Material);

// --- mesh ------------------------------------------------------------------------

void Mesh::SetTriangles(std::vector<uint32_t> tris, int sub) {
  if (sub < 0) return;
  // Writing past the last submesh creates the ones between as empty lists: setting 2 on an empty
  // mesh leaves 0 and 1 without triangles.
  if (int(submeshes.size()) <= sub) submeshes.resize(size_t(sub) + 1);
  submeshes[size_t(sub)] = std::move(tris);
  ++version;
}

// Sums the face normals at each vertex, then normalises. The cross product's length is twice the
// triangle's area, so large faces weigh more in a shared normal.
void Mesh::RecalculateNormals() {
  normals.assign(vertices.size(), Vector3(0));
  for (auto& s : submeshes)
    for (size_t i = 0; i + 2 < s.size(); i += 3) {
      uint32_t a = s[i], b = s[i + 1], c = s[i + 2];
      if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
      Vector3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
      normals[a] += n;
      normals[b] += n;
      normals[c] += n;
    }
  // Vertices no triangle uses, or whose faces cancel out, have a zero sum that can't be
  // normalised; they point up instead.
  for (auto& n : normals) n = glm::length(n) > 1e-8f ? glm::normalize(n) : Vector3(0, 1, 0);
  ++version;
}

Bounds Mesh::bounds() const {
  if (vertices.empty()) return {};
  Vector3 lo = vertices[0], hi = vertices[0];
  for (auto& v : vertices) {
    lo = glm::min(lo, v);
    hi = glm::max(hi, v);
  }
  // Centre and half size: x from -1 to 3 gives centre 1 and extent 2.
  return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

// --- material --------------------------------------------------------------------

void Material::SetColor(const std::string& prop, const Color& c) {
  if (prop == "_BaseColor" || prop == "_Color") baseColor = c;
  else if (prop == "_EmissionColor") emission = c;
  ++version;
}
Color Material::GetColor(const std::string& prop) const {
  if (prop == "_EmissionColor") return emission;
  return baseColor;
}
void Material::SetTextureOffset(const std::string& prop, const Vector2& o) {
  if (prop == "_BaseMap" || prop == "_MainTex") baseMapOffset = o;
  ++version;
}
Vector2 Material::GetTextureOffset(const std::string&) const { return baseMapOffset; }

// --- renderer --------------------------------------------------------------------

Material* Renderer::material() {
  if (sharedMaterials.empty()) return nullptr;
  // A copy is made on the first call and again after slot 0 has been given another material, which
  // the pointer comparison detects.
  if (own_.empty() || own_[0].get() != sharedMaterials[0]) {
    auto m = std::make_shared<Material>();
    Material* src = sharedMaterials[0];
    if (src) {
      m->name = src->name + " (Instance)";
      m->baseColor = src->baseColor;
      m->baseMap = src->baseMap;
      m->baseMapOffset = src->baseMapOffset;
      m->baseMapScale = src->baseMapScale;
      m->emission = src->emission;
      m->smoothness = src->smoothness;
      m->transparent = src->transparent;
      m->unlit = src->unlit;
    }
    if (own_.empty()) own_.resize(1);
    own_[0] = m;
    // The slot holds a raw pointer, so own_ must keep the copy alive; later calls find both equal
    // and return it.
    sharedMaterials[0] = m.get();
  }
  return sharedMaterials[0];
}

std::vector<Material*> Renderer::materials() {
  material();
  return sharedMaterials;
}

void Renderer::OnCloned(const Component& src) {
  // A copy shares the original's materials until it asks for its own; keep
  // the original's own copies alive for it.
  own_ = static_cast<const Renderer&>(src).own_;
}

// --- camera ----------------------------------------------------------------------

float Camera::aspect() const {
  const Screen& s = Context::Current().Get<Screen>();
  // Without a screen height, 16:9 stands in and avoids a division by zero.
  return s.height > 0 ? float(s.width) / float(s.height) : 16.f / 9.f;
}

Matrix4 Camera::viewMatrix() const {
  Transform* t = transform();
  Vector3 eye = t->position();
  Vector3 f = t->forward(), u = t->up();
  // Our world is left-handed with +z forward; look along it.
  return glm::lookAtLH(eye, eye + f, u);
}

Matrix4 Camera::projectionMatrix() const { return projectionMatrix(aspect()); }

Matrix4 Camera::projectionMatrix(float a) const {
  if (orthographic) {
    // Size 5 at 16:9 gives a half width of about 8.9 units.
    float h = orthographicSize, w = h * a;
    return glm::orthoLH_NO(-w, w, -h, h, nearClipPlane, farClipPlane);
  }
  return glm::perspectiveLH_NO(fieldOfView * math::kDeg2Rad, a, nearClipPlane, farClipPlane);
}

// Undoes the projection in camera space, then rotates and moves the point into the world. In
// perspective the offsets grow with the distance: at 60 degrees and 10 units ahead, the top edge
// lies tan(30 degrees) * 10 = 5.8 units up.
Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
  const Screen& s = Context::Current().Get<Screen>();
  float nx = screen.x / float(std::max(1, s.width)) * 2 - 1;
  float ny = screen.y / float(std::max(1, s.height)) * 2 - 1;
  Vector3 local;
  if (orthographic) {
    local = {nx * orthographicSize * aspect(), ny * orthographicSize, screen.z};
  } else {
    float th = std::tan(fieldOfView * math::kDeg2Rad / 2);
    local = {nx * th * aspect() * screen.z, ny * th * screen.z, screen.z};
  }
  return transform()->position() + transform()->rotation() * local;
}

Vector3 Camera::WorldToViewportPoint(const Vector3& p) const {
  Vector4 clip = projectionMatrix() * viewMatrix() * Vector4(p, 1);
  float w = clip.w;
  // Gives the distance along the camera's forward axis, untouched by the perspective divide;
  // negative means the point is behind.
  Vector3 local = glm::inverse(transform()->rotation()) * (p - transform()->position());
  // Points level with the camera have w near 0 in perspective; the small value avoids dividing by
  // zero.
  if (std::fabs(w) < 1e-6f) w = 1e-6f;
  return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, local.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& p) const {
  const Screen& s = Context::Current().Get<Screen>();
  Vector3 v = WorldToViewportPoint(p);
  return {v.x * float(s.width), v.y * float(s.height), v.z};
}

Vector3 Camera::ScreenToWorldDirection(const Vector2& screen) const {
  const Screen& s = Context::Current().Get<Screen>();
  float nx = screen.x / float(std::max(1, s.width)) * 2 - 1;
  float ny = screen.y / float(std::max(1, s.height)) * 2 - 1;
  float th = std::tan(fieldOfView * math::kDeg2Rad / 2);
  Vector3 d(nx * th * aspect(), ny * th, 1);
  return glm::normalize(transform()->rotation() * d);
}

namespace {
// The main camera last found, kept while it stays the main camera (alive,
// enabled, tagged): many objects ask every frame, and a level holds
// thousands of objects to look through.
struct MainCameraCache {
  Ref<Camera> camera;
};
}  // namespace

Camera* Camera::main() {
  World& w = CurrentWorld();
  auto& cache = Context::Current().Get<MainCameraCache>();
  // The Ref reads as empty once the camera is destroyed, so the other checks run on a live object.
  if (Camera* c = cache.camera.get(); c && c->isActiveAndEnabled() && c->gameObject()->tag == "MainCamera") return c;
  // Cleared first, so that nullptr is returned when the search finds no enabled camera.
  cache.camera = nullptr;
  for (GameObject* g : w.FindGameObjectsWithTag("MainCamera"))
    if (auto* c = g->GetComponent<Camera>(); c && c->isActiveAndEnabled()) {
      cache.camera = c;
      break;
    }
  return cache.camera.get();
}

// --- particles -------------------------------------------------------------------

float ParticleSystem::QualityScale() {
  static const float kScale[4] = {0.35f, 0.6f, 1.f, 1.f};
  int q = std::clamp(Context::Current().Get<QualitySettings>().level, 0, 3);
  return kScale[q];
}

void ParticleSystem::Play() {
  emitting_ = true;
  elapsed_ = 0;
  rateCarry_ = 0;
  // Rounded up so that a small burst still shows: 1 particle at quality 0 is 0.35, emitted as 1.
  Emit(int(std::ceil(float(burstCount) * QualityScale())));
}

void ParticleSystem::Stop(bool clear) {
  emitting_ = false;
  if (clear) particles_.clear();
}

void ParticleSystem::OnEnable() {
  if (playOnAwake) Play();
}

void ParticleSystem::Emit(int n) {
  Random& r = CurrentRandom();
  Vector3 origin = transform()->position();
  Quaternion rot = transform()->rotation();
  // Particles beyond maxParticles are dropped, not queued.
  for (int i = 0; i < n && int(particles_.size()) < maxParticles; ++i) {
    Particle p;
    Vector3 dir;
    switch (shape) {
      case ParticleShape::Cone: {
        float a = r.Range(0.f, shapeAngle) * math::kDeg2Rad, t = r.Range(0.f, 2 * math::kPi);
        // The cone opens around the local y axis: a is the tilt away from it, t the turn around
        // it.
        dir = rot * Vector3(std::sin(a) * std::cos(t), std::cos(a), std::sin(a) * std::sin(t));
        break;
      }
      case ParticleShape::Circle: {
        float t = r.Range(0.f, 2 * math::kPi);
        dir = rot * Vector3(std::cos(t), 0.2f, std::sin(t));
        break;
      }
      // Other shapes spread evenly in all directions, so the rotation is not applied.
      default: dir = r.onUnitSphere();
    }
    // Starting along its own direction makes each particle fly outwards from the centre.
    p.position = origin + dir * shapeRadius * r.value();
    p.velocity = dir * startSpeed * r.Range(0.6f, 1.f);
    p.lifetime = startLifetime * r.Range(0.7f, 1.f);
    p.size = startSize * r.Range(0.7f, 1.3f);
    p.rotation = r.Range(0.f, 360.f);
    particles_.push_back(p);
  }
}

void ParticleSystem::Update() {
  float dt = float(CurrentTime().deltaTime);
  if (emitting_) {
    elapsed_ += dt;
    if (rateOverTime > 0) {
      rateCarry_ += rateOverTime * QualityScale() * dt;
      int n = int(rateCarry_);
      // The fraction is carried over: 10 per second at scale 0.6 and 0.016 s adds 0.096 a frame,
      // so the eleventh frame emits one and keeps 0.056.
      rateCarry_ -= float(n);
      Emit(n);
    }
    if (elapsed_ >= duration) {
      if (looping) {
        elapsed_ = 0;
        Emit(int(std::ceil(float(burstCount) * QualityScale())));
      } else {
        // Particles already out live on, and IsAlive() stays true until the last one expires.
        emitting_ = false;
      }
    }
  }
  Vector3 g(0, -9.81f * gravityModifier, 0);
  for (auto& p : particles_) {
    p.age += dt;
    // Velocity changes before position, so gravity acts on the same frame's move, including for
    // particles just emitted.
    p.velocity += g * dt;
    p.position += p.velocity * dt;
  }
  particles_.erase(std::remove_if(particles_.begin(), particles_.end(), [](auto& p) { return p.age >= p.lifetime; }),
                   particles_.end());
}

}  // namespace tp
