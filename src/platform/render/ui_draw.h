#pragma once
// Draws the UI canvases: images (simple, sliced, filled), rich text with inline
// sprites, canvas group opacity, scroll-view clipping and the keyboard / pad
// selection.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/render/gl.h"
#include "platform/render/text.h"
#include "platform/render/ui_events.h"

namespace tp::render {

class UIDrawer {
 public:
  UIDrawer(Context& ctx, const gl::Api& gl);
  ~UIDrawer();
  bool Init(std::string* error);
  // Screen-space canvases over the whole target (w × h pixels).
  void DrawScreenCanvases(int w, int h);
  // World-space canvases seen through a camera (depth-tested, not written).
  void DrawWorldCanvases(const Matrix4& viewProj, int w, int h, int cullingMask = -1);
  int quads() const { return quads_; }
  void ResetStats() { quads_ = 0; }
  GlyphAtlas* atlas() { return atlas_.get(); }
  GLuint atlasTexture() const { return atlasTex_; }
  // Bytes of the glyph atlas sent to the GPU so far.
  uint64_t atlasBytesUploaded() const { return atlasBytesUploaded_; }

 private:
  struct Vertex {
    float x, y, u, v;
    uint8_t color[4];
    uint8_t outline[4];
    float mode, outlineWidth;
  };
  // The fragment program a batch is drawn with (see the UI shader).
  enum Kind { kPicture, kText, kOutlinedText, kKinds };
  struct Batch {
    GLuint tex;
    Kind kind;
    size_t first, count;
    bool clipped;
    Rect clip;
  };
  void DrawCanvas(Canvas* c, const Matrix4& mvp, float pixelsPerUnit, int w, int h, bool screen);
  void EmitNode(const UINode& n);
  void EmitImage(const UINode& n, Image& img);
  void EmitText(const UINode& n, Text& t);
  void EmitSliced(const UINode& n, GLuint tex, const Sprite& sp, Rect r, const Color& c);
  void EmitQuad(const UINode& n, GLuint tex, Rect r, Vector4 uv, const Color& c, float mode = 0,
                const Color& outline = {}, float outlineW = 0, float shear = 0);
  void EmitTri(const UINode& n, GLuint tex, const Vector2 p[3], const Vector2 uv[3], const Color& c);
  void Push(const UINode& n, GLuint tex, const Vertex* v, size_t count);
  void UploadAtlasRows();
  void Flush(const Matrix4& mvp, float pixelsPerUnit, int w, int h, bool screen);
  GLuint SpriteTexture(const Sprite* s);

  Context& ctx_;
  const gl::Api& gl_;
  struct Program {
    GLuint id = 0;
    GLint mvp = -1, tex = -1;
  };
  Program programs_[kKinds];
  GLuint vao_ = 0, vbo_ = 0, white_ = 0, atlasTex_ = 0;
  uint64_t atlasBytesUploaded_ = 0;
  std::unique_ptr<GlyphAtlas> atlas_;
  std::vector<Vertex> verts_;
  std::vector<Batch> batches_;
  struct SpriteTex {
    GLuint tex = 0;
    uint64_t version = 0;
    int lastFrame = 0;
  };
  std::map<uint64_t, SpriteTex> sprites_;
  int frame_ = 0;
  int quads_ = 0;
};

}  // namespace tp::render
