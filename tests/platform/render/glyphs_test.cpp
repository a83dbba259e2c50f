// Glyphs for every script the game shows: the fallback faces behind DejaVu, how
// their glyphs sit next to DejaVu's, and how the atlas spreads slow glyphs over
// frames.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>

#include "platform/render/text.h"

using namespace tp;
using namespace tp::render;

namespace {

std::vector<uint32_t> Codepoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (const RichChar& c : ParseRichText(s, false, 36, false, false)) out.push_back(c.codepoint);
  return out;
}

// Every string of the bot name list (each set the names are made from).
std::vector<std::string> BotNameParts() {
  std::ifstream in(std::string(TP_ASSETS_DIR) + "/names/BotsNames.json");
  nlohmann::json j = nlohmann::json::parse(in);
  std::vector<std::string> out;
  for (auto& [set, names] : j.at("syllableSets").items())
    for (auto& n : names) out.push_back(n.get<std::string>());
  return out;
}

std::unique_ptr<GlyphAtlas> MainFacesOnly() {
  std::vector<std::unique_ptr<FontFace>> faces;
  faces.push_back(FontFace::Load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  faces.push_back(FontFace::Load("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
  return std::make_unique<GlyphAtlas>(std::move(faces));
}

bool Drawable(GlyphAtlas& atlas, int style, uint32_t cp) { return atlas.FaceFor(style, cp)->HasGlyph(cp); }

}  // namespace

TEST(Glyphs, EveryBotNameDrawsWithRealGlyphsInBothStyles) {
  std::unique_ptr<GlyphAtlas> atlas = LoadGameFonts(TP_ASSETS_DIR);
  ASSERT_TRUE(atlas);
  ASSERT_GT(atlas->fallbackCount(), 0u) << "the fallback fonts are part of the setup";
  std::vector<std::string> names = BotNameParts();
  ASSERT_GT(names.size(), 1000u);
  std::unique_ptr<GlyphAtlas> plain = MainFacesOnly();
  int plainMisses = 0;
  std::set<uint32_t> made;
  for (const std::string& name : names) {
    bool plainOk = true;
    for (uint32_t cp : Codepoints(name)) {
      EXPECT_TRUE(Drawable(*atlas, 0, cp) && Drawable(*atlas, 1, cp))
          << "\"" << name << "\" has U+" << std::hex << cp << " in no face";
      plainOk = plainOk && Drawable(*plain, 0, cp);
      if (cp != ' ' && made.insert(cp).second) {
        EXPECT_TRUE(atlas->Get(0, cp).ok) << "\"" << name << "\": no field made for U+" << std::hex << cp;
      }
    }
    if (!plainOk) ++plainMisses;
  }
  // The list does need the fallbacks: DejaVu alone shows boxes in these names.
  EXPECT_GT(plainMisses, 10);
}

// A fallback glyph sits on the same baseline at the same em size as DejaVu's,
// and the pen moves on by its own face's advance.
TEST(Glyphs, FallbackGlyphsSitOnTheBaselineAtTheSameSize) {
  std::unique_ptr<GlyphAtlas> atlas = LoadGameFonts(TP_ASSETS_DIR);
  ASSERT_TRUE(atlas);
  struct Case {
    const char* text;  // "H" then a character of another script, then "H"
  } cases[] = {{"H\xE3\x81\xAD" "H"}, {"H\xEA\xB3\xA0" "H"}, {"H\xE5\xAD\x97" "H"}, {"H\xE0\xB8\x94" "H"}};
  for (const Case& c : cases) {
    Text t;
    t.text = c.text;
    t.fontSize = 60;
    t.wrap = false;
    t.alignment = TextAnchor::LowerLeft;
    TextLayout l = LayoutText(*atlas, t, {0, 0, 2000, 200});
    ASSERT_EQ(l.quads.size(), 3u) << c.text;
    const Rect &h = l.quads[0].box, &x = l.quads[1].box, &h2 = l.quads[2].box;
    EXPECT_NEAR(x.height / h.height, 1.0, 0.35) << c.text;
    float baseline = h.y;  // 'H' stands on it
    EXPECT_LT(x.y, baseline + h.height * 0.35f) << c.text;  // rests on it, no floating
    EXPECT_GT(x.y + x.height, baseline + h.height * 0.5f) << c.text;
    EXPECT_GE(x.x, h.x + h.width * 0.5f) << c.text;  // in order, not stacked
    EXPECT_GE(h2.x, x.x + x.width * 0.5f) << c.text;
    EXPECT_NEAR(h2.y, h.y, 0.5) << c.text;
  }
}

// Bold from a face without a bold cut (the fallbacks for kana and Hangul) is
// made bolder: more of its field lies inside the drawn edge.
TEST(Glyphs, BoldFromARegularFaceIsMadeBolder) {
  std::unique_ptr<GlyphAtlas> atlas = LoadGameFonts(TP_ASSETS_DIR);
  ASSERT_TRUE(atlas);
  auto inked = [&](const GlyphAtlas::Glyph& g) {
    int n = 0;
    for (int y = g.y; y < g.y + g.h; ++y)
      for (int x = g.x; x < g.x + g.w; ++x) n += atlas->pixels()[size_t(y) * GlyphAtlas::kSize + size_t(x)] >= GlyphAtlas::kOnEdge;
    return n;
  };
  for (uint32_t cp : {0x306Du, 0xACE0u}) {
    GlyphAtlas::Glyph regular = atlas->Get(0, cp), bold = atlas->Get(1, cp);
    ASSERT_TRUE(regular.ok && bold.ok) << std::hex << cp;
    // DejaVu's own bold has about twice the ink of its regular.
    EXPECT_GT(inked(bold), inked(regular) * 1.3) << std::hex << cp;
    EXPECT_LT(inked(bold), inked(regular) * 2.5) << std::hex << cp;
  }
}

// Driven by frames, a flood of Han characters is made a few a frame (the rest
// pending, their advance kept); DejaVu's glyphs are never held back.
TEST(Glyphs, ABudgetSpreadsFallbackGlyphsOverFrames) {
  std::unique_ptr<GlyphAtlas> atlas = LoadGameFonts(TP_ASSETS_DIR);
  ASSERT_TRUE(atlas);
  atlas->SetFrameBudget(1e-9);  // only the least a frame makes
  std::vector<uint32_t> han;
  for (uint32_t cp = 0x4E00; han.size() < 20; ++cp)
    if (atlas->FaceFor(0, cp) != atlas->face(0)) han.push_back(cp);
  int frames = 0;
  for (size_t done = 0; done < han.size() && frames < 100; ++frames) {
    size_t madeNow = 0;
    for (uint32_t cp : han) {
      const GlyphAtlas::Glyph& g = atlas->Get(0, cp);
      EXPECT_TRUE(g.ok || g.pending);
      if (g.ok) ++madeNow;
    }
    EXPECT_LE(madeNow - done, size_t(GlyphAtlas::kMinFallbackGlyphsPerFrame));
    EXPECT_TRUE(atlas->Get(0, 'A' + frames).ok) << "main-face glyphs come at once";
    done = madeNow;
    atlas->EndFrame();
  }
  EXPECT_EQ(frames, int(han.size()) / GlyphAtlas::kMinFallbackGlyphsPerFrame);
  // A pending glyph keeps its place in the line.
  atlas = LoadGameFonts(TP_ASSETS_DIR);
  atlas->SetFrameBudget(1e-9);
  Text t;
  t.text = "\xE5\xAD\x97\xE5\xAD\x98\xE5\xAD\x90\xE5\xAD\x9F";  // four Han characters
  t.fontSize = 40;
  t.alignment = TextAnchor::LowerLeft;
  TextLayout first = LayoutText(*atlas, t, {0, 0, 1000, 100});
  atlas->EndFrame();
  atlas->EndFrame();
  LayoutText(*atlas, t, {0, 0, 1000, 100});
  atlas->EndFrame();
  TextLayout later = LayoutText(*atlas, t, {0, 0, 1000, 100});
  ASSERT_EQ(first.quads.size(), 2u);
  ASSERT_EQ(later.quads.size(), 4u);
  EXPECT_FLOAT_EQ(first.quads[1].box.x, later.quads[1].box.x);
}

// A frame that fills the atlas keeps what it already laid out: new glyphs wait
// and the atlas starts over once the frame has ended.
TEST(Glyphs, AFullAtlasStartsOverAfterTheFrame) {
  std::unique_ptr<GlyphAtlas> atlas = LoadGameFonts(TP_ASSETS_DIR);
  ASSERT_TRUE(atlas);
  atlas->SetFrameBudget(1000);
  GlyphAtlas::Glyph a = atlas->Get(0, 'A');
  ASSERT_TRUE(a.ok);
  auto boxOfA = [&] {
    std::vector<uint8_t> px;
    for (int y = a.y; y < a.y + a.h; ++y)
      for (int x = a.x; x < a.x + a.w; ++x) px.push_back(atlas->pixels()[size_t(y) * GlyphAtlas::kSize + size_t(x)]);
    return px;
  };
  std::vector<uint8_t> before = boxOfA();
  // Every glyph of both DejaVu faces is more than the atlas holds.
  bool full = false;
  for (uint32_t cp = 0x100; cp < 0x3000 && !full; ++cp)
    for (int style = 0; style < 2 && !full; ++style) {
      if (atlas->FaceFor(style, cp) != atlas->face(style)) continue;
      const GlyphAtlas::Glyph& g = atlas->Get(style, cp);
      full = g.pending;
    }
  ASSERT_TRUE(full);
  EXPECT_TRUE(atlas->Get(0, 'A').ok);
  EXPECT_TRUE(boxOfA() == before) << "the frame's glyphs keep their pixels";
  uint64_t version = atlas->version();
  atlas->TakeChangedRows();
  atlas->EndFrame();
  EXPECT_GT(atlas->version(), version);
  GlyphAtlas::Rows all = atlas->changedRows();
  EXPECT_EQ(all.first, 0) << "starting over changes every row";
  EXPECT_EQ(all.last, GlyphAtlas::kSize);
  EXPECT_TRUE(atlas->Get(1, 0x3A9).ok);  // made again on demand
}

// The atlas tells which rows changed since they were last taken, so the drawer
// sends only those: every pixel that changed lies in them, and taking them
// leaves none until a new glyph comes.
TEST(Glyphs, TheAtlasKeepsTheRowsNewGlyphsWentInto) {
  std::unique_ptr<GlyphAtlas> atlas = MainFacesOnly();
  GlyphAtlas::Rows fresh = atlas->TakeChangedRows();
  EXPECT_EQ(fresh.first, 0) << "a new atlas has everything to send";
  EXPECT_EQ(fresh.last, GlyphAtlas::kSize);
  EXPECT_TRUE(atlas->changedRows().empty());
  EXPECT_TRUE(atlas->TakeChangedRows().empty());

  // Batches of glyphs: one, a few on the same shelf, enough to start new
  // shelves, and ones already made (no change).
  struct Batch {
    uint32_t from, to;
    bool changes;
  };
  const Batch batches[] = {{'A', 'A', true}, {'B', 'H', true}, {'A', 'H', false}, {0x100, 0x17F, true},
                           {0x400, 0x4FF, true}, {0x100, 0x17F, false}};
  for (const Batch& b : batches) {
    std::vector<uint8_t> before = atlas->pixels();
    int top = GlyphAtlas::kSize, bottom = 0;
    for (uint32_t cp = b.from; cp <= b.to; ++cp) {
      if (atlas->FaceFor(0, cp) != atlas->face(0)) continue;
      const GlyphAtlas::Glyph& g = atlas->Get(0, cp);
      ASSERT_FALSE(g.pending);
      if (g.ok && g.h > 0) {
        top = std::min(top, g.y);
        bottom = std::max(bottom, g.y + g.h);
      }
    }
    GlyphAtlas::Rows rows = atlas->TakeChangedRows();
    EXPECT_TRUE(atlas->changedRows().empty());
    SCOPED_TRACE(::testing::Message() << "glyphs " << b.from << ".." << b.to);
    if (!b.changes) {
      EXPECT_TRUE(rows.empty());
      EXPECT_TRUE(atlas->pixels() == before);
      continue;
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.first, top) << "from the topmost new glyph";
    EXPECT_EQ(rows.last, bottom) << "to the bottom of the lowest";
    int changedOutside = 0;
    for (int y = 0; y < GlyphAtlas::kSize; ++y) {
      if (y >= rows.first && y < rows.last) continue;
      const size_t row = size_t(y) * GlyphAtlas::kSize;
      changedOutside += !std::equal(before.begin() + long(row), before.begin() + long(row + GlyphAtlas::kSize),
                                    atlas->pixels().begin() + long(row));
    }
    EXPECT_EQ(changedOutside, 0);
  }
}
