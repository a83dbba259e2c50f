#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/render/game_window.h"
#include "platform/render/images.h"
#include "platform/render/render_system.h"
#include "test_support.h"

using namespace tp;

namespace {

// Pictures drawn off screen and read back: the tests look at pixels.
struct Picture {
  render::ImageRGBA img;
  Color At(int x, int y) const {  // y from the top
    x = std::clamp(x, 0, img.width - 1);
    y = std::clamp(y, 0, img.height - 1);
    const uint8_t* p = &img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
    return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1};
  }
  // Mean brightness of a box around (x, y).
  float Luma(int x, int y, int r = 2) const {
    float s = 0;
    int n = 0;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        Color c = At(x + dx, y + dy);
        s += 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
        ++n;
      }
    return s / float(n);
  }
};

struct RenderFixture : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<GameWindow> window;
  static constexpr int kW = 640, kH = 360;

  void Open() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ctx = std::make_unique<Context>(tp::testing::Options("render", dir.path() / "data"));
    GameWindow::Options o;
    o.width = kW;
    o.height = kH;
    o.offscreen = true;
    std::string error;
    window = GameWindow::Create(*ctx, o, &error);
    ASSERT_TRUE(window) << error;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      window->PumpEvents();
      ctx->Step(1.0 / 30);
      window->Present();
    }
  }
  Picture Shot(const std::string& name) {
    auto path = dir.path() / (name + ".png");
    {
      ContextScope s(*ctx);
      EXPECT_TRUE(window->Screenshot(path.string()));
    }
    if (const char* keep = std::getenv("TP_KEEP_PICTURES")) {
      std::error_code ec;
      std::filesystem::copy_file(path, std::filesystem::path(keep) / (name + ".png"),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    Picture p;
    p.img = render::LoadImageFile(path);
    EXPECT_EQ(p.img.width, kW);
    EXPECT_EQ(p.img.height, kH);
    return p;
  }
  void TearDown() override {
    window.reset();
    ctx.reset();
  }
};

TEST_F(RenderFixture, TheTestCourseShowsSkyGroundAndAShadowUnderThePod) {
  Open();
  ContextScope s(*ctx);
  ctx->scenes().LoadScene("TestCourse");
  Frames(4);
  Picture pic = Shot("test_course");
  ASSERT_FALSE(pic.img.empty());
  // Not blank: many different colours.
  std::set<uint32_t> colours;
  for (int y = 0; y < kH; y += 7)
    for (int x = 0; x < kW; x += 7) {
      Color c = pic.At(x, y);
      colours.insert(uint32_t(c.r * 15) << 8 | uint32_t(c.g * 15) << 4 | uint32_t(c.b * 15));
    }
  EXPECT_GT(colours.size(), 40u);
  // The sky at the top is blue; the track below is not sky.
  Color sky = pic.At(kW / 2, 4);
  EXPECT_GT(sky.b, sky.r + 0.1f);
  // The followed pod: its shadow on the ground, darker than the lit ground beside it.
  GameObject* pod = nullptr;
  for (GameObject* g : ctx->world.FindGameObjectsWithTag("Player"))
    if (g->fileId() == "pod0") pod = g;
  ASSERT_NE(pod, nullptr);
  Camera* cam = Camera::main();
  ASSERT_NE(cam, nullptr);
  EXPECT_TRUE(pod->GetComponentInChildren<MeshRenderer>()->isVisible);
  Vector3 sunDir = glm::normalize(ctx->world.FindObjectOfType<Light>()->transform()->forward());
  // Where the sun's ray through the middle of the pod meets the ground.
  Vector3 mid = pod->transform()->position() + Vector3(0, 0.75f, 0);
  Vector3 shadowAt = mid + sunDir * (0.75f / -sunDir.y);
  Vector3 sp = cam->WorldToScreenPoint(shadowAt);
  Vector3 lit = cam->WorldToScreenPoint(shadowAt + glm::normalize(Vector3(-sunDir.z, 0, sunDir.x)) * 2.5f);
  int sx = int(sp.x * kW / float(ctx->Get<Screen>().width)), sy = kH - 1 - int(sp.y * kH / float(ctx->Get<Screen>().height));
  int lx = int(lit.x * kW / float(ctx->Get<Screen>().width)), ly = kH - 1 - int(lit.y * kH / float(ctx->Get<Screen>().height));
  EXPECT_LT(pic.Luma(sx, sy), pic.Luma(lx, ly) - 0.08f) << "shadow at " << sx << "," << sy << " lit at " << lx << "," << ly;
}

}  // namespace
