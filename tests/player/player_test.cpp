/*
 * Checks how a pod runs, jumps, dives, is knocked loose, gets up and respawns, partly by calling
 * its controller's callbacks by hand and partly by stepping a whole client. The base fixture makes
 * a fresh client with a spawner in the Start state and offers helpers that place floors, boxes,
 * triggers and pods. Stick values and press flags go in on the player, and results are read from
 * velocities, player state, the spawner or the ragdoll. Several cases tear the client down and set
 * it up again midway, after which pointers taken earlier are dead and must be fetched anew.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "levels/kentity.h"
#include "game/global_info.h"
#include "match/player_spawner.h"
#include "platform/animation/animator.h"
#include "platform/engine/engine.h"
#include "platform/input/input_system.h"
#include "player/example_character_controller.h"
#include "player/get_up_animation_behaviour.h"
#include "player/k_player.h"
#include "player/player_ui.h"
#include "test_support.h"

using namespace tp;

namespace {

// 25 steps to the second. The step counts below follow from it: 2 steps are 0.08 s, 3 steps are
// 0.12 s.
constexpr float kDt = 0.04f;

// Members are destroyed in reverse order, so the scope goes before the client and the client
// before its directory.
struct PodFixture : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  PlayerSpawner* spawner = nullptr;

  void SetUp() override {
    // Cases that start afresh call SetUp again: the old client goes first, so
    // no scope is left pointing at a freed one.
    scope.reset();
    ctx.reset();
    ctx = std::make_unique<Context>(tp::testing::Options("player", dir.path() / "data", TP_ASSETS_DIR));
    scope = std::make_unique<ContextScope>(*ctx);
    GameObject* gm = world().CreateObject("GameManager");
    spawner = gm->AddComponent<PlayerSpawner>();
    // The state in which pods may move. In Countdown or Waiting they are pinned, and most cases
    // here would see no motion.
    spawner->gameState = GameState::Start;
  }
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }
  World& world() { return ctx->world; }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) ctx->Step(kDt);
  }
  // pos is the centre and size the full extent. The box stays solid unless the caller changes
  // that, as Trigger does.
  GameObject* Box(const std::string& name, Vector3 pos, Vector3 size, const std::string& tag = "Untagged") {
    GameObject* go = world().CreateObject(name);
    go->tag = tag;
    go->transform()->SetPosition(pos);
    go->AddComponent<BoxCollider>()->size = size;
    go->GetComponent<BoxCollider>()->SetEnabled(true);
    return go;
  }
  // The tag doubles as the object's name, since the tag is what tells a Checkpoint from a Goal.
  GameObject* Trigger(const std::string& tag, Vector3 pos, Vector3 size) {
    GameObject* go = Box(tag, pos, size, tag);
    go->GetComponent<BoxCollider>()->isTrigger = true;
    return go;
  }
  // The top surface lies at y = 0 (centre -0.5, height 1) and reaches x = ±40 and z = ±100. Cases
  // that want a pod off the floor use x = 60.
  void Floor() { Box("Floor", {0, -0.5f, 0}, {80, 1, 200}); }
  // A pod as the participant template builds it: motor, controller, entity,
  // animator on the pod rig.
  KPlayer* Pod(Vector3 pos, PlayerControl control = PlayerControl::Human, bool animated = false) {
    // The motor and the optional animator are added before KPlayer, and the controller last. The
    // control kind is set before any step runs, so the first update already sees it.
    GameObject* go = world().CreateObject("Pod");
    go->transform()->SetPosition(pos);
    go->AddComponent<KinematicCharacterMotor>();
    if (animated) {
      auto* anim = go->AddComponent<Animator>();
      anim->runtimeAnimatorController = ctx->resources().Get<AnimatorController>("Player");
      anim->avatar = ctx->resources().Get<Avatar>("Pod");
    }
    auto* k = go->AddComponent<KPlayer>();
    k->playerControl = control;
    go->AddComponent<ExampleCharacterController>();
    return k;
  }
  // Shorthands that dereference without a check: they need a pod whose Character and Motor links
  // are already filled in.
  static ExampleCharacterController& C(KPlayer* k) { return *k->Character; }
  static KinematicCharacterMotor& M(KPlayer* k) { return *C(k).Motor; }
};

// --- the motor rules, one callback step at a time ---------------------------------

// Drives the controller's callbacks by hand on a switched-off motor, so each
// step's grounding is exactly what the case says.
struct ControllerSteps : PodFixture {
  KPlayer* k = nullptr;
  void SetUp() override {
    PodFixture::SetUp();
    k = Pod({0, 0, 0});
    // One step runs with the motor still on so the pod starts up normally. After that the motor is
    // off, and the callbacks run only when a case calls them.
    Steps(1);
    M(k).SetEnabled(false);
    k->bzragdoll = nullptr;  // no landing into a ragdoll body here
  }
  void Stand(bool ground) {
    auto& m = M(k);
    // The old report has to be saved before it is replaced. In the other order both would be
    // equal, and the controller could not tell a landing or a take-off from standing still.
    m.LastGroundingStatus = m.GroundingStatus;
    m.GroundingStatus = CharacterGroundingReport{};
    m.GroundingStatus.FoundAnyGround = ground;
    m.GroundingStatus.IsStableOnGround = ground;
  }
  // Plays one motor update: inputs, grounding, rotation, velocity, then the after-update. The
  // velocity is passed by value and returned, so a case feeds it back in to continue. The rotation
  // is worked out on a copy and not written back, so the pod keeps facing the way it did.
  Vector3 Step(Vector3 v, bool ground) {
    Stand(ground);
    auto& c = C(k);
    c.SetInputs();
    Quaternion q = M(k).TransientRotation();
    c.PostGroundingUpdate(kDt);
    c.UpdateRotation(q, kDt);
    c.UpdateVelocity(v, kDt);
    c.AfterCharacterUpdate(kDt);
    return v;
  }
};

TEST_F(ControllerSteps, AnyStickTiltRunsAtFullGroundSpeed) {
  for (float tilt : {0.05f, 0.3f, 1.f}) {
    k->MovementStickValue = {tilt, 0};
    Vector3 v(0);
    // 60 steps are 2.4 s, enough to reach the final speed from rest. A tilt of 0.05 must end at 4
    // just like a full tilt: the stick gives the direction, not the speed.
    for (int i = 0; i < 60; ++i) v = Step(v, true);
    EXPECT_NEAR(v.x, 4.f, 0.01f) << tilt;
    EXPECT_NEAR(v.z, 0.f, 0.01f) << tilt;
  }
}

TEST_F(ControllerSteps, JumpGraceBeforeAndAfterGrounding) {
  // The 0.1 s mark is approached from both sides: 2 steps (0.08 s) must still jump, 3 steps (0.12
  // s) must not. The first two cases spend 6 steps (0.24 s) in the air before the press, so the
  // grace after leaving the ground has run out and only the landing can grant the jump. 100 steps
  // after the press means the pod does not touch down in the case.
  struct Case {
    const char* what;
    int airStepsBefore;  // in the air before the press (walking off a ledge)
    int airStepsAfter;   // in the air after the press, before touching down
    bool jumps;
  } cases[] = {
      {"pressed 0.08 s before touching down", 6, 2, true},
      {"pressed 0.12 s before touching down", 6, 3, false},
      {"pressed 0.08 s after leaving the ground", 2, 100, true},
      {"pressed 0.12 s after leaving the ground", 3, 100, false},
  };
  for (const Case& cs : cases) {
    // Each case gets a new client, so no jump counter or timer carries over from the one before.
    SetUp();
    Vector3 v = Step(Vector3(0), true);
    for (int i = 0; i < cs.airStepsBefore; ++i) v = Step(v, false);
    k->Jump = true;
    // The press is seen by this single SetInputs call and the flag is then lowered. A jump in a
    // later step can only come from the controller remembering the press.
    C(k).SetInputs();
    k->Jump = false;
    bool jumped = false;
    for (int i = 0; i < cs.airStepsAfter && i < 3 && !jumped; ++i) {
      v = Step(v, false);
      // A jump sets the upward speed to 15 and falling only lowers it, so anything above 10 means
      // a jump fired in this step.
      jumped = v.y > 10;
    }
    // The touchdown step, run only for cases that land. A pod that has already jumped is left
    // alone, so its result stands.
    if (!jumped && cs.airStepsAfter < 100) {
      v = Step(v, true);
      jumped = v.y > 10;
    }
    EXPECT_EQ(jumped, cs.jumps) << cs.what;
    TearDown();
  }
  // Leaves a live client behind for the TearDown the test framework runs at the end.
  SetUp();
}

TEST_F(ControllerSteps, OneJumpThenOnlyADiveThenNothingUntilLanding) {
  // A grounded step first, so the jump starts from a pod that is already standing.
  Step(Vector3(0), true);
  k->Jump = true;
  Vector3 v = Step(Vector3(0), true);
  EXPECT_NEAR(v.y, 15.f, 1e-3f);
  // The counter reads 1 after a jump and 2 after the dive that follows; 2 leaves nothing to use in
  // the air.
  EXPECT_EQ(C(k)._jumpConsumed, 1);

  // A second plain jump in the air does nothing.
  v = Step(v, false);
  // 15 - 30 x 0.04 = 13.8: gravity alone acted on the speed. A second jump would have put it back
  // to 15.
  EXPECT_NEAR(v.y, 15.f - 30 * kDt, 1e-3f);

  // A dive replaces the whole velocity: (up + forward) x 15.
  k->Dive = true;
  // The incoming velocity is arbitrary and non-zero on each axis, so the exact result (0, 15, 15)
  // shows that none of it was kept.
  v = Step(Vector3(3, 7, -2), false);
  EXPECT_NEAR(v.x, 0.f, 1e-3f);
  EXPECT_NEAR(v.y, 15.f, 1e-3f);
  EXPECT_NEAR(v.z, 15.f, 1e-3f);
  EXPECT_TRUE(C(k).hasDived);

  // After the dive: no jump, no dive, no turning.
  k->MovementStickValue = {1, 0};
  Quaternion before = M(k).TransientRotation();
  // The rotation callback is called directly here, because Step keeps the turned rotation to
  // itself.
  Stand(false);
  C(k).SetInputs();
  Quaternion q = before;
  C(k).UpdateRotation(q, kDt);
  EXPECT_EQ(q, before);
  // Starting from 5, another jump or dive would give 15. A lower value means only gravity was
  // applied.
  Vector3 w = Step(Vector3(0, 5, 0), false);
  EXPECT_LT(w.y, 5.f);
  EXPECT_EQ(C(k)._jumpConsumed, 2);
}

TEST_F(ControllerSteps, PinnedToFallingOnly) {
  // The table is built once, but each make looks up k and spawner when it is called, so it acts on
  // the pod of the fresh SetUp and not on an earlier one.
  struct Case {
    const char* what;
    std::function<void()> make;
    bool ground;
    bool pinned;
  } cases[] = {
      {"countdown", [&] { spawner->gameState = GameState::Countdown; }, true, true},
      {"waiting", [&] { spawner->gameState = GameState::Waiting; }, true, true},
      {"round complete", [&] { spawner->RoundComplete = true; }, true, true},
      {"ragdolled", [&] { k->playerState = PlayerState::Ragdolled; }, false, true},
      {"grabbed", [&] { k->isGrabbed = true; }, false, true},
      {"busy on the ground", [&] { k->isBusy = true; }, true, true},
      {"busy in the air", [&] { k->isBusy = true; }, false, false},
      {"free", [] {}, true, false},
  };
  for (const Case& cs : cases) {
    SetUp();
    cs.make();
    k->MovementStickValue = {0, 1};
    // The starting velocity has sideways parts, so a pinned pod must actively clear x and z and
    // not merely ignore the stick. The vertical part is left unchecked, since falling goes on.
    Vector3 v = Step(Vector3(1, -2, 1), cs.ground);
    if (cs.pinned) {
      EXPECT_EQ(v.x, 0.f) << cs.what;
      EXPECT_EQ(v.z, 0.f) << cs.what;
    } else {
      EXPECT_GT(std::abs(v.z), 0.5f) << cs.what;
    }
    TearDown();
  }
  SetUp();
}

// --- the same rules in the running game ------------------------------------------

TEST_F(PodFixture, EveryDiveAndEveryHitEndsInARagdollAtLanding) {
  Floor();
  // The two pods stand 10 apart, so neither can affect the other's fall.
  KPlayer* dive = Pod({-5, 0, 0});
  KPlayer* hit = Pod({5, 0, 0});
  Steps(5);
  dive->DivePressed();
  hit->OnDamage(hit->transform()->position(), Vector3(0, 6, 0));
  EXPECT_TRUE(hit->isInvincible);
  bool diveLoose = false, hitLoose = false;
  // Up to 100 steps, or 4 s. Each result is latched, because one pod may already be up again
  // before the other comes down.
  for (int i = 0; i < 100 && !(diveLoose && hitLoose); ++i) {
    Steps(1);
    diveLoose = diveLoose || dive->playerState == PlayerState::Ragdolled;
    hitLoose = hitLoose || hit->playerState == PlayerState::Ragdolled;
  }
  EXPECT_TRUE(diveLoose);
  EXPECT_TRUE(hitLoose);
  EXPECT_FALSE(dive->Jump || dive->Dive);
}

TEST_F(PodFixture, AKnockBackWaitsWhileTheMotorIsOff) {
  Floor();
  KPlayer* k = Pod({0, 0, 0});
  Steps(3);
  k->bzragdoll->SetConnected(false);
  // A speed is never below -1, so this threshold keeps the pod from getting up by itself during
  // the test.
  k->bzanimation->velocityToGetUp = -1;  // stays loose
  Steps(3);
  EXPECT_FALSE(M(k).enabled());
  C(k).AddVelocity({0, 0, 6});
  Steps(3);
  // The push must be kept whole, neither spent nor faded, for as long as the motor cannot apply
  // it.
  EXPECT_EQ(C(k)._internalVelocityAdd, Vector3(0, 0, 6));
  k->bzragdoll->SetConnected(true);
  k->playerState = PlayerState::Normal;
  Steps(2);
  // Zero after use: the stored push is applied once and then dropped. Some of the 6 has already
  // worn off by the next check, hence the lower bound of 2.
  EXPECT_EQ(C(k)._internalVelocityAdd, Vector3(0));
  EXPECT_GT(M(k).BaseVelocity.z, 2.f);
}

TEST_F(PodFixture, PressesDuringTheCountdownOrRagdolledAreIgnoredButEmotesAreNot) {
  Floor();
  KPlayer* k = Pod({0, 0, 0});
  Steps(2);
  // The entries run in order on one pod. The second puts the game back to Start first, so there
  // the ragdoll state alone has to block the presses.
  for (auto make : std::vector<std::function<void()>>{
           [&] { spawner->gameState = GameState::Countdown; },
           [&] { spawner->gameState = GameState::Start, k->playerState = PlayerState::Ragdolled; }}) {
    make();
    k->JumpPressed();
    k->DivePressed();
    k->GrabPressed();
    // No step runs between the presses and this check, so the press methods themselves must refuse
    // and not a later update.
    EXPECT_FALSE(k->Jump || k->Dive || k->Grab);
    k->EmojiPressed(2);
    EXPECT_EQ(k->emojiPressed, 2);
    // Back to "none pressed", or the second round would pass on the value left from the first.
    k->emojiPressed = -1;
  }
}

// The local player's keys and pad reach grab and the emoji slots.
TEST_F(PodFixture, GrabIsHeldWhileItsKeyOrButtonIsDownAndTheDpadSendsEmojis) {
  Floor();
  KPlayer* k = Pod({0, 0, 0});
  Steps(10);
  InputSystem& input = Context::Current().Get<InputSystem>();
  Gamepad* pad = input.AddGamepad("Test pad");
  struct Press {
    const char* what;
    std::function<void(bool)> set;
  };
  // Each entry maps down or up onto its own device call, so a key, a pad button and an analogue
  // trigger (1 or 0) go through the same checks.
  for (const Press& p : {Press{"K", [&](bool d) { input.keyboard().SetKey(Key::K, d); }},
                         Press{"left shift", [&](bool d) { input.keyboard().SetKey(Key::LeftShift, d); }},
                         Press{"pad east", [&](bool d) { pad->SetButton(GamepadButton::East, d); }},
                         Press{"pad right trigger", [&](bool d) { pad->SetTrigger(GamepadTrigger::Right, d ? 1.f : 0.f); }}}) {
    SCOPED_TRACE(p.what);
    p.set(true);
    Steps(2);
    EXPECT_TRUE(k->Grab);
    p.set(false);
    Steps(1);
    EXPECT_FALSE(k->Grab);
  }
  struct Dpad {
    GamepadButton button;
    int slot;
  };
  for (Dpad d : {Dpad{GamepadButton::DpadUp, 0}, Dpad{GamepadButton::DpadRight, 1}, Dpad{GamepadButton::DpadDown, 2},
                 Dpad{GamepadButton::DpadLeft, 3}}) {
    // -1 means no emoji is waiting. Clearing it for each direction makes the check on release
    // prove this button and not the last one.
    k->emojiPressed = -1;
    pad->SetButton(d.button, true);
    Steps(1);
    EXPECT_EQ(k->emojiPressed, -1);  // on release, as the keys
    pad->SetButton(d.button, false);
    Steps(1);
    EXPECT_EQ(k->emojiPressed, d.slot);
  }
}

// --- contacts and trigger volumes ------------------------------------------------

TEST_F(PodFixture, ADoorKnocksBackButNotWhileInvincibleAndTriggersStillAct) {
  Floor();
  // The near face is at z = 2.85 and the checkpoint below spans 1.3 to 1.7, so a pod walking from
  // the origin crosses the checkpoint before it meets the door.
  GameObject* door = Box("Door", {0, 1, 3}, {4, 2, 0.3f}, "FakeDoor");
  door->AddComponent<KEntityObject>();
  Trigger("Checkpoint", {0, 1, 1.5f}, {4, 2, 0.4f});
  KPlayer* k = Pod({0, 0, 0});
  k->MovementStickValue = {0, 1};
  k->playerControl = PlayerControl::Bot;  // steered by its stick value
  bool hit = false;
  for (int i = 0; i < 60 && !hit; ++i) {
    Steps(1);
    hit = k->isInvincible;
  }
  ASSERT_TRUE(hit);
  // A knock-back marks the pod as having dived, so it ends in a ragdoll on landing like a real
  // dive.
  EXPECT_TRUE(C(k).hasDived);
  EXPECT_NEAR(k->spawnPosition.y, 0.5f, 1e-4f);
  EXPECT_GT(k->spawnPosition.z, 0.5f);

  // Invincible: the door is ignored completely, the checkpoint still counts.
  TearDown();
  // A new client: door and k point into the old one and are assigned again before use.
  SetUp();
  Floor();
  door = Box("Door", {0, 1, 3}, {4, 2, 0.3f}, "FakeDoor");
  door->AddComponent<KEntityObject>();
  Trigger("Checkpoint", {0, 1, 1.5f}, {4, 2, 0.4f});
  k = Pod({0, 0, 0}, PlayerControl::Bot);
  Steps(1);
  k->isInvincible = true;
  // An end time far ahead, so the invincibility cannot run out during the 40 steps (1.6 s) of
  // walking.
  k->invincibleTime = 1e9;
  k->MovementStickValue = {0, 1};
  Steps(40);
  EXPECT_FALSE(C(k).hasDived);
  EXPECT_EQ(C(k)._internalVelocityAdd, Vector3(0));
  EXPECT_GT(k->spawnPosition.z, 0.5f);
}

TEST_F(PodFixture, AStillPodIsNotKnockedBackByADoor) {
  Floor();
  // The near face is at z = 0.5, right beside the pod at the origin. No stick value is set, so the
  // pod never moves into the door.
  GameObject* door = Box("Door", {0, 1, 0.55f}, {4, 2, 0.1f}, "FakeDoor");
  door->AddComponent<KEntityObject>();
  KPlayer* k = Pod({0, 0, 0}, PlayerControl::Bot);
  Steps(20);
  EXPECT_FALSE(k->isInvincible);
}

TEST_F(PodFixture, TheGoalQualifiesOnceAndAFallRespawnsAtTheCheckpoint) {
  Floor();
  Trigger("Goal", {0, 1, 3}, {4, 2, 1});
  KPlayer* k = Pod({0, 0, 0}, PlayerControl::Bot);
  k->MovementStickValue = {0, 1};
  // A time limit of 4 s is ample: the goal starts at z = 2.5 and the pod runs at up to 4 per
  // second.
  ASSERT_TRUE(tp::testing::RunUntil(*ctx, [&] { return spawner->qualified > 0; }, 4, kDt));
  EXPECT_EQ(k->playerState, PlayerState::Qualified);
  // More steps after qualifying, to show that the count is raised on the first contact only.
  Steps(10);
  EXPECT_EQ(spawner->qualified, 1);

  TearDown();
  SetUp();
  Floor();
  KPlayer* f = Pod({0, 0, 0}, PlayerControl::Bot);
  Steps(2);
  f->spawnPosition = {2, 0.5f, 7};
  // Beyond the floor's edge at x = 40 and far below it, which puts the pod in the pit without
  // waiting for a fall.
  M(f).SetPosition({60, -31, 0});
  Steps(2);
  EXPECT_NEAR(glm::length(f->transform()->position() - Vector3(2, 0.5f, 7)), 0.f, 0.5f);
  EXPECT_TRUE(f->isInvincible);
  // invincibleTime is a moment on the game clock, not a duration: 3 s after the respawn. The 0.2
  // leaves room for the steps already run since then.
  EXPECT_NEAR(f->invincibleTime - ctx->time().time, 3.0, 0.2);
  EXPECT_TRUE(C(f).hasDived);
}

TEST_F(PodFixture, CreationDataOfEightValuesOnly) {
  KPlayer* k = Pod({0, 0, 0});
  // The positions carry the meaning: control kind, scene object id, skin, name, then four emojis.
  // Index 7 is therefore botEmojisChosen[3].
  std::vector<Value> eight{int32_t(0), int32_t(5), int32_t(12), std::string("Bob"),
                           int32_t(1), int32_t(2), int32_t(3), int32_t(4)};
  k->ReadInstantiationData(eight);
  EXPECT_EQ(k->playerControl, PlayerControl::Human);
  EXPECT_EQ(k->SceneObjectID, 5);
  EXPECT_EQ(k->botSkinIndex, 12);
  EXPECT_EQ(k->botName, "Bob");
  EXPECT_EQ(k->botEmojisChosen[3], 4);
  for (size_t n : {size_t(7), size_t(9)}) {
    KPlayer* b = Pod({0, 0, 0}, PlayerControl::Bot);
    // All zeros, and a first value of 0 would turn the pod into Human. That it stays a Bot shows
    // the whole list was ignored, not read in part.
    std::vector<Value> data(n, Value(int32_t(0)));
    b->ReadInstantiationData(data);
    EXPECT_EQ(b->playerControl, PlayerControl::Bot) << n;
    EXPECT_EQ(b->botSkinIndex, 0) << n;
    EXPECT_EQ(b->botName, "") << n;
  }
}

TEST_F(PodFixture, DoorStagesRoundHalvesToEven) {
  KPlayer* k = Pod({0, 0, 60}, PlayerControl::Bot);
  Steps(1);
  EXPECT_EQ(k->fakeDoorsStage, 2.0);
  // The pod passes its stage on to the spawner. Under round-half-to-even a stage halfway between 2
  // and 3 becomes 2, where rounding up would give 3.
  EXPECT_EQ(spawner->fakeDoorsStage, 2.0);
}

// --- getting up ------------------------------------------------------------------

TEST_F(PodFixture, ARagdollThatFallsIntoThePitComesBackWholeAndGetsUp) {
  Floor();
  // Off the side of the floor, loose, as after a dive over the edge.
  KPlayer* k = Pod({60, 2, 0}, PlayerControl::Bot, true);
  Steps(3);
  k->spawnPosition = {2, 0.5f, 7};
  // The body is loosened and the state set by hand, in place of the landing that would normally do
  // both.
  k->bzragdoll->SetConnected(false);
  k->playerState = PlayerState::Ragdolled;
  Rigidbody* hips = k->bzragdoll->RootBody();
  ASSERT_NE(hips, nullptr);
  // Within 8 s the loose body has to fall, be brought back to spawnPosition, come to rest and get
  // up.
  ASSERT_TRUE(tp::testing::RunUntil(*ctx, [&] { return k->playerState == PlayerState::Normal; }, 8, kDt))
      << "hips at y " << hips->transform()->position().y;
  EXPECT_TRUE(k->bzragdoll->IsConnected());
  EXPECT_LT(glm::length(hips->transform()->position() - Vector3(2, 0.5f, 7)), 2.f) << "the limbs came back too";
  EXPECT_GT(k->transform()->position().y, -1.f);
}

TEST_F(PodFixture, ARestingRagdollGetsUpOnTheOwnerAndOneStillMovingStaysLoose) {
  Floor();
  KPlayer* k = Pod({0, 0, 0}, PlayerControl::Bot, true);
  Steps(3);
  EXPECT_FLOAT_EQ(k->bzanimation->velocityToGetUp, 3.f);
  EXPECT_FLOAT_EQ(k->bzanimation->_transitionTime, 1.f);
  // Full pull from the start: the pod stands on its animation before it ever falls.
  EXPECT_FLOAT_EQ(k->bzragdoll->springRate, 1.f);

  k->bzanimation->velocityToGetUp = 0;  // nothing is slower than 0
  k->bzragdoll->SetConnected(false);
  k->playerState = PlayerState::Ragdolled;
  // 0.8 s loose on the floor: long enough to come to rest, so that the threshold is all that keeps
  // the pod down.
  Steps(20);
  EXPECT_FALSE(k->bzragdoll->IsConnected());
  EXPECT_EQ(k->playerState, PlayerState::Ragdolled);

  k->bzanimation->velocityToGetUp = 3;
  // One step is enough once the threshold is 3 again, since the resting body is already slower
  // than that.
  Steps(1);
  EXPECT_TRUE(k->bzragdoll->IsConnected());
  EXPECT_EQ(k->playerState, PlayerState::Normal);
  EXPECT_EQ(k->bzanimation->_state, RagdollState::BlendToAnim);
  EXPECT_TRUE(k->IsGettingUp());
  k->JumpPressed();
  // The state is Normal again, yet a press is still refused while the get-up animation plays.
  EXPECT_FALSE(k->Jump);
  // The root is back on the floor under the hips.
  EXPECT_NEAR(k->transform()->position().y, 0.f, 0.05f);
  // The springs ramp up to full within a fraction of a second.
  Steps(8);
  EXPECT_FLOAT_EQ(k->bzragdoll->springRate, 1.f);
}

TEST_F(PodFixture, GetsUpFromTheBackOrTheBelly) {
  Floor();
  struct Case {
    float pitch;
    const char* state;
  } cases[] = {{-90, "GetUp.GetUpFromBack"}, {90, "GetUp.GetUpFromBelly"}};
  for (const Case& cs : cases) {
    KPlayer* k = Pod({0, 0, 0}, PlayerControl::Bot, true);
    Steps(2);
    // Keeps the pod loose until the test itself reconnects it.
    k->bzanimation->velocityToGetUp = 0;
    k->bzragdoll->SetConnected(false);
    // The whole loose body laid down, turned about its hips.
    Quaternion q = math::Euler(cs.pitch, 0, 0);
    // Copied before the loop, because the limbs are about to move and a pivot read later could
    // have moved with them.
    Vector3 pivot = k->hips->position();
    for (const auto& limb : k->bzragdoll->limbs()) {
      Transform* t = limb.body->transform();
      // Turns each limb's offset from the hips and sets the hips at height 0.45. With a pitch of
      // 90, a limb 0.5 above the hips goes to (0, 0.45, 0.5), so the body lies on its belly; with
      // -90 it goes to z = -0.5, on its back.
      t->SetPositionAndRotation(Vector3(0, 0.45f, 0) + q * (t->position() - pivot), q * t->rotation());
      limb.rigidbody->isKinematic = true;
    }
    // Reconnecting picks the animation from the pose at once, so the state is read below without
    // running a step.
    k->bzragdoll->SetConnected(true);
    EXPECT_EQ(k->animator()->GetCurrentAnimatorStateInfo(0).fullName, cs.state);
    world().Destroy(k->gameObject());
    Steps(1);
  }
}

TEST_F(PodFixture, WithNoGroundBelowTheRootKeepsTheHipsHeightOffset) {
  KPlayer* k = Pod({0, 20, 0}, PlayerControl::Bot, true);
  Steps(1);
  float fallback = 1.25f;
  EXPECT_FLOAT_EQ(k->bzanimation->DistanceToFloor(k->hips.get(), fallback), fallback);
  Floor();
  Steps(1);
  // The result is a signed offset to the floor at y = 0. A root at y = 19.9 gives -19.9, the move
  // that would bring it down onto the floor.
  EXPECT_NEAR(k->bzanimation->DistanceToFloor(k->hips.get(), fallback), -k->transform()->position().y, 0.05f);
}

// --- the overlay -----------------------------------------------------------------

TEST(PlayerOverlay, ANameIsShownAsPlainText) {
  // Only the loss of the opening tag is checked, so how it is escaped stays free to change. An
  // ordinary name must come through untouched.
  std::string shown = PlayerUI::EscapeRichText("<color=red>Bo</color>");
  EXPECT_EQ(shown.find("<color"), std::string::npos);
  EXPECT_EQ(PlayerUI::EscapeRichText("Zubbly"), "Zubbly");
}

}  // namespace
