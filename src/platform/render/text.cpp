/*
 * Turns a string with markup into positioned quads and makes the glyph images they sample.
 * ParseRichText flattens the text into styled characters; LayoutText passes them to BreakLines,
 * which measures with the face that will draw a character and asks GlyphAtlas::Get for its place
 * in the atlas. Glyphs are made on first use and cached until the atlas is cleared, so layout
 * changes the atlas, and its changed rows must reach the GPU before the quads are drawn. With a
 * frame budget, EndFrame must follow the frame's last layout; otherwise glyphs past the budget
 * stay pending and a full atlas stays full.
 */
#include "platform/render/text.h"

#include <stb_truetype.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/engine/log.h"

namespace tp::render {

// --- rich text -------------------------------------------------------------------

namespace {

// Decodes one UTF-8 character at s[i]; advances i. Broken bytes read as U+FFFD.
uint32_t NextCodepoint(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // n is the number of continuation bytes the lead byte promises, or -1 for a byte that cannot
  // start a character. For C3 A9, n is 1, the lead gives 3, and 3 << 6 | 0x29 makes U+00E9.
  int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (n < 0) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
  ++i;
  for (int k = 0; k < n; ++k, ++i) {
    // Returns without stepping over the offending byte, so a character that starts right after a
    // cut-off sequence is still read. The lead byte is already consumed, so the caller's loop
    // moves on even for broken input.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  }
  return cp;
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which bytes above 0x7F would be
  // where char is signed.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Unquote(std::string v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

// Reader state while tags open and close. Colours and sizes are stacks, so a closing tag returns
// to the enclosing value, and an empty stack means the base one. Bold and italic are plain flags:
// after <b><b>x</b> the text is no longer bold, and </b> also switches off a bold base style.
struct Style {
  bool bold, italic;
  std::vector<Color> colors;
  std::vector<float> sizes;
};

// Applies one tag body (between '<' and '>'); false if it is not a tag we know.
bool ApplyTag(const std::string& body, Style& st, float baseSize, std::vector<RichChar>& out, const RichChar& proto) {
  std::string b = body;
  bool closing = !b.empty() && b[0] == '/';
  if (closing) b = b.substr(1);
  std::string name = b, value;
  size_t eq = b.find('=');
  size_t sp = b.find(' ');
  // Whichever of '=' and ' ' comes first ends the name. "size=40" gives size and 40; "sprite
  // index=3" has its space first, so it gives sprite and "index=3", which the sprite branch splits
  // again.
  if (eq != std::string::npos && (sp == std::string::npos || eq < sp)) {
    name = b.substr(0, eq);
    value = Unquote(b.substr(eq + 1));
  } else if (sp != std::string::npos) {
    name = b.substr(0, sp);
    value = b.substr(sp + 1);
  }
  name = Lower(name);
  if (name == "b") {
    if (!value.empty()) return false;
    st.bold = !closing;
    return true;
  }
  if (name == "i") {
    if (!value.empty()) return false;
    st.italic = !closing;
    return true;
  }
  if (name == "br" && !closing) {
    // The break keeps the current style because BreakLines takes the height of an otherwise empty
    // line from the break's own size.
    RichChar c = proto;
    c.codepoint = '\n';
    out.push_back(c);
    return true;
  }
  if (name == "color") {
    if (closing) {
      // A stray closing tag has nothing to pop but still counts as known, so it vanishes instead
      // of showing as text.
      if (!st.colors.empty()) st.colors.pop_back();
      return true;
    }
    Color c;
    if (!ParseColor(value, c)) return false;
    st.colors.push_back(c);
    return true;
  }
  if (name == "size") {
    if (closing) {
      if (!st.sizes.empty()) st.sizes.pop_back();
      return true;
    }
    if (value.empty()) return false;
    char* end = nullptr;
    float cur = st.sizes.empty() ? baseSize : st.sizes.back();
    // strtof leaves `end` at the first character after the number, and the rest is the unit. With
    // a current size of 36, "50%" gives 18, "2em" gives 72, "+4" gives 40 and "20px" gives 20. A
    // sign makes the size relative only for plain or px values.
    float v = std::strtof(value.c_str(), &end);
    if (end == value.c_str()) return false;
    std::string unit = end;
    float size;
    if (unit == "%") size = cur * v / 100.f;
    else if (unit.empty() || unit == "px") size = (value[0] == '+' || value[0] == '-') ? cur + v : v;
    else if (unit == "em") size = cur * v;
    else return false;
    st.sizes.push_back(std::clamp(size, 1.f, 1000.f));
    return true;
  }
  if (name == "sprite" && !closing) {
    // <sprite=3>, <sprite index=3>, <sprite name="Happy">
    std::string sprite;
    // The same test that split the tag above: if '=' came first, the value already is the sprite
    // name. Otherwise it is a key and a value, and "index" and "name" are treated alike, so
    // index=3 asks for the sprite named "3".
    if (eq != std::string::npos && (sp == std::string::npos || eq < sp)) {
      sprite = value;
    } else {
      std::string attrs = value;
      size_t p = attrs.find('=');
      if (p == std::string::npos) return false;
      std::string key = Lower(attrs.substr(0, p));
      if (key != "name" && key != "index") return false;
      sprite = Unquote(attrs.substr(p + 1));
    }
    if (sprite.empty()) return false;
    RichChar c = proto;
    // A non-empty sprite name is what marks this entry as a picture for BreakLines; the zero
    // codepoint keeps it from being taken for a line break.
    c.codepoint = 0;
    c.sprite = sprite;
    c.size = st.sizes.empty() ? baseSize : st.sizes.back();
    out.push_back(c);
    return true;
  }
  return false;
}

}  // namespace

// Ignores case, tries the names first and then the hex forms. `out` is written only on success, so
// a caller may keep its old colour when this returns false.
bool ParseColor(const std::string& in, Color& out) {
  std::string s = Lower(in);
  static const std::map<std::string, Color> kNamed = {
      {"white", {1, 1, 1, 1}},       {"black", {0, 0, 0, 1}},        {"red", {1, 0, 0, 1}},
      {"green", {0, 1, 0, 1}},       {"blue", {0, 0, 1, 1}},         {"yellow", {1, 0.92f, 0.016f, 1}},
      {"orange", {1, 0.5f, 0, 1}},   {"purple", {0.63f, 0.13f, 0.94f, 1}}, {"grey", {0.5f, 0.5f, 0.5f, 1}},
      {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"cyan", {0, 1, 1, 1}},       {"magenta", {1, 0, 1, 1}},
      {"lightblue", {0.68f, 0.85f, 0.9f, 1}}};
  if (auto it = kNamed.find(s); it != kNamed.end()) {
    out = it->second;
    return true;
  }
  if (s.empty() || s[0] != '#') return false;
  std::string h = s.substr(1);
  // Checking the digits first keeps std::stoul below from throwing. One digit is divided by 15 and
  // two by 255, so "#f00" and "#ff0000" both give a red of exactly 1. Other lengths are refused,
  // and a missing alpha means opaque.
  for (char c : h)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  auto hex = [&](size_t i, size_t n) { return float(std::stoul(h.substr(i, n), nullptr, 16)); };
  if (h.size() == 3 || h.size() == 4) {
    out = {hex(0, 1) / 15.f, hex(1, 1) / 15.f, hex(2, 1) / 15.f, h.size() == 4 ? hex(3, 1) / 15.f : 1.f};
    return true;
  }
  if (h.size() == 6 || h.size() == 8) {
    out = {hex(0, 2) / 255.f, hex(2, 2) / 255.f, hex(4, 2) / 255.f, h.size() == 8 ? hex(6, 2) / 255.f : 1.f};
    return true;
  }
  return false;
}

std::vector<RichChar> ParseRichText(const std::string& text, bool rich, float baseSize, bool baseBold,
                                    bool baseItalic) {
  std::vector<RichChar> out;
  Style st{baseBold, baseItalic, {}, {}};
  // Builds a character from the style as it is at the moment of the call. For a tag it runs before
  // ApplyTag changes the style, so a break or sprite carries the style in force where the tag
  // stands.
  auto proto = [&] {
    RichChar c;
    c.bold = st.bold;
    c.italic = st.italic;
    c.hasColor = !st.colors.empty();
    if (c.hasColor) c.color = st.colors.back();
    c.size = st.sizes.empty() ? baseSize : st.sizes.back();
    return c;
  };
  size_t i = 0;
  while (i < text.size()) {
    if (rich && text[i] == '<') {
      size_t close = text.find('>', i + 1);
      size_t nextOpen = text.find('<', i + 1);
      // A '<' opens a tag only if its '>' comes within 128 bytes and before another '<'. In "a < b
      // <b>c</b>" the first '<' therefore stays text. When this test or ApplyTag fails, the '<'
      // falls through to the literal path and the rest of the tag is read as ordinary characters.
      if (close != std::string::npos && (nextOpen == std::string::npos || close < nextOpen) && close - i <= 128) {
        std::string body = text.substr(i + 1, close - i - 1);
        if (ApplyTag(body, st, baseSize, out, proto())) {
          i = close + 1;
          continue;
        }
      }
    }
    if (rich && text[i] == '&') {
      static const std::pair<const char*, uint32_t> kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
      bool matched = false;
      for (auto& [ent, cp] : kEntities) {
        size_t n = std::strlen(ent);
        if (text.compare(i, n, ent) == 0) {
          RichChar c = proto();
          c.codepoint = cp;
          out.push_back(c);
          // Steps past the whole entity, so its result is not read again: "&lt;b&gt;" shows as <b>
          // without turning bold, and "&amp;lt;" shows as "&lt;".
          i += n;
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    RichChar c = proto();
    c.codepoint = NextCodepoint(text, i);
    // Dropping '\r' makes a CRLF pair count as one line break. NextCodepoint has already moved i,
    // so skipping here cannot loop.
    if (c.codepoint == '\r') continue;
    out.push_back(c);
  }
  return out;
}

// --- fonts -----------------------------------------------------------------------

FontFace::~FontFace() = default;

std::unique_ptr<FontFace> FontFace::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::unique_ptr<FontFace> f(new FontFace());
  // stb_truetype keeps a pointer into these bytes rather than a copy, so data_ must stay unchanged
  // for as long as info_ is used.
  f->data_.assign(std::istreambuf_iterator<char>(in), {});
  f->info_.reset(new unsigned char[sizeof(stbtt_fontinfo)]);
  auto* info = reinterpret_cast<stbtt_fontinfo*>(f->info_.get());
  if (f->data_.size() < 12) return nullptr;
  int offset = stbtt_GetFontOffsetForIndex(f->data_.data(), 0);  // the first face of a collection
  // An unreadable face gives null, and the half-built object frees itself. FindFont relies on this
  // to move on to the system's file.
  if (offset < 0 || !stbtt_InitFont(info, f->data_.data(), offset)) return nullptr;
  int a, d, g;
  stbtt_GetFontVMetrics(info, &a, &d, &g);
  f->ascent = float(a);
  f->descent = float(d);
  f->lineGap = float(g);
  return f;
}

void* FontFace::info() { return info_.get(); }

float FontFace::ScaleFor(float px) const {
  // Scales by the em square, not by ascent and descent. A face with 2048 units per em at 48 pixels
  // gives 48 / 2048, so faces with different units come out at matching sizes on one line.
  return stbtt_ScaleForMappingEmToPixels(reinterpret_cast<const stbtt_fontinfo*>(info_.get()), px);
}

bool FontFace::HasGlyph(uint32_t cp) const {
  // Index 0 is the font's missing-glyph box, so it means the face lacks the character.
  return stbtt_FindGlyphIndex(reinterpret_cast<const stbtt_fontinfo*>(info_.get()), int(cp)) != 0;
}

float FontFace::Advance(uint32_t cp) const {
  int adv, lsb;
  stbtt_GetCodepointHMetrics(reinterpret_cast<const stbtt_fontinfo*>(info_.get()), int(cp), &adv, &lsb);
  return float(adv);
}

float FontFace::Kern(uint32_t a, uint32_t b) const {
  return float(stbtt_GetCodepointKernAdvance(reinterpret_cast<const stbtt_fontinfo*>(info_.get()), int(a), int(b)));
}

GlyphAtlas::GlyphAtlas(std::vector<std::unique_ptr<FontFace>> faces, std::vector<FaceStyles> fallbacks)
    : faces_(std::move(faces)), pixels_(size_t(kSize) * kSize, 0) {
  // Entries without a regular face are dropped here, which lets FaceFor use fb[0] without a null
  // check.
  for (auto& fb : fallbacks)
    if (fb[0]) fallbacks_.push_back(std::move(fb));
  pending_.pending = true;
}

FontFace* GlyphAtlas::face(int style) const {
  // An unknown style or an empty slot falls back to face 0, so null comes back only when there is
  // no face 0 either.
  if (style >= 0 && size_t(style) < faces_.size() && faces_[size_t(style)]) return faces_[size_t(style)].get();
  return faces_.empty() ? nullptr : faces_[0].get();
}

FontFace* GlyphAtlas::FaceFor(int style, uint32_t cp) const {
  FontFace* own = face(style);
  if (!own || own->HasGlyph(cp)) return own;
  if (FontFace* regular = face(0); regular != own && regular->HasGlyph(cp)) return regular;
  for (const FaceStyles& fb : fallbacks_) {
    // For bold, the fallback's bold cut is asked in place of its regular one. If there is no bold
    // cut, the regular one is returned and Get thickens it.
    FontFace* f = style == 1 && fb[1] ? fb[1].get() : fb[0].get();
    if (f->HasGlyph(cp)) return f;
  }
  return own;
}

bool GlyphAtlas::IsFallback(const FontFace* f) const {
  for (const FaceStyles& fb : fallbacks_)
    if (fb[0].get() == f || fb[1].get() == f) return true;
  return false;
}

bool GlyphAtlas::IsBold(const FontFace* f) const {
  if (faces_.size() > 1 && faces_[1] && faces_[1].get() == f) return true;
  for (const FaceStyles& fb : fallbacks_)
    if (fb[1].get() == f) return true;
  return false;
}

void GlyphAtlas::Clear() {
  glyphs_.clear();
  std::fill(pixels_.begin(), pixels_.end(), 0);
  // The pen starts one pixel in, leaving an empty margin at the left and top. Clearing ends the
  // life of references and uvs handed out earlier, so quads laid out before it must already be
  // drawn or be laid out again.
  penX_ = penY_ = 1;
  rowH_ = 0;
  full_ = false;
  changed_ = {0, kSize};
  ++version_;
}

GlyphAtlas::Rows GlyphAtlas::TakeChangedRows() {
  Rows r = changed_;
  // The range is handed over once: a second call returns an empty one, so the caller has to upload
  // what it takes.
  changed_ = {};
  return r;
}

void GlyphAtlas::EndFrame() {
  spentMs_ = 0;
  fallbackMade_ = 0;
  if (full_) Clear();
}

const GlyphAtlas::Glyph& GlyphAtlas::Get(int style, uint32_t cp) {
  FontFace* f = FaceFor(style, cp);
  if (!f) return none_;
  const bool bolder = style == 1 && !IsBold(f);
  // Keyed by the face that draws, not by the style asked for, so styles that end up on one face
  // share a glyph. The flag separates a thickened glyph from the plain one of that face.
  auto key = std::make_tuple(static_cast<const FontFace*>(f), cp, bolder);
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  bool budgeted = frameBudgetMs_ > 0;
  bool slow = IsFallback(f);
  // With a 6 ms budget, two fallback glyphs are made even if the first alone takes 10 ms, so text
  // keeps filling in frame by frame; the third waits. Once the atlas is full, new glyphs of the
  // main faces wait too.
  if (budgeted && (full_ || (slow && fallbackMade_ >= kMinFallbackGlyphsPerFrame && spentMs_ >= frameBudgetMs_)))
    return pending_;
  int w = 0, h = 0, xo = 0, yo = 0;
  auto* info = reinterpret_cast<stbtt_fontinfo*>(f->info());
  auto started = std::chrono::steady_clock::now();
  // The field runs kOnEdge / kPadding per pixel; a bolder glyph has its outline
  // that much further out, where the drawer's edge value lies.
  const float perPixel = float(kOnEdge) / float(kPadding);
  // perPixel is 128 / 8 = 16 field steps per pixel. For a bolder glyph the outline gets 128 + 19 =
  // 147, so the value 128 the drawer looks for lies about 1.2 pixels further out.
  const int onEdge = bolder ? kOnEdge + int(std::lround(kSyntheticBoldPixels * perPixel)) : kOnEdge;
  unsigned char* sdf = stbtt_GetCodepointSDF(info, f->ScaleFor(kBaseSize), int(cp), kPadding,
                                             static_cast<unsigned char>(onEdge), perPixel, &w, &h, &xo, &yo);
  if (slow) {
    spentMs_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    ++fallbackMade_;
  }
  if (!sdf) return glyphs_[key];  // a blank glyph (space): nothing to draw, advance only
  // Glyphs are packed in rows, left to right. With the pen at 2000 and a glyph 60 wide, 2061 is
  // over 2048, so a new row starts below the tallest glyph of this one.
  if (penX_ + w + 1 > kSize) {
    penX_ = 1;
    penY_ += rowH_ + 1;
    rowH_ = 0;
  }
  if (penY_ + h + 1 > kSize) {
    stbtt_FreeSDF(sdf, nullptr);
    if (budgeted) {
      // Full: this frame makes no more, the next starts over (glyphs are made again on demand).
      full_ = true;
      return pending_;
    }
    // Without a budget the atlas starts over at once, and the second call makes the glyph again in
    // an empty atlas.
    Clear();
    return Get(style, cp);
  }
  // The field comes as rows of w bytes with no gaps while an atlas row is kSize bytes, so it is
  // copied row by row.
  for (int y = 0; y < h; ++y) std::memcpy(&pixels_[size_t(penY_ + y) * kSize + size_t(penX_)], sdf + y * w, size_t(w));
  stbtt_FreeSDF(sdf, nullptr);
  Glyph& g = glyphs_[key];
  g.ok = true;
  g.x = penX_;
  g.y = penY_;
  g.w = w;
  g.h = h;
  g.xoff = float(xo);
  g.yoff = float(yo);
  // The spare pixel keeps linear filtering from mixing in the edge of the neighbouring glyph.
  penX_ += w + 1;
  rowH_ = std::max(rowH_, h);
  // An empty range is {0, 0}, and taking the minimum with it would stretch the range up to row 0,
  // so it is first set to this glyph's rows.
  if (changed_.empty()) changed_ = {penY_, penY_ + h};
  changed_.first = std::min(changed_.first, penY_);
  changed_.last = std::max(changed_.last, penY_ + h);
  ++version_;
  return g;
}

namespace {

// Faces for the scripts DejaVu lacks, asked in this order: where they lie under
// the system's font folder (a copy in assets/fonts/ by the same file name wins).
struct FallbackFiles {
  const char* regular;
  const char* bold;  // null: the regular one draws bold text too
};
constexpr FallbackFiles kFallbackFonts[] = {
    {"wqy/wqy-microhei.ttc", nullptr},  // Han, Hiragana, Katakana, Hangul
    {"noto/NotoSansThaiUI-Regular.ttf", "noto/NotoSansThaiUI-Bold.ttf"},
    {"noto/NotoSansKannadaUI-Regular.ttf", "noto/NotoSansKannadaUI-Bold.ttf"},
};

std::unique_ptr<FontFace> FindFont(const std::filesystem::path& assetsDir, const std::filesystem::path& systemFile) {
  // Only the file name is kept for the assets folder: "wqy/wqy-microhei.ttc" is looked for as
  // fonts/wqy-microhei.ttc there, then with its subfolder under the system path. A copy that fails
  // to load also falls through.
  if (auto f = FontFace::Load(assetsDir / "fonts" / systemFile.filename())) return f;
  return FontFace::Load(std::filesystem::path("/usr/share/fonts/truetype") / systemFile);
}

}  // namespace

std::unique_ptr<GlyphAtlas> LoadGameFonts(const std::filesystem::path& assetsDir, Log* log) {
  std::vector<std::unique_ptr<FontFace>> faces;
  for (const char* name : {"DejaVuSans", "DejaVuSans-Bold"})
    faces.push_back(FindFont(assetsDir, std::string("dejavu/") + name + ".ttf"));
  // Slot 0 has to hold a face, so a lone bold cut moves there and leaves slot 1 null. Without
  // either cut there is no atlas, whatever fallbacks exist.
  if (!faces[0]) faces[0] = std::move(faces[1]);
  if (!faces[0]) return nullptr;
  std::vector<GlyphAtlas::FaceStyles> fallbacks;
  std::string missing;
  for (const FallbackFiles& ff : kFallbackFonts) {
    GlyphAtlas::FaceStyles fb;
    fb[0] = FindFont(assetsDir, ff.regular);
    if (!fb[0]) {
      missing += std::string(missing.empty() ? "" : ", ") + ff.regular;
      continue;
    }
    if (ff.bold) fb[1] = FindFont(assetsDir, ff.bold);
    fallbacks.push_back(std::move(fb));
  }
  if (log && !missing.empty())
    log->Warning("Fonts not found (" + missing + "): the characters only they have show as boxes");
  return std::make_unique<GlyphAtlas>(std::move(faces), std::move(fallbacks));
}

// --- layout ----------------------------------------------------------------------

namespace {

struct Item {
  const RichChar* ch;
  float advance;  // pixels at its size
};

// One line while it is built: quad x counts from the line's start and y from its baseline.
// maxSize, the largest font size on it, decides the line's height.
struct Line {
  std::vector<LaidQuad> quads;
  float width = 0;
  float maxSize = 0;
};

// Lays lines at `size` and returns them; `height` gets the block's height.
std::vector<Line> BreakLines(GlyphAtlas& atlas, const std::vector<RichChar>& chars, float scaleK, float width,
                             bool wrap, float lineSpacing, const Color& base, float& height) {
  // There is a line from the start, so lines.back() is valid and empty input still yields one
  // line. face(0) must not be null, which LayoutText checks before calling.
  std::vector<Line> lines(1);
  FontFace* f0 = atlas.face(0);
  auto lineHeight = [&](float size) {
    // Measured with the regular face whatever face draws, so fallback characters do not change the
    // spacing. descent is negative, so subtracting it adds.
    return (f0->ascent - f0->descent + f0->lineGap) * f0->ScaleFor(size) * lineSpacing;
  };
  // Words: runs between spaces / line breaks, to wrap whole.
  size_t i = 0;
  float penX = 0;
  std::vector<LaidQuad> word;
  float wordW = 0;
  auto flushWord = [&] {
    if (word.empty()) return;
    Line* ln = &lines.back();
    // With a width of 100, a pen at 70 and a word of 40, 110 does not fit and the word opens a new
    // line. The penX > 0 test avoids an empty line before a word that already starts one, and 0.01
    // absorbs rounding.
    if (wrap && width > 0 && penX > 0 && penX + wordW > width + 0.01f) {
      lines.emplace_back();
      ln = &lines.back();
      penX = 0;
    }
    for (auto& q : word) {
      q.box.x += penX;
      ln->quads.push_back(q);
      ln->maxSize = std::max(ln->maxSize, q.size);
    }
    penX += wordW;
    ln->width = penX;
    word.clear();
    wordW = 0;
  };
  uint32_t prev = 0;
  const FontFace* prevFace = nullptr;  // kerning pairs only within one face
  for (; i < chars.size(); ++i) {
    const RichChar& c = chars[i];
    float s = c.size * scaleK;
    if (c.codepoint == '\n') {
      flushWord();
      lines.back().maxSize = std::max(lines.back().maxSize, s);
      lines.emplace_back();
      penX = 0;
      prev = 0;
      continue;
    }
    int style = c.bold ? 1 : 0;
    FontFace* f = atlas.face(style);
    LaidQuad q;
    q.size = s;
    // A colour tag replaces the colour but its alpha is multiplied by the base alpha, so tagged
    // text fades with the rest: 0.5 in a text at 0.8 gives 0.4.
    q.color = c.hasColor ? Color(c.color.r, c.color.g, c.color.b, c.color.a * base.a) : base;
    q.codepoint = c.codepoint;
    q.italic = c.italic;
    float adv;
    if (!c.sprite.empty()) {
      q.sprite = true;
      q.spriteName = c.sprite;
      q.color = Color(1, 1, 1, base.a);
      // At size 50 the picture is 55 wide with 2 free on both sides, so the pen moves 59. Its
      // lower edge hangs below the baseline by 0.6 of the descent.
      float em = s * 1.1f;
      adv = em + s * 0.08f;
      q.box = {wordW + s * 0.04f, f->descent * f->ScaleFor(s) * 0.6f, em, em};
      prev = 0;
    } else {
      uint32_t cp = c.codepoint;
      // The same choice Get makes below, so the width belongs to the face that draws. The advance
      // needs no finished glyph, so text does not shift when a pending one appears.
      f = atlas.FaceFor(style, cp);
      float k = f->ScaleFor(s);
      adv = f->Advance(cp) * k + (prev && prevFace == f ? f->Kern(prev, cp) * k : 0);
      if (cp == ' ' || cp == '\t') {
        flushWord();
        if (cp == '\t') adv *= 4;
        // A space at the start of a wrapped line is dropped.
        if (!(wrap && width > 0 && penX + adv > width)) penX += adv;
        lines.back().width = penX;
        lines.back().maxSize = std::max(lines.back().maxSize, s);
        prev = cp, prevFace = f;
        continue;
      }
      const GlyphAtlas::Glyph& g = atlas.Get(style, cp);
      float r = s / GlyphAtlas::kBaseSize;
      if (g.ok) {
        // yoff points down from the baseline and the layout's y points up, hence the sign. At size
        // 24 (r = 0.5), yoff -40 and h 50 give a box from -5 to 20.
        q.box = {wordW + g.xoff * r, -(g.yoff + float(g.h)) * r, float(g.w) * r, float(g.h) * r};
        float inv = 1.f / float(GlyphAtlas::kSize);
        q.uv = {float(g.x) * inv, float(g.y) * inv, float(g.x + g.w) * inv, float(g.y + g.h) * inv};
      } else {
        q.box = {wordW, 0, 0, 0};
        q.sprite = false;
      }
      prev = cp, prevFace = f;
    }
    // A word wider than the whole line breaks between characters.
    if (wrap && width > 0 && !word.empty() && wordW + adv > width + 0.01f && penX == 0) {
      float before = wordW;
      flushWord();
      lines.emplace_back();
      penX = 0;
      // The box was placed after the characters just flushed, so their width is taken off again.
      // With a width of 100, 90 already in the word and an advance of 20, the character moves from
      // 90 to 0 on the next line.
      q.box.x -= before;  // now relative to the new word's start
    }
    if (q.box.width > 0 || q.sprite) word.push_back(q);
    wordW += adv;
  }
  flushWord();
  height = 0;
  for (auto& ln : lines) {
    // A line that got no characters, such as the one after a final '\n', takes the size of the
    // last character so it still has height.
    if (ln.maxSize <= 0) ln.maxSize = chars.empty() ? 0 : chars.back().size * scaleK;
    height += lineHeight(ln.maxSize);
  }
  return lines;
}

}  // namespace

TextLayout LayoutText(GlyphAtlas& atlas, const Text& t, const Rect& rect) {
  TextLayout out;
  FontFace* f0 = atlas.face(0);
  if (!f0 || t.text.empty()) return out;
  bool bold = t.fontStyle == FontStyle::Bold || t.fontStyle == FontStyle::BoldAndItalic;
  bool italic = t.fontStyle == FontStyle::Italic || t.fontStyle == FontStyle::BoldAndItalic;
  // Parsed once at full size. Best fit changes only k, so sizes set by tags shrink in proportion.
  std::vector<RichChar> chars = ParseRichText(t.text, t.richText, float(t.fontSize), bold, italic);
  float k = 1;
  float height = 0;
  std::vector<Line> lines = BreakLines(atlas, chars, k, rect.width, t.wrap, t.lineSpacing, t.color, height);
  if (t.bestFit) {
    // Shrink until the block fits (the size never grows past fontSize).
    auto fits = [&](const std::vector<Line>& ls, float h) {
      if (h > rect.height + 0.5f) return false;
      for (auto& l : ls)
        if (l.width > rect.width + 0.5f) return false;
      return true;
    };
    // The floor is a base size of 6, or the font's own size if that is smaller. From 36, k stops
    // at 6 / 36, reached after at most 22 layouts. Lines are broken anew at each step because
    // smaller text wraps elsewhere, and the last try is kept even if it does not fit.
    float minK = std::min(1.f, 6.f / std::max(1.f, float(t.fontSize)));
    while (!fits(lines, height) && k > minK) {
      k = std::max(minK, k * 0.92f);
      lines = BreakLines(atlas, chars, k, rect.width, t.wrap, t.lineSpacing, t.color, height);
    }
  }
  out.fontSize = float(t.fontSize) * k;
  out.lines = int(lines.size());
  // The alignment counts along rows of three: 4 is row 1, column 1, the middle centre. With y up,
  // a block 40 high centred in a rect from 0 to 100 starts at 70 and ends at 30.
  int col = int(t.alignment) % 3, row = int(t.alignment) / 3;  // row 0 upper
  float top;
  if (row == 0) top = rect.y + rect.height;
  else if (row == 1) top = rect.y + rect.height / 2 + height / 2;
  else top = rect.y + height;
  float y = top;
  Vector2 lo(1e30f), hi(-1e30f);
  for (auto& ln : lines) {
    float scale = f0->ScaleFor(ln.maxSize);
    // Must stay the same formula as lineHeight in BreakLines, or the lines would not add up to the
    // height that placed the block.
    float lh = (f0->ascent - f0->descent + f0->lineGap) * scale * t.lineSpacing;
    float baseline = y - (f0->ascent + f0->lineGap * 0.5f) * scale * t.lineSpacing;
    float x0 = col == 0 ? rect.x : col == 1 ? rect.x + (rect.width - ln.width) / 2 : rect.x + rect.width - ln.width;
    for (auto& q : ln.quads) {
      LaidQuad o = q;
      o.box.x += x0;
      o.box.y += baseline;
      lo = glm::min(lo, Vector2(o.box.x, o.box.y));
      hi = glm::max(hi, Vector2(o.box.x + o.box.width, o.box.y + o.box.height));
      out.quads.push_back(o);
    }
    y -= lh;
  }
  // Left at its default without quads, since lo and hi would still hold their huge start values.
  // The glyph boxes include the field's padding, so the bounds are wider than the visible ink.
  if (!out.quads.empty()) out.bounds = {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
  return out;
}

}  // namespace tp::render
