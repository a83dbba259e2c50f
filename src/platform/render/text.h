#pragma once
// Text for the UI: the game's fonts (DejaVu, with fallback faces for the
// scripts it lacks), glyphs rendered as signed distance fields into one atlas on
// demand, the rich-text reader and the line layout. No GL here: the UI drawer
// uploads the atlas and draws the quads, and the tests lay text out without a
// window.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/ui.h"

namespace tp {
class Log;
}

namespace tp::render {

// One piece of text after the rich-text reader: a character or an inline sprite
// with its style.
struct RichChar {
  uint32_t codepoint = 0;   // 0 for a sprite; '\n' breaks the line
  std::string sprite;       // inline sprite name (the N or X of the tag)
  bool bold = false;
  bool italic = false;
  bool hasColor = false;
  Color color{1, 1, 1, 1};
  float size = 36;
};

// Reads `text`. With `rich` the tags <b> <i> <color=…> <size=…> <sprite=…>
// <br> and the entities &lt; &gt; &amp; are interpreted; a tag it does not
// know is shown as it stands. Without `rich` every character is literal.
std::vector<RichChar> ParseRichText(const std::string& text, bool rich, float baseSize, bool baseBold,
                                    bool baseItalic);
// Parses "#rgb", "#rrggbb", "#rrggbbaa" or a colour name ("red", "white", …).
bool ParseColor(const std::string& s, Color& out);

// A loaded TrueType face.
class FontFace {
 public:
  static std::unique_ptr<FontFace> Load(const std::filesystem::path& file);
  ~FontFace();
  float ScaleFor(float pixelSize) const;  // font units → pixels for an em of pixelSize
  float ascent = 0, descent = 0, lineGap = 0;  // font units
  bool HasGlyph(uint32_t cp) const;
  float Advance(uint32_t cp) const;           // font units
  float Kern(uint32_t a, uint32_t b) const;   // font units
  void* info();                                // stbtt_fontinfo

 private:
  FontFace() = default;
  std::vector<unsigned char> data_;
  std::unique_ptr<unsigned char[]> info_;
};

// Distance-field glyphs of the faces, packed into one single-channel atlas.
// A character the style's face lacks is drawn by the regular face, else by the
// first fallback face that has it, at the same em size on the same baseline.
class GlyphAtlas {
 public:
  static constexpr int kSize = 2048;
  static constexpr float kBaseSize = 48;  // the em size the fields are made at
  static constexpr int kPadding = 8;      // pixels of field around each glyph
  static constexpr int kOnEdge = 128;     // field value on the outline
  // Bold text drawn by a face without a bold cut: strokes this much wider on each side.
  static constexpr float kSyntheticBoldPixels = 1.2f;  // at kBaseSize
  // The drawer's budget: time a frame may spend making fallback glyphs (Han,
  // Hangul, …); the rest show over the next frames.
  static constexpr double kFrameBudgetMs = 6;
  // With a frame budget, at least this many fallback glyphs are made a frame.
  static constexpr int kMinFallbackGlyphsPerFrame = 2;
  struct Glyph {
    bool ok = false;
    bool pending = false;            // not made yet: ask again next frame
    int x = 0, y = 0, w = 0, h = 0;  // in the atlas (rows from the top)
    float xoff = 0, yoff = 0;        // pixel offset of the box from the pen, y down, at kBaseSize
  };
  // A fallback: its regular face and its bold one (null: the regular draws bold too).
  using FaceStyles = std::array<std::unique_ptr<FontFace>, 2>;
  // Faces by style: 0 regular, 1 bold (falls back to regular). Null face: no text.
  explicit GlyphAtlas(std::vector<std::unique_ptr<FontFace>> faces, std::vector<FaceStyles> fallbacks = {});
  FontFace* face(int style) const;
  // The face that draws `cp` in `style`: the style's own, the regular one, then
  // the fallbacks in turn; the style's own (its missing-glyph box) if none has it.
  // Bold from a regular face is made bolder.
  FontFace* FaceFor(int style, uint32_t cp) const;
  size_t fallbackCount() const { return fallbacks_.size(); }
  const Glyph& Get(int style, uint32_t cp);
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  uint64_t version() const { return version_; }
  // Pixel rows [first, last) changed since they were last taken: the drawer
  // sends only those to the GPU. A new atlas, or one that started over, has
  // every row changed.
  struct Rows {
    int first = 0, last = 0;
    bool empty() const { return last <= first; }
  };
  Rows changedRows() const { return changed_; }
  Rows TakeChangedRows();

  // Driven by frames (the drawer): fallback glyphs, which are slow to make
  // (a Han character takes milliseconds), are made for at most `ms` a frame and
  // the rest come back pending; a full atlas starts over at the end of the frame,
  // so what the frame already laid out stays valid. Without a budget every glyph
  // is made at once and a full atlas starts over right away.
  void SetFrameBudget(double ms) { frameBudgetMs_ = ms; }
  void EndFrame();

 private:
  bool IsFallback(const FontFace* f) const;
  bool IsBold(const FontFace* f) const;
  void Clear();
  std::vector<std::unique_ptr<FontFace>> faces_;
  std::vector<FaceStyles> fallbacks_;
  // By the face that draws it, the character and whether it is made bolder.
  std::map<std::tuple<const FontFace*, uint32_t, bool>, Glyph> glyphs_;
  std::vector<uint8_t> pixels_;
  int penX_ = 1, penY_ = 1, rowH_ = 0;
  uint64_t version_ = 1;
  Rows changed_{0, kSize};
  double frameBudgetMs_ = 0;
  double spentMs_ = 0;       // on fallback glyphs this frame
  int fallbackMade_ = 0;     // fallback glyphs made this frame
  bool full_ = false;        // no room left: start over at the end of the frame
  Glyph pending_;
  Glyph none_;
};

// Finds the game's fonts: assets/fonts/<name>, then the system's (DejaVu, and
// the fallback faces for Han, kana, Hangul, Thai and Kannada). A missing
// fallback is said once in `log`: its characters show as boxes.
std::unique_ptr<GlyphAtlas> LoadGameFonts(const std::filesystem::path& assetsDir, Log* log = nullptr);

// A laid-out glyph or sprite, in the element's own units (y up, relative to the
// pivot like RectTransform::rect()).
struct LaidQuad {
  Rect box;
  Vector4 uv{0, 0, 1, 1};  // u0 v0 u1 v1 in the atlas (v from the top)
  Color color{1, 1, 1, 1};
  float size = 36;         // font size the glyph is drawn at
  bool sprite = false;
  bool italic = false;     // drawn slanted
  std::string spriteName;
  uint32_t codepoint = 0;
};

struct TextLayout {
  std::vector<LaidQuad> quads;
  Rect bounds;          // of the laid-out lines
  int lines = 0;
  float fontSize = 36;  // after best fit
};

// Lays `t` out in `rect` (the element's rect()).
TextLayout LayoutText(GlyphAtlas& atlas, const Text& t, const Rect& rect);

}  // namespace tp::render
