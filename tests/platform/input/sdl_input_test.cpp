// SDL events, made by hand (no window), turned into device input.
#include <SDL2/SDL.h>

#include "input_fixture.h"
#include "platform/input/sdl_input.h"

using namespace tp;
using tp::testing::InputFixture;

namespace {

// Events are built by hand and passed straight to OnSdlEvent(), past SDL's own queue.
struct SdlInputTest : InputFixture {
  std::unique_ptr<SdlInput> sdl;
  void SetUp() override {
    InputFixture::SetUp();
    // Asks for no subsystem. If this fails, gtest skips the test body, so a null sdl is not used
    // there.
    ASSERT_EQ(SDL_Init(0), 0) << SDL_GetError();
    sdl = std::make_unique<SdlInput>(*input);
  }
  // Reverse of SetUp(): the SdlInput goes before SDL is shut down and before the base class takes
  // down the input it was built on.
  void TearDown() override {
    sdl.reset();
    SDL_Quit();
    InputFixture::TearDown();
  }
  void Send(const SDL_Event& e) { sdl->OnSdlEvent(&e); }
  // As a member this name hides the enum inside the fixture, so the tests write tp::Key for the
  // type.
  void Key(SDL_Scancode s, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = s;
    e.key.repeat = repeat ? 1 : 0;
    Send(e);
  }
  // Takes window coordinates as SDL gives them, with y growing downwards.
  void MouseMotion(int x, int y, int xrel, int yrel, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x, e.motion.y = y, e.motion.xrel = xrel, e.motion.yrel = yrel;
    Send(e);
  }
  void MouseButton(Uint8 b, bool down, int x = 0, int y = 0) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = b;
    e.button.x = x, e.button.y = y;
    Send(e);
  }
};

// Scancodes name positions on the keyboard, not the characters a layout prints there. The keypad's
// Enter is expected to arrive as plain Enter.
TEST_F(SdlInputTest, PhysicalKeysBecomeKeyboardKeys) {
  struct Row {
    SDL_Scancode scancode;
    tp::Key key;
  };
  const Row rows[] = {{SDL_SCANCODE_W, tp::Key::W},
                      {SDL_SCANCODE_1, tp::Key::Digit1},
                      {SDL_SCANCODE_0, tp::Key::Digit0},
                      {SDL_SCANCODE_GRAVE, tp::Key::Backquote},
                      {SDL_SCANCODE_LEFTBRACKET, tp::Key::LeftBracket},
                      {SDL_SCANCODE_BACKSLASH, tp::Key::Backslash},
                      {SDL_SCANCODE_KP_ENTER, tp::Key::Enter},
                      {SDL_SCANCODE_RCTRL, tp::Key::RightCtrl},
                      {SDL_SCANCODE_F12, tp::Key::F12}, {SDL_SCANCODE_PRINTSCREEN, tp::Key::PrintScreen},
                      {SDL_SCANCODE_UP, tp::Key::UpArrow}};
  for (const auto& r : rows) {
    SCOPED_TRACE(KeyName(r.key));
    Key(r.scancode, true);
    Frame();
    EXPECT_TRUE(kb().IsDown(r.key));
    Key(r.scancode, false);
    Frame();
    EXPECT_FALSE(kb().IsDown(r.key));
  }
}

// While a key is held SDL sends more key-down events marked as repeats. They must neither count as
// a second jump nor end the hold.
TEST_F(SdlInputTest, KeyRepeatIsNoNewPress) {
  InputActions controls;
  int jumps = 0;
  controls.Player.Jump->performed += [&](auto&) { ++jumps; };
  controls.Enable();
  Key(SDL_SCANCODE_SPACE, true);
  Frame();
  Key(SDL_SCANCODE_SPACE, true, true);
  Key(SDL_SCANCODE_SPACE, true, true);
  Frame();
  EXPECT_EQ(jumps, 1);
  EXPECT_TRUE(kb().IsDown(tp::Key::Space));
}

// SDL counts y down from the top, the input system up from the bottom: y 50 becomes height - 50,
// and a motion of 2 down becomes -2.
TEST_F(SdlInputTest, MouseGoesToScreenPixelsWithYUp) {
  const Screen& s = ctx->Get<Screen>();
  MouseMotion(100, 50, 5, 2);
  MouseButton(SDL_BUTTON_RIGHT, true);
  Frame();
  // The button event carried x and y of 0, yet the position is still that of the motion: a press
  // does not move the pointer.
  EXPECT_EQ(input->mouse().position(), Vector2(100, float(s.height) - 50));
  EXPECT_EQ(input->mouse().FindControl("delta")->ReadVector2(), Vector2(5, -2));
  EXPECT_TRUE(input->mouse().IsDown(MouseButton::Right));
  // Mouse events SDL makes up from touches are left to the finger events.
  MouseMotion(700, 700, 1, 1, SDL_TOUCH_MOUSEID);
  Frame();
  EXPECT_EQ(input->mouse().position(), Vector2(100, float(s.height) - 50));
}

// With mouseAsTouch on, the left button starts and ends touch 0 and motion in between drags it.
// The mouse device itself must stay at (0, 0) with no button down, or one press would arrive
// twice.
TEST_F(SdlInputTest, PhoneEditionTakesTheMouseAsAFinger) {
  const Screen& s = ctx->Get<Screen>();
  input->mouseAsTouch = true;
  MouseMotion(5, 5, 1, 1);  // hovering is no touch
  MouseButton(SDL_BUTTON_LEFT, true, 10, 10);
  MouseMotion(40, 10, 30, 0);
  Frame();
  Touchscreen& ts = input->touchscreen();
  ASSERT_EQ(ts.activeTouches(), 1);
  EXPECT_EQ(ts.FindControl("touch0/position")->ReadVector2(), Vector2(40, float(s.height) - 10));
  EXPECT_EQ(ts.FindControl("touch0/press")->ReadFloat(), 1.f);
  EXPECT_FALSE(input->mouse().IsDown(MouseButton::Left));
  EXPECT_EQ(input->mouse().position(), Vector2(0, 0));
  MouseButton(SDL_BUTTON_LEFT, false, 40, 10);
  Frame();
  EXPECT_EQ(ts.activeTouches(), 0);
  EXPECT_EQ(ts.FindControl("touch0/press")->ReadFloat(), 0.f);
}

// Finger positions run from 0 to 1 with y from the top, so y 0.25 becomes 0.75 of the height.
TEST_F(SdlInputTest, FingersUseNormalisedWindowPositions) {
  const Screen& s = ctx->Get<Screen>();
  SDL_Event e{};
  e.type = SDL_FINGERDOWN;
  e.tfinger.fingerId = 3;
  e.tfinger.x = 0.5f, e.tfinger.y = 0.25f;
  Send(e);
  Frame();
  EXPECT_EQ(input->touchscreen().FindControl("position")->ReadVector2(),
            Vector2(float(s.width) * 0.5f, float(s.height) * 0.75f));
  e.type = SDL_FINGERUP;
  Send(e);
  Frame();
  EXPECT_EQ(input->touchscreen().activeTouches(), 0);
}

// No key-up or button-up is sent, so the release can come only from the focus event. Without it a
// key let go while another window has the focus could stay down.
TEST_F(SdlInputTest, LosingTheWindowFocusReleasesWhatWasHeld) {
  Key(SDL_SCANCODE_W, true);
  MouseButton(SDL_BUTTON_LEFT, true);
  Frame();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Send(e);
  Frame();
  EXPECT_FALSE(kb().IsDown(tp::Key::W));
  EXPECT_FALSE(input->mouse().IsDown(MouseButton::Left));
}

// The dead zone works on the length of the stick vector and keeps its direction. Lengths up to
// 0.125 give 0, those from 0.925 give 1, and the range between is spread over 0 to 1: 0.525 gives
// (0.525 - 0.125) / 0.8 = 0.5.
TEST(StickDeadzoneTest, SmallTiltsReadZeroAndTheRestIsRescaled) {
  struct Row {
    Vector2 raw, expected;
  };
  // For (0.3, 0.4), with length 0.5 and direction (0.6, 0.8): k is 0.46875, so (0.28125, 0.375) is
  // expected.
  const float k = (0.5f - 0.125f) / 0.8f;
  const Row rows[] = {{{0.1f, 0.f}, {0, 0}},
                      {{0.f, -0.125f}, {0, 0}},
                      {{0.525f, 0.f}, {0.5f, 0}},
                      {{0.3f, 0.4f}, {0.6f * k, 0.8f * k}},
                      {{0.f, 0.95f}, {0, 1}},
                      {{-0.6f, 0.8f}, {-0.6f, 0.8f}}};
  for (const auto& r : rows) {
    Vector2 v = ApplyStickDeadzone(r.raw, 0.125f, 0.925f);
    EXPECT_NEAR(v.x, r.expected.x, 1e-5f) << r.raw.x << "," << r.raw.y;
    EXPECT_NEAR(v.y, r.expected.y, 1e-5f) << r.raw.x << "," << r.raw.y;
  }
}

TEST_F(SdlInputTest, ControllersComeAndGoAndTheirAxesAndButtonsArrive) {
  if (!sdl->controllersAvailable()) GTEST_SKIP() << "no game controller subsystem here";
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
  if (index < 0) GTEST_SKIP() << "no virtual joystick: " << SDL_GetError();
  // The added event carries the device index, the later events the instance id; mixing them up
  // could address another pad or none.
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  InputActions controls;
  controls.Enable();

  SDL_Event e{};
  e.type = SDL_CONTROLLERDEVICEADDED;
  e.cdevice.which = index;
  Send(e);
  Send(e);  // told twice (at start-up): still one pad
  ASSERT_EQ(input->gamepads().size(), 1u);
  EXPECT_EQ(sdl->openControllers(), 1);

  auto axis = [&](Uint8 a, Sint16 v) {
    SDL_Event m{};
    m.type = SDL_CONTROLLERAXISMOTION;
    m.caxis.which = id;
    m.caxis.axis = a;
    m.caxis.value = v;
    Send(m);
  };
  axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  // The lowest value lies one step beyond -32767, yet Move must read exactly 1, with the sign
  // turned.
  axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed away from the player
  axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  SDL_Event b{};
  b.type = SDL_CONTROLLERBUTTONDOWN;
  b.cbutton.which = id;
  b.cbutton.button = SDL_CONTROLLER_BUTTON_A;
  Send(b);
  Frame();
  EXPECT_EQ(controls.Player.Move->ReadValue<Vector2>(), Vector2(0, 1));
  EXPECT_TRUE(controls.Player.Jump->IsPressed());
  EXPECT_TRUE(controls.Player.Grab->IsPressed());

  e.type = SDL_CONTROLLERDEVICEREMOVED;
  e.cdevice.which = id;
  Send(e);
  // There is no Frame() in between: removal must reset the actions at once, as the pad can no
  // longer send a release.
  EXPECT_TRUE(input->gamepads().empty());
  EXPECT_FALSE(controls.Player.Jump->IsPressed());
  EXPECT_EQ(controls.Player.Move->ReadValue<Vector2>(), Vector2(0, 0));
  SDL_JoystickDetachVirtual(index);
}

}  // namespace
