// The overlay over a pod: emojis, the notice while emojis are hidden, the
// direction ring and its vibration, the grab markers, fading with the
// pod's visibility, and placement over the head.
#include <gtest/gtest.h>

#include "match/player_spawner.h"
#include "platform/engine/engine.h"
#include "platform/vibration/vibration.h"
#include "platform/input/input_system.h"
#include "player/input/touch_controls.h"
#include "player/input/virtual_joystick.h"
#include "player/k_player.h"
#include "player/player_ui.h"
#include "player/ui_controller.h"
#include "profile/catalogues.h"
#include "profile/game_player.h"
#include "test_support.h"

using namespace tp;

namespace {

// 25 steps per second; waits given in seconds are divided by it to get step counts.
constexpr double kDt = 0.04;

// A client with a profile, camera, canvas and UI controller wired by hand, ready for pods. The raw
// pointers refer to objects in the client's world and are dead once TearDown has run.
struct Overlay : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  PlayerSpawner* spawner = nullptr;
  UIController* ui = nullptr;
  GamePlayer* profile = nullptr;
  Camera* cam = nullptr;
  RectTransform* panel = nullptr;

  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("overlay", dir.path() / "data", TP_ASSETS_DIR));
    scope = std::make_unique<ContextScope>(*ctx);
    // The profile comes before any pod, with emojis and names switched on, so a test that hides
    // them changes a known starting point.
    profile = World().CreateObject("Profile")->AddComponent<GamePlayer>();
    profile->viewChat = true;
    profile->viewNames = true;
    GameObject* camGo = World().CreateObject("Main Camera");
    camGo->tag = "MainCamera";
    // The camera sits at z = -10, 2 up, and looks along +z. The distance and occlusion cases rely
    // on these numbers.
    camGo->transform()->SetPosition({0, 2, -10});
    cam = camGo->AddComponent<Camera>();
    GameObject* gm = World().CreateObject("GameManager");
    gm->AddComponent<RectTransform>();
    gm->AddComponent<Canvas>();
    GameObject* names = World().CreateObject("NamesPanel", gm->transform());
    panel = names->AddComponent<RectTransform>();
    // Anchored to all four corners, so the panel covers the whole canvas and its rect can be used
    // to turn viewport positions into canvas units.
    panel->anchorMin = {0, 0};
    panel->anchorMax = {1, 1};
    spawner = gm->AddComponent<PlayerSpawner>();
    spawner->gameState = GameState::Start;
    spawner->namesPanel = names;
    ui = gm->AddComponent<UIController>();
    ui->WorldCamera = cam;
    ui->circleGlow = Child(gm, "Ring");
    ui->aimTarget = Child(gm, "Aim");
    ui->aimEscape = Child(gm, "AimEscape");
    // Slot order: emojiControls[i] is the button for a pod's i-th chosen emoji.
    for (int i = 0; i < 4; ++i) ui->emojiControls.push_back(Child(gm, "Button")->AddComponent<Image>());
    ui->chatNotice = Child(gm, "Notice");
    // Starts hidden, so a test that finds it active knows the press brought it up.
    ui->chatNotice->SetActive(false);
  }
  void TearDown() override {
    // The scope refers to the client, so it has to go first.
    scope.reset();
    ctx.reset();
  }
  tp::World& World() { return ctx->world; }
  GameObject* Child(GameObject* parent, const std::string& name) {
    GameObject* g = World().CreateObject(name, parent->transform());
    g->AddComponent<RectTransform>();
    return g;
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) ctx->Step(kDt);
  }
  // Makes a pod from the real template. The choice is written to both emoji fields, so it holds
  // whichever of them the control kind reads, and it must be set before the step, in which the
  // overlay takes its emojis.
  KPlayer* Pod(PlayerControl control, std::array<int, 4> emojis) {
    GameObject* tpl = ctx->resources().LoadTemplate("Players/Pod");
    GameObject* go = World().Instantiate(tpl);
    auto* k = go->GetComponent<KPlayer>();
    k->playerControl = control;
    k->botEmojisChosen = emojis;
    k->emojisChosen = emojis;
    Steps(1);
    return k;
  }
  static PlayerUI* UiOf(KPlayer* k) {
    // Despite its name, the field leads to the pod's live overlay. Null means there is none, so
    // callers that are not sure check the result.
    GameObject* o = k->playerUIPrefab.get();
    return o ? o->GetComponent<PlayerUI>() : nullptr;
  }
  static std::vector<GameObject*> Emojis(PlayerUI* u) {
    std::vector<GameObject*> out;
    // The children are in slot order, so index i is the i-th chosen emoji.
    for (Transform* c : u->emojiContainer->transform()->children()) out.push_back(c->gameObject());
    return out;
  }
  // A running total for the client. Tests note it first and compare differences.
  size_t Vibrations() const { return Context::Current().Get<VibrationService>().history.size(); }
};

TEST_F(Overlay, FourEmojiSlotsFromTheCatalogueAndTheButtonsShowThem) {
  auto* model = ctx->resources().Load<EmojiModel>("EmojiModel");
  ASSERT_NE(model, nullptr);
  struct Case {
    PlayerControl control;
    float height;
    bool buttons;
  } cases[] = {{PlayerControl::Human, 75, true}, {PlayerControl::Bot, 30, false}};
  for (const Case& cs : cases) {
    // Cleared for each case, or the sprites set by the human pod would still be there when the bot
    // is checked.
    for (auto& b : ui->emojiControls) b->sprite = nullptr;
    // 999 is not in the catalogue: its slot stays empty, the others keep their places.
    KPlayer* k = Pod(cs.control, {3, 999, 7, 0});
    PlayerUI* u = UiOf(k);
    ASSERT_NE(u, nullptr);
    auto fx = Emojis(u);
    // Four children even though one choice is unknown: the bad slot keeps a placeholder so that
    // later slots do not shift down.
    ASSERT_EQ(fx.size(), 4u);
    for (GameObject* g : fx) {
      EXPECT_FALSE(g->activeSelf());
      EXPECT_FLOAT_EQ(g->transform()->localPosition().y, cs.height);
      EXPECT_EQ(g->transform()->localScale(), Vector3(100, 100, 0));
    }
    EXPECT_EQ(fx[0]->name, model->emojiModel[3]->name + "(Clone)");
    EXPECT_EQ(fx[2]->name, model->emojiModel[7]->name + "(Clone)");
    // The placeholder has no particles, so showing it shows nothing.
    EXPECT_EQ(fx[1]->GetComponent<ParticleSystem>(), nullptr);
    // Only the human pod fills the on-screen buttons; for the bot they stay null.
    EXPECT_EQ(ui->emojiControls[0]->sprite, cs.buttons ? model->emojiSprite[3] : nullptr);
    EXPECT_EQ(ui->emojiControls[1]->sprite, nullptr);
    World().Destroy(k->gameObject());
    Steps(1);
  }
}

TEST_F(Overlay, APressedEmojiReplacesTheLastOneOrShowsTheNoticeWhileEmojisAreHidden) {
  KPlayer* k = Pod(PlayerControl::Human, {0, 1, 2, 3});
  PlayerUI* u = UiOf(k);
  k->EmojiPressed(1);
  Steps(1);
  auto fx = Emojis(u);
  EXPECT_TRUE(fx[1]->activeSelf());
  // The overlay clears the press once it has shown it, so one press plays one emoji.
  EXPECT_EQ(k->emojiPressed, -1);
  k->EmojiPressed(3);
  Steps(1);
  EXPECT_FALSE(fx[1]->activeSelf());
  EXPECT_TRUE(fx[3]->activeSelf());

  profile->viewChat = false;
  k->EmojiPressed(2);
  Steps(1);
  EXPECT_FALSE(fx[2]->activeSelf());
  EXPECT_TRUE(ui->chatNotice->activeSelf());
  EXPECT_FALSE(u->emojiContainer->activeSelf()) << "the emojis are hidden with the setting";
  // The notice is still up about 2.8 s after the press and gone after about 0.4 s more, which
  // places its length near 3 s without fixing the exact frame.
  Steps(int(2.8 / kDt));
  EXPECT_TRUE(ui->chatNotice->activeSelf());
  Steps(int(0.4 / kDt));
  EXPECT_FALSE(ui->chatNotice->activeSelf());
}

TEST_F(Overlay, TheRingTurnsWithTheStickAndVibratesOnlyWhenItAppearsDuringTheRound) {
  KPlayer* k = Pod(PlayerControl::Human, {0, 1, 2, 3});
  UiOf(k);
  // Bots never drive the ring.
  KPlayer* bot = Pod(PlayerControl::Bot, {0, 1, 2, 3});
  // A stick held to the right would turn the ring to 0 degrees, so the 90 degree check below fails
  // if the bot ever drives it.
  bot->MovementStickValue = {1, 0};

  // Counted after both pods exist, so anything from their creation is left out.
  size_t before = Vibrations();
  k->controls.reset();  // the stick value is set by hand here
  k->MovementStickValue = {0, 1};
  Steps(1);
  EXPECT_TRUE(ui->circleGlow->activeSelf());
  // The angle is measured from +x, so a stick pushed straight up is 90. Turning (1, 0, 0) by it
  // gives (0, 1, 0), which is what the next check reads from the ring itself.
  EXPECT_NEAR(UiOf(k)->angle, 90.f, 1e-3f);
  Vector3 up = ui->circleGlow->transform()->localRotation() * Vector3(1, 0, 0);
  EXPECT_NEAR(up.y, 1.f, 1e-4f);
  EXPECT_EQ(Vibrations(), before + 1);
  Steps(5);
  EXPECT_EQ(Vibrations(), before + 1) << "held stick: no more vibration";

  // Letting go hides the ring, so the next push makes it appear afresh. Without this there would
  // be nothing that could vibrate.
  k->MovementStickValue = {0, 0};
  Steps(1);
  EXPECT_FALSE(ui->circleGlow->activeSelf());
  // The second entry clears RoundComplete before setting GameEnd, so each condition has to silence
  // the vibration by itself.
  for (auto end : std::vector<std::function<void()>>{[&] { spawner->RoundComplete = true; },
                                                     [&] { spawner->RoundComplete = false, spawner->gameState = GameState::GameEnd; }}) {
    end();
    k->MovementStickValue = {-1, 0};
    Steps(1);
    EXPECT_TRUE(ui->circleGlow->activeSelf());
    // Back to rest between the two, so the ring appears anew in the second round as well.
    k->MovementStickValue = {0, 0};
    Steps(1);
  }
  EXPECT_EQ(Vibrations(), before + 1) << "never after the round";
}

TEST_F(Overlay, TheGrabMarkerFollowsTheGrabButton) {
  KPlayer* k = Pod(PlayerControl::Human, {0, 1, 2, 3});
  for (bool grab : {true, false}) {
    k->Grab = grab;
    Steps(1);
    EXPECT_EQ(ui->aimTarget->activeSelf(), grab);
    // One marker is always the opposite of the other, so exactly one of them shows while the
    // controls are visible.
    EXPECT_EQ(ui->aimEscape->activeSelf(), !grab);
  }
}

// The ring and the grab markers belong to the on-screen stick and button:
// with the touch controls hidden (a key was pressed) none of them shows.
TEST_F(Overlay, RingAndGrabMarkersGoWithTheTouchControls) {
  GameObject* controls = Child(World().Find("GameManager"), "TouchControls");
  Child(controls, "Jump");
  ui->touchControls = controls->AddComponent<TouchControls>();
  KPlayer* k = Pod(PlayerControl::Human, {0, 1, 2, 3});
  k->controls.reset();  // the stick value is set by hand here
  k->MovementStickValue = {1, 0};
  Steps(1);
  // Shown first with the touch controls up, so their absence later is due to the key and not to
  // the setup.
  EXPECT_TRUE(ui->circleGlow->activeSelf());
  EXPECT_TRUE(ui->aimEscape->activeSelf());
  Context::Current().Get<InputSystem>().keyboard().SetKey(Key::D, true);
  // Either grab value would normally light one of the two markers, so both are tried to show that
  // neither does.
  for (bool grab : {false, true}) {
    k->Grab = grab;
    Steps(2);
    EXPECT_FALSE(ui->circleGlow->activeSelf());
    EXPECT_FALSE(ui->aimTarget->activeSelf());
    EXPECT_FALSE(ui->aimEscape->activeSelf());
  }
}

// The profile's stick setting reaches the level's on-screen stick when the
// local pod's overlay gets its target.
TEST_F(Overlay, TheStickTakesTheProfilesFixedOrFollowingMode) {
  GameObject* controls = World().Instantiate(ctx->resources().LoadTemplate("UI/TouchControls"));
  ui->touchControls = controls->GetComponent<TouchControls>();
  // The argument includes inactive objects, so the stick is found even while its controls are
  // hidden.
  auto* stick = controls->GetComponentInChildren<VirtualJoystick>(true);
  ASSERT_NE(stick, nullptr);
  // Going back to false at the end shows that the mode is set both ways and not just switched on
  // once. The profile is changed before the pod is made, because the mode is handed over when the
  // overlay gets its target.
  for (bool fixed : {false, true, false}) {
    profile->fixedJoystick = fixed;
    KPlayer* k = Pod(PlayerControl::Human, {0, 1, 2, 3});
    EXPECT_EQ(stick->mode, fixed ? JoystickMode::Fixed : JoystickMode::Dynamic);
    World().Destroy(k->gameObject());
    Steps(1);
  }
  // A bot's overlay leaves it alone.
  profile->fixedJoystick = true;
  Pod(PlayerControl::Bot, {0, 1, 2, 3});
  // Still Dynamic from the last round of the loop, although the profile now says fixed.
  EXPECT_EQ(stick->mode, JoystickMode::Dynamic);
}

TEST_F(Overlay, FadesWithThePodsVisibilityAndSitsOverTheHead) {
  KPlayer* k = Pod(PlayerControl::Bot, {0, 1, 2, 3});
  // Moved through the motor, which holds the pod's position; it is then stepped so the overlay can
  // follow.
  k->motor()->SetPosition({0, 0, 0});
  Steps(1);
  PlayerUI* u = UiOf(k);
  Renderer* r = u->targetRenderer.get();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(u->transform()->parent(), panel->transform());
  CanvasGroup* group = u->GetComponent<CanvasGroup>();
  // Visibility is set by hand, so the fade can be tested without depending on what was drawn.
  r->isVisible = true;
  Steps(1);
  EXPECT_FLOAT_EQ(group->alpha, 1.f);
  // Above the pod's root on screen, in canvas units from the panel's centre.
  Vector3 vp = cam->WorldToViewportPoint(k->transform()->position() + Vector3(0, u->headHeight, 0));
  Rect rect = panel->rect();
  auto* own = u->GetComponent<RectTransform>();
  // Viewport coordinates run from 0 to 1 and the panel's origin is its centre. On a panel 800
  // wide, vp.x = 0.75 gives (0.75 - 0.5) x 800 = 200.
  EXPECT_NEAR(own->anchoredPosition.x, (vp.x - 0.5f) * rect.width, 1.f);
  EXPECT_NEAR(own->anchoredPosition.y, (vp.y - 0.5f) * rect.height, 1.f);
  Vector3 root = cam->WorldToViewportPoint(k->transform()->position());
  EXPECT_GT(own->anchoredPosition.y, (root.y - 0.5f) * rect.height) << "over the pod, not under it";

  // Qualified: the pod is switched off and no longer seen; the overlay stays,
  // invisible, even while its renderer still says what it said last.
  k->gameObject()->SetActive(false);
  Steps(1);
  EXPECT_TRUE(u->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(group->alpha, 0.f);
  r->isVisible = false;
  Steps(1);
  EXPECT_FLOAT_EQ(group->alpha, 0.f);

  // Behind a wall: no tag floating over the wall with nobody under it.
  k->gameObject()->SetActive(true);
  r->isVisible = true;
  GameObject* wall = World().CreateObject("Wall");
  // Halfway between the camera and the pod. It spans x -5 to 5 and y -1 to 5, so the line from the
  // camera to the head has to pass through it.
  wall->transform()->SetPosition({0, 2, -5});
  wall->AddComponent<BoxCollider>()->size = {10, 6, 0.5f};
  Steps(1);
  // The renderer is still marked visible, so only a check for something in the way can have hidden
  // the tag.
  EXPECT_FLOAT_EQ(group->alpha, 0.f);
  World().Destroy(wall);
  Steps(2);
  EXPECT_FLOAT_EQ(group->alpha, 1.f);

  // Behind the camera the overlay is hidden rather than mirrored.
  k->gameObject()->SetActive(true);
  r->isVisible = true;
  // 10 behind the camera. A projection without a depth check would still give a point on the
  // panel, on the wrong side.
  k->motor()->SetPosition({0, 0, -20});
  Steps(1);
  EXPECT_FLOAT_EQ(group->alpha, 0.f);

  // Gone: the overlay goes too.
  World().Destroy(k->gameObject());
  Steps(2);
  EXPECT_EQ(World().FindObjectOfType<PlayerUI>(), nullptr);
}

TEST_F(Overlay, OtherPodsNamesFadeWithDistanceButTheLocalPodsNever) {
  // The camera stands at z -10; the authored fade runs from 18 m to 30 m.
  struct Case {
    // Leaving out the small height difference, z = 5 is 15 m away and fully shown. z = 14 is 24 m,
    // so (30 - 24) / (30 - 18) = 0.5, and z = 40 is 50 m and gone. The human pod at that same
    // distance stays at 1.
    PlayerControl control;
    float z;
    float alpha;
  } cases[] = {
      {PlayerControl::Bot, 5, 1.f},
      {PlayerControl::Bot, 14, 0.5f},
      {PlayerControl::Bot, 40, 0.f},
      {PlayerControl::Human, 40, 1.f},
  };
  for (const Case& c : cases) {
    KPlayer* k = Pod(c.control, {0, 1, 2, 3});
    k->motor()->SetPosition({0, 0, c.z});
    Steps(1);
    PlayerUI* u = UiOf(k);
    ASSERT_NE(u->targetRenderer.get(), nullptr);
    // An unseen pod also has alpha 0, so it is marked visible to leave distance as the only reason
    // for a fade.
    u->targetRenderer->isVisible = true;
    Steps(1);
    // From the camera to the head point over the pod.
    float d = glm::length(Vector3(0, u->headHeight, c.z) - Vector3(0, 2, -10));
    SCOPED_TRACE("distance " + std::to_string(d));
    EXPECT_NEAR(u->GetComponent<CanvasGroup>()->alpha, c.alpha, 0.05f);
    // One's own pod is marked: its pointer and its name's own colour.
    bool own = c.control == PlayerControl::Human;
    EXPECT_EQ(u->pointer->activeSelf(), own);
    // Tested both ways: the local pod must have this colour and a bot must not.
    EXPECT_EQ(u->playerNameText->color == u->localNameColor, own);
    EXPECT_GT(u->playerNameText->outlineWidth, 0.f) << "names are outlined, readable on pale floors";
    World().Destroy(k->gameObject());
    // Lets the overlay go along with its pod before the next case makes a new one.
    Steps(2);
  }
}

}  // namespace
