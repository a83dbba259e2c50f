/*
 * Draws the world once a frame with OpenGL into an offscreen picture, which can then be shown in
 * the window or read back as bytes. Init must succeed before the first Draw, since it builds the
 * programs, buffers and UI drawer that Draw uses. Draw sizes its targets, gathers the meshes,
 * fills the shadow map, renders camera by camera, copies a separate scene picture to the final one
 * and puts the screen UI on top. GPU meshes, textures, lit programs and detail chains are made on
 * first use and kept in Impl, where later frames find them again.
 */
#include "platform/render/render_system.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <unordered_map>

#include "platform/camera/follow_camera.h"
#include "platform/engine/meshes.h"
#include "platform/render/gpu.h"
#include "platform/render/images.h"
#include "platform/render/shaders.h"
#include "platform/render/ui_draw.h"

namespace tp {

TP_REGISTER_COMPONENT(BlobShadow);

namespace render {
namespace {

// The programs' sources are in shaders.cpp.
using shaders::kLitVS;
using shaders::kLitFS;
using shaders::kDepthVS;
using shaders::kDepthFS;
using shaders::kSkyVS;
using shaders::kSkyFS;
using shaders::kParticleVS;
using shaders::kParticleFS;

// Particle looks, each drawn with a program of its own (see the particle
// shader), in this order: what blends over what is behind it first, the glows
// (added, so in any order among themselves) last.
constexpr int kLooks = 7;
// Holds every look exactly once: a look left out would not be drawn, and one listed twice would be
// drawn twice. The entries index both the programs and the per-look particle lists in Draw.
constexpr int kLookOrder[kLooks] = {int(ParticleLook::Smoke), int(ParticleLook::Coin),  int(ParticleLook::Confetti),
                                    int(ParticleLook::Star),  int(ParticleLook::Trail), int(ParticleLook::Spark),
                                    int(ParticleLook::Fire)};
// The program of a look; an unknown look is drawn as fire.
int LookIndex(ParticleLook look) {
  // The result indexes arrays of kLooks entries, so a value from outside 0 to 6 must not get
  // through.
  int i = int(look);
  return i >= 0 && i < kLooks ? i : int(ParticleLook::Fire);
}

struct ParticleProgram {
  GLuint id = 0;
  // Location -1 is what GL gives for a uniform that a program does not use, and setting it is
  // silently ignored, so looks that lack one need no special case.
  GLint viewProj = -1, right = -1, up = -1;
};

struct Programs {
  // Id 0 means not built. The destructor relies on this to clean up after an Init that stopped
  // half way.
  GLuint depth = 0, sky = 0;
  ParticleProgram particle[kLooks];
};

// The lit program's variants. A software renderer (and many a weak GPU) runs
// both sides of every branch in a shader, so what a batch does not need is
// left out when its variant is built instead of being skipped as it runs.
enum LitVariant : unsigned {
  kLitUnlit = 1,       // the base colour as it is
  kLitTextured = 2,    // times the material's base map
  kLitFog = 4,
  kLitShadow1x1 = 8,   // in the shadow map's shade, one filtered tap
  kLitShadow3x3 = 16,  // … 3×3 filtered taps, softer edges
  kLitFast = 32,       // no highlight; the view direction and fog distance per corner; a cheaper shoulder
};

// Turns the variant's bits into #define lines that go in front of both shader sources. Bits
// combine freely: kLitTextured | kLitFog, which is 6, gives TEXTURED and FOG.
std::string LitDefines(unsigned v) {
  std::string d;
  if (v & kLitUnlit) d += "#define UNLIT 1\n";
  if (v & kLitTextured) d += "#define TEXTURED 1\n";
  if (v & kLitFog) d += "#define FOG 1\n";
  if (v & kLitShadow1x1) d += "#define SHADOW_1X1 1\n";
  if (v & kLitFast) d += "#define FAST 1\n";
  if (v & kLitShadow3x3) d += "#define SHADOW_3X3 1\n";
  return d;
}

struct LitProgram {
  GLuint id = 0;
  GLint viewProj = -1, lightVP = -1, uv = -1, tex = -1, shadow = -1, shadowTexel = -1, sunDir = -1, sunColor = -1,
        ambSky = -1, ambEq = -1, ambGround = -1, camPos = -1, emission = -1, smooth = -1, fog = -1;
  // Uniforms belong to the program and outlast a switch to another one, so this number tells
  // whether the camera and light values were already sent in the current pass. The first pass is
  // number 1, so -1 makes the first use send them.
  long long pass = -1;  // the pass whose camera and light it holds
  // The per-batch values it holds, so that unchanged ones are not sent again.
  Vector4 uv4{-1e9f};
  // The starting values lie far outside ordinary material values, so the first batch differs from
  // them and sends its own.
  Vector3 emission3{-1e9f};
  float smoothness = -1;
};

// The GPU copy of one mesh. It is out of date when its version differs from the mesh's, and
// lastFrame lets Draw delete copies that have gone unused.
struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  // Ranges in the shared index buffer, counted in indices rather than bytes. Two submeshes of 36
  // and 12 indices give {0, 36} and {36, 12}.
  std::vector<std::pair<int, int>> subs;  // first index, count
  uint64_t version = 0;
  long long lastFrame = 0;
};

// The per-instance record exactly as the GPU reads it: the model matrix at byte 0, the colour at
// 64 and the normal matrix at 80. Upload and PointInstances repeat these offsets, so a change of
// order or size must be made there too. The constructor with the extra bool leaves the normal
// matrix as identity and saves the inverse where no lighting needs it.
struct Instance {
  Matrix4 model;
  Color color;
  glm::mat3 normal;  // inverse transpose of the model's 3×3 part
  Instance(const Matrix4& m, const Color& c) : model(m), color(c), normal(glm::transpose(glm::inverse(glm::mat3(m)))) {}
  Instance(const Matrix4& m, const Color& c, bool) : model(m), color(c), normal(1.f) {}
};
// 16 floats of matrix, 4 of colour and 9 of normal matrix make 29 floats, or 116 bytes. Padding
// would shift the attributes that are read at fixed offsets.
static_assert(sizeof(Instance) == 116, "instance data is tightly packed floats");

// One submesh of one renderer, gathered once a frame and shared by the shadow pass and the
// cameras. The mesh and material pointers are borrowed, so the items are good for the frame they
// were built in.
struct DrawItem {
  Mesh* mesh;
  Material* mat;
  int sub;
  Matrix4 model;
  bool cast, receive;
  Vector3 center, extents;  // world bounds
  int layer;
  const Transform* root;    // parts of one object share their level of detail
};

// Level of detail: the built-in round shapes again with fewer triangles, for
// parts that are small on the screen. Other meshes have no chain.
struct LodChain {
  // A step may be null, as for SphereLow, which has no mid. Detail then falls back to a finer
  // mesh.
  std::shared_ptr<Mesh> mid, low, tiny;
  bool roundAlongY = true;  // a sphere is round every way; capsules and cylinders across y only

  // The radius of the round shape in the world (0 without a chain): what
  // its facets are measured against.
  float RoundRadius(const Matrix4& model) const {
    // A radius of 0 also gives 0 pixels on the screen. Detail then finds no coarser mesh in the
    // chain and returns the mesh itself.
    if (!mid && !low && !tiny) return 0;
    // The length of a matrix column is the scale along that axis, and the built-in shapes have
    // radius 0.5. A sphere scaled (2, 1, 3) gives 1.5; a capsule scaled (1, 4, 1) gives 0.5,
    // because its length along y does not make it rounder.
    float r = std::max(glm::length(Vector3(model[0])), glm::length(Vector3(model[2])));
    if (roundAlongY) r = std::max(r, glm::length(Vector3(model[1])));
    return 0.5f * r;
  }
};

// Picks the coarser meshes by name, but only when version and vertex count also match a fresh
// built-in. A mesh that merely shares the name, or was edited, gets an empty chain and keeps its
// full shape.
LodChain MakeLodChain(const Mesh& mesh) {
  // Only an untouched built-in: its vertex count is the built-in's.
  auto builtin = [&](const std::shared_ptr<Mesh>& full) {
    return full && mesh.version == full->version && mesh.vertices.size() == full->vertices.size();
  };
  // The replacements keep the radius of 0.5, and capsules and cylinders their height argument of
  // 2, so a part keeps its size when its detail changes.
  LodChain c;
  if (mesh.name == "Sphere" && builtin(meshes::MakeBuiltin("Sphere"))) {
    c.mid = meshes::Sphere(0.5f, 14, 8);
    c.low = meshes::Sphere(0.5f, 8, 6);
    c.tiny = meshes::Sphere(0.5f, 6, 4);
  } else if (mesh.name == "SphereLow" && builtin(meshes::MakeBuiltin("SphereLow"))) {
    // No mid step here: between the middle and low thresholds Detail keeps the full mesh.
    c.low = meshes::Sphere(0.5f, 8, 6);
    c.tiny = meshes::Sphere(0.5f, 6, 4);
  } else if (mesh.name == "Capsule" && builtin(meshes::MakeBuiltin("Capsule"))) {
    c.mid = meshes::Capsule(0.5f, 2, 14, 3);
    c.low = meshes::Capsule(0.5f, 2, 8, 2);
    c.tiny = meshes::Capsule(0.5f, 2, 6, 1);
    c.roundAlongY = false;
  } else if (mesh.name == "Cylinder" && builtin(meshes::MakeBuiltin("Cylinder"))) {
    c.mid = meshes::Cylinder(0.5f, 2, 14);
    c.low = meshes::Cylinder(0.5f, 2, 8);
    c.tiny = meshes::Cylinder(0.5f, 2, 6);
    c.roundAlongY = false;
  }
  return c;
}

// Below these radii on the screen (pixels of the round shape's radius) a part
// is drawn from its chain's middle / low / tiny mesh, per quality level: at
// quality 1 a facet then sags by about a pixel from the true outline at most.
// At high quality every part keeps its full mesh. A part at least half the
// size of its object's largest round part goes by that part's radius: the big
// parts of one object change together, so that a band around a body never
// sinks into it.
constexpr float kMidBelowPixels[4] = {80, 40, 0, 0};
// At quality 0 a radius of 30 pixels draws the mid mesh, 20 the low one and 8 the tiny one. Zeros
// at levels 2 and 3 switch the choice off.
constexpr float kLowBelowPixels[4] = {26, 13, 0, 0};
constexpr float kTinyBelowPixels[4] = {10, 5, 0, 0};

Vector3 ToV(const Color& c) { return {c.r, c.g, c.b}; }

// The six planes of a camera's or light's view volume, read straight from its combined projection
// and view matrix. A point is inside a plane when the plane's value for it is not negative.
struct Frustum {
  Vector4 planes[6];
  explicit Frustum(const Matrix4& m) {
    for (int i = 0; i < 3; ++i) {
      // GLM stores columns, so m[column][i] collects row i. Clip space keeps a point when -w <= x
      // <= w, which is w + x >= 0 and w - x >= 0, and likewise for y and z. This fits projections
      // whose depth runs from -1 to 1.
      Vector4 r(m[0][i], m[1][i], m[2][i], m[3][i]);
      Vector4 w(m[0][3], m[1][3], m[2][3], m[3][3]);
      planes[i * 2] = w + r;
      planes[i * 2 + 1] = w - r;
    }
  }
  // Tests a box given by centre and half sizes. A box is rejected when it lies wholly outside one
  // plane, so a box near a corner of the volume may pass though nothing of it shows: that costs a
  // draw but loses no picture.
  bool Sees(const Vector3& c, const Vector3& e) const {
    for (const Vector4& p : planes) {
      float d = p.x * c.x + p.y * c.y + p.z * c.z + p.w;
      // How far the box reaches along the plane's normal. The planes are not normalised, but d and
      // r carry the same factor, so the sign of their sum still holds.
      float r = std::fabs(p.x) * e.x + std::fabs(p.y) * e.y + std::fabs(p.z) * e.z;
      if (d + r < 0) return false;
    }
    return true;
  }
};

// Gives the axis-aligned box around the transformed bounds without visiting its corners: taking
// absolute values of the matrix adds up the farthest reach on each axis. A box with half sizes of
// 1 turned 45 degrees about y reaches 1.414 along x and z.
void WorldBounds(const Bounds& b, const Matrix4& m, Vector3& c, Vector3& e) {
  c = Vector3(m * Vector4(b.center, 1));
  glm::mat3 a(m);
  for (int i = 0; i < 3; ++i)
    e[i] = std::fabs(a[0][i]) * b.extents.x + std::fabs(a[1][i]) * b.extents.y + std::fabs(a[2][i]) * b.extents.z;
}

// What the choice of detail needs of a camera.
struct LodView {
  Vector3 camPos{0};
  bool orthographic = false;
  float orthographicSize = 5;
  // The tangent of 30 degrees, for a field of view of 60.
  float tanHalfFov = 0.577f;
  int height = 1;  // of the camera's picture, pixels
  int quality = 2;
  LodView() = default;
  LodView(const Camera& cam, int pictureHeight, int q)
      : camPos(cam.transform()->position()),
        orthographic(cam.orthographic),
        orthographicSize(cam.orthographicSize),
        tanHalfFov(std::tan(cam.fieldOfView * 0.5f * math::kDeg2Rad)),
        height(pictureHeight),
        quality(q) {}
  // How many pixels a length in the world at `at` covers on the picture.
  float Pixels(float length, const Vector3& at) const {
    // Half the height of the view at that distance, so length / half is a share of half the
    // picture. With a tangent of 0.577, 10 units away and a picture 720 high, a radius of 0.5
    // covers 0.5 / 5.77 * 360, about 31 pixels. The lower bounds keep a camera inside the object
    // from dividing by zero.
    float half = orthographic ? orthographicSize : std::max(0.01f, glm::distance(camPos, at)) * tanHalfFov;
    return length / std::max(1e-4f, half) * float(height) * 0.5f;
  }
};

// Returns the cameras in drawing order, lowest depth first. The first one also decides where the
// shadow map lies and which view VerticesOf measures with.
std::vector<Camera*> ActiveCameras(World& w) {
  std::vector<Camera*> cams;
  for (Camera* c : w.FindObjectsOfType<Camera>())
    if (c->isActiveAndEnabled()) cams.push_back(c);
  // Stable, so cameras of equal depth keep the order in which they were found and do not swap
  // places.
  std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return cams;
}

}  // namespace

// Sets isVisible as Draw does, for a step in which nothing is drawn. The flag is cleared first, so
// a renderer that is disabled or has no mesh ends up not visible.
void UpdateVisibility(World& world) {
  auto cams = ActiveCameras(world);
  std::vector<Frustum> fr;
  for (Camera* c : cams) fr.emplace_back(c->projectionMatrix() * c->viewMatrix());
  for (MeshRenderer* r : world.FindObjectsOfType<MeshRenderer>()) {
    r->isVisible = false;
    auto* mf = r->GetComponent<MeshFilter>();
    if (!r->enabled || !mf || !mf->mesh) continue;
    Vector3 c, e;
    WorldBounds(mf->mesh->bounds(), r->transform()->localToWorldMatrix(), c, e);
    for (size_t k = 0; k < fr.size(); ++k)
      if (cams[k]->Draws(r->gameObject()->layer) && fr[k].Sees(c, e)) {
        r->isVisible = true;
        break;
      }
  }
}

// Everything the renderer keeps between frames. GL ids start at 0, meaning not made yet, and the
// sizes beside the targets tell Draw when their storage must be made again.
struct RenderSystem::Impl {
  Programs prog;
  bool scalesRead = false;
  float renderScale[4] = {0.75f, 0.75f, 1, 1};  // of the 3D scene, per quality level (quality.json)
  // A map's entries stay where they are when others are added, so the LitProgram pointers handed
  // out by Lit remain good while further variants are built.
  std::map<unsigned, LitProgram> lit;  // by variant, built on first use
  long long passes = 0;
  GLint depthVP = -1;
  GLint skyInv = -1, skyCam = -1, skyTop = -1, skyHor = -1, skyBot = -1, skySun = -1, skySunC = -1;
  GLuint instanceVbo = 0, emptyVao = 0, white = 0;
  GLuint particleVao = 0, particleQuad = 0, particleInst = 0;
  std::unordered_map<uint64_t, GpuMesh> meshes;
  struct Tex {
    GLuint id = 0;
    // Set once loading was tried, whether it worked or not. A missing image is thus looked for and
    // logged once, not in every frame.
    bool ok = false;
  };
  std::map<std::string, Tex> textures;
  // Frame targets.
  GLuint sceneFbo = 0, sceneColor = 0, sceneDepth = 0;
  // The finished picture, kept after Draw so that BlitToWindow and ReadFrame can use it. The scene
  // targets above are used only when the scene has another size or is multisampled.
  GLuint finalFbo = 0, finalTex = 0, finalDepth = 0;
  int sceneW = 0, sceneH = 0, sceneSamples = -1, finalW = 0, finalH = 0;
  GLuint shadowFbo = 0, shadowTex = 0;
  int shadowSize = 0;
  long long frame = 0;
  std::shared_ptr<Mesh> quad;
  std::unique_ptr<UIDrawer> ui;
  bool drawnOnce = false;
  std::unordered_map<uint64_t, LodChain> lods;  // by the full mesh's instance id
  LodView firstView;                            // the last frame's first camera

  // Makes a mesh's chain at its first use. The chains own the coarser meshes, so the raw pointers
  // that Detail returns stay good as long as the entry does, and those meshes keep their instance
  // ids from frame to frame.
  const LodChain& ChainOf(Mesh* mesh) {
    auto it = lods.find(mesh->InstanceId());
    if (it == lods.end()) it = lods.emplace(mesh->InstanceId(), MakeLodChain(*mesh)).first;
    return it->second;
  }
  // The radius that picks the detail of a part covering `own` pixels, in an
  // object whose largest part covers `largest`.
  static float LodPixels(float own, float largest) { return own >= 0.5f * largest ? largest : own; }
  // The mesh to draw for a part that goes by `pixels` (radius) on the screen.
  Mesh* Detail(Mesh* mesh, float pixels, int quality) {
    // Qualities with a threshold of 0 leave here, so at high quality the chain is not even looked
    // up.
    if (kMidBelowPixels[quality] <= 0 || pixels >= kMidBelowPixels[quality]) return mesh;
    const LodChain& chain = ChainOf(mesh);
    // From coarsest to finest. At quality 1 a radius of 4 takes tiny, 12 low and 30 mid; 40 and
    // above has already returned the full mesh.
    if (pixels < kTinyBelowPixels[quality] && chain.tiny) return chain.tiny.get();
    if (pixels < kLowBelowPixels[quality] && chain.low) return chain.low.get();
    return chain.mid ? chain.mid.get() : mesh;
  }

  // The lit program of a variant, built on first use; null (the reason in
  // `error`) when it cannot be built.
  LitProgram* Lit(const gl::Api& gl, unsigned variant, std::string* error) {
    // The entry is made before the build and stays when the build fails. Later calls then return
    // null at once with `error` untouched, so a broken variant is neither compiled nor logged
    // again in each batch.
    auto [it, fresh] = lit.try_emplace(variant);
    LitProgram& lp = it->second;
    if (!fresh) return lp.id ? &lp : nullptr;
    std::string vs = LitDefines(variant) + kLitVS, fs = LitDefines(variant) + kLitFS;
    lp.id = BuildProgram(gl, vs.c_str(), fs.c_str(), error);
    if (!lp.id) return nullptr;
    auto U = [&](const char* n) { return gl.GetUniformLocation(lp.id, n); };
    lp.viewProj = U("uViewProj");
    lp.lightVP = U("uLightVP");
    lp.uv = U("uUV");
    lp.tex = U("uTex");
    lp.shadow = U("uShadow");
    lp.shadowTexel = U("uShadowTexel");
    lp.sunDir = U("uSunDir");
    lp.sunColor = U("uSunColor");
    lp.ambSky = U("uAmbSky");
    lp.ambEq = U("uAmbEquator");
    lp.ambGround = U("uAmbGround");
    lp.camPos = U("uCamPos");
    lp.emission = U("uEmission");
    lp.smooth = U("uSmooth");
    lp.fog = U("uFog");
    return &lp;
  }
};

RenderSystem::RenderSystem(Context& ctx, const gl::Api& gl)
    : WorldSystem(SystemOrder::Render), impl_(std::make_unique<Impl>()), ctx_(ctx), gl_(gl) {
}

// The GL context must still be current here. GL ignores the name 0 in these array deletes, so
// targets that were never made need no check. The UI drawer goes first, while gl_ and the context
// it was given are still there.
RenderSystem::~RenderSystem() {
  Impl& m = *impl_;
  m.ui.reset();
  for (auto& [id, g] : m.meshes) {
    gl_.DeleteVertexArrays(1, &g.vao);
    gl_.DeleteBuffers(1, &g.vbo);
    gl_.DeleteBuffers(1, &g.ibo);
  }
  for (auto& [k, t] : m.textures)
    if (t.id) gl_.DeleteTextures(1, &t.id);
  GLuint bufs[] = {m.instanceVbo, m.particleQuad, m.particleInst};
  gl_.DeleteBuffers(3, bufs);
  GLuint vaos[] = {m.emptyVao, m.particleVao};
  gl_.DeleteVertexArrays(2, vaos);
  GLuint texs[] = {m.white, m.finalTex, m.shadowTex};
  gl_.DeleteTextures(3, texs);
  GLuint rbs[] = {m.sceneColor, m.sceneDepth, m.finalDepth};
  gl_.DeleteRenderbuffers(3, rbs);
  GLuint fbs[] = {m.sceneFbo, m.finalFbo, m.shadowFbo};
  gl_.DeleteFramebuffers(3, fbs);
  for (auto& [v, lp] : m.lit)
    if (lp.id) gl_.DeleteProgram(lp.id);
  for (GLuint p : {m.prog.depth, m.prog.sky})
    if (p) gl_.DeleteProgram(p);
  for (const ParticleProgram& p : m.prog.particle)
    if (p.id) gl_.DeleteProgram(p.id);
}

// Makes what does not depend on the picture's size and returns false at the first failure, with
// the reason in error_. Targets, mesh copies and the shadow map wait until Draw knows what it
// needs.
bool RenderSystem::Init() {
  Impl& m = *impl_;
  // The fullest variant now, so that a shader fault shows at once.
  if (!m.Lit(gl_, kLitTextured | kLitFog | kLitShadow3x3, &error_)) return false;
  m.prog.depth = BuildProgram(gl_, kDepthVS, kDepthFS, &error_);
  // Skipped when the depth program failed, so that its message stays in error_; sky then remains 0
  // and the next line returns false for both cases.
  if (m.prog.depth) m.prog.sky = BuildProgram(gl_, kSkyVS, kSkyFS, &error_);
  if (!m.prog.sky) return false;
  auto U = [&](GLuint p, const char* n) { return gl_.GetUniformLocation(p, n); };
  for (int look = 0; look < kLooks; ++look) {
    // One source serves the seven looks: the number in LOOK is the look's enum value, which is
    // also its place in the program array.
    std::string define = "#define LOOK " + std::to_string(look) + "\n";
    ParticleProgram& pp = m.prog.particle[look];
    pp.id = BuildProgram(gl_, (define + kParticleVS).c_str(), (define + kParticleFS).c_str(), &error_);
    if (!pp.id) return false;
    pp.viewProj = U(pp.id, "uViewProj");
    pp.right = U(pp.id, "uRight");
    pp.up = U(pp.id, "uUp");
  }
  m.depthVP = U(m.prog.depth, "uViewProj");
  GLuint p = m.prog.sky;
  m.skyInv = U(p, "uInvViewProj");
  m.skyCam = U(p, "uCamPos");
  m.skyTop = U(p, "uTop");
  m.skyHor = U(p, "uHorizon");
  m.skyBot = U(p, "uBottom");
  m.skySun = U(p, "uSunDir");
  m.skySunC = U(p, "uSunColor");
  gl_.GenBuffers(1, &m.instanceVbo);
  gl_.GenVertexArrays(1, &m.emptyVao);
  uint8_t white[16];
  std::fill(std::begin(white), std::end(white), uint8_t(255));
  m.white = UploadRGBA(gl_, 0, 2, 2, white, false, true);
  // Particles: one corner quad, per-particle data.
  gl_.GenVertexArrays(1, &m.particleVao);
  gl_.GenBuffers(1, &m.particleQuad);
  gl_.GenBuffers(1, &m.particleInst);
  gl_.BindVertexArray(m.particleVao);
  // Two triangles that make a square of side 1 around the origin, two floats to a corner, hence
  // the stride of 8 bytes.
  const float corners[12] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
  gl_.BindBuffer(GL_ARRAY_BUFFER, m.particleQuad);
  gl_.BufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  gl_.EnableVertexAttribArray(0);
  gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  gl_.BindBuffer(GL_ARRAY_BUFFER, m.particleInst);
  // A particle is 12 floats, or 48 bytes, read as three vec4 attributes: position and size,
  // colour, then rotation, look, seed and age share. Draw fills them in this order. A divisor of 1
  // moves to the next particle once per quad instead of once per corner.
  for (int i = 0; i < 3; ++i) {
    gl_.EnableVertexAttribArray(GLuint(1 + i));
    gl_.VertexAttribPointer(GLuint(1 + i), 4, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<const void*>(size_t(i) * 16));
    gl_.VertexAttribDivisor(GLuint(1 + i), 1);
  }
  gl_.BindVertexArray(0);
  m.quad = tp::meshes::Quad();
  m.ui = std::make_unique<UIDrawer>(ctx_, gl_);
  if (!m.ui->Init(&error_)) return false;
  return true;
}

// Nothing is drawn until the picture has a width and a height, so Draw can count on both being at
// least 1.
void RenderSystem::OnEndOfFrame() {
  if (width_ > 0 && height_ > 0) Draw(width_, height_);
}

namespace {

// The GPU copy of a mesh, made or refreshed when needed (which leaves no
// vertex array bound: `uploaded` tells).
GpuMesh& Upload(const gl::Api& gl, std::unordered_map<uint64_t, GpuMesh>& cache, Mesh* mesh, GLuint instanceVbo,
                long long frame, bool* uploaded = nullptr) {
  // Looked up by instance id, and made empty at the first call. Marking the frame here counts even
  // a reused copy as in use, which keeps the clean-up at the end of Draw away from it.
  GpuMesh& g = cache[mesh->InstanceId()];
  g.lastFrame = frame;
  if (uploaded) *uploaded = false;
  // The version is the only sign of a change: a mesh edited without a new version would go on
  // being drawn from its old copy.
  if (g.vao && g.version == mesh->version) return g;
  if (uploaded) *uploaded = true;
  if (!g.vao) {
    gl.GenVertexArrays(1, &g.vao);
    gl.GenBuffers(1, &g.vbo);
    gl.GenBuffers(1, &g.ibo);
  }
  std::vector<float> v;
  v.reserve(mesh->vertices.size() * 8);
  for (size_t i = 0; i < mesh->vertices.size(); ++i) {
    Vector3 p = mesh->vertices[i];
    // A mesh may have fewer normals or texture coordinates than vertices. The rest get an upward
    // normal and (0, 0), so a vertex is 8 floats in any case and the 32-byte stride holds.
    Vector3 n = i < mesh->normals.size() ? mesh->normals[i] : Vector3(0, 1, 0);
    Vector2 t = i < mesh->uv.size() ? mesh->uv[i] : Vector2(0);
    // v is stored upside down as 1 - v, so 0.25 becomes 0.75. drawBatch negates the v offset of
    // the base map to match.
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, t.x, 1 - t.y});
  }
  std::vector<uint32_t> idx;
  g.subs.clear();
  for (auto& s : mesh->submeshes) {
    // The submeshes share one index buffer. The start is noted now and the count filled in
    // afterwards, because indices that point past the last vertex are dropped and the count may
    // come out smaller than the submesh.
    g.subs.push_back({int(idx.size()), 0});
    for (uint32_t i : s)
      if (i < mesh->vertices.size()) idx.push_back(i);
    g.subs.back().second = int(idx.size()) - g.subs.back().first;
  }
  gl.BindVertexArray(g.vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, g.vbo);
  gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
  gl.EnableVertexAttribArray(0);
  gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
  gl.EnableVertexAttribArray(1);
  gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(12));
  gl.EnableVertexAttribArray(2);
  gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(24));
  // The vertex array records this binding, so it must be made while the mesh's own array is bound.
  // Draws then need to bind only the array.
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
  // From here the attributes read the shared instance buffer, since a pointer call records the
  // buffer bound at that moment. Slots 3 to 6 take the matrix columns, 7 the colour and 8 to 10
  // the normal matrix.
  gl.BindBuffer(GL_ARRAY_BUFFER, instanceVbo);
  for (int i = 0; i < 5; ++i) {
    gl.EnableVertexAttribArray(GLuint(3 + i));
    gl.VertexAttribPointer(GLuint(3 + i), 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                           reinterpret_cast<const void*>(size_t(i) * 16));
    gl.VertexAttribDivisor(GLuint(3 + i), 1);
  }
  for (int i = 0; i < 3; ++i) {
    gl.EnableVertexAttribArray(GLuint(8 + i));
    gl.VertexAttribPointer(GLuint(8 + i), 3, GL_FLOAT, GL_FALSE, sizeof(Instance),
                           reinterpret_cast<const void*>(80 + size_t(i) * 12));
    gl.VertexAttribDivisor(GLuint(8 + i), 1);
  }
  // Unbound so that later buffer calls cannot alter this mesh's array. A caller that tracks the
  // bound array must forget it, which is what `uploaded` is for.
  gl.BindVertexArray(0);
  g.version = mesh->version;
  return g;
}

// Points the bound VAO's per-instance attributes at `base` bytes into the instance buffer.
void PointInstances(const gl::Api& gl, size_t base) {
  // An instanced draw starts at instance 0, so a batch in the middle of the shared buffer is
  // reached by moving the pointers. The instance buffer must be bound to GL_ARRAY_BUFFER: batch
  // offset 10 gives base 1160.
  for (int i = 0; i < 5; ++i)
    gl.VertexAttribPointer(GLuint(3 + i), 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                           reinterpret_cast<const void*>(base + size_t(i) * 16));
  for (int i = 0; i < 3; ++i)
    gl.VertexAttribPointer(GLuint(8 + i), 3, GL_FLOAT, GL_FALSE, sizeof(Instance),
                           reinterpret_cast<const void*>(base + 80 + size_t(i) * 12));
}

}  // namespace

// Overwrites only entries that pass the check, so the caller's values stand wherever the file has
// nothing usable.
void RenderSystem::ReadRenderScales(float (&scale)[4]) {
  auto j = ctx_.resources().ReadJson("quality.json");
  if (!j || !j->is_object()) return;  // logged by the reader: the built-in scales
  auto it = j->find("renderScale");
  if (it == j->end() || !it->is_array() || it->size() != 4) {
    ctx_.log.Error("quality.json: renderScale is a list of four numbers, one per quality level");
    return;
  }
  for (size_t i = 0; i < 4; ++i) {
    const Json& v = (*it)[i];
    // Written as a negated range test so that a value that compares false with everything is
    // refused too. For [0.5, 2, 1, 1] the 2 is logged and level 1 keeps its built-in scale, while
    // the other three are taken.
    if (!v.is_number() || !(v.get<double>() >= 0.25 && v.get<double>() <= 1.0)) {
      ctx_.log.Error("quality.json: a render scale runs from 0.25 to 1, not " + v.dump());
      continue;
    }
    scale[i] = v.get<float>();
  }
}

// The order matters: targets and the list of items come first, then the shadow map that the lit
// batches read, then the cameras, and the full-size UI last so that nothing of the scene covers
// it.
void RenderSystem::Draw(int W, int H) {
  Impl& m = *impl_;
  ++m.frame;
  stats_ = {};
  auto drawStart = std::chrono::steady_clock::now();
  if (m.ui) m.ui->ResetStats();
  World& world = ctx_.world;
  // The level indexes several four-entry tables below, so it is forced into 0 to 3.
  int q = std::clamp(ctx_.Get<QualitySettings>().level, 0, 3);
  const int kShadow[4] = {0, 1024, 2048, 2048};
  const int kSamples[4] = {0, 0, 4, 4};
  // The file is read at the first Draw only; changing it later has no effect on this renderer.
  if (!m.scalesRead) {
    m.scalesRead = true;
    ReadRenderScales(m.renderScale);
  }
  // At scale 0.75 a 1280×720 picture gets a 960×540 scene. The lower bound of 1 keeps a tiny
  // window from asking for a target without pixels.
  int sw = std::max(1, int(std::lround(float(W) * m.renderScale[q]))),
      sh = std::max(1, int(std::lround(float(H) * m.renderScale[q])));
  int samples = kSamples[q];
  GLint maxSamples = 0;
  gl_.GetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  samples = std::min(samples, int(maxSamples));
  // A multisampled or smaller scene cannot go straight into the final texture. When neither
  // applies, the scene is drawn into the final target and the copy at the end is saved.
  bool separateScene = samples > 0 || sw != W || sh != H;

  // --- targets ---
  if (m.finalW != W || m.finalH != H || !m.finalFbo) {
    // The names are made once. A new size only gives them new storage.
    if (!m.finalFbo) {
      gl_.GenFramebuffers(1, &m.finalFbo);
      gl_.GenTextures(1, &m.finalTex);
      gl_.GenRenderbuffers(1, &m.finalDepth);
    }
    gl_.BindTexture(GL_TEXTURE_2D, m.finalTex);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.BindRenderbuffer(GL_RENDERBUFFER, m.finalDepth);
    gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, m.finalFbo);
    gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m.finalTex, 0);
    gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m.finalDepth);
    m.finalW = W;
    m.finalH = H;
  }
  if (separateScene && (m.sceneW != sw || m.sceneH != sh || m.sceneSamples != samples || !m.sceneFbo)) {
    if (!m.sceneFbo) {
      gl_.GenFramebuffers(1, &m.sceneFbo);
      gl_.GenRenderbuffers(1, &m.sceneColor);
      gl_.GenRenderbuffers(1, &m.sceneDepth);
    }
    gl_.BindRenderbuffer(GL_RENDERBUFFER, m.sceneColor);
    // With 0 samples this makes an ordinary single-sample buffer, so the scaled-down scene of low
    // quality goes the same way as the multisampled one.
    gl_.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, sw, sh);
    gl_.BindRenderbuffer(GL_RENDERBUFFER, m.sceneDepth);
    gl_.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, sw, sh);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, m.sceneFbo);
    gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m.sceneColor);
    gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m.sceneDepth);
    m.sceneW = sw;
    m.sceneH = sh;
    m.sceneSamples = samples;
  }
  if (!separateScene) {
    sw = W;
    sh = H;
  }

  // --- what to draw ---
  auto cams = ActiveCameras(world);
  std::vector<DrawItem> items;
  // Many renderers can share a mesh, and this works out its bounds once for all of them.
  std::unordered_map<const Mesh*, Bounds> meshBounds;  // each mesh's bounds once a frame
  auto boundsOf = [&](const Mesh* mesh) -> const Bounds& {
    auto it = meshBounds.find(mesh);
    if (it == meshBounds.end()) it = meshBounds.emplace(mesh, mesh->bounds()).first;
    return it->second;
  };
  std::vector<Frustum> camFrustums;
  for (Camera* cam : cams) camFrustums.emplace_back(cam->projectionMatrix() * cam->viewMatrix());
  for (MeshRenderer* r : world.FindObjectsOfType<MeshRenderer>()) {
    r->isVisible = false;
    if (!r->enabled) continue;
    auto* mf = r->GetComponent<MeshFilter>();
    if (!mf || !mf->mesh || mf->mesh->vertices.empty()) continue;
    const Matrix4& model = r->transform()->localToWorldMatrix();
    int subs = std::max(1, mf->mesh->subMeshCount());
    Vector3 c, e;
    WorldBounds(boundsOf(mf->mesh), model, c, e);
    for (int s = 0; s < subs && s < mf->mesh->subMeshCount(); ++s) {
      // Submeshes beyond the list of materials take the last one: three submeshes with two
      // materials use 0, 1, 1. With no material at all the pointer is null, which later draws in
      // magenta.
      Material* mat = r->sharedMaterials.empty() ? nullptr
                      : size_t(s) < r->sharedMaterials.size() ? r->sharedMaterials[size_t(s)]
                                                              : r->sharedMaterials.back();
      items.push_back(
          {mf->mesh, mat, s, model, r->castShadows, r->receiveShadows, c, e, r->gameObject()->layer, r->transform()->root()});
    }
    for (size_t k = 0; k < camFrustums.size(); ++k)
      if (cams[k]->Draws(r->gameObject()->layer) && camFrustums[k].Sees(c, e)) {
        r->isVisible = true;
        break;
      }
  }
  // The sun: the first enabled directional light.
  Light* sun = nullptr;
  for (Light* l : world.FindObjectsOfType<Light>())
    if (l->type == LightType::Directional) {
      sun = l;
      break;
    }
  // Without a light the scene still gets a slanting, slightly warm sun, but no shadow map, since
  // that needs a real light.
  Vector3 sunDir = sun ? glm::normalize(sun->transform()->forward()) : glm::normalize(Vector3(0.4f, -1, 0.6f));
  Vector3 sunColor = sun ? ToV(sun->color) * sun->intensity : Vector3(1, 0.97f, 0.92f);
  const RenderSettings& rs = ctx_.Get<RenderSettings>();

  // --- shadow map, around what the first camera looks at ---
  Matrix4 lightVP(1.f);
  // Quality 0 has size 0, so the pass is skipped, the lit variants leave the shadow code out and
  // no shadow texture is bound.
  int shadowSize = (sun && sun->shadows && !cams.empty()) ? kShadow[q] : 0;
  if (shadowSize > 0) {
    if (m.shadowSize != shadowSize) {
      if (!m.shadowFbo) {
        gl_.GenFramebuffers(1, &m.shadowFbo);
        gl_.GenTextures(1, &m.shadowTex);
      }
      gl_.BindTexture(GL_TEXTURE_2D, m.shadowTex);
      gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize, shadowSize, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
      gl_.BindFramebuffer(GL_FRAMEBUFFER, m.shadowFbo);
      gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m.shadowTex, 0);
      m.shadowSize = shadowSize;
    }
    Camera* c0 = cams[0];
    // The map covers a square 48 units wide, centred 19.2 units ahead of the camera so that little
    // of it is spent behind the view. At 1024 a texel is about 0.047 units, at 2048 about 0.023.
    const float radius = 24;
    Vector3 focus = c0->transform()->position() + c0->transform()->forward() * (radius * 0.8f);
    // A view needs an up direction that is not parallel to its line of sight. For a sun nearly
    // overhead, y would be, so x takes its place.
    Vector3 up = std::fabs(sunDir.y) > 0.99f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
    Matrix4 view = glm::lookAtLH(focus - sunDir * 80.f, focus, up);
    // Move in whole texels so the edges do not crawl as the camera moves.
    Vector4 fl = view * Vector4(focus, 1);
    float texel = 2 * radius / float(shadowSize);
    Vector3 snap(std::floor(fl.x / texel) * texel - fl.x, std::floor(fl.y / texel) * texel - fl.y, 0);
    view = glm::translate(Matrix4(1.f), -snap) * view;
    Matrix4 proj = glm::orthoLH_NO(-radius, radius, -radius, radius, 1.f, 200.f);
    lightVP = proj * view;
    gl_.BindFramebuffer(GL_FRAMEBUFFER, m.shadowFbo);
    gl_.Viewport(0, 0, shadowSize, shadowSize);
    gl_.DepthMask(GL_TRUE);
    gl_.ClearDepthf(1);
    gl_.Clear(GL_DEPTH_BUFFER_BIT);
    gl_.Enable(GL_DEPTH_TEST);
    gl_.DepthFunc(GL_LEQUAL);
    gl_.Disable(GL_BLEND);
    gl_.Enable(GL_CULL_FACE);
    gl_.CullFace(GL_BACK);
    // Front faces are clockwise here and in the camera passes. With the other winding, culling
    // would remove the sides that should be seen.
    gl_.FrontFace(GL_CW);
    gl_.Enable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depths a little away from the light, more on steep slopes, so that a
    // surface does not shade itself in stripes through rounding.
    gl_.PolygonOffset(1.5f, 3.f);
    gl_.UseProgram(m.prog.depth);
    gl_.UniformMatrix4fv(m.depthVP, 1, GL_FALSE, glm::value_ptr(lightVP));
    ++stats_.shadowPasses;
    struct Casters {
      Mesh* mesh;
      std::vector<Instance> inst;
    };
    // Grouped by mesh and part alone: only depth is written, so casters with different materials
    // can share a draw. The key uses the mesh after the choice of detail, as two originals may end
    // up with the same one.
    std::map<std::pair<uint64_t, int>, Casters> casters;
    Frustum lf(lightVP);
    // Below high quality the shadow map is coarse: casters take the detail
    // their size in texels asks for (no finer than the low mesh), and parts
    // under about five texels across (a pod's hands, feet and eyes; the map's
    // one filtered tap would smear their shadows away) cast nothing. That
    // halves the shadow pass's vertices in a full round.
    bool coarse = q < 2;
    // At 1024 texels this is about 0.21 units.
    float minCaster = coarse ? 4.5f * texel : 0.f;  // of the bounds' half diagonal
    for (const DrawItem& it : items) {
      if (!it.cast || (it.mat && (it.mat->transparent || it.mat->unlit))) continue;
      if (coarse && glm::length(it.extents) < minCaster) continue;
      if (!lf.Sees(it.center, it.extents)) continue;
      Mesh* mesh = it.mesh;
      if (coarse) {
        float texels = m.ChainOf(it.mesh).RoundRadius(it.model) / texel;
        // Staying one below the low threshold rules out the full and mid meshes. At quality 1 a
        // radius of 42 texels becomes 12, which takes low; one of 4 stays and takes tiny. A mesh
        // without a chain comes back unchanged.
        mesh = m.Detail(it.mesh, std::min(texels, kLowBelowPixels[q] - 1), q);
      }
      auto [ci, fresh] = casters.try_emplace({mesh->InstanceId(), it.sub}, Casters{mesh, {}});
      ci->second.inst.push_back(Instance(it.model, {}, false));
    }
    std::vector<Instance> all;
    for (auto& [key, c] : casters) all.insert(all.end(), c.inst.begin(), c.inst.end());
    gl_.BindBuffer(GL_ARRAY_BUFFER, m.instanceVbo);
    gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(Instance)), all.data(), GL_STREAM_DRAW);
    // Counts instances in the same order as they were joined above. It moves on before the check
    // that may skip a group, or the groups after a skipped one would read the wrong matrices.
    size_t base = 0;
    for (auto& [key, c] : casters) {
      const std::vector<Instance>& inst = c.inst;
      size_t at = base;
      base += inst.size();
      GpuMesh& g = Upload(gl_, m.meshes, c.mesh, m.instanceVbo, m.frame);
      if (size_t(key.second) >= g.subs.size()) continue;
      gl_.BindVertexArray(g.vao);
      gl_.BindBuffer(GL_ARRAY_BUFFER, m.instanceVbo);
      PointInstances(gl_, at * sizeof(Instance));
      auto [first, count] = g.subs[size_t(key.second)];
      gl_.DrawElementsInstanced(GL_TRIANGLES, count, GL_UNSIGNED_INT, reinterpret_cast<const void*>(size_t(first) * 4),
                                GLsizei(inst.size()));
      ++stats_.drawCalls;
      ++stats_.shadowDrawCalls;
      stats_.stateChanges += 10;
      stats_.shadowVertices += (long long)count * (long long)inst.size();
      stats_.shadowCasters += int(inst.size());
    }
    // Left on, the offset would also shift the depths of the scene drawn next.
    gl_.Disable(GL_POLYGON_OFFSET_FILL);
  }

  // --- the scene, per camera ---
  gl_.BindFramebuffer(GL_FRAMEBUFFER, separateScene ? m.sceneFbo : m.finalFbo);
  gl_.Viewport(0, 0, sw, sh);
  // A clear obeys the depth mask, so writing must be on before the depth is cleared.
  gl_.DepthMask(GL_TRUE);
  gl_.ClearColor(0.12f, 0.13f, 0.17f, 1);
  gl_.ClearDepthf(1);
  gl_.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // Blob shadows: where each one falls this frame.
  struct Blob {
    Matrix4 model;
    float alpha;
    int layer;
  };
  std::vector<Blob> blobs;
  for (BlobShadow* b : world.FindObjectsOfType<BlobShadow>()) {
    if (!b->isActiveAndEnabled()) continue;
    // The ray starts a quarter unit up so that ground level with the object, or slightly above it,
    // is still hit. The extra 0.25 is added to the reach and taken off the hit distance again. The
    // object's own root goes along with the cast, so that it can be told apart from the ground.
    Vector3 from = b->transform()->position() + b->offset + Vector3(0, 0.25f, 0);
    float hit = 0;
    // The physics layer's ray cast when it has put one in, else the renderers' bounds.
    auto& probe = ctx_.Get<CameraObstacles>();
    bool found = probe.raycast
                     ? probe.raycast(from, Vector3(0, -1, 0), b->maxDistance + 0.25f, b->transform()->root(), hit)
                     : RaycastRendererBounds(world, from, Vector3(0, -1, 0), b->maxDistance + 0.25f,
                                             b->transform()->root(), hit);
    if (!found) continue;
    float height = std::max(0.f, hit - 0.25f);
    // Fades with height: with a maxDistance of 4 and a hit at 1.25 the height is 1, the strength
    // 0.75 and the size 1.15 times the base. At the full distance nothing is left and the blob is
    // dropped.
    float k = 1 - height / std::max(0.01f, b->maxDistance);
    if (k <= 0) continue;
    // Lifted 0.02 above the ground so that the two surfaces do not flicker through each other.
    Vector3 at = from - Vector3(0, hit, 0) + Vector3(0, 0.02f, 0);
    float size = b->size * (1 + height * 0.15f);
    // Read from right to left: the upright quad is scaled, laid flat by a quarter turn about x,
    // then moved to the ground point.
    Matrix4 model = glm::translate(Matrix4(1.f), at) * glm::mat4_cast(math::Euler(90, 0, 0)) *
                    glm::scale(Matrix4(1.f), Vector3(size, size, 1));
    blobs.push_back({model, b->opacity * k, b->gameObject()->layer});
  }

  for (size_t ci = 0; ci < cams.size(); ++ci) {
    Camera* cam = cams[ci];
    Matrix4 view = cam->viewMatrix();
    Matrix4 proj = cam->projectionMatrix(float(sw) / float(sh));
    Matrix4 vp = proj * view;
    Vector3 camPos = cam->transform()->position();
    // What the camera starts from: the sky, its colour, or what is there.
    if (ci > 0 && cam->clearFlags != CameraClearFlags::Nothing) gl_.Clear(GL_DEPTH_BUFFER_BIT);
    if (cam->clearFlags == CameraClearFlags::SolidColor) {
      const Color& bg = cam->backgroundColor;
      gl_.ClearColor(bg.r, bg.g, bg.b, 1);
      gl_.Clear(GL_COLOR_BUFFER_BIT);
    }
    // Lit meshes, batched by variant, material, mesh and part.
    gl_.Enable(GL_DEPTH_TEST);
    gl_.DepthFunc(GL_LEQUAL);
    gl_.DepthMask(GL_TRUE);
    gl_.Enable(GL_CULL_FACE);
    gl_.CullFace(GL_BACK);
    gl_.FrontFace(GL_CW);
    gl_.ActiveTexture(GL_TEXTURE1);
    gl_.BindTexture(GL_TEXTURE_2D, shadowSize > 0 ? m.shadowTex : 0);
    gl_.ActiveTexture(GL_TEXTURE0);
    Frustum fr(vp);
    LodView lodView(*cam, sh, q);
    // Kept for VerticesOf, which is asked after the frame and must choose the same detail as this
    // view did.
    if (ci == 0) m.firstView = lodView;

    // A material's base map, loaded on first use; 0 for none (or none to be had).
    auto baseMapOf = [&](Material* mat) -> GLuint {
      if (!mat || mat->baseMap.empty()) return 0;
      auto& t = m.textures[mat->baseMap];
      if (!t.id && !t.ok) {
        ImageRGBA img;
        if (IsSafeAssetName(mat->baseMap)) img = LoadImageFile(ctx_.resources().PathOf(mat->baseMap));
        if (!img.empty()) {
          t.id = UploadRGBA(gl_, 0, img.width, img.height, img.pixels.data(), true, true);
        } else {
          ctx_.log.Error("Missing texture " + mat->baseMap);
        }
        t.ok = true;
      }
      return t.id;
    };
    // Bits for the shadow lookup: none without a map, one tap below quality 2 and nine from there
    // on.
    const unsigned shadowTaps = shadowSize == 0 ? 0u : q >= 2 ? unsigned(kLitShadow3x3) : unsigned(kLitShadow1x1);
    auto variantOf = [&](Material* mat, GLuint tex, bool receive) -> unsigned {
      unsigned v = tex ? unsigned(kLitTextured) : 0u;
      // Leaves before fog, shadow and kLitFast are added, so unlit materials share at most two
      // programs, with and without a texture.
      if (mat && mat->unlit) return v | kLitUnlit;
      if (rs.fog && rs.fogDensity > 0) v |= kLitFog;
      if (receive) v |= shadowTaps;
      if (q < 2) v |= kLitFast;
      return v;
    };

    struct BatchKey {
      unsigned variant;
      uint64_t mat, mesh;
      int sub;
      // Sorting by variant first keeps batches of one program together, then those of one
      // material, so drawBatch has the fewest programs, textures and values to change.
      bool operator<(const BatchKey& o) const {
        return std::tie(variant, mat, mesh, sub) < std::tie(o.variant, o.mat, o.mesh, o.sub);
      }
    };
    struct Batch {
      Mesh* mesh;
      Material* mat;
      int sub;
      unsigned variant;
      GLuint tex;  // the base map, with kLitTextured
      std::vector<Instance> inst;
      float dist = 0;     // transparent: of its centre, for sorting
      size_t offset = 0;  // into this pass's instance buffer
    };
    struct Seen {
      const DrawItem* item;
      float pixels;  // its radius on the screen
    };
    // Two rounds are needed: the size of an object's largest part must be known before the detail
    // of any of its parts can be chosen.
    std::vector<Seen> seen;
    std::unordered_map<const Transform*, float> objectPixels;  // of each object's largest part
    for (const DrawItem& it : items) {
      if (!cam->Draws(it.layer) || !fr.Sees(it.center, it.extents)) continue;
      float px = lodView.Pixels(m.ChainOf(it.mesh).RoundRadius(it.model), it.center);
      // Pointers into items stay good because the list does not grow any more after it has been
      // built.
      seen.push_back({&it, px});
      float& largest = objectPixels[it.root];
      largest = std::max(largest, px);
    }
    std::map<BatchKey, Batch> opaque;
    std::vector<Batch> transparent;
    for (const Seen& sn : seen) {
      const DrawItem& it = *sn.item;
      Color col = it.mat ? it.mat->baseColor : Color(1, 0, 1, 1);
      Mesh* mesh = m.Detail(it.mesh, Impl::LodPixels(sn.pixels, objectPixels[it.root]), q);
      GLuint tex = baseMapOf(it.mat);
      unsigned variant = variantOf(it.mat, tex, it.receive);
      if (it.mat && it.mat->transparent) {
        // One batch for each part, since transparent parts must be drawn by distance and sharing a
        // draw would fix their order. The distance is to the centre of the bounds.
        transparent.push_back(
            {mesh, it.mat, it.sub, variant, tex, {Instance(it.model, col)}, glm::distance(it.center, camPos)});
        continue;
      }
      BatchKey k{variant, it.mat ? it.mat->InstanceId() : 0, mesh->InstanceId(), it.sub};
      // An existing batch is left as it is and only gains an instance. Its texture and variant
      // fit, because the key holds both the variant and the material the texture comes from.
      auto [bi, fresh] = opaque.try_emplace(k, Batch{mesh, it.mat, it.sub, variant, tex, {}});
      bi->second.inst.push_back(Instance(it.model, col));
    }

    // What is bound, so that the same is not bound again.
    struct Bound {
      LitProgram* prog = nullptr;
      GLuint tex = ~0u, vao = ~0u;
    } bound;
    // Counts over cameras and frames alike, so a program last used in another pass is seen to hold
    // old camera values.
    const long long pass = ++m.passes;
    auto useLit = [&](unsigned variant) -> LitProgram* {
      std::string error;
      LitProgram* lp = m.Lit(gl_, variant, &error);
      if (!lp) {
        // The message is there only on the first failure of a variant. Later batches that need it
        // are skipped silently.
        if (!error.empty()) ctx_.log.Error("renderer: " + error);
        return nullptr;
      }
      if (bound.prog != lp) {
        gl_.UseProgram(lp->id);
        bound.prog = lp;
        ++stats_.stateChanges;
      }
      if (lp->pass != pass) {  // this camera and light
        lp->pass = pass;
        gl_.UniformMatrix4fv(lp->viewProj, 1, GL_FALSE, glm::value_ptr(vp));
        gl_.UniformMatrix4fv(lp->lightVP, 1, GL_FALSE, glm::value_ptr(lightVP));
        gl_.Uniform1i(lp->tex, 0);
        gl_.Uniform1i(lp->shadow, 1);
        gl_.Uniform1f(lp->shadowTexel, shadowSize > 0 ? 1.f / float(shadowSize) : 0.f);
        gl_.Uniform3f(lp->sunDir, sunDir.x, sunDir.y, sunDir.z);
        gl_.Uniform3f(lp->sunColor, sunColor.x, sunColor.y, sunColor.z);
        gl_.Uniform3f(lp->ambSky, rs.ambientSkyColor.r, rs.ambientSkyColor.g, rs.ambientSkyColor.b);
        gl_.Uniform3f(lp->ambEq, rs.ambientEquatorColor.r, rs.ambientEquatorColor.g, rs.ambientEquatorColor.b);
        gl_.Uniform3f(lp->ambGround, rs.ambientGroundColor.r, rs.ambientGroundColor.g, rs.ambientGroundColor.b);
        gl_.Uniform3f(lp->camPos, camPos.x, camPos.y, camPos.z);
        gl_.Uniform4f(lp->fog, rs.fogColor.r, rs.fogColor.g, rs.fogColor.b, rs.fogDensity);
        stats_.stateChanges += 12;
      }
      return lp;
    };
    auto drawBatch = [&](Batch& b) {
      bool uploaded = false;
      GpuMesh& g = Upload(gl_, m.meshes, b.mesh, m.instanceVbo, m.frame, &uploaded);
      // Upload has unbound the vertex array, so the remembered one no longer holds.
      if (uploaded) bound.vao = ~0u;
      if (size_t(b.sub) >= g.subs.size()) return;
      LitProgram* lp = useLit(b.variant);
      if (!lp) return;
      Material* mat = b.mat;
      int changes = 0;
      if ((b.variant & kLitTextured) && bound.tex != b.tex) {
        gl_.BindTexture(GL_TEXTURE_2D, bound.tex = b.tex);
        ++changes;
      }
      Vector2 sc = mat ? mat->baseMapScale : Vector2(1), off = mat ? mat->baseMapOffset : Vector2(0);
      // Compared with what this program last received, not with the last batch: another program
      // may have been used in between, and each keeps its own values.
      if (Vector4 uv(sc.x, sc.y, off.x, -off.y); (b.variant & kLitTextured) && lp->uv4 != uv) {
        gl_.Uniform4f(lp->uv, uv.x, uv.y, uv.z, uv.w);
        lp->uv4 = uv;
        ++changes;
      }
      if (!(b.variant & kLitUnlit)) {
        Color emc = mat ? mat->emission : Color(0, 0, 0, 1);
        if (Vector3 em(emc.r, emc.g, emc.b); lp->emission3 != em) {
          gl_.Uniform3f(lp->emission, em.x, em.y, em.z);
          lp->emission3 = em;
          ++changes;
        }
        if (float smooth = mat ? mat->smoothness : 0.3f; lp->smoothness != smooth) {
          gl_.Uniform1f(lp->smooth, lp->smoothness = smooth);
          ++changes;
        }
      }
      if (bound.vao != g.vao) {
        gl_.BindVertexArray(bound.vao = g.vao);
        // Binding a vertex array does not bring back GL_ARRAY_BUFFER, and PointInstances records
        // whatever is bound there.
        gl_.BindBuffer(GL_ARRAY_BUFFER, m.instanceVbo);
        changes += 2;
      }
      PointInstances(gl_, b.offset * sizeof(Instance));
      changes += 8;
      auto [first, count] = g.subs[size_t(b.sub)];
      gl_.DrawElementsInstanced(GL_TRIANGLES, count, GL_UNSIGNED_INT, reinterpret_cast<const void*>(size_t(first) * 4),
                                GLsizei(b.inst.size()));
      ++stats_.drawCalls;
      stats_.stateChanges += changes;
      stats_.vertices += (long long)count * (long long)b.inst.size();
      stats_.instances += int(b.inst.size());
    };

    // Blob shadows: a soft dark sprite, unlit.
    static const char* kShadowSprite = "SoftShadow";
    auto& blobTex = m.textures[std::string("sprite:") + kShadowSprite];
    // The sprite is fetched only once there is a blob to draw, and tried once. Without it the id
    // stays 0 and the blobs come out as plain dark squares, because the variant then has no
    // texture.
    if (!blobTex.id && !blobTex.ok && !blobs.empty()) {
      if (Sprite* sp = ctx_.resources().Get<Sprite>(kShadowSprite))
        blobTex.id = UploadRGBA(gl_, 0, sp->pixelWidth, sp->pixelHeight, sp->pixels.data(), true, false);
      blobTex.ok = true;
    }
    Material blobMat;
    blobMat.unlit = true;
    Batch blobBatch{m.quad.get(), &blobMat, 0, variantOf(&blobMat, blobTex.id, false), blobTex.id, {}};
    for (const Blob& bl : blobs)
      if (cam->Draws(bl.layer)) blobBatch.inst.push_back(Instance(bl.model, Color(0.05f, 0.05f, 0.12f, bl.alpha), false));
    // Farthest first, since blending needs what lies behind to be in the picture already.
    std::sort(transparent.begin(), transparent.end(), [](const Batch& a, const Batch& b) { return a.dist > b.dist; });
    {
      // Every instance of this pass in one upload.
      std::vector<Instance> all;
      // The batch remembers its start in the joined list, which drawBatch turns into a byte
      // offset. This must run before the first draw, and a batch that is not added here would read
      // the instances at offset 0.
      auto add = [&](Batch& b) {
        b.offset = all.size();
        all.insert(all.end(), b.inst.begin(), b.inst.end());
      };
      for (auto& [k, b] : opaque) add(b);
      add(blobBatch);
      for (auto& b : transparent) add(b);
      gl_.BindBuffer(GL_ARRAY_BUFFER, m.instanceVbo);
      gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(Instance)), all.data(), GL_STREAM_DRAW);
    }
    gl_.Disable(GL_BLEND);
    for (auto& [k, b] : opaque) drawBatch(b);

    // The sky after the opaque meshes, on the far plane behind them: only
    // the pixels they left uncovered pay for it.
    if (cam->clearFlags == CameraClearFlags::Skybox) {
      // The sky may be tested against depth but not write it. At the far plane it passes where the
      // cleared depth of 1 still stands, thanks to GL_LEQUAL.
      gl_.DepthMask(GL_FALSE);
      gl_.Disable(GL_CULL_FACE);
      gl_.UseProgram(m.prog.sky);
      Matrix4 inv = glm::inverse(vp);
      gl_.UniformMatrix4fv(m.skyInv, 1, GL_FALSE, glm::value_ptr(inv));
      gl_.Uniform3f(m.skyCam, camPos.x, camPos.y, camPos.z);
      Vector3 top = ToV(cam->backgroundColor);
      Vector3 horizon = glm::mix(top, Vector3(1, 0.98f, 0.95f), 0.6f);
      Vector3 bottom = glm::mix(ToV(rs.ambientGroundColor), horizon, 0.5f);
      gl_.Uniform3f(m.skyTop, top.x * 0.85f, top.y * 0.9f, top.z);
      gl_.Uniform3f(m.skyHor, horizon.x, horizon.y, horizon.z);
      gl_.Uniform3f(m.skyBot, bottom.x, bottom.y, bottom.z);
      gl_.Uniform3f(m.skySun, sunDir.x, sunDir.y, sunDir.z);
      gl_.Uniform3f(m.skySunC, sunColor.x, sunColor.y, sunColor.z);
      // The three corners come without vertex data, but a core profile still wants some vertex
      // array bound for a draw.
      gl_.BindVertexArray(m.emptyVao);
      gl_.DrawArrays(GL_TRIANGLES, 0, 3);
      ++stats_.drawCalls;
      stats_.stateChanges += 11;
      gl_.Enable(GL_CULL_FACE);
      // The sky changed the program and the vertex array without drawBatch knowing, so what it
      // remembers is dropped.
      bound = Bound{};
    }

    // Blob shadows: darkening decals, on top of the ground.
    gl_.Enable(GL_BLEND);
    // The second pair leaves the target's alpha as it was. Depth is tested but not written from
    // here on, so blended surfaces do not hide one another.
    gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    gl_.DepthMask(GL_FALSE);
    if (!blobBatch.inst.empty()) {
      gl_.Enable(GL_POLYGON_OFFSET_FILL);
      // A negative offset pulls the blobs towards the camera in depth, on top of their small lift,
      // so the ground does not swallow them at a distance.
      gl_.PolygonOffset(-1.f, -2.f);
      drawBatch(blobBatch);
      gl_.Disable(GL_POLYGON_OFFSET_FILL);
    }
    // Transparent meshes, far to near.
    for (auto& b : transparent) drawBatch(b);

    // Particles, by look.
    std::vector<float> byLook[kLooks];
    for (ParticleSystem* ps : world.FindObjectsOfType<ParticleSystem>()) {
      if (!ps->isActiveAndEnabled() || !cam->Draws(ps->gameObject()->layer)) continue;
      int i = 0;
      for (const auto& p : ps->particles()) {
        // The share of life gone by, 0 to 1. A lifetime of 0 counts as over instead of being
        // divided by.
        float t = p.lifetime > 0 ? std::clamp(p.age / p.lifetime, 0.f, 1.f) : 1.f;
        Color c = Color::Lerp(ps->startColor, ps->endColor, t);
        // Smoke grows from 0.6 to 1.5 times its size over its life; other looks shrink to 0.7.
        float size = p.size * (ps->look == ParticleLook::Smoke ? (0.6f + t * 0.9f) : (1.f - t * 0.3f));
        // A scattered but repeatable number from 0 to 0.999 for the particle's place in the list:
        // 0 gives 0, 1 gives 0.761 and 2 gives 0.226. The unsigned product wraps, which is well
        // defined.
        float seed = float((uint32_t(i) * 2654435761u) % 1000u) / 1000.f;
        std::vector<float>& pdata = byLook[LookIndex(ps->look)];
        pdata.insert(pdata.end(), {p.position.x, p.position.y, p.position.z, size, c.r, c.g, c.b, c.a,
                                   (p.rotation + p.age * 180.f) * math::kDeg2Rad, float(int(ps->look)), seed, t});
        ++i;
      }
    }
    std::vector<float> pdata;
    // A look's count is the difference to the next entry. With 10 smoke, no coin and 5 confetti
    // particles it starts 0, 10, 10, 15, so the coin draw is skipped. The extra last entry closes
    // the final range.
    size_t firstOf[kLooks + 1] = {};  // particles, by the drawing order
    for (int k = 0; k < kLooks; ++k) {
      firstOf[k] = pdata.size() / 12;
      pdata.insert(pdata.end(), byLook[kLookOrder[k]].begin(), byLook[kLookOrder[k]].end());
    }
    firstOf[kLooks] = pdata.size() / 12;
    if (!pdata.empty()) {
      gl_.Enable(GL_BLEND);
      // The colour is added as it comes and the background dimmed by alpha. One setting thus
      // serves both kinds: alpha 0 only adds light, a higher alpha covers.
      gl_.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
      gl_.Disable(GL_CULL_FACE);
      // The camera's own axes span the quads, so they face it from any direction.
      Vector3 right = cam->transform()->right(), upv = cam->transform()->up();
      gl_.BindVertexArray(m.particleVao);
      gl_.BindBuffer(GL_ARRAY_BUFFER, m.particleInst);
      gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(pdata.size() * sizeof(float)), pdata.data(), GL_STREAM_DRAW);
      for (int k = 0; k < kLooks; ++k) {
        size_t first = firstOf[k], count = firstOf[k + 1] - first;
        if (count == 0) continue;
        const ParticleProgram& pp = m.prog.particle[kLookOrder[k]];
        gl_.UseProgram(pp.id);
        gl_.UniformMatrix4fv(pp.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
        gl_.Uniform3f(pp.right, right.x, right.y, right.z);
        gl_.Uniform3f(pp.up, upv.x, upv.y, upv.z);
        // Moves the three attributes to the first particle of this look, 48 bytes apiece, because
        // the draw counts instances from 0.
        for (int i = 0; i < 3; ++i)
          gl_.VertexAttribPointer(GLuint(1 + i), 4, GL_FLOAT, GL_FALSE, 48,
                                  reinterpret_cast<const void*>(first * 48 + size_t(i) * 16));
        gl_.DrawArraysInstanced(GL_TRIANGLES, 0, 6, GLsizei(count));
        ++stats_.drawCalls;
        stats_.stateChanges += 7;
      }
      stats_.particles += int(pdata.size() / 12);
    }
    // World-space canvases (name tags and the like).
    m.ui->DrawWorldCanvases(vp, sw, sh, cam->cullingMask);
    // Turned on again for the next camera, whose depth clear would otherwise do nothing.
    gl_.DepthMask(GL_TRUE);
  }

  // --- resolve, then the screen UI at full size ---
  if (separateScene) {
    // Only colour is copied: the screen UI that follows does not need the scene's depth.
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, m.sceneFbo);
    gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m.finalFbo);
    gl_.BlitFramebuffer(0, 0, sw, sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT, samples > 0 ? GL_NEAREST : GL_LINEAR);
  }
  gl_.BindFramebuffer(GL_FRAMEBUFFER, m.finalFbo);
  m.ui->DrawScreenCanvases(W, H);
  stats_.uiQuads = m.ui->quads();
  gl_.BindVertexArray(0);
  gl_.DepthMask(GL_TRUE);
  m.drawnOnce = true;
  // The time this thread spent preparing and issuing the frame. The GPU may still be working on
  // it.
  stats_.submitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - drawStart).count();

  // GPU copies of meshes not drawn for a while go.
  if (m.frame % 600 == 0)
    for (auto it = m.meshes.begin(); it != m.meshes.end();) {
      // Checked every 600 frames, so a copy goes 601 to 1200 frames after its last use: last drawn
      // in frame 599 it goes at 1200, last drawn in 600 it stays until 1800. Should the mesh turn
      // up again, Upload makes a new one.
      if (m.frame - it->second.lastFrame > 600) {
        gl_.DeleteVertexArrays(1, &it->second.vao);
        gl_.DeleteBuffers(1, &it->second.vbo);
        gl_.DeleteBuffers(1, &it->second.ibo);
        it = m.meshes.erase(it);
      } else {
        ++it;
      }
    }
}

// Counts the triangle corners of an object as the last frame's first camera would draw it,
// repeating the choice of detail from Draw. It relies on isVisible and firstView, so it describes
// the last drawn frame; shadow casters are not counted.
long long RenderSystem::VerticesOf(const GameObject& root) const {
  Impl& m = *impl_;
  std::vector<std::pair<Mesh*, float>> drawn;  // mesh, radius on the screen
  float largest = 0;
  for (MeshRenderer* r : root.GetComponentsInChildren<MeshRenderer>()) {
    auto* mf = r->GetComponent<MeshFilter>();
    if (!r->enabled || !r->isVisible || !mf || !mf->mesh || mf->mesh->vertices.empty()) continue;
    Vector3 c, e;
    WorldBounds(mf->mesh->bounds(), r->transform()->localToWorldMatrix(), c, e);
    float px = m.firstView.Pixels(m.ChainOf(mf->mesh).RoundRadius(r->transform()->localToWorldMatrix()), c);
    largest = std::max(largest, px);
    drawn.push_back({mf->mesh, px});
  }
  long long n = 0;
  // A second round, as in Draw, because LodPixels needs the largest part of the whole object
  // first.
  for (auto [mesh, px] : drawn)
    for (const auto& sub : m.Detail(mesh, Impl::LodPixels(px, largest), m.firstView.quality)->submeshes)
      n += (long long)sub.size();
  return n;
}

void RenderSystem::BlitToWindow(int w, int h) {
  Impl& m = *impl_;
  // Before the first Draw there is no final picture to copy from.
  if (!m.drawnOnce) return;
  gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, m.finalFbo);
  gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Stretches the picture when the window's size differs from that of the last Draw; the shape is
  // not kept.
  gl_.BlitFramebuffer(0, 0, m.finalW, m.finalH, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Gives the last picture as RGBA bytes, top row first. It waits for the GPU to finish, so it is
// slow. Before the first Draw it returns false and leaves the arguments alone.
bool RenderSystem::ReadFrame(std::vector<uint8_t>& rgba, int& w, int& h) {
  Impl& m = *impl_;
  if (!m.drawnOnce) return false;
  w = m.finalW;
  h = m.finalH;
  std::vector<uint8_t> raw(size_t(w) * size_t(h) * 4);
  gl_.BindFramebuffer(GL_FRAMEBUFFER, m.finalFbo);
  gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl_.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  rgba.resize(raw.size());
  size_t row = size_t(w) * 4;
  for (int y = 0; y < h; ++y) {
    // GL delivers the bottom row first, so the rows are turned over: with h = 3, output row 0
    // comes from raw row 2.
    std::copy_n(&raw[size_t(h - 1 - y) * row], row, &rgba[size_t(y) * row]);
    // Alpha is set to opaque, since what blending left in that channel is of no use in a picture
    // file.
    for (size_t x = 3; x < row; x += 4) rgba[size_t(y) * row + x] = 255;
  }
  // GL keeps an error until it is asked for, so one left by an earlier call also makes this false.
  return gl_.GetError() == GL_NO_ERROR;
}

}  // namespace render
}  // namespace tp
