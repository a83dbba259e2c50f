#include <gtest/gtest.h>

#include "match/global_info.h"
#include "platform/input/input_actions.h"
#include "platform/input/input_system.h"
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

}  // namespace
