/*
 * Draws the UI canvases with OpenGL as textured triangles. For a canvas, DrawCanvas walks the
 * nodes, EmitNode turns their images and texts into vertices, Push groups these into batches, and
 * Flush uploads and draws them in the order they were emitted. Init must succeed before drawing.
 * World canvases have to be drawn before DrawScreenCanvases, which runs once a frame because it
 * advances the frame counter and ends the atlas's frame. Sprite textures are cached by instance id
 * and dropped after a long time unused.
 */
#include "platform/render/ui_draw.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/render/gpu.h"
#include "platform/render/images.h"
#include "platform/render/shaders.h"

namespace tp::render {

namespace {

using shaders::kUiFS;
using shaders::kUiVS;

// Clamps first so out-of-range colours do not wrap around in the byte; 0.5 gives 128.
uint8_t U8(float v) { return uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)); }

}  // namespace

UIDrawer::UIDrawer(Context& ctx, const gl::Api& gl) : ctx_(ctx), gl_(gl) {}

UIDrawer::~UIDrawer() {
  // The GL context must still be current here. Names that are zero were not created, so a drawer
  // whose Init stopped early is released the same way.
  for (auto& [id, s] : sprites_) gl_.DeleteTextures(1, &s.tex);
  if (white_) gl_.DeleteTextures(1, &white_);
  if (atlasTex_) gl_.DeleteTextures(1, &atlasTex_);
  if (vbo_) gl_.DeleteBuffers(1, &vbo_);
  if (vao_) gl_.DeleteVertexArrays(1, &vao_);
  for (const Program& p : programs_)
    if (p.id) gl_.DeleteProgram(p.id);
}

bool UIDrawer::Init(std::string* error) {
  // The order has to follow the values of Kind, because Flush picks the program by
  // programs_[b.kind]. The three share a vertex shader and differ only in the defines put before
  // the fragment source.
  const char* defines[kKinds] = {"", "#define TEXT 1\n", "#define TEXT 1\n#define OUTLINE 1\n"};
  for (int k = 0; k < kKinds; ++k) {
    std::string fs = std::string(defines[k]) + kUiFS;
    Program& p = programs_[k];
    p.id = BuildProgram(gl_, kUiVS, fs.c_str(), error);
    if (!p.id) return false;
    p.mvp = gl_.GetUniformLocation(p.id, "uMvp");
    p.tex = gl_.GetUniformLocation(p.id, "uTex");
  }
  gl_.GenVertexArrays(1, &vao_);
  gl_.GenBuffers(1, &vbo_);
  gl_.BindVertexArray(vao_);
  gl_.BindBuffer(GL_ARRAY_BUFFER, vbo_);
  // With a buffer bound, GL reads this pointer argument as a byte offset into it.
  auto off = [](size_t o) { return reinterpret_cast<const void*>(o); };
  gl_.EnableVertexAttribArray(0);
  gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), off(offsetof(Vertex, x)));
  gl_.EnableVertexAttribArray(1);
  gl_.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), off(offsetof(Vertex, u)));
  gl_.EnableVertexAttribArray(2);
  // GL_TRUE maps the bytes 0 to 255 onto 0 to 1, so a colour takes four bytes in a vertex instead
  // of four floats.
  gl_.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), off(offsetof(Vertex, color)));
  gl_.EnableVertexAttribArray(3);
  gl_.VertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), off(offsetof(Vertex, outline)));
  gl_.EnableVertexAttribArray(4);
  // Reads two floats starting at mode, so outlineWidth has to stay right behind it in Vertex.
  gl_.VertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), off(offsetof(Vertex, mode)));
  gl_.BindVertexArray(0);
  uint8_t white[16];
  std::fill(std::begin(white), std::end(white), uint8_t(255));
  // Stands in where there is no sprite: the vertex colour tints it, so an image without a picture
  // becomes a plain coloured area.
  white_ = UploadRGBA(gl_, 0, 2, 2, white, false, false);
  atlas_ = LoadGameFonts(ctx_.assetsDir(), &ctx_.log);
  // A missing font is not a failure: Init still succeeds, and the places that use atlas_ check it
  // for null.
  if (!atlas_) ctx_.log.Warning("No font found: UI text will not show");
  if (atlas_) atlas_->SetFrameBudget(GlyphAtlas::kFrameBudgetMs);
  gl_.GenTextures(1, &atlasTex_);
  gl_.BindTexture(GL_TEXTURE_2D, atlasTex_);
  gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Allocates storage without contents. A new atlas reports all its rows as changed, so the first
  // upload fills the texture.
  gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, GlyphAtlas::kSize, GlyphAtlas::kSize, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  // The texture has no mipmaps and GL's default minifying filter expects them, so this must be set
  // for the texture to be usable.
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return true;
}

GLuint UIDrawer::SpriteTexture(const Sprite* s) {
  if (!s || s->pixels.empty() || s->pixelWidth <= 0 || s->pixelHeight <= 0) return white_;
  // Creates an empty entry on first use, so tex is 0 and the upload runs. Later the pixels are
  // sent again only when the sprite's version has changed. The frame stamp keeps a texture in use
  // from being dropped.
  SpriteTex& st = sprites_[s->InstanceId()];
  st.lastFrame = frame_;
  if (!st.tex || st.version != s->version) {
    st.tex = UploadRGBA(gl_, st.tex, s->pixelWidth, s->pixelHeight, s->pixels.data(), true, false);
    st.version = s->version;
  }
  return st.tex;
}

// Adds the vertices to the last batch if texture, kind and clip match, else opens a new one. Only
// the last batch is considered, since joining an earlier one would change what covers what. The
// first vertex speaks for them all, so count must be at least 1 and the vertices must agree on
// mode and outline.
void UIDrawer::Push(const UINode& n, GLuint tex, const Vertex* v, size_t count) {
  // A glyph whose outline cannot show is drawn as a plain one.
  Kind kind = v->mode < 0.5f ? kPicture : v->outlineWidth > 0 && v->outline[3] > 0 ? kOutlinedText : kText;
  bool same = !batches_.empty() && batches_.back().tex == tex && batches_.back().kind == kind &&
              batches_.back().clipped == n.clipped;
  // The clip rect is compared only for clipped nodes, so unclipped ones with different rects still
  // share a batch.
  if (same && n.clipped) {
    const Rect& c = batches_.back().clip;
    same = c.x == n.clip.x && c.y == n.clip.y && c.width == n.clip.width && c.height == n.clip.height;
  }
  // Has to come before the vertices are inserted, because verts_.size() is then the batch's first
  // index.
  if (!same) batches_.push_back({tex, kind, verts_.size(), 0, n.clipped, n.clip});
  verts_.insert(verts_.end(), v, v + count);
  batches_.back().count += count;
}

// Puts a rect of the node's local space through toCanvas as two triangles. uv holds u0 v0 u1 v1
// with v0 at the top, so the bottom corners take uv.w. A shear moves only the top corners
// sideways, which slants italic text.
void UIDrawer::EmitQuad(const UINode& n, GLuint tex, Rect r, Vector4 uv, const Color& c, float mode,
                        const Color& outline, float outlineW, float shear) {
  // EmitSliced counts on this: pieces with no border or no room have zero size and drop out here.
  if (r.width <= 0 || r.height <= 0) return;
  // Corners bottom-left, bottom-right, top-right, top-left; v runs from the top.
  Vector2 p[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width + shear, r.y + r.height},
                  {r.x + shear, r.y + r.height}};
  Vector2 t[4] = {{uv.x, uv.w}, {uv.z, uv.w}, {uv.z, uv.y}, {uv.x, uv.y}};
  Vertex v[6];
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) {
    Vector3 w = n.toCanvas * Vector3(p[order[i]], 1);
    Vertex& o = v[i];
    o.x = w.x;
    o.y = w.y;
    o.u = t[order[i]].x;
    o.v = t[order[i]].y;
    o.color[0] = U8(c.r);
    o.color[1] = U8(c.g);
    o.color[2] = U8(c.b);
    o.color[3] = U8(c.a);
    o.outline[0] = U8(outline.r);
    o.outline[1] = U8(outline.g);
    o.outline[2] = U8(outline.b);
    o.outline[3] = U8(outline.a);
    o.mode = mode;
    o.outlineWidth = outlineW;
  }
  Push(n, tex, v, 6);
  ++quads_;
}

// Takes a triangle as a picture with no outline, and leaves quads_ alone; EmitImage counts a whole
// fan as one.
void UIDrawer::EmitTri(const UINode& n, GLuint tex, const Vector2 p[3], const Vector2 uv[3], const Color& c) {
  Vertex v[3];
  for (int i = 0; i < 3; ++i) {
    Vector3 w = n.toCanvas * Vector3(p[i], 1);
    v[i] = {w.x, w.y, uv[i].x, uv[i].y, {U8(c.r), U8(c.g), U8(c.b), U8(c.a)}, {0, 0, 0, 0}, 0, 0};
  }
  Push(n, tex, v, 3);
}

void UIDrawer::EmitSliced(const UINode& n, GLuint tex, const Sprite& sp, Rect r, const Color& c) {
  // Nine pieces: corners keep their size (one canvas unit per pixel at 100
  // pixels per unit), edges and the centre stretch.
  float k = 100.f / std::max(1.f, sp.pixelsPerUnit);
  // The border holds left, bottom, right and top in sprite pixels. At 200 pixels per unit k is
  // 0.5, so a 20 pixel border becomes 10 units wide.
  float l = sp.border.x * k, b = sp.border.y * k, rr = sp.border.z * k, t = sp.border.w * k;
  // If opposite borders do not fit, both shrink alike. Two of 30 in a width of 40 are scaled by
  // 2/3 to 20 each, which leaves no centre. The 1e-4 avoids dividing by zero when there is no
  // border.
  float sx = std::min(1.f, r.width / std::max(l + rr, 1e-4f)), sy = std::min(1.f, r.height / std::max(b + t, 1e-4f));
  l *= sx;
  rr *= sx;
  b *= sy;
  t *= sy;
  float xs[4] = {r.x, r.x + l, r.x + r.width - rr, r.x + r.width};
  float ys[4] = {r.y, r.y + b, r.y + r.height - t, r.y + r.height};
  // The uvs come from the unscaled border, so a shrunken corner still shows its whole picture. A
  // 64 pixel high sprite with borders of 16 gets v cuts at 1, 0.75, 0.25 and 0, bottom to top.
  // Dividing here needs a sprite size above zero.
  float us[4] = {0, sp.border.x / sp.size.x, 1 - sp.border.z / sp.size.x, 1};
  float vs[4] = {1, 1 - sp.border.y / sp.size.y, sp.border.w / sp.size.y, 0};  // v from the top
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EmitQuad(n, tex, {xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]}, {us[i], vs[j + 1], us[i + 1], vs[j]}, c);
}

void UIDrawer::EmitImage(const UINode& n, Image& img) {
  Color c = img.color;
  c.a *= n.alpha;
  // About half a step of an 8-bit channel, so nothing visible is lost by skipping it.
  if (c.a <= 0.002f) return;
  const Sprite* sp = img.sprite;
  GLuint tex = SpriteTexture(sp);
  Vector4 uv{0, 0, 1, 1};
  Rect r = n.local;
  // Shrinks the rect around its centre to the sprite's shape. A 100 by 50 sprite in a 100 by 100
  // rect takes the else branch and becomes 50 high, moved up by 25.
  if (img.preserveAspect && sp && sp->size.x > 0 && sp->size.y > 0) {
    float a = sp->size.x / sp->size.y;
    if (r.width / std::max(r.height, 1e-4f) > a) {
      float w = r.height * a;
      r.x += (r.width - w) * 0.5f;
      r.width = w;
    } else {
      float h = r.width / a;
      r.y += (r.height - h) * 0.5f;
      r.height = h;
    }
  }
  bool bordered = sp && (sp->border.x + sp->border.y + sp->border.z + sp->border.w) > 0 && sp->size.x > 0 &&
                  sp->size.y > 0;
  if (img.type == ImageType::Sliced && bordered) {
    EmitSliced(n, tex, *sp, r, c);
    return;
  }
  if (img.type == ImageType::Filled) {
    float f = math::Clamp01(img.fillAmount);
    if (f <= 0) return;
    if (img.fillMethod == FillMethod::Horizontal || img.fillMethod == FillMethod::Vertical) {
      Rect q = r;
      Vector4 u = uv;
      if (img.fillMethod == FillMethod::Horizontal) {
        // The rect and its uv range are cut by the same share, so the picture is uncovered rather
        // than squeezed. At 0.25 from origin 1, a rect 100 wide keeps its last 25 units and u
        // starts at 0.75.
        q.width = r.width * f;
        if (img.fillOrigin == 1) {
          q.x = r.x + r.width - q.width;
          u.x = 1 - f;
        } else {
          u.z = f;
        }
      } else {
        q.height = r.height * f;
        if (img.fillOrigin == 1) {
          q.y = r.y + r.height - q.height;
          u.w = f;  // the top part of the picture
        } else {
          // v runs from the top, so filling from the bottom shows v from 1 - f to 1.
          u.y = 1 - f;
        }
      }
      EmitQuad(n, tex, q, u, c);
      return;
    }
    // Radial: a fan from the centre, clockwise from the origin side.
    Vector2 ctr = r.center();
    float startDeg = 90 - float(img.fillOrigin) * 90.f;  // top, right, bottom, left
    // For the partial fans origin 0 starts at the left instead of the top. Angles fall as the fan
    // advances, so a full Radial180 from there sweeps 180 to 0 degrees over the top half.
    if (img.fillMethod != FillMethod::Radial360) startDeg = img.fillOrigin == 0 ? 180 : 90 - float(img.fillOrigin) * 90.f;
    float span = (img.fillMethod == FillMethod::Radial90 ? 90.f : img.fillMethod == FillMethod::Radial180 ? 180.f : 360.f) * f;
    // One triangle per 6 degrees, so a full circle takes 60, and at least two for a narrow wedge.
    int steps = std::max(2, int(span / 6));
    // Finds where a ray from the centre leaves the rect by taking the nearer of the vertical and
    // horizontal sides. A ray parallel to a side gets 1e30 for it, so the other one wins.
    auto edgePoint = [&](float deg) {
      float a = deg * math::kDeg2Rad;
      Vector2 d(std::cos(a), std::sin(a));
      float tx = std::fabs(d.x) > 1e-6f ? (r.width * 0.5f) / std::fabs(d.x) : 1e30f;
      float ty = std::fabs(d.y) > 1e-6f ? (r.height * 0.5f) / std::fabs(d.y) : 1e30f;
      return ctr + d * std::min(tx, ty);
    };
    // The uv follows from the position in the rect, so the picture stands still while the wedge
    // opens.
    auto uvOf = [&](Vector2 p) { return Vector2((p.x - r.x) / r.width, 1 - (p.y - r.y) / r.height); };
    for (int i = 0; i < steps; ++i) {
      float a0 = startDeg - span * float(i) / float(steps), a1 = startDeg - span * float(i + 1) / float(steps);
      Vector2 p[3] = {ctr, edgePoint(a0), edgePoint(a1)};
      Vector2 t[3] = {uvOf(p[0]), uvOf(p[1]), uvOf(p[2])};
      EmitTri(n, tex, p, t, c);
    }
    ++quads_;
    return;
  }
  EmitQuad(n, tex, r, uv, c);
}

void UIDrawer::EmitText(const UINode& n, Text& t) {
  if (!atlas_ || t.text.empty()) return;
  Color base = t.color;
  base.a *= n.alpha;
  if (base.a <= 0.002f) return;
  Color saved = t.color;
  t.color = base;  // the layout reads the colour with the groups' opacity
  TextLayout lay = LayoutText(*atlas_, t, n.local);
  // Put back right after the layout: otherwise the opacity would be multiplied in again next frame
  // and the text would fade away.
  t.color = saved;
  for (const LaidQuad& q : lay.quads) {
    if (q.sprite) {
      Sprite* sp = nullptr;
      // The name comes out of the text's own tag, so it has to pass this check before it is used
      // to look up a resource. If it fails, the smiley is drawn.
      if (IsSafeAssetName(t.spriteSheet + "/" + q.spriteName))
        sp = ctx_.resources().Get<Sprite>(t.spriteSheet + "/" + q.spriteName);
      if (!sp) {
        // No picture for it: a little smiley, so the slot still reads as an emoji.
        GLuint tex = SpriteTexture(ctx_.resources().Get<Sprite>("Circle"));
        const Rect& b = q.box;
        float a = q.color.a;
        // The parts are painted over one another in this order: dark rim, yellow face inset by 7
        // percent, two eyes, mouth. They share the character's alpha.
        EmitQuad(n, tex, b, {0, 0, 1, 1}, Color(0.55f, 0.3f, 0.05f, a));
        EmitQuad(n, tex, {b.x + b.width * 0.07f, b.y + b.height * 0.07f, b.width * 0.86f, b.height * 0.86f}, {0, 0, 1, 1},
                 Color(1, 0.84f, 0.22f, a));
        for (float ex : {0.32f, 0.58f})
          EmitQuad(n, tex, {b.x + b.width * ex, b.y + b.height * 0.52f, b.width * 0.1f, b.height * 0.16f}, {0, 0, 1, 1},
                   Color(0.3f, 0.15f, 0.05f, a));
        EmitQuad(n, tex, {b.x + b.width * 0.3f, b.y + b.height * 0.22f, b.width * 0.4f, b.height * 0.16f}, {0, 0, 1, 1},
                 Color(0.55f, 0.25f, 0.05f, a));
        continue;
      }
      EmitQuad(n, SpriteTexture(sp), q.box, {0, 0, 1, 1}, q.color);
      continue;
    }
    float ow = 0;
    if (t.outlineWidth > 0) {
      // Outline pixels at the text's size → distance-field units.
      float basePx = t.outlineWidth * GlyphAtlas::kBaseSize / std::max(1.f, q.size);
      // An outline of 2 at size 24 is 4 pixels at the atlas's 48, and 4 * 16 / 255 is about 0.25.
      // The cap of 0.45 stays below 128 / 255, about 0.5, where the field reaches zero and has no
      // more distance to show.
      ow = std::min(0.45f, basePx * (float(GlyphAtlas::kOnEdge) / GlyphAtlas::kPadding) / 255.f);
    }
    Color oc = t.outlineColor;
    oc.a *= n.alpha;
    EmitQuad(n, atlasTex_, q.box, q.uv, q.color, 1, oc, ow, q.italic ? q.box.height * 0.2f : 0);
  }
}

void UIDrawer::EmitNode(const UINode& n) {
  if (n.alpha <= 0.002f) return;
  // Emitted before the node's own components, so the glow ends up behind them. It shows only while
  // the event system is navigating, and one selected component is enough.
  if (ctx_.Get<UIEventSystem>().navigating()) {
    for (auto* s : n.go->GetComponents<Selectable>())
      if (s->IsSelected() && s->isActiveAndEnabled()) {
        // The keyboard / pad selection: a soft glow behind the element.
        if (Sprite* rr = ctx_.resources().Get<Sprite>("RoundedRect")) {
          Rect g{n.local.x - 12, n.local.y - 12, n.local.width + 24, n.local.height + 24};
          EmitSliced(n, SpriteTexture(rr), *rr, g, Color(1, 1, 1, 0.6f * n.alpha));
        }
        break;
      }
  }
  for (auto& c : n.go->components()) {
    // A destroyed component can still be in the list, so it is skipped. The rest are drawn in list
    // order, later ones on top.
    if (c->IsDestroyed()) continue;
    if (auto* img = dynamic_cast<Image*>(c.get())) {
      if (img->isActiveAndEnabled()) EmitImage(n, *img);
    } else if (auto* txt = dynamic_cast<Text*>(c.get())) {
      if (txt->isActiveAndEnabled()) EmitText(n, *txt);
    }
  }
}

void UIDrawer::UploadAtlasRows() {
  // Only the rows new glyphs went into (all of them the first time and after
  // the atlas starts over); whole rows need no row length.
  GlyphAtlas::Rows rows = atlas_->TakeChangedRows();
  if (rows.empty()) return;
  const int first = std::max(rows.first, 0), last = std::min(rows.last, GlyphAtlas::kSize);
  if (last <= first) return;
  gl_.BindTexture(GL_TEXTURE_2D, atlasTex_);
  gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The source starts at the first changed row. Rows 1 to 60 (60 not included) send 59 * 2048 =
  // 120832 bytes instead of the whole atlas.
  gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, first, GlyphAtlas::kSize, last - first, GL_RED, GL_UNSIGNED_BYTE,
                    atlas_->pixels().data() + size_t(first) * GlyphAtlas::kSize);
  atlasBytesUploaded_ += uint64_t(last - first) * GlyphAtlas::kSize;
}

void UIDrawer::Flush(const Matrix4& mvp, float ppu, int w, int h, bool screen) {
  // Nothing to draw. The atlas's changed rows are not taken on this path, so they wait for the
  // next flush that draws.
  if (verts_.empty()) {
    batches_.clear();
    return;
  }
  // The walk before this may have made new glyphs, so their rows go up before the quads that
  // sample them are drawn.
  if (atlas_) UploadAtlasRows();
  gl_.ActiveTexture(GL_TEXTURE0);
  // No program is assumed to be bound when a flush begins, so the first batch sets one. The matrix
  // is the same for the whole flush and is sent again only when the program changes.
  int used = -1;
  gl_.BindVertexArray(vao_);
  gl_.BindBuffer(GL_ARRAY_BUFFER, vbo_);
  gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts_.size() * sizeof(Vertex)), verts_.data(), GL_STREAM_DRAW);
  for (const Batch& b : batches_) {
    if (screen && b.clipped) {
      gl_.Enable(GL_SCISSOR_TEST);
      // Clip rects are in canvas units with y up, like the scissor box, so scaling is enough. They
      // round outward to keep partly covered pixels: x 10.5 and width 20 at 1.5 pixels per unit
      // give 15 to 46. The clamp keeps the box inside the target.
      int x0 = int(std::floor(b.clip.x * ppu)), y0 = int(std::floor(b.clip.y * ppu));
      int x1 = int(std::ceil((b.clip.x + b.clip.width) * ppu)), y1 = int(std::ceil((b.clip.y + b.clip.height) * ppu));
      x0 = std::clamp(x0, 0, w);
      x1 = std::clamp(x1, 0, w);
      y0 = std::clamp(y0, 0, h);
      y1 = std::clamp(y1, 0, h);
      gl_.Scissor(x0, y0, x1 - x0, y1 - y0);
    } else {
      gl_.Disable(GL_SCISSOR_TEST);
    }
    if (b.kind != used) {
      const Program& p = programs_[b.kind];
      gl_.UseProgram(p.id);
      gl_.UniformMatrix4fv(p.mvp, 1, GL_FALSE, glm::value_ptr(mvp));
      gl_.Uniform1i(p.tex, 0);
      used = b.kind;
    }
    gl_.BindTexture(GL_TEXTURE_2D, b.tex);
    gl_.DrawArrays(GL_TRIANGLES, GLint(b.first), GLsizei(b.count));
  }
  // Leaves the scissor off, so a later pass is not cut to the last batch's clip.
  gl_.Disable(GL_SCISSOR_TEST);
  gl_.BindVertexArray(0);
  verts_.clear();
  batches_.clear();
}

void UIDrawer::DrawCanvas(Canvas* c, const Matrix4& mvp, float ppu, int w, int h, bool screen) {
  WalkCanvas(c, [&](const UINode& n) { EmitNode(n); });
  // Flushed canvas by canvas because the matrix and scale differ between them; it also keeps a
  // later canvas on top of an earlier one.
  Flush(mvp, ppu, w, h, screen);
}

void UIDrawer::DrawScreenCanvases(int w, int h) {
  ++frame_;
  gl_.Disable(GL_DEPTH_TEST);
  gl_.DepthMask(GL_FALSE);
  gl_.Disable(GL_CULL_FACE);
  gl_.Enable(GL_BLEND);
  // Colours blend by alpha while the target's own alpha is left as it was.
  gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  gl_.Viewport(0, 0, w, h);
  for (Canvas* c : SortedRootCanvases(ctx_.world)) {
    if (c->renderMode == RenderMode::WorldSpace) continue;
    Vector2 s = c->size();
    // Maps the canvas's own size onto the viewport with the origin at the bottom left. The scale
    // factor goes along separately because Flush needs it to turn clips into pixels.
    Matrix4 proj = glm::ortho(0.f, s.x, 0.f, s.y, -1.f, 1.f);
    DrawCanvas(c, proj, c->scaleFactor(), w, h, true);
  }
  if (atlas_) atlas_->EndFrame();  // the screen canvases are the frame's last text
  // Textures of sprites not drawn for a while go.
  if (frame_ % 300 == 0)
    for (auto it = sprites_.begin(); it != sprites_.end();) {
      // Tested every 300 frames, so a texture goes 601 to 900 frames after its last use. A sprite
      // that returns later gets a new entry and is uploaded again.
      if (frame_ - it->second.lastFrame > 600) {
        gl_.DeleteTextures(1, &it->second.tex);
        it = sprites_.erase(it);
      } else {
        ++it;
      }
    }
}

void UIDrawer::DrawWorldCanvases(const Matrix4& viewProj, int w, int h, int cullingMask) {
  bool any = false;
  for (Canvas* c : SortedRootCanvases(ctx_.world)) {
    if (c->renderMode != RenderMode::WorldSpace) continue;
    int layer = c->gameObject()->layer;
    // The range check comes before the shift, which is undefined for 32 or more.
    if (layer < 0 || layer >= 32 || (cullingMask & (1 << layer)) == 0) continue;
    // GL state is set at the first canvas that passes the mask, so a view without one leaves it
    // untouched. Depth is tested but not written: the scene can hide a canvas, while the flat
    // quads of a canvas do not block each other.
    if (!any) {
      gl_.Enable(GL_DEPTH_TEST);
      gl_.DepthMask(GL_FALSE);
      gl_.Disable(GL_CULL_FACE);
      gl_.Enable(GL_BLEND);
      gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
      any = true;
    }
    // The canvas's units go through its transform into the world and then into the view. The final
    // false turns scissoring off, because a canvas placed freely in space has no upright pixel
    // rect to clip to.
    DrawCanvas(c, viewProj * c->transform()->localToWorldMatrix(), 1, w, h, false);
  }
}

}  // namespace tp::render
