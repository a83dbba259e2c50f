#pragma once
// The forward renderer: draws a client's world at the end of every frame.
//
// Per camera (by depth): a gradient sky, the opaque meshes (identical mesh and
// material pairs drawn instanced), lit by the first directional light with a
// shadow map and the ambient sky / equator / ground colours of RenderSettings;
// blob shadows, transparent meshes, particles, world-space canvases. Then the
// screen-space canvases on top, by sorting order.
//
// Quality (QualitySettings.level 0…3): shadow map size 0 (blob shadows only) /
// 1024 / 2048 / 2048, multisampling off / off / 4× / 4×, the 3D scene's render
// scale from assets/quality.json (0.75 / 0.75 / 1 / 1 as authored; the screen
// UI is drawn at full size after it); particle counts scale in
// ParticleSystem::QualityScale.
//
// The renderer also marks every MeshRenderer's isVisible (seen by some camera
// this frame); headless code can call UpdateVisibility for the same answer.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/render/gl.h"

namespace tp {

// A soft dark disc on the ground under an object (pods, balls): cheap contact
// shadows at every quality level.
class BlobShadow : public Behaviour {
  TP_TYPE(BlobShadow)
  float size = 1.2f;          // diameter on the ground, world units
  float opacity = 0.45f;
  float maxDistance = 8;      // higher above the ground than this: no shadow
  Vector3 offset{0, 0, 0};    // from the object's position, where the ray starts
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, size, opacity, maxDistance, offset);
  }
};

namespace render {

// Sets isVisible on every MeshRenderer: inside the view of some enabled camera.
void UpdateVisibility(World& world);

// What the last frame cost: counts of GPU work and the time spent submitting it.
struct FrameStats {
  int drawCalls = 0;        // every pass
  int shadowDrawCalls = 0;  // of them in the shadow pass
  int instances = 0;        // meshes drawn in the main pass
  int particles = 0;
  int uiQuads = 0;
  int shadowCasters = 0;
  int shadowPasses = 0;
  int stateChanges = 0;     // uniform uploads, texture / buffer / program binds between draw calls
  long long vertices = 0;        // vertices processed in the main pass (indices × instances)
  long long shadowVertices = 0;  // … in the shadow pass
  double submitSeconds = 0;      // wall time in Draw (with a software renderer, its vertex work too)
};

class RenderSystem : public WorldSystem {
 public:
  RenderSystem(Context& ctx, const gl::Api& gl);
  ~RenderSystem() override;
  // False when the GPU programs could not be built (the reason in error()).
  bool Init();
  const std::string& error() const { return error_; }

  void OnEndOfFrame() override;
  // Draws one frame into the frame picture at the drawable size.
  void Draw(int width, int height);
  // Copies the frame picture to the window's framebuffer.
  void BlitToWindow(int width, int height);
  // The last frame, RGBA rows from the top.
  bool ReadFrame(std::vector<uint8_t>& rgba, int& width, int& height);
  void SetDrawableSize(int w, int h) {
    width_ = w;
    height_ = h;
  }
  const FrameStats& stats() const { return stats_; }
  // The vertices one frame's main pass spends on the meshes under `root`
  // (at the current quality, as seen from the first camera).
  long long VerticesOf(const GameObject& root) const;

 private:
  void ReadRenderScales(float (&scale)[4]);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Context& ctx_;
  const gl::Api& gl_;
  std::string error_;
  int width_ = 0, height_ = 0;
  FrameStats stats_;
};

}  // namespace render
}  // namespace tp
