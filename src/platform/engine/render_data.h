#pragma once
// What the renderer draws, as plain data: meshes, materials, renderers,
// cameras, lights and particle systems. The window layer turns these into GPU
// work; headless they are state only (particle systems still simulate, so
// pooled effects come and go the same way).
#include <string>
#include <vector>

#include "platform/engine/asset.h"
#include "platform/engine/gameobject.h"

namespace tp {

struct Bounds {
  Vector3 center{0, 0, 0};
  Vector3 extents{0, 0, 0};
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
};

class Mesh : public Asset {
  TP_TYPE(Mesh)
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;
  std::vector<Vector2> uv;
  std::vector<Color> colors;
  std::vector<std::vector<uint32_t>> submeshes;  // triangle index lists
  int subMeshCount() const { return int(submeshes.size()); }
  const std::vector<uint32_t>& GetTriangles(int sub) const { return submeshes[size_t(sub)]; }
  void SetTriangles(std::vector<uint32_t> tris, int sub);
  void RecalculateNormals();
  Bounds bounds() const;
  // Bumped whenever the mesh changes, so GPU copies know to refresh.
  uint64_t version = 1;
};

class Material : public Asset {
  TP_TYPE(Material)
  Color baseColor{1, 1, 1, 1};       // "_BaseColor"
  std::string baseMap;               // "_BaseMap": texture file under assets/, empty for none
  Vector2 baseMapOffset{0, 0};
  Vector2 baseMapScale{1, 1};
  Color emission{0, 0, 0, 1};
  float smoothness = 0.3f;
  bool transparent = false;
  bool unlit = false;
  void DeclareFields(Fields& f) override {
    TP_FIELDS(f, baseColor, baseMap, baseMapOffset, baseMapScale, emission, smoothness, transparent, unlit);
  }
  // By shader property name, as the game's code names them.
  void SetColor(const std::string& prop, const Color& c);
  Color GetColor(const std::string& prop) const;
  void SetTextureOffset(const std::string& prop, const Vector2& o);
  Vector2 GetTextureOffset(const std::string& prop) const;
  uint64_t version = 1;
};

class MeshFilter : public Component {
  TP_TYPE(MeshFilter)
  Mesh* mesh = nullptr;  // by name: the built-in shapes are "Box", "Sphere", "Capsule", "Cylinder", "HexPrism", "Plane", "Ramp", "Arc"
  void DeclareFields(Fields& f) override { TP_FIELDS(f, mesh); }
};

class Renderer : public Component {
 public:
  std::vector<Material*> sharedMaterials;
  bool enabled = true;
  bool castShadows = true;
  bool receiveShadows = true;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, sharedMaterials, enabled, castShadows, receiveShadows); }
  Material* sharedMaterial() const { return sharedMaterials.empty() ? nullptr : sharedMaterials[0]; }
  // This renderer's own copy of its first material (made on first use).
  Material* material();
  std::vector<Material*> materials();
  void SetEnabled(bool e) { enabled = e; }
  // Seen by some camera in the last drawn frame (the window layer sets it).
  bool isVisible = false;
  void OnCloned(const Component& src) override;

 private:
  std::vector<std::shared_ptr<Material>> own_;
};

class MeshRenderer : public Renderer {
  TP_TYPE(MeshRenderer)
};

// What a camera draws first: the sky, a plain colour, or nothing (keeping
// what cameras of lower depth drew; the depth is cleared for Depth only).
enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Behaviour {
  TP_TYPE(Camera)
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  Color backgroundColor{0.45f, 0.72f, 0.95f, 1};
  float depth = 0;
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  int cullingMask = -1;          // layers it draws: bit n for layer n
  bool orthographic = false;
  float orthographicSize = 5;    // half the view's height, world units
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, fieldOfView, nearClipPlane, farClipPlane, backgroundColor, depth, clearFlags, cullingMask,
              orthographic, orthographicSize);
  }
  float aspect() const;
  Matrix4 viewMatrix() const;
  Matrix4 projectionMatrix() const;
  Matrix4 projectionMatrix(float aspect) const;
  // (0..1, 0..1, distance in front of the camera)
  Vector3 WorldToViewportPoint(const Vector3& p) const;
  Vector3 WorldToScreenPoint(const Vector3& p) const;
  Vector3 ScreenToWorldDirection(const Vector2& screen) const;
  // Screen pixels (origin bottom-left) and a distance in front of the camera → world.
  Vector3 ScreenToWorldPoint(const Vector3& screen) const;
  bool Draws(int layer) const { return layer >= 0 && layer < 32 && (cullingMask & (1 << layer)) != 0; }
  // The first enabled camera tagged "MainCamera".
  static Camera* main();
};

enum class LightType { Directional = 0, Point = 1, Spot = 2 };

class Light : public Component {
  TP_TYPE(Light)
  LightType type = LightType::Directional;
  Color color{1, 0.96f, 0.9f, 1};
  float intensity = 1;
  float range = 10;
  bool shadows = true;
  void DeclareFields(Fields& f) override {
    f("lightType", type);  // "type" names the component class in data files
    TP_FIELDS(f, color, intensity, range, shadows);
  }
};

// Ambient light and fog of the open scenes, per client.
struct RenderSettings {
  Color ambientSkyColor{0.75f, 0.85f, 1.f, 1};
  Color ambientEquatorColor{0.6f, 0.65f, 0.7f, 1};
  Color ambientGroundColor{0.35f, 0.3f, 0.3f, 1};
  bool fog = false;
  Color fogColor{0.8f, 0.9f, 1.f, 1};
  float fogDensity = 0.01f;
};

// Graphics quality per client (0..3).
struct QualitySettings {
  int level = 1;
};

enum class ParticleShape { Sphere = 0, Cone = 1, Box = 2, Circle = 3 };
enum class ParticleLook { Spark = 0, Star = 1, Smoke = 2, Trail = 3, Coin = 4, Confetti = 5, Fire = 6 };

// A particle emitter that simulates on the CPU. Alive while emitting or while
// any particle is left, as the pools expect.
class ParticleSystem : public Behaviour {
  TP_TYPE(ParticleSystem)
  float duration = 1;
  bool looping = false;
  bool playOnAwake = true;
  float startLifetime = 0.6f;
  float startSpeed = 4;
  float startSize = 0.3f;
  Color startColor{1, 1, 1, 1};
  Color endColor{1, 1, 1, 0};
  float gravityModifier = 0;
  float rateOverTime = 0;
  int burstCount = 20;
  int maxParticles = 200;
  ParticleShape shape = ParticleShape::Sphere;
  float shapeRadius = 0.2f;
  float shapeAngle = 25;
  ParticleLook look = ParticleLook::Spark;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, duration, looping, playOnAwake, startLifetime, startSpeed, startSize, startColor, endColor,
              gravityModifier, rateOverTime, burstCount, maxParticles, shape, shapeRadius, shapeAngle, look);
  }
  struct Particle {
    Vector3 position, velocity;
    float age = 0, lifetime = 1, size = 0.3f, rotation = 0;
  };

  void Play();
  void Stop(bool clear = false);
  void Clear() { particles_.clear(); }
  bool IsAlive() const { return emitting_ || !particles_.empty(); }
  bool isEmitting() const { return emitting_; }
  bool isPlaying() const { return emitting_; }
  const std::vector<Particle>& particles() const { return particles_; }
  // The particle budget of the quality level (0..3) scales the counts.
  static float QualityScale();

  void OnEnable() override;
  void Update() override;

 private:
  void Emit(int n);
  std::vector<Particle> particles_;
  bool emitting_ = false;
  float elapsed_ = 0;
  float rateCarry_ = 0;
};

}  // namespace tp
