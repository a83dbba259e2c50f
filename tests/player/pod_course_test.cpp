// A pod played on the pod course through the keyboard, as a player would:
// run, jump, dive into a ragdoll and get up, bounce off the fake door, fall
// into the pit and come back at the checkpoint, and reach the goal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "match/player_spawner.h"
#include "platform/engine/engine.h"
#include "platform/input/input_system.h"
#include "platform/animation/animator.h"
#include "player/k_player.h"
#include "player/player_ui.h"
#include "player/ui_controller.h"
#include "profile/game_player.h"
#include "test_support.h"

using namespace tp;

namespace {

constexpr double kDt = 1.0 / 50.0;

struct PodCourse : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  KPlayer* pod = nullptr;
  float steerX = 0;  // the lane the pod keeps to while running
  bool steering = false;

  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("course", dir.path() / "data", TP_ASSETS_DIR));
    scope = std::make_unique<ContextScope>(*ctx);
    ctx->scenes().LoadScene("PodCourse");
    for (int i = 0; i < 3; ++i) ctx->Step(kDt);
    pod = ctx->world.FindObjectOfType<KPlayer>();
  }
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }
  Keyboard& keys() { return Context::Current().Get<InputSystem>().keyboard(); }
  Vector3 At() const { return pod->transform()->position(); }
  bool Grounded() const { return pod->motor() && pod->motor()->GroundingStatus.IsStableOnGround; }
  bool Standing() const { return pod->playerState == PlayerState::Normal && !pod->IsGettingUp() && Grounded(); }

  // One frame; while steering, A / D keep the pod in its lane.
  void Frame() {
    if (steering) {
      float x = At().x;
      keys().SetKey(Key::A, x > steerX + 0.3f);
      keys().SetKey(Key::D, x < steerX - 0.3f);
    }
    ctx->Step(kDt);
  }
  bool Until(const std::function<bool()>& pred, double seconds) {
    for (double t = 0; t < seconds; t += kDt) {
      if (pred()) return true;
      Frame();
    }
    return pred();
  }
  // A short press, held over a few physics steps as a finger would.
  void Tap(Key k) {
    keys().SetKey(k, true);
    for (int i = 0; i < 5; ++i) Frame();
    keys().SetKey(k, false);
    Frame();
  }
  void Run(bool on, float lane = 0) {
    steering = on;
    steerX = lane;
    keys().SetKey(Key::W, on);
    if (!on) keys().SetKey(Key::A, false), keys().SetKey(Key::D, false);
  }
};

TEST_F(PodCourse, RunJumpDiveGetUpDoorPitAndGoal) {
  ASSERT_NE(pod, nullptr);
  RagdollKit* kit = pod->bzragdoll.get();
  ASSERT_NE(kit, nullptr);
  ASSERT_NE(kit->RootBody(), nullptr) << "the skin's model carries the rig the ragdoll is built on";
  ASSERT_TRUE(Until([&] { return Grounded(); }, 1));

  // Runs forward, standing on its animation: the hips stay above the feet.
  Vector3 start = At();
  Run(true);
  Until([] { return false; }, 1);
  EXPECT_GT(At().z - start.z, 2.5f);
  EXPECT_TRUE(kit->IsConnected());
  EXPECT_GT(kit->RootBody()->transform()->position().y - At().y, 0.3f);

  // Jumps and comes down on its feet.
  float ground = At().y;
  Tap(Key::Space);
  float top = ground;
  ASSERT_TRUE(Until([&] {
    top = std::max(top, At().y);
    return top > ground + 1 && Grounded();
  }, 2));
  EXPECT_EQ(pod->playerState, PlayerState::Normal);

  // Dives, lands into a ragdoll, and gets up once it has come to rest.
  Tap(Key::LeftCtrl);
  Run(false);
  ASSERT_TRUE(Until([&] { return pod->playerState == PlayerState::Ragdolled; }, 3));
  EXPECT_FALSE(kit->IsConnected());
  ASSERT_TRUE(Until([&] { return Standing(); }, 8));
  EXPECT_TRUE(kit->IsConnected());
  EXPECT_LT(At().z, 10.f) << "the dive ended before the door";

  // Runs into the fake door and is knocked back.
  Run(true, 0);
  float hitZ = 0;
  ASSERT_TRUE(Until([&] {
    hitZ = At().z;
    return pod->isInvincible;
  }, 8));
  Run(false);
  Until([] { return false; }, 0.4);
  EXPECT_LT(At().z, hitZ - 0.5f) << "pushed back from the door";
  ASSERT_TRUE(Until([&] { return Standing() && !pod->isInvincible; }, 10));

  // Past the door by its open side, through the checkpoint and into the pit.
  Run(true, 3.5f);
  ASSERT_TRUE(Until([&] { return pod->spawnPosition.z > 16; }, 10));
  Vector3 checkpoint = pod->spawnPosition;
  EXPECT_NEAR(checkpoint.y, 0.5f, 1e-4f);
  bool fell = false;
  ASSERT_TRUE(Until([&] {
    fell = fell || At().y < -5;
    return fell && At().y > -1;
  }, 10));
  Run(false);
  EXPECT_NEAR(At().z, checkpoint.z, 0.6f) << "back at the checkpoint";
  ASSERT_TRUE(Until([&] { return Standing(); }, 10));

  // Across the pit with a dive, then on to the goal.
  PlayerSpawner* spawner = PlayerSpawner::Instance();
  ASSERT_NE(spawner, nullptr);
  Run(true, 0);
  bool dived = false;
  ASSERT_TRUE(Until([&] {
    if (!dived && Standing() && At().z > 17.3f) {
      Tap(Key::LeftCtrl);
      dived = true;
    }
    if (pod->playerState == PlayerState::Normal && At().z < 17 && Standing()) dived = false;  // back at the checkpoint
    return spawner->qualified > 0;
  }, 60));
  EXPECT_EQ(pod->playerState, PlayerState::Qualified);
}

TEST_F(PodCourse, TheDanceKeyDancesUntilTheStickMovesAndNumberKeysShowEmojis) {
  ASSERT_NE(pod, nullptr);
  GamePlayer* profile = GamePlayer::Instance();
  if (!profile) profile = ctx->world.CreateObject("Profile")->AddComponent<GamePlayer>();
  profile->chosenDance = 5;
  profile->viewChat = true;
  ASSERT_TRUE(Until([&] { return Standing(); }, 2));
  Animator* anim = pod->animator();
  Tap(Key::E);
  EXPECT_TRUE(anim->GetBool("Dancing"));
  EXPECT_FLOAT_EQ(anim->GetFloat("DanceNumber"), 5 / kDanceNumberScale);
  Until([] { return false; }, 1);
  EXPECT_EQ(anim->GetCurrentAnimatorStateInfo(0).fullName.rfind("Dances.", 0), 0u)
      << anim->GetCurrentAnimatorStateInfo(0).fullName;
  Run(true);
  Until([] { return false; }, 0.3);
  Run(false);
  EXPECT_FALSE(anim->GetBool("Dancing"));

  // Emoji slot 3 from its key, shown over the head; the on-screen buttons carry the chosen emojis.
  PlayerUI* ui = pod->playerUIPrefab->GetComponent<PlayerUI>();
  ASSERT_NE(ui, nullptr);
  Tap(Key::Digit3);
  Transform* box = ui->emojiContainer->transform();
  ASSERT_EQ(box->childCount(), 4);
  EXPECT_TRUE(box->GetChild(2)->gameObject()->activeSelf());
  EXPECT_FALSE(box->GetChild(0)->gameObject()->activeSelf());
  UIController* controller = ctx->world.Find("GameManager")->GetComponent<UIController>();
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(controller->emojiControls.size(), 4u);
  EXPECT_NE(controller->emojiControls[0]->sprite, nullptr);
}

}  // namespace
