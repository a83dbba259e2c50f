// The touch controls: the look area and the camera add-on, the on-screen
// stick with its widget, and on-screen buttons reaching the input map.
#include <gtest/gtest.h>

#include <functional>

#include "platform/camera/follow_camera.h"
#include "platform/engine/engine.h"
#include "platform/input/input_actions.h"
#include "platform/input/input_system.h"
#include "player/input/fixed_touch_field.h"
#include "player/input/free_look_add_on.h"
#include "player/input/on_screen_button.h"
#include "player/input/on_screen_stick.h"
#include "player/input/virtual_joystick.h"
#include "profile/game_player.h"
#include "test_support.h"

using namespace tp;
using tp::testing::TempDir;

namespace {

// Base for the touch tests: a Context with no scene loaded, run at 30 frames a second. Tests send
// pointer events straight to an object and then call Frame, so that components and input actions
// can react before anything is read.
struct TouchTest : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  const double dt = 1.0 / 30.0;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("touch", dir.path() / "data"));
    scope = std::make_unique<ContextScope>(*ctx);
  }
  void TearDown() override {
    // Reverse order of SetUp: the scope refers to the Context and must go first.
    scope.reset();
    ctx.reset();
  }
  void Frame(int n = 1) { tp::testing::Run(*ctx, n, dt); }
  // The id stands for a finger. It defaults to 0, and tests pass 1 when they need a second finger
  // at the same time.
  static PointerEvent At(Vector2 p, int id = 0) {
    PointerEvent e;
    e.position = p;
    e.pointerId = id;
    return e;
  }
  GameObject* MakeCanvas() {
    GameObject* c = ctx->world.CreateObject("Canvas");
    c->AddComponent<RectTransform>();
    c->AddComponent<Canvas>();
    return c;
  }
  // Both anchors sit on the parent's (0, 0) corner, so pos is measured from that corner and size
  // is the element's real size, whatever the parent's size. The Image gives the element a Graphic.
  GameObject* MakeElement(const char* name, GameObject* parent, Vector2 pos, Vector2 size) {
    GameObject* go = ctx->world.CreateObject(name, parent->transform());
    auto* rt = go->AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    go->AddComponent<Image>();
    return go;
  }
};

TEST_F(TouchTest, LookAreaMeasuresFromWhereTheDragBegan) {
  GameObject* go = ctx->world.CreateObject("Look");
  auto* f = go->AddComponent<FixedTouchField>();
  SendPointerEvent(go, PointerEventKind::BeginDrag, At({100, 100}));
  EXPECT_EQ(f->PointerOld, Vector2(100, 100));
  EXPECT_EQ(f->TouchDist, Vector2(0, 0));
  SendPointerEvent(go, PointerEventKind::Drag, At({130, 80}));
  EXPECT_EQ(f->TouchDist, Vector2(30, -20));
  SendPointerEvent(go, PointerEventKind::Drag, At({110, 140}));
  // Measured from (100, 100). A step from the previous point (130, 80) would have been (-20, 60).
  EXPECT_EQ(f->TouchDist, Vector2(10, 40));  // an offset from the start, not a step
  // Another finger neither moves nor ends this drag.
  SendPointerEvent(go, PointerEventKind::BeginDrag, At({500, 500}, 1));
  SendPointerEvent(go, PointerEventKind::Drag, At({900, 900}, 1));
  SendPointerEvent(go, PointerEventKind::EndDrag, At({900, 900}, 1));
  EXPECT_EQ(f->TouchDist, Vector2(10, 40));
  // The finger that began the drag lifts, and the offset drops back to zero.
  SendPointerEvent(go, PointerEventKind::EndDrag, At({110, 140}));
  EXPECT_EQ(f->TouchDist, Vector2(0, 0));
}

// Adds a camera rig and a separate look area. The add-on sits beside the FollowCamera and reads
// the drag through fixedTouchField, so a test drags on area and watches the axes of rig.
struct FreeLookTest : TouchTest {
  FollowCamera* rig = nullptr;
  FixedTouchField* field = nullptr;
  FreeLookAddOn* look = nullptr;
  GameObject* area = nullptr;
  void SetUp() override {
    TouchTest::SetUp();
    area = ctx->world.CreateObject("LookArea");
    field = area->AddComponent<FixedTouchField>();
    GameObject* cam = ctx->world.CreateObject("Rig");
    rig = cam->AddComponent<FollowCamera>();
    look = cam->AddComponent<FreeLookAddOn>();
    look->fixedTouchField = field;
    rig->xAxis.value = 10;
    rig->yAxis.value = 0.5f;
  }
  // Leaves the drag open: no EndDrag is sent, so the offset stays in the field and goes on turning
  // the camera each frame until the test ends it.
  void Hold(Vector2 offset) {
    SendPointerEvent(area, PointerEventKind::BeginDrag, At({200, 200}));
    SendPointerEvent(area, PointerEventKind::Drag, At(Vector2(200, 200) + offset));
  }
};

TEST_F(FreeLookTest, TurnFollowsTheProfileSensitivityAndInversion) {
  struct Row {
    const char* what;
    bool profile;
    float sensitivity;
    bool invertY;
    Vector2 offset;
  };
  // The last row uses a tiny offset because its speed is 1, a hundred times that of the first row.
  const Row rows[] = {
      {"default sensitivity", true, 5, true, {40, 30}},
      {"high sensitivity, not inverted", true, 20, false, {-25, 10}},
      {"sensitivity 0 stops the look", true, 0, true, {300, 300}},
      {"no profile: the authored speed", false, 0, true, {2, 1}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row needs a new world, or the profile and the turned axes of the row before would carry
    // over. SetUp also points rig, field, look and area at the new objects.
    TearDown();
    SetUp();
    if (r.profile) {
      GameObject* p = ctx->world.CreateObject("Profile");
      p->AddComponent<GamePlayer>()->camSensitivity = r.sensitivity;
    }
    look->InvertY = r.invertY;
    Frame();  // Start finds the rig
    Hold(r.offset);
    float x0 = rig->xAxis.value, y0 = rig->yAxis.value;
    Frame();
    // Sensitivity 5 gives a speed of 0.01. An offset of 40 then turns x by 40 * 90 * 0.01 / 30 =
    // 1.2 degrees in one frame, and an offset of 30 moves y by 30 * 0.01 / 30 = 0.01, negative
    // when inverted.
    float speed = r.profile ? r.sensitivity / 500.f : 1.f;
    EXPECT_FLOAT_EQ(look->LookSpeed, speed);
    EXPECT_NEAR(rig->xAxis.value - x0, r.offset.x * 90 * speed * dt, 1e-4);
    // The y axis has no factor of 90, unlike x, which is in degrees.
    EXPECT_NEAR(rig->yAxis.value - y0, (r.invertY ? -r.offset.y : r.offset.y) * speed * dt, 1e-5);
  }
}

// Desktop players look around with a pad's right stick or a mouse drag; a
// mouse merely moving (to a button) turns nothing.
TEST_F(FreeLookTest, ThePadsRightStickAndAMouseDragTurnTheCamera) {
  GameObject* p = ctx->world.CreateObject("Profile");
  p->AddComponent<GamePlayer>()->camSensitivity = 5;
  InputSystem& input = Context::Current().Get<InputSystem>();
  Gamepad* pad = input.AddGamepad("Test pad");
  Frame();
  // use starts an input and stop undoes it, so that one case does not leak into the next.
  struct Case {
    const char* what;
    std::function<void()> use, stop;
    float expectedX;  // degrees over one frame
  };
  // The two sources scale differently. The stick is a rate, so its turn is multiplied by dt; the
  // mouse turns by the pixels it moved, whatever the frame time.
  const Case cases[] = {
      {"right stick fully right", [&] { pad->SetStick(GamepadStick::Right, {1, 0}); },
       [&] { pad->SetStick(GamepadStick::Right, {0, 0}); }, look->stickDegreesPerSecond * float(dt)},
      {"mouse dragged 40 pixels left", [&] { input.mouse().SetButton(MouseButton::Left, true), input.mouse().Move({100, 100}, {-40, 0}); },
       [&] { input.mouse().SetButton(MouseButton::Left, false); }, -40 * look->mouseDegreesPerPixel},
      {"mouse moved without a button", [&] { input.mouse().Move({300, 100}, {200, 0}); }, [] {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.use();
    float x0 = rig->xAxis.value;
    Frame();
    EXPECT_NEAR(rig->xAxis.value - x0, c.expectedX, 0.05f);
    c.stop();
    // Lets the released input pass through before the next case reads its starting angle.
    Frame(2);
  }
}

// The field keeps an offset and not a movement, so frames without new events still turn the
// camera. An offset of 30 at sensitivity 5 gives 0.9 degrees a frame.
TEST_F(FreeLookTest, AFingerHeldStillTurnsAtAConstantRateUntilItLifts) {
  GameObject* p = ctx->world.CreateObject("Profile");
  p->AddComponent<GamePlayer>()->camSensitivity = 5;
  Frame();
  Hold({30, 0});
  float x0 = rig->xAxis.value;
  Frame();
  float step = rig->xAxis.value - x0;
  ASSERT_GT(step, 0);
  Frame(3);
  // x0 was read before the first frame, so one frame plus three makes four steps, about 3.6
  // degrees.
  EXPECT_NEAR(rig->xAxis.value - x0, 4 * step, 1e-4);
  SendPointerEvent(area, PointerEventKind::EndDrag, At({230, 200}));
  float x1 = rig->xAxis.value;
  Frame(3);
  // Compared exactly: once the offset is zero, there must be no glide after the finger lifts.
  EXPECT_EQ(rig->xAxis.value, x1);
}

TEST_F(TouchTest, StickValueIsTheOffsetOverTheRangeCappedAtTheRim) {
  struct Row {
    Vector2 offset;
    float range;
    Vector2 expected;
  };
  // The cap shortens the whole vector and keeps its direction: (-300, -400) over 100 is (-3, -4),
  // length 5, which becomes (-0.6, -0.8). Capping each axis alone would give (-1, -1). A range of
  // 0 must give (0, 0) and not a division by zero.
  const Row rows[] = {{{30, 40}, 50, {0.6f, 0.8f}}, {{0, 100}, 50, {0, 1}},       {{-10, 0}, 50, {-0.2f, 0}},
                      {{-300, -400}, 100, {-0.6f, -0.8f}}, {{0, 0}, 50, {0, 0}}, {{5, 5}, 0, {0, 0}}};
  for (const auto& r : rows) {
    Vector2 v = OnScreenStick::StickValue(r.offset, r.range);
    EXPECT_NEAR(v.x, r.expected.x, 1e-6f) << r.offset.x << "," << r.offset.y << " / " << r.range;
    EXPECT_NEAR(v.y, r.expected.y, 1e-6f) << r.offset.x << "," << r.offset.y << " / " << r.range;
  }
}

// Builds the full chain: area takes the pointer events, the widget on it hands them to the stick
// on the knob, the stick drives the gamepad's left stick, and the Move action reads that control.
// Move is therefore checked after a Frame, not straight after an event.
struct StickTest : TouchTest {
  GameObject* canvas = nullptr;
  GameObject* area = nullptr;
  GameObject* base = nullptr;
  GameObject* knob = nullptr;
  VirtualJoystick* widget = nullptr;
  OnScreenStick* stick = nullptr;
  std::unique_ptr<InputActions> controls;
  void SetUp() override {
    TouchTest::SetUp();
    canvas = MakeCanvas();
    area = MakeElement("Joystick", canvas, {300, 300}, {600, 600});
    base = MakeElement("Base", area, {150, 150}, {200, 200});
    // (100, 100) is the middle of the 200 by 200 base, so this is the knob's rest position. The
    // tests expect it there plus the capped offset.
    knob = MakeElement("Knob", base, {100, 100}, {80, 80});
    stick = knob->AddComponent<OnScreenStick>();
    stick->controlPath = "<Gamepad>/leftStick";
    stick->movementRange = 50;
    widget = area->AddComponent<VirtualJoystick>();
    widget->background = base->GetComponent<RectTransform>();
    widget->stick = stick;
    widget->Awake();  // the references were set after the component woke
    controls = std::make_unique<InputActions>();
    controls->Enable();
  }
  void TearDown() override {
    // The actions were made while the Context was alive, so they are released before the base
    // class destroys it.
    controls.reset();
    TouchTest::TearDown();
  }
  Vector2 Move() { return controls->Player.Move->ReadValue<Vector2>(); }
};

TEST_F(StickTest, TheStickSteersTheMoveActionThroughTheGamepadBinding) {
  Frame();
  SendPointerEvent(area, PointerEventKind::Down, At({400, 400}));
  // The offset from the press is (30, 40). Over the range of 50 that is (0.6, 0.8), and the knob
  // moves from (100, 100) to (130, 140).
  SendPointerEvent(area, PointerEventKind::Drag, At({430, 440}));
  Frame();
  EXPECT_NEAR(Move().x, 0.6f, 1e-6f);
  EXPECT_NEAR(Move().y, 0.8f, 1e-6f);
  EXPECT_EQ(knob->GetComponent<RectTransform>()->anchoredPosition, Vector2(130, 140));
  // Past the rim: full tilt, the knob stays on the rim.
  SendPointerEvent(area, PointerEventKind::Drag, At({400, 100}));
  Frame();
  EXPECT_NEAR(Move().y, -1.f, 1e-6f);
  EXPECT_EQ(knob->GetComponent<RectTransform>()->anchoredPosition, Vector2(100, 50));
  SendPointerEvent(area, PointerEventKind::Up, At({400, 100}));
  Frame();
  EXPECT_EQ(Move(), Vector2(0, 0));
  EXPECT_EQ(knob->GetComponent<RectTransform>()->anchoredPosition, Vector2(100, 100));
}

TEST_F(StickTest, CanvasScaleTurnsPixelsIntoCanvasUnits) {
  ctx->Get<Screen>() = Screen{3840, 2160};  // twice the reference: 2 pixels per unit
  Frame();
  SendPointerEvent(area, PointerEventKind::Down, At({800, 800}));
  // 60 and -80 pixels are 30 and -40 canvas units, which over the range of 50 give 0.6 and -0.8.
  SendPointerEvent(area, PointerEventKind::Drag, At({800 + 60, 800 - 80}));
  Frame();
  EXPECT_NEAR(Move().x, 0.6f, 1e-6f);
  EXPECT_NEAR(Move().y, -0.8f, 1e-6f);
}

TEST_F(StickTest, FixedBaseStaysShownDynamicBaseAppearsUnderTheFinger) {
  auto* baseRt = base->GetComponent<RectTransform>();
  const Vector2 home = baseRt->anchoredPosition;
  widget->SetFixed(true);
  Frame();
  EXPECT_TRUE(widget->baseShown());
  // Well away from the base, to show that a fixed base does not follow the finger.
  SendPointerEvent(area, PointerEventKind::Down, At({50, 60}));
  EXPECT_EQ(baseRt->anchoredPosition, home);
  SendPointerEvent(area, PointerEventKind::Up, At({50, 60}));
  EXPECT_TRUE(widget->baseShown());

  // Leaving fixed mode hides the base at once, before any touch.
  widget->SetFixed(false);
  EXPECT_FALSE(widget->baseShown());
  SendPointerEvent(area, PointerEventKind::Down, At({120, 500}));
  EXPECT_TRUE(widget->baseShown());
  // Compared in canvas space, because anchoredPosition is relative to the area and not to the
  // canvas the finger is measured in.
  Vector2 c = baseRt->canvasRect().center();
  EXPECT_NEAR(c.x, 120, 1e-3f);
  EXPECT_NEAR(c.y, 500, 1e-3f);
  // Steering starts from where the finger went down.
  SendPointerEvent(area, PointerEventKind::Drag, At({120 - 25, 500}));
  Frame();
  EXPECT_NEAR(Move().x, -0.5f, 1e-6f);
  SendPointerEvent(area, PointerEventKind::Up, At({95, 500}));
  EXPECT_FALSE(widget->baseShown());
  // The base also goes back to its authored place, so the next touch does not start from the last
  // one.
  EXPECT_EQ(baseRt->anchoredPosition, home);
  // The knob and base leave the pointer hits to the area.
  for (auto* g : base->GetComponentsInChildren<Graphic>(true)) EXPECT_FALSE(g->raycastTarget);
}

TEST_F(StickTest, SwitchingTheWidgetOffReleasesTheStick) {
  Frame();
  SendPointerEvent(area, PointerEventKind::Down, At({400, 400}));
  SendPointerEvent(area, PointerEventKind::Drag, At({450, 400}));
  Frame();
  ASSERT_NEAR(Move().x, 1.f, 1e-6f);
  // No Up event is sent. Switching the object off has to release the control itself, or Move would
  // stay at (1, 0) and the player would keep running.
  area->SetActive(false);
  Frame();
  EXPECT_EQ(Move(), Vector2(0, 0));
}

TEST_F(TouchTest, OnScreenButtonsPressTheActionsOfTheirControls) {
  InputActions controls;
  bool jump = false;
  std::vector<int> emojis;
  // The pair of handlers makes jump mirror the button: true while it is held, false once it is let
  // go.
  controls.Player.Jump->performed += [&](auto&) { jump = true; };
  controls.Player.Jump->cancelled += [&](auto&) { jump = false; };
  controls.UI.Key2->performed += [&](auto&) { emojis.push_back(1); };
  controls.Enable();
  GameObject* canvas = MakeCanvas();
  GameObject* jumpButton = MakeElement("Jump", canvas, {1700, 200}, {150, 150});
  // The path is set after AddComponent returns, so the button cannot count on having it at the
  // moment it is added.
  jumpButton->AddComponent<OnScreenButton>()->controlPath = "<Gamepad>/buttonSouth";
  GameObject* emojiButton = MakeElement("Emoji2", canvas, {1700, 600}, {100, 100});
  emojiButton->AddComponent<OnScreenButton>()->controlPath = "<Keyboard>/2";
  GameObject* broken = MakeElement("Broken", canvas, {0, 0}, {10, 10});
  // Lacks the device in angle brackets that the two paths above have.
  broken->AddComponent<OnScreenButton>()->controlPath = "leftStick";

  SendPointerEvent(jumpButton, PointerEventKind::Down, At({1700, 200}));
  // A second finger, so both buttons are down at the same time and must not disturb each other.
  SendPointerEvent(emojiButton, PointerEventKind::Down, At({1700, 600}, 1));
  Frame();
  EXPECT_TRUE(jump);
  // Key2 performs on release, unlike Jump: the list is still empty while the button is down and
  // gets its one entry after the Up.
  EXPECT_TRUE(emojis.empty());
  SendPointerEvent(jumpButton, PointerEventKind::Up, At({1700, 200}));
  SendPointerEvent(emojiButton, PointerEventKind::Up, At({1700, 600}, 1));
  Frame();
  EXPECT_FALSE(jump);
  EXPECT_EQ(emojis, (std::vector<int>{1}));

  SendPointerEvent(broken, PointerEventKind::Down, At({0, 0}));
  // A malformed path ends up as a message in the log, and the press itself must not bring the game
  // down.
  EXPECT_TRUE(ctx->log.Contains("bad control path"));
}

}  // namespace
