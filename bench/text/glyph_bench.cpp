// What text in the fallback scripts costs the UI's glyph atlas, headless.
//
// A panel of N distinct Han characters (the common ones from U+4E00 on) is
// laid out frame after frame, as the drawer does. Printed: the atlas's and the
// loaded faces' memory, the cost of one Han and one Latin glyph, the first
// frame without a budget (everything made at once), and with the drawer's
// budget the worst frame, how many frames it takes until all show and the bytes
// of the atlas the drawer sends the GPU a frame meanwhile (only the changed
// rows; it used to be the whole atlas each time). Then the
// atlas is filled with Han glyphs to show how many it holds.
//
//   build/bin/glyph_bench [N]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/render/text.h"

using namespace tp;
using namespace tp::render;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

std::string Utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

std::vector<uint32_t> HanCharacters(GlyphAtlas& atlas, size_t n) {
  std::vector<uint32_t> out;
  for (uint32_t cp = 0x4E00; cp < 0xA000 && out.size() < n; ++cp)
    if (atlas.FaceFor(0, cp) != atlas.face(0)) out.push_back(cp);
  return out;
}

void FillPanel(Text& t, const std::vector<uint32_t>& cps) {
  for (size_t i = 0; i < cps.size(); ++i) t.text += Utf8(cps[i]) + (i % 20 == 19 ? "\n" : "");
  t.fontSize = 28;
  t.wrap = false;
}

size_t FileBytes(const char* path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : size_t(n);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? size_t(std::max(1, std::atoi(argv[1]))) : 300;
  const Rect box{0, 0, 4000, 4000};
  auto atlas = LoadGameFonts(TP_ASSETS_DIR);
  if (!atlas || atlas->fallbackCount() == 0) {
    std::printf("no fallback faces: nothing to measure\n");
    return 1;
  }
  std::vector<uint32_t> han = HanCharacters(*atlas, n);
  Text panel;
  FillPanel(panel, han);
  std::printf("atlas: %d x %d, %.1f MB; faces read: %.1f MB (DejaVu %.1f, WenQuanYi Micro Hei %.1f)\n", GlyphAtlas::kSize,
              GlyphAtlas::kSize, double(atlas->pixels().size()) / 1e6,
              double(FileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") +
                     FileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf") +
                     FileBytes("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc") +
                     FileBytes("/usr/share/fonts/truetype/noto/NotoSansThaiUI-Regular.ttf") +
                     FileBytes("/usr/share/fonts/truetype/noto/NotoSansThaiUI-Bold.ttf") +
                     FileBytes("/usr/share/fonts/truetype/noto/NotoSansKannadaUI-Regular.ttf") +
                     FileBytes("/usr/share/fonts/truetype/noto/NotoSansKannadaUI-Bold.ttf")) /
                  1e6,
              double(FileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") +
                     FileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")) /
                  1e6,
              double(FileBytes("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")) / 1e6);

  // One glyph of each kind, averaged over a few.
  {
    auto t0 = Clock::now();
    for (uint32_t cp = 'a'; cp <= 'z'; ++cp) atlas->Get(0, cp);
    double latin = Ms(t0) / 26;
    t0 = Clock::now();
    for (size_t i = 0; i < 26 && i < han.size(); ++i) atlas->Get(0, han[i]);
    double h = Ms(t0) / double(std::min<size_t>(26, han.size()));
    std::printf("one glyph: Latin %.2f ms, Han %.2f ms\n", latin, h);
  }

  // Without a budget: the first frame makes them all.
  atlas = LoadGameFonts(TP_ASSETS_DIR);
  auto t0 = Clock::now();
  TextLayout all = LayoutText(*atlas, panel, box);
  std::printf("%zu Han characters, no budget: first frame %.1f ms, %zu shown\n", han.size(), Ms(t0), all.quads.size());

  // With the drawer's budget: frame after frame until all show.
  atlas = LoadGameFonts(TP_ASSETS_DIR);
  atlas->SetFrameBudget(GlyphAtlas::kFrameBudgetMs);
  double worst = 0, total = 0;
  int frames = 0;
  size_t shown = 0;
  atlas->TakeChangedRows();  // the first, whole upload was made when the drawer started
  uint64_t sentTotal = 0, sentWorst = 0;
  int sendingFrames = 0;
  while (shown < han.size() && frames < 10000) {
    t0 = Clock::now();
    shown = LayoutText(*atlas, panel, box).quads.size();
    GlyphAtlas::Rows rows = atlas->TakeChangedRows();  // what the drawer uploads this frame
    atlas->EndFrame();
    double ms = Ms(t0);
    worst = std::max(worst, ms);
    total += ms;
    ++frames;
    const uint64_t sent = rows.empty() ? 0 : uint64_t(rows.last - rows.first) * GlyphAtlas::kSize;
    sentTotal += sent;
    sentWorst = std::max(sentWorst, sent);
    sendingFrames += sent > 0;
  }
  std::printf("with a %.0f ms budget: all shown after %d frames, worst frame %.1f ms, mean %.1f ms\n",
              GlyphAtlas::kFrameBudgetMs, frames, worst, total / frames);
  std::printf("  atlas sent to the GPU: %d frames, mean %.1f KB, worst %.1f KB a frame, %.2f MB in all"
              " (whole atlas each time: %.1f MB)\n",
              sendingFrames, sendingFrames ? double(sentTotal) / sendingFrames / 1e3 : 0.0, double(sentWorst) / 1e3,
              double(sentTotal) / 1e6, double(sendingFrames) * double(atlas->pixels().size()) / 1e6);

  // How many Han glyphs the atlas holds before it starts over.
  atlas = LoadGameFonts(TP_ASSETS_DIR);
  atlas->SetFrameBudget(1e9);
  std::vector<uint32_t> many = HanCharacters(*atlas, 20000);
  size_t held = 0;
  for (uint32_t cp : many) {
    if (atlas->Get(0, cp).pending) break;
    ++held;
  }
  std::printf("the atlas holds %zu Han glyphs before it starts over\n", held);
  return 0;
}
