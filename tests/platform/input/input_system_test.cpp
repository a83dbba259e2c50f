// The action system on small hand-made maps, faulty data, virtual devices and
// the gamepad rumble behind the vibration switch.
#include <nlohmann/json.hpp>

#include "input_fixture.h"

using namespace tp;
using tp::testing::InputFixture;
using Json = nlohmann::json;

namespace {

// Wraps the lists in an asset with a single map named "M", which is why an action is looked up as
// "M/Ok".
Json OneMap(Json actions, Json bindings) {
  return Json{{"name", "Test"}, {"maps", Json::array({Json{{"name", "M"}, {"actions", actions}, {"bindings", bindings}}})}};
}

// A row adds one faulty entry beside a good action and binding, so exactly one error must come
// back and the good pair must still work. A null action or binding means the row adds none of that
// kind.
TEST(InputDataTest, FaultyEntriesAreReportedAndSkipped) {
  struct Row {
    const char* what;
    Json action;   // added to a good action "Ok"
    Json binding;  // added to a good binding of "Ok"
    std::string error;
  };
  // In the last row "up" is a valid part and only "forward" is refused; a further error for the
  // composite as a whole would break the count of one.
  const Row rows[] = {
      {"unknown type", {{"name", "X"}, {"type", "Toggle"}}, nullptr, "unknown action type"},
      {"unknown interaction", {{"name", "X"}, {"type", "Button"}, {"interactions", "Hold(duration=1)"}}, nullptr,
       "unknown interaction"},
      {"press behaviour out of range", {{"name", "X"}, {"type", "Button"}, {"interactions", "Press(behavior=3)"}},
       nullptr, "bad interaction"},
      {"duplicate action", {{"name", "Ok"}, {"type", "Button"}}, nullptr, "duplicate action"},
      {"binding of an unknown action", nullptr, {{"action", "Nope"}, {"path", "<Keyboard>/a"}}, "unknown action"},
      {"path without a layout", nullptr, {{"action", "Ok"}, {"path", "Keyboard/a"}}, "bad binding path"},
      {"empty segment", nullptr, {{"action", "Ok"}, {"path", "<Keyboard>//a"}}, "bad binding path"},
      {"unknown composite", nullptr, {{"action", "Ok"}, {"composite", "3DVector"}, {"parts", Json::array()}},
       "unknown composite"},
      {"composite part it has not",
       nullptr,
       {{"action", "Ok"}, {"name", "C"}, {"composite", "2DVector"},
        {"parts", Json::array({Json{{"name", "forward"}, {"path", "<Keyboard>/w"}},
                               Json{{"name", "up"}, {"path", "<Keyboard>/w"}}})}},
       "has no part"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Json actions = Json::array({Json{{"name", "Ok"}, {"type", "Button"}}});
    Json bindings = Json::array({Json{{"action", "Ok"}, {"path", "<Keyboard>/space"}}});
    if (!r.action.is_null()) actions.push_back(r.action);
    if (!r.binding.is_null()) bindings.push_back(r.binding);
    std::vector<std::string> errors;
    auto asset = InputActionAsset::FromJson(OneMap(actions, bindings), &errors);
    // Fatal because errors[0] is read next. It ends the whole test, so later rows are not tried.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(r.error), std::string::npos) << errors[0];
    // The good parts are there.
    InputAction* ok = asset->FindAction("M/Ok");
    ASSERT_NE(ok, nullptr);
    ASSERT_FALSE(ok->bindings().empty());
    // The good binding was listed first and must stay first, even where the faulty one names the
    // same action.
    EXPECT_EQ(ok->bindings()[0]->path, "<Keyboard>/space");
  }
}

struct ActionSystemTest : InputFixture {};

TEST_F(ActionSystemTest, MissingActionsStandInUnboundAndAreLogged) {
  InputActions controls(OneMap(Json::array({Json{{"name", "Move"}, {"type", "PassThrough"}}}), Json::array()));
  EXPECT_NE(controls.UI.Spectate, nullptr);
  EXPECT_NE(controls.Player.Jump, nullptr);
  EXPECT_TRUE(ctx->log.Contains("InputActions: missing action map Player"));
  EXPECT_TRUE(ctx->log.Contains("InputActions: missing action UI/Spectate"));
  controls.Enable();
  kb().SetKey(Key::Space, true);
  Frame();
  EXPECT_FALSE(controls.Player.Jump->IsPressed());
}

// Both controls are already held in a frame before the actions are enabled. The Value action must
// then report started once with the current stick position, while the Button action waits for a
// fresh press.
TEST_F(ActionSystemTest, ValueActionPicksUpAControlHeldWhenEnabled) {
  auto asset = InputActionAsset::FromJson(
      OneMap(Json::array({Json{{"name", "V"}, {"type", "Value"}}, Json{{"name", "B"}, {"type", "Button"}}}),
             Json::array({Json{{"action", "V"}, {"path", "<Gamepad>/leftStick"}},
                          Json{{"action", "B"}, {"path", "<Gamepad>/buttonSouth"}}})),
      nullptr);
  Gamepad* pad = input->AddGamepad("pad");
  pad->SetStick(GamepadStick::Left, {0.5f, 0});
  pad->SetButton(GamepadButton::South, true);
  Frame();
  int vStarted = 0, bPerformed = 0;
  asset->FindAction("V")->started += [&](auto&) { ++vStarted; };
  asset->FindAction("B")->performed += [&](auto&) { ++bPerformed; };
  asset->Enable();
  Frame();
  EXPECT_EQ(vStarted, 1);
  EXPECT_EQ(asset->FindAction("V")->ReadValue<Vector2>(), Vector2(0.5f, 0));
  EXPECT_EQ(bPerformed, 0);  // a held button is no press
}

// Three key changes wait in one frame. On the first press the listener of a disables both sets in
// the middle of delivery, so b's listener must not run for that press or the second one. The count
// stays zero only if a is reached before b, which is also the order of enabling.
TEST_F(ActionSystemTest, CallbacksMayDisableActionsWhileEventsAreDelivered) {
  InputActions a, b;
  int bJumps = 0;
  // The first listener closes everything on its first jump (a panel opening).
  a.Player.Jump->performed += [&](auto&) {
    a.Disable();
    b.Disable();
  };
  b.Player.Jump->performed += [&](auto&) { ++bJumps; };
  a.Enable();
  b.Enable();
  kb().SetKey(Key::Space, true);
  kb().SetKey(Key::Space, false);
  kb().SetKey(Key::Space, true);
  Frame();
  EXPECT_EQ(bJumps, 0);
  EXPECT_FALSE(a.Player.Jump->enabled());
}

// Queued values are read back through the actions after one Frame(). QueueValue gives false for a
// control the layout lacks, and VirtualDevice gives null for a layout it cannot make, such as
// "Pen".
TEST_F(ActionSystemTest, OnScreenControlsDriveVirtualDevices) {
  InputActions controls;
  controls.Enable();
  InputDevice* pad = input->VirtualDevice("Gamepad");
  ASSERT_NE(pad, nullptr);
  EXPECT_TRUE(pad->isVirtual);
  EXPECT_EQ(input->VirtualDevice("Gamepad"), pad);  // one per layout
  EXPECT_TRUE(pad->QueueValue("leftStick", InputValue(Vector2(0.2f, 0.9f))));
  EXPECT_TRUE(pad->QueueValue("buttonSouth", InputValue(1.f)));
  EXPECT_FALSE(pad->QueueValue("noSuchControl", InputValue(1.f)));
  InputDevice* keys = input->VirtualDevice("Keyboard");
  ASSERT_NE(keys, nullptr);
  keys->QueueValue("1", InputValue(1.f));
  Frame();
  // Exact equality: the stick value reaches Move without being rescaled.
  EXPECT_EQ(controls.Player.Move->ReadValue<Vector2>(), Vector2(0.2f, 0.9f));
  EXPECT_TRUE(controls.Player.Jump->IsPressed());
  EXPECT_TRUE(controls.UI.Key1->IsPressed());
  EXPECT_EQ(input->VirtualDevice("Pen"), nullptr);
}

// Records what a gamepad's motors were asked to do.
struct FakeMotor : IRumbleMotor {
  struct Call {
    float low, high;
    double seconds, at;
  };
  // Must be set before the first Rumble(), which reads the clock through it.
  InputSystem* input = nullptr;
  std::vector<Call> calls;
  void Rumble(float low, float high, double seconds) override { calls.push_back({low, high, seconds, input->time()}); }
};

// Two pads, of which only the first is given a motor, so playing a pattern must cope with a pad
// that has none.
struct RumbleTest : InputFixture {
  std::shared_ptr<FakeMotor> motor = std::make_shared<FakeMotor>();
  void SetUp() override {
    InputFixture::SetUp();
    motor->input = input;
    input->AddGamepad("pad")->motor = motor;
    input->AddGamepad("pad without motors");
  }
};

TEST_F(RumbleTest, HapticKindsPlayTheirPatternsOverTime) {
  const auto& patterns = input->gamepadSettings().rumble;
  ASSERT_EQ(patterns.size(), 10u);
  for (int k = 0; k <= int(HapticTypes::SoftImpact); ++k) EXPECT_FALSE(patterns[size_t(k)].empty()) << k;
  EXPECT_TRUE(patterns[size_t(HapticTypes::None)].empty());

  const auto& success = patterns[size_t(HapticTypes::Success)];
  // With a single step there would be no spacing to check.
  ASSERT_GE(success.size(), 2u);
  Context::Current().Get<VibrationService>().Haptic(HapticTypes::Success);
  ASSERT_EQ(motor->calls.size(), 1u);  // the first pulse at once
  double length = 0;
  for (auto& s : success) length += s.seconds;
  // Enough frames of 0.01 s for the whole pattern and 5 more for rounding: 0.2 s gives about 25.
  tp::testing::Run(*ctx, int(length / 0.01) + 5, 0.01);
  ASSERT_EQ(motor->calls.size(), success.size());
  double at = motor->calls[0].at;
  for (size_t i = 0; i < success.size(); ++i) {
    EXPECT_FLOAT_EQ(motor->calls[i].low, success[i].low);
    EXPECT_FLOAT_EQ(motor->calls[i].high, success[i].high);
    // The expected time grows by the pattern's own lengths, not by the measured ones, so lateness
    // must not add up from step to step; one frame of 0.01 s is allowed.
    EXPECT_NEAR(motor->calls[i].at - at, 0, 0.0101) << i;  // each step starts when the last one ends
    at += success[i].seconds;
  }
}

// A request made while the switch is off is dropped, not kept for later: 10 frames bring no call.
// After switching on, the single call is the new MediumImpact, and None adds nothing.
TEST_F(RumbleTest, NothingRumblesWhenVibrationIsOff) {
  auto& v = Context::Current().Get<VibrationService>();
  v.hapticsAllowed = false;
  v.Haptic(HapticTypes::MediumImpact);
  Frame(10);
  EXPECT_TRUE(motor->calls.empty());
  v.hapticsAllowed = true;
  v.Haptic(HapticTypes::MediumImpact);
  v.Haptic(HapticTypes::None);
  EXPECT_EQ(motor->calls.size(), 1u);
}

// Failure plays its first pulse at once, then LightImpact takes over. Any step of Failure still
// due within the 30 frames would show up as a third call.
TEST_F(RumbleTest, ANewKindReplacesThePatternPlaying) {
  auto& v = Context::Current().Get<VibrationService>();
  v.Haptic(HapticTypes::Failure);
  v.Haptic(HapticTypes::LightImpact);
  Frame(30);
  ASSERT_EQ(motor->calls.size(), 2u);
  const auto& light = input->gamepadSettings().rumble[size_t(HapticTypes::LightImpact)][0];
  EXPECT_FLOAT_EQ(motor->calls[1].high, light.high);
}

}  // namespace
