// The game's input map as authored in assets/input/InputActions.json, driven
// through the devices the way a player would.
#include <algorithm>
#include <functional>
#include <set>

#include "input_fixture.h"

using namespace tp;
using tp::testing::CallbackLog;
using tp::testing::InputFixture;

namespace {

// Listens the way the local player's character does.
struct PlayerListener {
  // The handlers added below capture this, so a listener must stay where it was built: a copy's
  // handlers would still write to the first one.
  InputActions controls;
  bool Jump = false, Dive = false;
  std::vector<int> emojis;
  PlayerListener() {
    controls.Player.Jump->performed += [this](auto&) { Jump = true; };
    controls.Player.Jump->cancelled += [this](auto&) { Jump = false; };
    // Dive sets and clears Jump as well as its own flag, so the flags do not simply mirror which
    // actions are held.
    controls.Player.Dive->performed += [this](auto&) { Jump = true, Dive = true; };
    controls.Player.Dive->cancelled += [this](auto&) { Jump = false, Dive = false; };
    InputAction* keys[] = {controls.UI.Key1, controls.UI.Key2, controls.UI.Key3, controls.UI.Key4};
    // The loop index is captured by value, so each handler keeps its own slot, 0 to 3. Key5 gets
    // no handler.
    for (int i = 0; i < 4; ++i) keys[i]->performed += [this, i](auto&) { emojis.push_back(i); };
    controls.Enable();
  }
};

// Tests that use this compare which actions fired, not in what order; their expected lists are
// therefore written in alphabetical order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

struct InputMapTest : InputFixture {
  Gamepad* pad = nullptr;
  void SetUp() override {
    InputFixture::SetUp();
    // Needs the base SetUp first, since input is null until that has run.
    pad = input->AddGamepad("Test pad");
  }
};

TEST_F(InputMapTest, DataDeclaresEveryActionWithItsTypeAndInteraction) {
  InputActions controls;
  // Loading the map reports its problems in the log, so a line that mentions InputActions fails
  // the test and is printed.
  for (auto& l : ctx->log.Lines()) EXPECT_EQ(l.text.find("InputActions"), std::string::npos) << l.text;
  using T = InputActionType;
  // How the two behave is shown further down: with behavior=2 an action is performed on the press
  // and cancelled on the release, with behavior=1 it is performed on the release.
  const std::string P2 = "Press(behavior=2)", P1 = "Press(behavior=1)";
  struct Row {
    const char* path;
    T type;
    std::string interactions;
  };
  const Row rows[] = {
      {"Player/Move", T::PassThrough, ""}, {"Player/Look", T::Value, ""},
      {"Player/Grab", T::Button, P2}, {"Player/Dive", T::Button, P2}, {"Player/Jump", T::Button, P2},
      {"Player/Dance", T::Button, P2}, {"Player/PadEmoji1", T::Button, P1}, {"Player/PadEmoji2", T::Button, P1},
      {"Player/PadEmoji3", T::Button, P1}, {"Player/PadEmoji4", T::Button, P1},
      {"UI/Point", T::PassThrough, ""}, {"UI/Click", T::PassThrough, ""}, {"UI/ScrollWheel", T::PassThrough, ""},
      {"UI/MiddleClick", T::PassThrough, ""}, {"UI/RightClick", T::PassThrough, ""},
      {"UI/TrackedDevicePosition", T::PassThrough, ""}, {"UI/TrackedDeviceOrientation", T::PassThrough, ""},
      {"UI/Navigate", T::Value, ""}, {"UI/Submit", T::Button, ""}, {"UI/Exit", T::Button, ""},
      {"UI/Cancel", T::Button, ""}, {"UI/Chat", T::Button, ""}, {"UI/DebugOffline", T::Button, ""},
      {"UI/Options", T::Button, ""}, {"UI/Rotate", T::Button, ""},
      {"UI/CharacterSelect", T::Button, P1}, {"UI/CharacterSelectButton", T::Button, P1}, {"UI/Shop", T::Button, P1},
      {"UI/RankUnlocks", T::Button, P1}, {"UI/ToggleOnline", T::Button, P1}, {"UI/OpenLeader", T::Button, P1},
      {"UI/ShowAchieve", T::Button, P1}, {"UI/Key1", T::Button, P1}, {"UI/Key2", T::Button, P1},
      {"UI/Key3", T::Button, P1}, {"UI/Key4", T::Button, P1}, {"UI/Key5", T::Button, P1},
      {"UI/Emoji", T::Button, P1}, {"UI/Spectate", T::Button, P1},
  };
  size_t total = 0;
  for (auto& m : controls.asset().actionMaps()) total += m->actions().size();
  // The loop below finds rows that the data lacks; this total finds actions in the data that have
  // no row. A new action needs a row here as well.
  EXPECT_EQ(total, std::size(rows));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    InputAction* a = controls.asset().FindAction(r.path);
    // Stops the test at an unknown path, because the next lines dereference the action.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type(), r.type);
    EXPECT_EQ(a->interactions(), r.interactions);
  }
  // The UI map keeps its declaration order.
  const auto& ui = controls.asset().FindActionMap("UI")->actions();
  // Only the two ends are checked, so moving an action within the middle of the map would pass.
  EXPECT_EQ(ui.front()->name(), "Point");
  EXPECT_EQ(ui.back()->name(), "Spectate");
}

TEST_F(InputMapTest, ControlSchemesNameTheirDevices) {
  InputActions controls;
  struct Row {
    const char* name;
    std::vector<std::string> devices;
  };
  const Row rows[] = {{"Keyboard&Mouse", {"<Keyboard>", "<Mouse>"}}, {"Gamepad", {"<Gamepad>"}},
                      {"Touch", {"<Touchscreen>"}}, {"Joystick", {"<Joystick>"}}, {"XR", {"<XRController>"}}};
  ASSERT_EQ(controls.asset().controlSchemes.size(), std::size(rows));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const InputControlScheme* s = controls.asset().FindControlScheme(r.name);
    ASSERT_NE(s, nullptr);
    // The group is the name a binding mask selects by, as the test with the "Gamepad" mask does.
    EXPECT_EQ(s->bindingGroup, r.name);
    std::vector<std::string> got;
    for (auto& d : s->deviceRequirements) {
      got.push_back(d.controlPath);
      EXPECT_FALSE(d.isOptional);
    }
    // Schemes are looked up by name, but the devices inside a scheme are compared in their
    // declared order.
    EXPECT_EQ(got, r.devices);
  }
  std::vector<InputDevice*> desk = {&input->keyboard(), &input->mouse()};
  EXPECT_TRUE(controls.asset().FindControlScheme("Keyboard&Mouse")->SupportsDevices(desk));
  EXPECT_FALSE(controls.asset().FindControlScheme("Gamepad")->SupportsDevices(desk));
  desk.push_back(pad);
  // Extra devices do no harm: the keyboard and mouse are still in the list, and the added pad is
  // enough for the Gamepad scheme.
  EXPECT_TRUE(controls.asset().FindControlScheme("Gamepad")->SupportsDevices(desk));
}

TEST_F(InputMapTest, SharedControlsServeEveryActionBoundToThem) {
  InputActions controls;
  CallbackLog log;
  log.Attach(controls.asset());
  controls.Enable();
  using Set = std::function<void(bool)>;
  // One control and the actions it performs when it goes down and when it comes up. Tab, for
  // example, performs Chat on the press, while Shop, with behavior=1, waits for the release. A
  // pass-through action such as RightClick performs on both changes.
  struct Row {
    const char* what;
    Set set;
    std::vector<std::string> performedOnPress, performedOnRelease;
  };
  // Turns a key into a function that sets it down or up, so keys, buttons and triggers can share
  // one table.
  auto key = [this](Key k) -> Set { return [this, k](bool d) { kb().SetKey(k, d); }; };
  auto button = [this](GamepadButton b) -> Set { return [this, b](bool d) { pad->SetButton(b, d); }; };
  const Row rows[] = {
      {"shift", key(Key::LeftShift), {"Player/Grab"}, {}},
      {"tab", key(Key::Tab), {"UI/Chat"}, {"UI/Shop"}},
      {"escape", key(Key::Escape), {"UI/Cancel", "UI/Exit"}, {}},
      {"right shoulder", button(GamepadButton::RightShoulder), {"Player/Dive"}, {"UI/Shop", "UI/Spectate"}},
      {"right trigger", [this](bool d) { pad->SetTrigger(GamepadTrigger::Right, d ? 1.f : 0.f); }, {"Player/Grab"},
       {"UI/Emoji"}},
      {"east button", button(GamepadButton::East), {"Player/Grab", "UI/Cancel"}, {}},
      {"south button", button(GamepadButton::South), {"Player/Jump", "UI/Submit"}, {}},
      {"left shoulder", button(GamepadButton::LeftShoulder), {"Player/Dance"}, {"UI/RankUnlocks"}},
      {"start", button(GamepadButton::Start), {"UI/Exit", "UI/Submit"}, {}},
      {"right mouse button", [this](bool d) { input->mouse().SetButton(MouseButton::Right, d); },
       {"Player/Dive", "UI/RightClick"}, {"UI/RightClick"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Throws away what the row before left in the log, including its started and cancelled lines.
    log.Take();
    r.set(true);
    Frame();
    EXPECT_EQ(Sorted(log.Of("performed")), r.performedOnPress);
    log.Take();
    r.set(false);
    // Besides showing the release, this frame brings the control back to rest before the next row.
    Frame();
    EXPECT_EQ(Sorted(log.Of("performed")), r.performedOnRelease);
  }
}

// One press sets off one thing at most in each scene: the game's map and the
// app's own keys, against what listens in the menu, in a level while the pod
// plays, and in a level once the pod's round is over (the pod is switched off
// and only watches). A row's scene entries name what the press does there;
// "" is nothing (in the menu the d-pad and the arrows move between buttons).
TEST_F(InputMapTest, OnePressDoesOneThingInEachScene) {
  InputActions controls;
  auto appData = ctx->resources().ReadJson("input/AppKeys.json");
  // The text is dereferenced below, so a file that cannot be read has to end the test here.
  ASSERT_TRUE(appData);
  std::vector<std::string> errors;
  auto app = InputActionAsset::FromJson(*appData, &errors);
  EXPECT_TRUE(errors.empty());
  CallbackLog log;
  log.Attach(controls.asset());
  // Both assets write into one log, so a key bound in the game's map and in the app's shows up as
  // two actions.
  log.Attach(*app);
  controls.Enable();
  app->Enable();

  const std::set<std::string> everywhere = {"UI/Options",   "UI/DebugOffline", "UI/ToggleOnline",
                                            "UI/OpenLeader", "UI/ShowAchieve", "App/Screenshot"};
  // Takes its set by value and adds the shared actions, which keeps the three lists below to what
  // is special about each scene.
  auto with = [&](std::set<std::string> s) {
    s.insert(everywhere.begin(), everywhere.end());
    return s;
  };
  // Written by hand, in the order menu, playing, watching, the same order as "does" and "scenes"
  // below. When a scene starts or stops listening to an action, its list has to follow.
  const std::set<std::string> listeners[3] = {
      // The menu: play, the shop's and the turntable's shortcuts, the emoji slots.
      with({"UI/Submit", "UI/CharacterSelect", "UI/CharacterSelectButton", "UI/Shop", "UI/RankUnlocks", "UI/Key1",
            "UI/Key2", "UI/Key3", "UI/Key4"}),
      // A level while the pod plays (spectating waits for the pod's round to end).
      with({"Player/Jump", "Player/Dive", "Player/Grab", "Player/Dance", "Player/PadEmoji1", "Player/PadEmoji2",
            "Player/PadEmoji3", "Player/PadEmoji4", "UI/Key1", "UI/Key2", "UI/Key3", "UI/Key4", "UI/Chat", "UI/Exit"}),
      // A level after the pod's round: watching the others.
      with({"UI/Spectate", "UI/Chat", "UI/Exit"}),
  };
  using Set = std::function<void(bool)>;
  auto key = [this](Key k) -> Set { return [this, k](bool d) { kb().SetKey(k, d); }; };
  auto button = [this](GamepadButton b) -> Set { return [this, b](bool d) { pad->SetButton(b, d); }; };
  auto trigger = [this](GamepadTrigger t) -> Set { return [this, t](bool d) { pad->SetTrigger(t, d ? 1.f : 0.f); }; };
  struct Row {
    const char* press;
    Set set;
    // There is room for one name per scene, so a press that sets off two listened actions cannot
    // be described and fails.
    const char* does[3];  // menu, playing, watching
  };
  const Row rows[] = {
      {"F12", key(Key::F12), {"UI/CharacterSelect", "", ""}},
      {"F9", key(Key::F9), {"App/Screenshot", "App/Screenshot", "App/Screenshot"}},
      {"Print Screen", key(Key::PrintScreen), {"App/Screenshot", "App/Screenshot", "App/Screenshot"}},
      {"F11", key(Key::F11), {"UI/Options", "UI/Options", "UI/Options"}},
      {"F1", key(Key::F1), {"UI/DebugOffline", "UI/DebugOffline", "UI/DebugOffline"}},
      {"Enter", key(Key::Enter), {"UI/Submit", "", ""}},
      {"Escape", key(Key::Escape), {"", "UI/Exit", "UI/Exit"}},
      {"Tab", key(Key::Tab), {"UI/Shop", "UI/Chat", "UI/Chat"}},
      {"N", key(Key::N), {"", "", "UI/Spectate"}},
      {"Q", key(Key::Q), {"UI/RankUnlocks", "", ""}},
      {"Space", key(Key::Space), {"", "Player/Jump", ""}},
      {"Ctrl", key(Key::LeftCtrl), {"", "Player/Dive", ""}},
      {"Shift", key(Key::LeftShift), {"", "Player/Grab", ""}},
      {"K", key(Key::K), {"", "Player/Grab", ""}},
      {"E", key(Key::E), {"", "Player/Dance", ""}},
      {"W", key(Key::W), {"", "", ""}},
      {"Up arrow", key(Key::UpArrow), {"", "", ""}},
      {"1", key(Key::Digit1), {"UI/Key1", "UI/Key1", ""}},
      {"4", key(Key::Digit4), {"UI/Key4", "UI/Key4", ""}},
      {"[", key(Key::LeftBracket), {"UI/ToggleOnline", "UI/ToggleOnline", "UI/ToggleOnline"}},
      {"]", key(Key::RightBracket), {"UI/OpenLeader", "UI/OpenLeader", "UI/OpenLeader"}},
      {"\\", key(Key::Backslash), {"UI/ShowAchieve", "UI/ShowAchieve", "UI/ShowAchieve"}},
      {"d-pad up", button(GamepadButton::DpadUp), {"", "Player/PadEmoji1", ""}},
      {"d-pad right", button(GamepadButton::DpadRight), {"", "Player/PadEmoji2", ""}},
      {"d-pad down", button(GamepadButton::DpadDown), {"", "Player/PadEmoji3", ""}},
      {"d-pad left", button(GamepadButton::DpadLeft), {"", "Player/PadEmoji4", ""}},
      {"A", button(GamepadButton::South), {"UI/Submit", "Player/Jump", ""}},
      {"B", button(GamepadButton::East), {"", "Player/Grab", ""}},
      {"X", button(GamepadButton::West), {"", "Player/Dive", ""}},
      {"Y", button(GamepadButton::North), {"UI/DebugOffline", "UI/DebugOffline", "UI/DebugOffline"}},
      {"left shoulder", button(GamepadButton::LeftShoulder), {"UI/RankUnlocks", "Player/Dance", ""}},
      {"right shoulder", button(GamepadButton::RightShoulder), {"UI/Shop", "Player/Dive", "UI/Spectate"}},
      {"right stick press", button(GamepadButton::RightStickPress), {"UI/CharacterSelectButton", "UI/Chat", "UI/Chat"}},
      {"start", button(GamepadButton::Start), {"UI/Submit", "UI/Exit", "UI/Exit"}},
      {"select", button(GamepadButton::Select), {"UI/Options", "UI/Options", "UI/Options"}},
      {"left trigger", trigger(GamepadTrigger::Left), {"", "Player/Jump", ""}},
      {"right trigger", trigger(GamepadTrigger::Right), {"", "Player/Grab", ""}},
  };
  const char* scenes[3] = {"menu", "level, playing", "level, watching"};
  for (const auto& r : rows) {
    log.Take();
    // The press and the release are both played before the log is read, since some actions perform
    // on the one and some on the other. Right shoulder gives Dive on the press, then Shop and
    // Spectate on the release.
    r.set(true);
    Frame();
    r.set(false);
    Frame();
    const std::vector<std::string> performed = log.Of("performed");
    for (int s = 0; s < 3; ++s) {
      SCOPED_TRACE(std::string(r.press) + " in the " + scenes[s]);
      std::set<std::string> acting;
      for (const auto& a : performed)
        if (listeners[s].count(a)) acting.insert(a);
      // The test looks at the first character, so "" becomes an empty set and not a set that holds
      // an empty name.
      const std::set<std::string> want = *r.does[s] ? std::set<std::string>{r.does[s]} : std::set<std::string>{};
      EXPECT_EQ(acting, want);
    }
  }
}

TEST_F(InputMapTest, InteractionsDecidePressAndReleaseEvents) {
  struct Row {
    Key key;
    const char* action;
    std::vector<std::string> onPress, onRelease;
  };
  const Row rows[] = {
      // Press and release.
      {Key::Space, "Player/Jump", {"started", "performed"}, {"cancelled"}},
      {Key::E, "Player/Dance", {"started", "performed"}, {"cancelled"}},
      // Release only.
      {Key::Digit1, "UI/Key1", {"started"}, {"performed"}},
      {Key::F12, "UI/CharacterSelect", {"started"}, {"performed"}},
      // Plain buttons: performed on the press, cancelled on the release.
      {Key::F11, "UI/Options", {"started", "performed"}, {"cancelled"}},
      {Key::Enter, "UI/Submit", {"started", "performed"}, {"cancelled"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.action);
    // A new instance for each row with just one action enabled, so other actions on the same key
    // add nothing to the list.
    InputActions controls;
    InputAction* a = controls.asset().FindAction(r.action);
    std::vector<std::string> seen;
    a->started += [&](auto&) { seen.push_back("started"); };
    a->performed += [&](auto&) { seen.push_back("performed"); };
    a->cancelled += [&](auto&) { seen.push_back("cancelled"); };
    a->Enable();
    kb().SetKey(r.key, true);
    Frame();
    // The whole sequence is compared, so an extra event, a missing one or a wrong order fails
    // alike.
    EXPECT_EQ(seen, r.onPress);
    seen.clear();
    kb().SetKey(r.key, false);
    Frame();
    EXPECT_EQ(seen, r.onRelease);
    // A tap inside one frame still makes every event, in order.
    seen.clear();
    // Both changes arrive before one Frame. Looking only at the final state would find the key up,
    // as it was before, so each change has to be handled by itself.
    kb().SetKey(r.key, true);
    kb().SetKey(r.key, false);
    Frame();
    // The expected list is the press events followed by the release events: started, performed,
    // cancelled for Jump, and started, performed for Key1.
    std::vector<std::string> all = r.onPress;
    all.insert(all.end(), r.onRelease.begin(), r.onRelease.end());
    EXPECT_EQ(seen, all);
  }
}

TEST_F(InputMapTest, EmojiKeysActOnRelease) {
  PlayerListener p;
  const Key keys[] = {Key::Digit1, Key::Digit2, Key::Digit3, Key::Digit4, Key::Digit5};
  for (Key k : keys) kb().SetKey(k, true);
  Frame();
  // The keys are down, but these actions perform on the release, so nothing has been recorded yet.
  EXPECT_TRUE(p.emojis.empty());
  for (Key k : keys) kb().SetKey(k, false);
  Frame();
  // Five keys were let go but four slots are listened to, so the fifth leaves no entry. The slots
  // come in the order of the releases.
  EXPECT_EQ(p.emojis, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(InputMapTest, ReleasingDiveClearsJumpWhileJumpIsHeld) {
  PlayerListener p;
  kb().SetKey(Key::Space, true);
  Frame();
  EXPECT_TRUE(p.Jump);
  kb().SetKey(Key::LeftCtrl, true);
  Frame();
  // Dive's handler sets Jump too, so this holds whether or not Space is down; the difference shows
  // when Ctrl is let go.
  EXPECT_TRUE(p.Jump && p.Dive);
  kb().SetKey(Key::LeftCtrl, false);
  Frame();
  // The Jump action itself is still held by Space. It is the handler for Dive's cancel that clears
  // the flag.
  EXPECT_FALSE(p.Jump);
  EXPECT_FALSE(p.Dive);
  // Space is still down: no new jump until it is pressed again.
  Frame(3);
  EXPECT_FALSE(p.Jump);
  kb().SetKey(Key::Space, false);
  // Release and press fall into the same frame. The cancel clears Jump and the new press sets it
  // again, so the flag ends up true.
  kb().SetKey(Key::Space, true);
  Frame();
  EXPECT_TRUE(p.Jump);
}

TEST_F(InputMapTest, AnActionHeldByTwoControlsEndsWhenTheLastLetsGo) {
  PlayerListener p;
  kb().SetKey(Key::Space, true);
  // Three controls are bound to Jump here: Space, J and the pad's south button. The action counts
  // as held while at least one of them is down.
  kb().SetKey(Key::J, true);
  pad->SetButton(GamepadButton::South, true);
  Frame();
  EXPECT_TRUE(p.Jump);
  kb().SetKey(Key::Space, false);
  pad->SetButton(GamepadButton::South, false);
  Frame();
  // Two of the three are up and J is still down, so no cancel has come.
  EXPECT_TRUE(p.Jump);
  kb().SetKey(Key::J, false);
  Frame();
  EXPECT_FALSE(p.Jump);
}

TEST_F(InputMapTest, CompositesAndSticksGiveTheirVectors) {
  InputActions controls;
  controls.Enable();
  // One over the square root of two: the length-1 form of (1, 1), which is what two crossing keys
  // give instead of a vector of length 1.41.
  const float d = 0.70710678f;
  struct Row {
    const char* what;
    std::vector<Key> keys;
    std::function<void()> pad;
    InputAction* action;
    Vector2 expected;
  };
  // Move and Look pass a stick on as it is, even a small value such as 0.3. Navigate and Rotate
  // turn it into whole directions: (0.1, 0.8) becomes (0, 1), and (0.9, 0) becomes (1, 0).
  const Row rows[] = {
      {"W", {Key::W}, nullptr, controls.Player.Move, {0, 1}},
      {"W+D is a unit diagonal", {Key::W, Key::D}, nullptr, controls.Player.Move, {d, d}},
      {"arrows", {Key::LeftArrow, Key::DownArrow}, nullptr, controls.Player.Move, {-d, -d}},
      {"up and down cancel out", {Key::UpArrow, Key::S}, nullptr, controls.Player.Move, {0, 0}},
      {"stick as it is", {}, [this] { pad->SetStick(GamepadStick::Left, {0.3f, -0.4f}); }, controls.Player.Move,
       {0.3f, -0.4f}},
      {"d-pad navigates", {}, [this] { pad->SetButton(GamepadButton::DpadLeft, true); }, controls.UI.Navigate, {-1, 0}},
      {"navigate by stick direction", {}, [this] { pad->SetStick(GamepadStick::Left, {0.1f, 0.8f}); },
       controls.UI.Navigate, {0, 1}},
      {"navigate by keys", {Key::A}, nullptr, controls.UI.Navigate, {-1, 0}},
      {"rotate by right stick", {}, [this] { pad->SetStick(GamepadStick::Right, {0.9f, 0.f}); }, controls.UI.Rotate,
       {1, 0}},
      {"look by right stick", {}, [this] { pad->SetStick(GamepadStick::Right, {0.25f, 0.5f}); }, controls.Player.Look,
       {0.25f, 0.5f}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    for (Key k : r.keys) kb().SetKey(k, true);
    // Rows that use only keys hold nullptr here, and calling an empty std::function would throw.
    if (r.pad) r.pad();
    Frame();
    Vector2 v = r.action->ReadValue<Vector2>();
    EXPECT_NEAR(v.x, r.expected.x, 1e-5f);
    EXPECT_NEAR(v.y, r.expected.y, 1e-5f);
    // Back at rest.
    for (Key k : r.keys) kb().SetKey(k, false);
    // Every pad control used by the table is reset, whichever row ran, so the next row starts at
    // rest.
    pad->SetStick(GamepadStick::Left, {0, 0});
    pad->SetStick(GamepadStick::Right, {0, 0});
    pad->SetButton(GamepadButton::DpadLeft, false);
    Frame();
    // Compared exactly, unlike the value above: at rest there must be a true zero and no
    // remainder.
    EXPECT_EQ(r.action->ReadValue<Vector2>(), Vector2(0, 0));
  }
}

TEST_F(InputMapTest, BindingMaskKeepsOneSchemesBindings) {
  PlayerListener p;
  // The listener is already enabled, so the mask has to take effect on running actions. Space
  // belongs to the other scheme and is ignored from here on.
  p.controls.asset().SetBindingMask(std::string("Gamepad"));
  kb().SetKey(Key::Space, true);
  Frame();
  EXPECT_FALSE(p.Jump);
  pad->SetButton(GamepadButton::South, true);
  Frame();
  EXPECT_TRUE(p.Jump);
  // Both controls are let go before the mask is lifted, so the Space press that follows is a new
  // one and not a key held from before.
  pad->SetButton(GamepadButton::South, false);
  kb().SetKey(Key::Space, false);
  Frame();
  // An empty mask lets the bindings of all schemes work again.
  p.controls.asset().SetBindingMask(std::nullopt);
  kb().SetKey(Key::Space, true);
  Frame();
  EXPECT_TRUE(p.Jump);
}

TEST_F(InputMapTest, EachListenerHasItsOwnInstanceFollowingItsEnabledState) {
  PlayerListener a, b;
  // Both instances listen to the same keyboard, yet switching one off must leave the other
  // working.
  b.controls.Disable();
  kb().SetKey(Key::Space, true);
  Frame();
  EXPECT_TRUE(a.Jump);
  EXPECT_FALSE(b.Jump);
  // Enabled while the key is held: nothing until the next press.
  b.controls.Enable();
  Frame();
  EXPECT_FALSE(b.Jump);
  // Disabling in the middle of a press cancels it.
  a.controls.Disable();
  // No Frame lies between Disable and this check: the cancel is delivered inside the call.
  EXPECT_FALSE(a.Jump);
  kb().SetKey(Key::Space, false);
  Frame();
  kb().SetKey(Key::Space, true);
  Frame();
  // The key has gone up and down again since b was enabled, so this counts as its first press. The
  // disabled instance does not see it.
  EXPECT_TRUE(b.Jump);
  EXPECT_FALSE(a.Jump);
}

TEST_F(InputMapTest, UnpluggedGamepadLetsGoOfItsActions) {
  PlayerListener p;
  pad->SetStick(GamepadStick::Left, {1, 0});
  pad->SetButton(GamepadButton::South, true);
  Frame();
  // Asserted, because the checks after the removal would prove nothing if the pad had not been
  // acting before.
  ASSERT_TRUE(p.Jump);
  ASSERT_EQ(p.controls.Player.Move->ReadValue<Vector2>(), Vector2(1, 0));
  input->RemoveDevice(pad);
  // As with Disable, the release happens inside the call. No frame is needed before the flag and
  // the stick value are back at rest.
  EXPECT_FALSE(p.Jump);
  EXPECT_EQ(p.controls.Player.Move->ReadValue<Vector2>(), Vector2(0, 0));
  // A new pad works straight away.
  Gamepad* other = input->AddGamepad("Other pad");
  // The listener was enabled before this pad existed and is not enabled again, so its bindings
  // have to pick up the new device on their own.
  other->SetButton(GamepadButton::South, true);
  Frame();
  EXPECT_TRUE(p.Jump);
}

TEST_F(InputMapTest, PointerDeltaLastsOneFrame) {
  InputActions controls;
  std::vector<Vector2> looks;
  int cancels = 0;
  // With an auto parameter the type of c is only known later, so the compiler needs the word
  // template before ReadValue<Vector2>.
  controls.Player.Look->performed += [&](auto& c) { looks.push_back(c.template ReadValue<Vector2>()); };
  controls.Player.Look->cancelled += [&](auto&) { ++cancels; };
  controls.Enable();
  input->mouse().Move({100, 100}, {3, 4});
  input->mouse().Move({102, 100}, {2, 0});
  Frame();
  ASSERT_FALSE(looks.empty());
  // The two moves fall into one frame and their deltas add up: (3, 4) + (2, 0) = (5, 4). Only the
  // last callback is checked, as it carries the full sum.
  EXPECT_EQ(looks.back(), Vector2(5, 4));
  Frame();
  EXPECT_EQ(controls.Player.Look->ReadValue<Vector2>(), Vector2(0, 0));
  // A frame without movement brings the delta back to zero, and that return is reported as a
  // single cancel.
  EXPECT_EQ(cancels, 1);
}

TEST_F(InputMapTest, FingersPointAndClick) {
  InputActions controls;
  std::vector<Vector2> points;
  std::vector<float> clicks;
  controls.UI.Point->performed += [&](auto& c) { points.push_back(c.template ReadValue<Vector2>()); };
  controls.UI.Click->performed += [&](auto& c) { clicks.push_back(c.template ReadValue<float>()); };
  controls.Enable();
  Touchscreen& ts = input->touchscreen();
  // The first number is the finger's id, chosen by the caller; the slot it gets is a separate
  // number.
  ts.BeginTouch(7, {10, 20});
  Frame();
  EXPECT_EQ(points, (std::vector<Vector2>{{10, 20}}));
  EXPECT_EQ(clicks, (std::vector<float>{1}));
  ts.BeginTouch(9, {300, 40});
  ts.MoveTouch(7, {12, 25});
  ts.EndTouch(7);
  Frame();
  // The second finger started at (300, 40) in this frame, but the last point reported is the first
  // finger's move.
  EXPECT_EQ(points.back(), Vector2(12, 25));
  // The 1 from the first frame is still in the list. This frame adds a 1 as the second finger
  // lands and a 0 as the first one lifts.
  EXPECT_EQ(clicks, (std::vector<float>{1, 1, 0}));
  // Finger 7 was still down when finger 9 landed, so 9 got the next slot and keeps it after 7 has
  // gone.
  EXPECT_EQ(ts.SlotOf(9), 1);
}

}  // namespace
