// Dances: the dance button on a pod, and the showcase stage.
#include <gtest/gtest.h>

#include "levels/camera_shake.h"
#include "game/types.h"
#include "platform/animation/animator.h"
#include "platform/engine/engine.h"
#include "platform/input/input_system.h"
#include "player/change_dance.h"
#include "test_support.h"

using namespace tp;

namespace {

// Steps are 0.02 s long, so the step counts below are times: Steps(20) is 0.4 s and Steps(10) is
// 0.2 s.
constexpr double kDt = 1.0 / 50.0;

// Gives each test its own Context, data folder and freshly loaded Dancing scene. The three steps
// let the scene start before the component is looked up. The lookup can yield null, so the tests
// assert on show before they use it.
struct DancingScene : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  ChangeDance* show = nullptr;

  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("dance", dir.path() / "data", TP_ASSETS_DIR));
    scope = std::make_unique<ContextScope>(*ctx);
    ctx->scenes().LoadScene("Dancing");
    Steps(3);
    show = ctx->world.FindObjectOfType<ChangeDance>();
  }
  void TearDown() override {
    // The scope was made from *ctx, so it has to go before the Context it refers to.
    scope.reset();
    ctx.reset();
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) ctx->Step(kDt);
  }
  // Holds the key for two steps and leaves it up for two. The released steps matter: without them,
  // calls in a row would look like one long hold, which counts as a single press.
  void Press(Key k) {
    Context::Current().Get<InputSystem>().keyboard().SetKey(k, true);
    Steps(2);
    Context::Current().Get<InputSystem>().keyboard().SetKey(k, false);
    Steps(2);
  }
  Animator* anim() { return show->anims.get(); }
};

TEST_F(DancingScene, EveryPodOnTheStageDancesItsOwnDance) {
  ASSERT_NE(show, nullptr);
  auto dancers = ctx->world.FindObjectsOfType<ShowcaseDancer>();
  ASSERT_GE(dancers.size(), 2u);
  Steps(20);
  for (ShowcaseDancer* d : dancers) {
    Animator* a = d->GetComponent<Animator>();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->GetBool("Dancing")) << d->gameObject()->name;
    // The animator holds the dance index divided by kDanceNumberScale, so the index is scaled the
    // same way before comparing.
    EXPECT_FLOAT_EQ(a->GetFloat("DanceNumber"), float(d->dance) / kDanceNumberScale) << d->gameObject()->name;
    // rfind with position 0 can match at the start alone, so this is a prefix test: the state must
    // lie under "Dances.".
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).fullName.rfind("Dances.", 0) == 0)
        << d->gameObject()->name << " plays " << a->GetCurrentAnimatorStateInfo(0).fullName;
  }
}

TEST_F(DancingScene, TheSpaceBarStepsThroughTheSetAndTurnsTheDancerToTheCamera) {
  ASSERT_NE(show, nullptr);
  // Seven presses walk through the set. The two zeros are presses eight and nine, which run past
  // its end: the number rests at 0 and does not wrap round to 0.03.
  const float expected[] = {0.03f, 0.138f, 0.93224f, 0.06666f, 0.09999f, 0.3333f, 0.965f, 0, 0};
  // At 40 degrees the forward z is about 0.77, so the -1 expected at the end has to come from the
  // presses.
  show->transform()->SetRotation(math::Euler(0, 40, 0));
  for (int i = 0; i < int(std::size(expected)); ++i) {
    Press(Key::Space);
    EXPECT_EQ(show->firstclick, i + 1);
    EXPECT_FLOAT_EQ(anim()->GetFloat("DanceNumber"), expected[i]) << "press " << i;
  }
  Vector3 forward = show->transform()->rotation() * Vector3(0, 0, 1);
  EXPECT_NEAR(forward.z, -1.f, 1e-4f);
  // Holding the key is one press.
  Context::Current().Get<InputSystem>().keyboard().SetKey(Key::Space, true);
  // Nine presses came before, so ten steps of holding must give 10, not 19.
  Steps(10);
  EXPECT_EQ(show->firstclick, int(std::size(expected)) + 1);
}

TEST_F(DancingScene, StageButtonsPickAMarkAndOnlyTheSecondPressOfTheHeartCounts) {
  ASSERT_NE(show, nullptr);
  GameObject* plus = ctx->world.CreateObject("Plus");
  GameObject* check = ctx->world.CreateObject("Check");
  // Starts hidden, so finding it active later shows that button 0 switched it on.
  check->SetActive(false);
  show->plus = plus;
  show->check = check;
  for (int i = 0; i < 4; ++i) {
    GameObject* c = ctx->world.CreateObject("Count");
    c->SetActive(false);
    show->counts.push_back(c);
  }
  show->ChangeDanceAnim(2);
  EXPECT_NEAR(glm::length(show->transform()->position() - show->positions[2]->position()), 0.f, 1e-5f);
  EXPECT_TRUE(show->counts[2]->activeSelf());
  EXPECT_TRUE(plus->activeSelf());
  show->ChangeDanceAnim(0);
  EXPECT_FALSE(plus->activeSelf());
  EXPECT_TRUE(check->activeSelf());

  // The heart: nothing but a dance pick before the first space press.
  Vector3 before = show->transform()->position();
  show->ChangeDanceAnim(1);
  EXPECT_EQ(show->firstclick, 0);
  EXPECT_EQ(show->transform()->position(), before);
  // The picked dance is not known in advance, so the test checks its range and not a value.
  float d = anim()->GetFloat("DanceNumber");
  EXPECT_GE(d, 0.f);
  EXPECT_LE(d, 1.f);
  Press(Key::Space);
  // One space press has made firstclick 1. The heart now raises it to 2 and moves the dancer to
  // positions[4], not to positions[1] as its index might suggest.
  show->ChangeDanceAnim(1);
  EXPECT_EQ(show->firstclick, 2);
  EXPECT_NEAR(glm::length(show->transform()->position() - show->positions[4]->position()), 0.f, 1e-5f);
  // Buttons past the marks and counts change nothing but the dance.
  show->ChangeDanceAnim(7);
  show->ChangeDanceAnim(-1);
}

TEST_F(DancingScene, AClickShakesTheCameraForAMoment) {
  ASSERT_NE(show, nullptr);
  ASSERT_NE(show->cameraShake.get(), nullptr);
  Context::Current().Get<InputSystem>().mouse().SetButton(MouseButton::Left, true);
  Steps(2);
  EXPECT_TRUE(show->cameraShake->toggleShake);
  Context::Current().Get<InputSystem>().mouse().SetButton(MouseButton::Left, false);
  Steps(10);
  EXPECT_FALSE(show->cameraShake->toggleShake);
}

TEST_F(DancingScene, RStartsTheShowAgain) {
  ASSERT_NE(show, nullptr);
  // Makes firstclick 1, so the 0 at the end has to come from the restart.
  Press(Key::Space);
  Press(Key::R);
  Steps(2);
  // Looked up afresh because the restart may replace the component; show should not be used after
  // R.
  ChangeDance* again = ctx->world.FindObjectOfType<ChangeDance>();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->firstclick, 0);
}

}  // namespace
