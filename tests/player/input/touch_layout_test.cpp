#include <gtest/gtest.h>

#include <functional>

#include "game/global_info.h"
#include "platform/input/input_actions.h"
#include "platform/input/input_system.h"
#include "player/input/touch_controls.h"
#include "player/input/virtual_joystick.h"
#include "test_support.h"

using namespace tp;

namespace {

// The on-screen controls the game places over a course, as a player's fingers use them.
TEST(TouchLayout, TheStickMovesAndTheButtonsJumpDiveAndGrab) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("touch", dir.path() / "data"));
  ContextScope s(ctx);
  GameObject* t = ctx.resources().LoadTemplate("UI/TouchControls");
  ASSERT_NE(t, nullptr);
  GameObject* ui = ctx.world.Instantiate(t);
  auto controls = std::make_unique<InputActions>();
  controls->Enable();
  ctx.Step(1.0 / 30);
  GameObject* area = ui->transform()->Find("StickArea")->gameObject();
  auto* widget = area->GetComponent<VirtualJoystick>();
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->baseShown());
  // The base sits at (280, 280) of a 1920×1080 canvas: push the stick to the right.
  auto at = [](float x, float y) {
    PointerEvent e;
    e.position = {x, y};
    e.pointerId = 0;
    return e;
  };
  SendPointerEvent(area, PointerEventKind::Down, at(280, 280));
  SendPointerEvent(area, PointerEventKind::Drag, at(500, 280));
  ctx.Step(1.0 / 30);
  EXPECT_NEAR(controls->Player.Move->ReadValue<Vector2>().x, 1.f, 1e-4f);
  SendPointerEvent(area, PointerEventKind::Up, at(500, 280));
  ctx.Step(1.0 / 30);
  EXPECT_EQ(controls->Player.Move->ReadValue<Vector2>(), Vector2(0, 0));

  struct Case {
    const char* button;
    InputAction* action;
  };
  for (Case c : {Case{"Jump", controls->Player.Jump}, Case{"Dive", controls->Player.Dive},
                 Case{"Grab", controls->Player.Grab}}) {
    GameObject* b = ui->transform()->Find(c.button)->gameObject();
    int performed = 0;
    c.action->performed += [&](auto&) { ++performed; };
    SendPointerEvent(b, PointerEventKind::Down, at(1700, 200));
    ctx.Step(1.0 / 30);
    SendPointerEvent(b, PointerEventKind::Up, at(1700, 200));
    ctx.Step(1.0 / 30);
    EXPECT_EQ(performed, 1) << c.button;
  }
}

TEST(TouchLayout, WebEditionsHideTheOnScreenControls) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("web", dir.path() / "data"));
  ContextScope s(ctx);
  GlobalInfo::SetEditionOverride({true, false, Website::Trundo});
  GameObject* ui = ctx.world.Instantiate(ctx.resources().LoadTemplate("UI/TouchControls"));
  EXPECT_FALSE(ui->activeSelf());
}

// The level's controls as authored: shown for touch, gone once a keyboard,
// mouse or pad is used, back at the next touch. The on-screen stick drives a
// virtual pad, which is no reason to hide them; nor is a resting pad's drift.
TEST(TouchLayout, TheControlsShowForTouchAndHideForKeyboardMouseAndPad) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("touch", dir.path() / "data"));
  ContextScope s(ctx);
  GameObject* ui = ctx.world.Instantiate(ctx.resources().LoadTemplate("UI/TouchControls"));
  auto* tc = ui->GetComponent<TouchControls>();
  ASSERT_NE(tc, nullptr);
  GameObject* jump = ui->transform()->Find("Jump")->gameObject();
  GameObject* stickArea = ui->transform()->Find("StickArea")->gameObject();
  InputSystem& input = Context::Current().Get<InputSystem>();
  Gamepad* pad = input.AddGamepad("Test pad");
  ctx.Step(1.0 / 30);
  EXPECT_TRUE(tc->shown() && jump->activeSelf()) << "before any input";
  PointerEvent e;
  e.position = {280, 280};
  struct Step {
    const char* what;
    std::function<void()> use;
    bool shown;
  };
  const Step steps[] = {
      {"a key", [&] { input.keyboard().SetKey(Key::W, true); }, false},
      {"a touch", [&] { input.touchscreen().BeginTouch(1, {900, 500}); }, true},
      {"the on-screen stick", [&] { SendPointerEvent(stickArea, PointerEventKind::Down, e), e.position.x += 100,
                                    SendPointerEvent(stickArea, PointerEventKind::Drag, e); }, true},
      {"a pad stick resting a little off centre", [&] { pad->SetStick(GamepadStick::Left, {0.2f, 0}); }, true},
      {"the mouse", [&] { input.mouse().Move({400, 300}); }, false},
      {"a second touch", [&] { input.touchscreen().BeginTouch(2, {900, 600}); }, true},
      {"a pad button", [&] { pad->SetButton(GamepadButton::South, true); }, false},
  };
  for (const Step& st : steps) {
    st.use();
    ctx.Step(1.0 / 30);
    ctx.Step(1.0 / 30);
    EXPECT_EQ(tc->shown(), st.shown) << st.what;
    EXPECT_EQ(jump->activeSelf(), st.shown) << st.what;
    EXPECT_EQ(stickArea->activeSelf(), st.shown) << st.what;
  }
  // The level hides the whole panel at the end of the player's round: the
  // pieces outside it (the emoji buttons) go with it.
  GameObject* outside = ctx.world.CreateObject("EmojiButton");
  tc->alsoShow.push_back(outside);
  input.touchscreen().BeginTouch(3, {900, 500});
  ctx.Step(1.0 / 30);
  ASSERT_TRUE(tc->shown() && outside->activeSelf());
  ui->SetActive(false);
  EXPECT_FALSE(tc->shown());
  EXPECT_FALSE(outside->activeSelf());
}

}  // namespace
