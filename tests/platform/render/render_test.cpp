#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/render/game_window.h"
#include "platform/render/images.h"
#include "platform/render/render_system.h"
#include "platform/render/text.h"
#include "platform/render/ui_draw.h"
#include "platform/render/ui_events.h"
#include "test_support.h"

#include <SDL2/SDL.h>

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
  // Beside the shadow, across the sun's path, on the side away from the other pods (−z).
  Vector3 across = glm::normalize(Vector3(-sunDir.z, 0, sunDir.x));
  if (across.z > 0) across = -across;
  Vector3 lit = cam->WorldToScreenPoint(shadowAt + across * 2.f);
  int sx = int(sp.x * kW / float(ctx->Get<Screen>().width)), sy = kH - 1 - int(sp.y * kH / float(ctx->Get<Screen>().height));
  int lx = int(lit.x * kW / float(ctx->Get<Screen>().width)), ly = kH - 1 - int(lit.y * kH / float(ctx->Get<Screen>().height));
  EXPECT_LT(pic.Luma(sx, sy), pic.Luma(lx, ly) - 0.08f) << "shadow at " << sx << "," << sy << " lit at " << lx << "," << ly;

  // An overlay camera that keeps what is drawn and sees only the UI layer
  // changes nothing of the world's picture.
  GameObject* ui = ctx->world.CreateObject("UICamera");
  auto* uiCam = ui->AddComponent<Camera>();
  uiCam->depth = 1;
  uiCam->clearFlags = CameraClearFlags::Depth;
  uiCam->cullingMask = 1 << 5;
  uiCam->orthographic = true;
  Frames(1);
  Picture two = Shot("test_course_two_cameras");
  Color sky2 = two.At(kW / 2, 4);
  EXPECT_GT(sky2.b, sky2.r + 0.1f);
  EXPECT_LT(two.Luma(sx, sy), two.Luma(lx, ly) - 0.08f);
}

// A world built in code: parts with built-in meshes and plain materials.
struct Props {
  std::vector<std::shared_ptr<Material>> materials;
  Material* Paint(const Color& c) {
    auto m = std::make_shared<Material>();
    m->baseColor = c;
    materials.push_back(m);
    return m.get();
  }
  static GameObject* Part(Context& ctx, const std::string& name, Transform* parent, const char* mesh, Vector3 pos,
                          Vector3 scale, Material* mat) {
    GameObject* g = ctx.world.CreateObject(name, parent);
    g->transform()->SetLocalPosition(pos);
    g->transform()->SetLocalScale(scale);
    g->AddComponent<MeshFilter>()->mesh = ctx.resources().Get<Mesh>(mesh);
    g->AddComponent<MeshRenderer>()->sharedMaterials = {mat};
    return g;
  }
};

// Round parts are drawn with fewer triangles as they get smaller on the
// screen, below high quality only; the big parts of one object (a band around
// a body) always change together, so the band never sinks into the body.
TEST_F(RenderFixture, RoundPartsGetCoarserWithDistanceBelowHighQualityAndBigPartsChangeTogether) {
  Open();
  ContextScope s(*ctx);
  ctx->world.CreateObject("Camera")->AddComponent<Camera>();
  Props props;
  Material* green = props.Paint({0.2f, 0.8f, 0.3f, 1});
  Material* red = props.Paint({0.9f, 0.2f, 0.2f, 1});
  GameObject* ball = Props::Part(*ctx, "Ball", nullptr, "Sphere", {}, Vector3(1), green);
  GameObject* pod = ctx->world.CreateObject("Pod");
  Props::Part(*ctx, "Body", pod->transform(), "Capsule", {}, Vector3(1), green);
  // A collar around the top of the body: smaller than the body, more than half its size.
  Props::Part(*ctx, "Collar", pod->transform(), "Cylinder", {0, 0.7f, 0}, {0.72f, 0.1f, 0.72f}, red);
  struct Row {
    int quality;
    size_t levels;  // different vertex counts met on the way out
  };
  for (Row row : {Row{1, 4}, Row{2, 1}}) {
    ctx->Get<QualitySettings>().level = row.quality;
    std::vector<long long> ballCounts, podCounts;
    for (float d = 1.5f; d < 90; d *= 1.15f) {
      ball->transform()->SetPosition({-1.2f, 0, d});
      pod->transform()->SetPosition({1.2f, 0, d});
      Frames(1);
      ballCounts.push_back(window->renderer().VerticesOf(*ball));
      podCounts.push_back(window->renderer().VerticesOf(*pod));
    }
    for (const auto* counts : {&ballCounts, &podCounts}) {
      EXPECT_GT(counts->back(), 0) << "still on the screen";
      for (size_t i = 1; i < counts->size(); ++i) EXPECT_LE((*counts)[i], (*counts)[i - 1]) << "quality " << row.quality;
      EXPECT_EQ(std::set<long long>(counts->begin(), counts->end()).size(), row.levels) << "quality " << row.quality;
    }
    EXPECT_EQ(ballCounts.front(), (long long)ctx->resources().Get<Mesh>("Sphere")->GetTriangles(0).size())
        << "near: the full mesh";
  }
}

// Each particle look has a program of its own: puffs of different looks side
// by side each show where they are, in their own colour, over a dark sky.
TEST_F(RenderFixture, ParticlesOfEveryLookShowWhereTheyAre) {
  Open();
  ContextScope s(*ctx);
  auto* camera = ctx->world.CreateObject("Camera")->AddComponent<Camera>();
  camera->clearFlags = CameraClearFlags::SolidColor;
  camera->backgroundColor = Color(0, 0, 0, 1);
  struct Row {
    ParticleLook look;
    float x;
    Color color;
  };
  const Row rows[] = {{ParticleLook::Smoke, -3.6f, {0.2f, 0.4f, 1, 1}},
                      {ParticleLook::Spark, -1.2f, {1, 0.3f, 0.1f, 1}},
                      {ParticleLook::Coin, 1.2f, {1, 1, 1, 1}},
                      {ParticleLook::Confetti, 3.6f, {1, 1, 1, 1}}};
  for (const Row& row : rows) {
    GameObject* g = ctx->world.CreateObject("Puff");
    g->transform()->SetPosition({row.x, 0, 10});
    auto* ps = g->AddComponent<ParticleSystem>();
    ps->look = row.look;
    ps->startColor = ps->endColor = row.color;
    ps->startSpeed = 0;
    ps->startLifetime = 30;
    ps->startSize = 1.2f;
    ps->shapeRadius = 0.1f;
    ps->burstCount = 12;
  }
  Frames(2);
  Picture pic = Shot("particles");
  auto pixelOf = [&](Vector3 at) {
    Vector3 p = camera->WorldToScreenPoint(at);
    const Screen& screen = ctx->Get<Screen>();
    return std::pair<int, int>{int(p.x * kW / float(screen.width)), kH - 1 - int(p.y * kH / float(screen.height))};
  };
  // The brightest pixel within a box around a point of the world.
  auto brightest = [&](Vector3 at) {
    auto [x, y] = pixelOf(at);
    Color best(0, 0, 0, 1);
    for (int dy = -30; dy <= 30; ++dy)
      for (int dx = -30; dx <= 30; ++dx) {
        Color c = pic.At(x + dx, y + dy);
        if (c.r + c.g + c.b > best.r + best.g + best.b) best = c;
      }
    return best;
  };
  for (const Row& row : rows) {
    Color c = brightest({row.x, 0, 10});
    EXPECT_GT(c.r + c.g + c.b, 0.8f) << "look " << int(row.look);
    if (row.look == ParticleLook::Smoke) {
      EXPECT_GT(c.b, c.r + 0.1f) << "smoke keeps its blue";
    } else if (row.look != ParticleLook::Confetti) {
      EXPECT_GT(c.r, c.b + 0.2f) << "the spark keeps its orange, coins are golden (look " << int(row.look) << ")";
    }
  }
  // Above and below the puffs: nothing.
  for (float y : {-2.5f, 2.5f}) {
    Color c = brightest({0, y, 10});
    EXPECT_LT(c.r + c.g + c.b, 0.05f) << "nothing at height " << y;
  }
}

// Whether a renderer receives shadows is its own: two grounds of the same mesh
// and material under one shadow, only the one that receives is darkened.
TEST_F(RenderFixture, OnlyTheGroundThatReceivesShadowsIsDarkened) {
  Open();
  ContextScope s(*ctx);
  GameObject* camObj = ctx->world.CreateObject("Camera");
  camObj->transform()->SetPosition({0, 20, 0});
  camObj->transform()->LookAt({0, 0, 0}, {0, 0, 1});
  auto* cam = camObj->AddComponent<Camera>();
  GameObject* sun = ctx->world.CreateObject("Sun");
  sun->transform()->SetForward(glm::normalize(Vector3(1, -1, 0)));
  sun->AddComponent<Light>();
  Props props;
  Material* ground = props.Paint({0.8f, 0.8f, 0.75f, 1});
  Props::Part(*ctx, "Receives", nullptr, "Box", {-2, -0.5f, 0}, {4, 1, 8}, ground);
  Props::Part(*ctx, "DoesNot", nullptr, "Box", {2, -0.5f, 0}, {4, 1, 8}, ground)
      ->GetComponent<MeshRenderer>()
      ->receiveShadows = false;
  // A pillar whose shadow runs along +x across both grounds.
  Props::Part(*ctx, "Pillar", nullptr, "Box", {-5.5f, 5, 0}, {1, 10, 1}, props.Paint({0.3f, 0.3f, 0.9f, 1}));
  for (int quality : {1, 2}) {
    ctx->Get<QualitySettings>().level = quality;
    Frames(2);
    Picture pic = Shot("receivers_q" + std::to_string(quality));
    auto luma = [&](Vector3 world) {
      Vector3 sp = cam->WorldToScreenPoint(world);
      int x = int(sp.x * kW / float(ctx->Get<Screen>().width));
      int y = kH - 1 - int(sp.y * kH / float(ctx->Get<Screen>().height));
      return pic.Luma(x, y);
    };
    EXPECT_LT(luma({-2, 0, 0}), luma({-2, 0, 3}) - 0.08f) << "quality " << quality;
    EXPECT_NEAR(luma({2, 0, 0}), luma({2, 0, 3}), 0.02f) << "quality " << quality;
  }
}

TEST(CameraPoints, ScreenAndWorldPointsRoundTrip) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("points", dir.path() / "data"));
  ContextScope s(ctx);
  GameObject* g = ctx.world.CreateObject("Cam");
  g->transform()->SetPosition({1, 2, -3});
  g->transform()->SetRotation(math::Euler(20, 30, 0));
  auto* cam = g->AddComponent<Camera>();
  for (bool ortho : {false, true}) {
    cam->orthographic = ortho;
    for (Vector3 p : {Vector3(0, 0, 5), Vector3(3, -1, 9), Vector3(-2, 4, 20)}) {
      Vector3 sp = cam->WorldToScreenPoint(p);
      Vector3 back = cam->ScreenToWorldPoint(sp);
      EXPECT_LT(glm::distance(back, p), 1e-3f) << ortho << " " << p.x;
    }
  }
  // A point ahead in the middle of the view is in the middle of the screen.
  cam->orthographic = false;
  Vector3 mid = cam->WorldToViewportPoint(g->transform()->position() + g->transform()->forward() * 7.f);
  EXPECT_NEAR(mid.x, 0.5f, 1e-4f);
  EXPECT_NEAR(mid.y, 0.5f, 1e-4f);
  EXPECT_NEAR(mid.z, 7, 1e-4f);
}

// Canvas units → picture pixels (the canvas is 1920 × 1080 on a 640 × 360 picture).
struct CanvasPoint {
  int x, y;
};
CanvasPoint ToPixel(float cx, float cy) { return {int(cx / 3), RenderFixture::kH - 1 - int(cy / 3)}; }

GameObject* UIElement(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size) {
  GameObject* g = w.CreateObject(name, parent);
  auto* rt = g->AddComponent<RectTransform>();
  rt->anchorMin = rt->anchorMax = anchor;
  rt->anchoredPosition = pos;
  rt->sizeDelta = size;
  return g;
}

TEST_F(RenderFixture, ImagesTextAndButtonsShowWhereTheyAreLaidOut) {
  Open();
  ContextScope s(*ctx);
  World& w = ctx->world;
  GameObject* cam = w.CreateObject("Camera");
  cam->AddComponent<Camera>()->backgroundColor = Color(0.1f, 0.1f, 0.1f, 1);
  GameObject* root = w.CreateObject("Canvas");
  root->AddComponent<RectTransform>();
  root->AddComponent<Canvas>();
  // A red panel at the top left, a white text box with black text, a green button with a label.
  auto* panel = UIElement(w, "Panel", root->transform(), {0, 1}, {300, -200}, {400, 200})->AddComponent<Image>();
  panel->color = Color(1, 0, 0, 1);
  GameObject* box = UIElement(w, "TextBox", root->transform(), {0.5f, 0.5f}, {0, 0}, {900, 240});
  box->AddComponent<Image>()->color = Color(1, 1, 1, 1);
  GameObject* textGo = UIElement(w, "Text", box->transform(), {0.5f, 0.5f}, {0, 0}, {900, 240});
  auto* text = textGo->AddComponent<Text>();
  text->text = "<b>HELLO</b>";
  text->fontSize = 160;
  text->color = Color(0, 0, 0, 1);
  GameObject* btn = UIElement(w, "Button", root->transform(), {1, 0}, {-300, 200}, {400, 160});
  auto* bimg = btn->AddComponent<Image>();
  bimg->sprite = ctx->resources().Get<Sprite>("RoundedRect");
  bimg->type = ImageType::Sliced;
  bimg->color = Color(0.1f, 0.8f, 0.2f, 1);
  btn->AddComponent<Button>();
  // A half-transparent group over nothing else: the panel shows at half strength.
  GameObject* faded = UIElement(w, "Faded", root->transform(), {0, 0}, {300, 200}, {300, 150});
  faded->AddComponent<Image>()->color = Color(1, 1, 1, 1);
  faded->AddComponent<CanvasGroup>()->alpha = 0.5f;
  // White text with a black outline on a grey panel at the top right (outlined
  // glyphs take a program of their own).
  GameObject* grey = UIElement(w, "Grey", root->transform(), {1, 1}, {-300, -200}, {400, 200});
  grey->AddComponent<Image>()->color = Color(0.5f, 0.5f, 0.5f, 1);
  auto* outlined = UIElement(w, "Outlined", grey->transform(), {0.5f, 0.5f}, {0, 0}, {400, 200})->AddComponent<Text>();
  outlined->text = "OK";
  outlined->fontSize = 150;
  outlined->color = Color(1, 1, 1, 1);
  outlined->outlineWidth = 8;
  outlined->outlineColor = Color(0, 0, 0, 1);
  Frames(2);
  Picture pic = Shot("ui");

  auto at = [&](float cx, float cy) {
    CanvasPoint p = ToPixel(cx, cy);
    return pic.At(p.x, p.y);
  };
  Color red = at(300, 1080 - 200);
  EXPECT_GT(red.r, 0.95f);
  EXPECT_LT(red.g, 0.05f);
  Color outside = at(300, 1080 - 340);  // just below the panel: the grey sky
  EXPECT_LT(outside.r, outside.g + 0.1f);
  // The text: dark strokes inside the box's middle band, none in its margins.
  int dark = 0, darkInMargin = 0;
  for (float cx = -440; cx <= 440; cx += 3)
    for (float cy = -110; cy <= 110; cy += 3) {
      Color c = at(960 + cx, 540 + cy);
      bool isDark = c.r < 0.3f;
      if (std::abs(cx) < 400 && std::abs(cy) < 70) dark += isDark;
      else if (std::abs(cx) > 430 || std::abs(cy) > 105) darkInMargin += isDark;
    }
  EXPECT_GT(dark, 300);
  EXPECT_EQ(darkInMargin, 0);
  // The button: green inside (off its rounded corners), dark outside.
  Color inBtn = at(1920 - 300 - 150, 200);
  EXPECT_GT(inBtn.g, 0.7f);
  EXPECT_LT(inBtn.r, 0.2f);
  Color corner = at(1920 - 300 - 198, 200 + 78);  // the very corner is rounded away
  EXPECT_LT(corner.g, inBtn.g - 0.2f);
  // The outlined text: white fill and black rim, both well present on the grey.
  int fill = 0, rim = 0;
  for (float cx = 1920 - 490; cx <= 1920 - 110; cx += 3)
    for (float cy = 1080 - 290; cy <= 1080 - 110; cy += 3) {
      Color c = at(cx, cy);
      fill += c.r > 0.9f && c.g > 0.9f;
      rim += c.r < 0.1f && c.g < 0.1f;
    }
  EXPECT_GT(fill, 150);
  EXPECT_GT(rim, 80);
  // The faded group: half way between white and the sky behind it.
  Color half = at(300, 200), behind = at(300, 320);
  EXPECT_NEAR(half.r, (1 + behind.r) / 2, 0.06f);
}

// The drawer sends the atlas whole once, then only the rows new glyphs went
// into: after several such frames (Latin, then Han a few a frame) the texture
// on the GPU holds exactly the atlas's pixels.
TEST_F(RenderFixture, TheGlyphTextureMatchesTheAtlasAfterPartialUploads) {
  Open();
  ContextScope s(*ctx);
  gl::Api api;
  std::string missing;
  ASSERT_TRUE(api.Load([](const char* name) { return SDL_GL_GetProcAddress(name); }, &missing)) << missing;
  api.desktopCore = window->glVersion().find("OpenGL ES") == std::string::npos;
  render::UIDrawer drawer(*ctx, api);
  std::string error;
  ASSERT_TRUE(drawer.Init(&error)) << error;
  render::GlyphAtlas* atlas = drawer.atlas();
  ASSERT_TRUE(atlas);
  World& w = ctx->world;
  GameObject* root = w.CreateObject("Canvas");
  root->AddComponent<RectTransform>();
  root->AddComponent<Canvas>();
  auto* text = UIElement(w, "Text", root->transform(), {0.5f, 0.5f}, {0, 0}, {1800, 900})->AddComponent<Text>();
  text->fontSize = 60;
  text->color = Color(1, 1, 1, 1);
  const uint64_t whole = uint64_t(render::GlyphAtlas::kSize) * render::GlyphAtlas::kSize;
  auto frame = [&](const std::string& t) {
    text->text = t;
    uint64_t before = drawer.atlasBytesUploaded();
    drawer.DrawScreenCanvases(kW, kH);
    return drawer.atlasBytesUploaded() - before;
  };
  EXPECT_EQ(frame("Hello"), whole) << "the first upload is the whole atlas";
  EXPECT_EQ(frame("Hello"), 0u) << "nothing new, nothing sent";
  uint64_t latin = frame("Hello, world! 0123456789 <b>Bold</b>");
  EXPECT_GT(latin, 0u);
  EXPECT_LT(latin, whole / 8);
  std::string han;
  for (uint32_t cp = 0x5B57, n = 0; n < 12; ++cp, ++n) {  // three bytes each
    han += char(0xE0 | (cp >> 12));
    han += char(0x80 | ((cp >> 6) & 0x3F));
    han += char(0x80 | (cp & 0x3F));
  }
  int partial = 0;
  for (int i = 0; i < 12; ++i) {
    uint64_t sent = frame(han);
    EXPECT_LT(sent, whole / 8);
    partial += sent > 0;
  }
  EXPECT_GE(partial, 2) << "the Han glyphs came over several frames";

  // Read the texture back through a framebuffer (red in the R of RGBA).
  GLint drawn = 0;
  api.GetIntegerv(GL_FRAMEBUFFER_BINDING, &drawn);
  GLuint fbo = 0;
  api.GenFramebuffers(1, &fbo);
  api.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, drawer.atlasTexture(), 0);
  ASSERT_EQ(api.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const int n = render::GlyphAtlas::kSize;
  std::vector<uint8_t> rgba(size_t(n) * n * 4);
  api.PixelStorei(GL_PACK_ALIGNMENT, 1);
  api.ReadPixels(0, 0, n, n, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  api.BindFramebuffer(GL_FRAMEBUFFER, GLuint(drawn));
  api.DeleteFramebuffers(1, &fbo);
  int wrongRows = 0, firstWrong = -1;
  for (int y = 0; y < n; ++y) {
    bool same = true;
    for (int x = 0; x < n && same; ++x) same = rgba[(size_t(y) * n + x) * 4] == atlas->pixels()[size_t(y) * n + x];
    if (!same && firstWrong < 0) firstWrong = y;
    wrongRows += !same;
  }
  EXPECT_EQ(wrongRows, 0) << "first wrong row " << firstWrong;
  int inked = 0;
  for (uint8_t v : atlas->pixels()) inked += v > 0;
  EXPECT_GT(inked, 1000) << "the atlas has glyphs to compare";
}

// The menu as authored: every visible text shows in its own colour where it is laid out.
TEST_F(RenderFixture, TheMenuShowsItsTextsWhereTheyAreLaidOut) {
  Open();
  ContextScope s(*ctx);
  ctx->scenes().LoadScene("Menu");
  Frames(3);
  Picture pic = Shot("menu");
  std::set<uint32_t> colours;
  for (int y = 0; y < kH; y += 5)
    for (int x = 0; x < kW; x += 5) {
      Color c = pic.At(x, y);
      colours.insert(uint32_t(c.r * 15) << 8 | uint32_t(c.g * 15) << 4 | uint32_t(c.b * 15));
    }
  EXPECT_GT(colours.size(), 10u) << "not blank";
  int checked = 0;
  for (Text* t : ctx->world.FindObjectsOfType<Text>()) {
    if (!t->isActiveAndEnabled() || t->text.size() < 4 || t->color.a < 0.9f) continue;
    Canvas* canvas = t->GetComponentInParent<Canvas>();
    if (!canvas || canvas->renderMode == RenderMode::WorldSpace) continue;
    if (EffectiveGroupState(t->gameObject()).alpha < 0.99f) continue;
    // Something drawn later may cover it (the fade cover, a panel): only texts on top count.
    Rect r = t->GetComponent<RectTransform>()->canvasRect();
    float k = canvas->scaleFactor() * float(kW) / float(ctx->Get<Screen>().width);
    int x0 = int(r.x * k), x1 = int((r.x + r.width) * k), y0 = kH - int((r.y + r.height) * k), y1 = kH - int(r.y * k);
    // Its colour: the text's own, or that of a colour tag around its first character.
    Color want = t->color;
    auto chars = render::ParseRichText(t->text, t->richText, float(t->fontSize), false, false);
    if (!chars.empty() && chars[0].hasColor) want = chars[0].color;
    int near = 0;
    for (int y = std::max(0, y0); y < std::min(kH, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(kW, x1); ++x) {
        Color c = pic.At(x, y);
        if (std::fabs(c.r - want.r) + std::fabs(c.g - want.g) + std::fabs(c.b - want.b) < 0.3f) ++near;
      }
    // Covered by a canvas drawn later (a fade cover, a panel)? Then it need not show.
    bool covered = false, later = false;
    for (Canvas* c : render::SortedRootCanvases(ctx->world)) {
      if (c == canvas || c->transform()->IsChildOf(canvas->transform())) {
        later = true;
        continue;
      }
      if (!later || c->renderMode == RenderMode::WorldSpace) continue;
      Vector2 p = render::ScreenToCanvas(*c, Vector2(r.center()) * canvas->scaleFactor());
      render::WalkCanvas(c, [&](const render::UINode& n) {
        auto* img = n.go->GetComponent<Image>();
        if (img && img->isActiveAndEnabled() && n.alpha * img->color.a > 0.3f && render::NodeContains(n, p)) covered = true;
      });
    }
    if (covered) continue;
    EXPECT_GT(near, 2) << "text \"" << t->text << "\" at " << x0 << "," << y0 << "–" << x1 << "," << y1;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// The long-lived loading screen over a level: its bar filled to the progress, the text.
TEST_F(RenderFixture, TheLoadingScreenCoversTheSceneWithItsBar) {
  Open();
  ContextScope s(*ctx);
  ctx->scenes().LoadScene("TestCourse");
  Frames(1);
  GameObject* t = ctx->resources().LoadTemplate("Managers/_LoadingScreenManager");
  ASSERT_NE(t, nullptr);
  GameObject* screen = ctx->world.Instantiate(t);
  ctx->world.DontDestroyOnLoad(screen);
  Frames(1);
  // Shown at 46 %, as the manager does it.
  GameObject* cover = screen->transform()->Find("LoadingCanvas/Screen")->gameObject();
  cover->GetComponent<CanvasGroup>()->alpha = 1;
  Image* bar = screen->transform()->Find("LoadingCanvas/Screen/BarBack/Bar")->gameObject()->GetComponent<Image>();
  bar->SetFillAmount(0.456f);
  Text* pct = screen->transform()->Find("LoadingCanvas/Screen/Percentage")->gameObject()->GetComponent<Text>();
  pct->text = "Loading 46%";
  Frames(1);
  Picture pic = Shot("loading");
  Rect br = bar->GetComponent<RectTransform>()->canvasRect();
  auto px = [&](float cx, float cy) { return pic.At(int(cx / 3), kH - 1 - int(cy / 3)); };
  Color filled = px(br.x + br.width * 0.2f, br.y + br.height / 2);
  Color empty = px(br.x + br.width * 0.8f, br.y + br.height / 2);
  EXPECT_NEAR(filled.g, bar->color.g, 0.05f);
  EXPECT_NEAR(filled.r, bar->color.r, 0.05f);
  EXPECT_LT(empty.g, 0.3f) << "the unfilled part shows the bar's back";
  // The fill ends at 45.6 % of the bar.
  Color before = px(br.x + br.width * 0.43f, br.y + br.height / 2), after = px(br.x + br.width * 0.49f, br.y + br.height / 2);
  EXPECT_GT(before.g, 0.7f);
  EXPECT_LT(after.g, 0.3f);
  // The scene is hidden: the screen's own colour in a corner.
  Color corner = pic.At(4, kH - 5);
  Color want = cover->GetComponent<Image>()->color;
  EXPECT_LT(std::fabs(corner.r - want.r) + std::fabs(corner.g - want.g) + std::fabs(corner.b - want.b), 0.08f);
  // White text in the percentage's box.
  Rect tr = pct->GetComponent<RectTransform>()->canvasRect();
  int white = 0;
  for (float y = tr.y; y < tr.y + tr.height; y += 3)
    for (float x = tr.x; x < tr.x + tr.width; x += 3) {
      Color c = px(x, y);
      white += c.r > 0.9f && c.g > 0.9f && c.b > 0.9f;
    }
  EXPECT_GT(white, 20);
}

// Without any usable video driver the window is a clean error, not a crash.
TEST(GameWindowTest, NoVideoIsACleanError) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("novideo", dir.path() / "data"));
  const char* before = std::getenv("SDL_VIDEODRIVER");
  std::string saved = before ? before : "";
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  GameWindow::Options o;
  std::string error;
  auto w = GameWindow::Create(ctx, o, &error);
  if (before) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  else unsetenv("SDL_VIDEODRIVER");
  EXPECT_FALSE(w);
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(ctx.log.Contains("Window: " + error));
}

}  // namespace

namespace {
// Counts the key and pad presses that reach the game's input.
struct PressSink : IWindowEventSink {
  std::vector<std::string> seen;
  void OnSdlEvent(const void* p) override {
    const SDL_Event& e = *static_cast<const SDL_Event*>(p);
    if (e.type == SDL_KEYDOWN) seen.push_back(SDL_GetKeyName(e.key.keysym.sym));
    if (e.type == SDL_CONTROLLERBUTTONDOWN) seen.push_back("pad " + std::to_string(e.cbutton.button));
  }
};
void PushKey(SDL_Keycode k) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = k;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
}
void PushPadA() {
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.button = SDL_CONTROLLER_BUTTON_A;
  SDL_PushEvent(&e);
}
}  // namespace

// A press the UI takes is not the game's as well: typing into a text field,
// and Enter or A on a selected button outside play; the rest still reaches it.
TEST_F(RenderFixture, PressesTheUITakesDoNotReachTheGame) {
  Open();
  ContextScope s(*ctx);
  World& w = ctx->world;
  w.CreateObject("Camera")->AddComponent<Camera>();
  GameObject* root = w.CreateObject("Canvas");
  root->AddComponent<RectTransform>();
  root->AddComponent<Canvas>();
  GameObject* f = UIElement(w, "Name", root->transform(), {0.5f, 0.5f}, {0, 200}, {400, 100});
  f->AddComponent<Image>();
  auto* field = f->AddComponent<InputField>();
  GameObject* b = UIElement(w, "Buy", root->transform(), {0.5f, 0.5f}, {0, -200}, {400, 100});
  b->AddComponent<Image>();
  auto* button = b->AddComponent<Button>();
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  PressSink sink;
  window->AddEventSink(&sink);
  auto typing = [&] { field->ActivateInputField(); };
  auto selected = [&] {
    field->DeactivateInputField();
    ctx->Get<UIFocus>().selected = Ref<Selectable>(button);
  };
  auto nothing = [&] { ctx->Get<UIFocus>().selected = Ref<Selectable>(); };
  const struct {
    const char* what;
    std::function<void()> state;
    std::function<void()> push;
    std::vector<std::string> reaches;
  } rows[] = {
      {"typing q", typing, [] { PushKey(SDLK_q); }, {}},
      {"typing 1", typing, [] { PushKey(SDLK_1); }, {}},
      {"typing Enter", typing, [] { PushKey(SDLK_RETURN); }, {}},
      {"F12 while typing", typing, [] { PushKey(SDLK_F12); }, {"F12"}},
      {"Enter on a button", selected, [] { PushKey(SDLK_RETURN); }, {}},
      {"A on a button", selected, [] { PushPadA(); }, {}},
      {"q with a button selected", selected, [] { PushKey(SDLK_q); }, {"Q"}},
      {"Enter on nothing", nothing, [] { PushKey(SDLK_RETURN); }, {"Return"}},
      {"A on nothing", nothing, [] { PushPadA(); }, {"pad 0"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    r.state();
    sink.seen.clear();
    r.push();
    window->PumpEvents();
    EXPECT_EQ(sink.seen, r.reaches);
  }
  EXPECT_EQ(clicks, 2) << "Enter and A still press the selected button";
  window->RemoveEventSink(&sink);
}
