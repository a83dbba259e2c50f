/*
 * Steps a small world by hand and checks two ways of shaking a camera: random offsets added to a
 * follow rig's position, and a noise gain that fades out over a given time. The base fixture
 * builds a still target and a rig following it; the derived one adds noise and a shaker on top.
 * SetUp's context scope ends with SetUp, so each test opens its own before touching the world.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "levels/camera_shake.h"
#include "test_support.h"

using namespace tp;

namespace {

struct CameraShakeTest : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  GameObject* target = nullptr;
  GameObject* rigObject = nullptr;
  FollowCamera* rig = nullptr;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("shake", dir.path() / "data"));
    ContextScope s(*ctx);
    target = ctx->world.CreateObject("Pod");
    rigObject = ctx->world.CreateObject("Rig");
    rigObject->AddComponent<Camera>();
    rig = rigObject->AddComponent<FollowCamera>();
    rig->Follow = target->transform();
    // With no damping and no obstacle avoidance, the rig adds no movement of its own, so a
    // measured offset comes from the shake alone.
    rig->positionDamping = 0;
    rig->avoidObstacles = false;
  }
  Vector3 CameraPosition() { return rigObject->transform()->position(); }
};

TEST_F(CameraShakeTest, JoltsTheCameraWithinTheRangeOnEveryUpdateWhileOn) {
  ContextScope s(*ctx);
  auto* shake = rigObject->AddComponent<CameraShake>();
  ctx->Step(1.0 / 30);
  // Taken after one step with the shake off; the target stays put, so this remains the reference
  // throughout.
  Vector3 rest = CameraPosition();
  shake->toggleShake = true;
  Vector3 prev = rest;
  float largest = 0;
  for (int i = 0; i < 60; ++i) {
    ctx->Step(1.0 / 30);
    Vector3 d = CameraPosition() - rest;
    for (int a = 0; a < 3; ++a) {
      EXPECT_LE(std::fabs(d[a]), 0.5f + 1e-4f);
      largest = std::max(largest, std::fabs(d[a]));
    }
    EXPECT_GT(glm::distance(CameraPosition(), prev), 1e-4f) << "a new offset every update";
    prev = CameraPosition();
  }
  EXPECT_GT(largest, 0.3f);
  shake->toggleShake = false;
  ctx->Step(1.0 / 30);
  // Back at rest in one step: offsets must not pile up in the rig's own position.
  EXPECT_LT(glm::distance(CameraPosition(), rest), 1e-4f);
}

TEST_F(CameraShakeTest, OnlyTheBodyStageIsMoved) {
  ContextScope s(*ctx);
  auto* shake = rigObject->AddComponent<CameraShake>();
  shake->toggleShake = true;
  shake->m_Range = 2;
  for (CameraStage stage : {CameraStage::Body, CameraStage::Aim, CameraStage::Noise, CameraStage::Finalize}) {
    // A fresh state for each stage, so the Body correction cannot leak into the next check.
    CameraState st;
    shake->PostPipelineStageCallback(*rig, stage, st, 1.f / 30);
    if (stage == CameraStage::Body) EXPECT_GT(glm::length(st.positionCorrection), 0.f);
    else EXPECT_EQ(st.positionCorrection, Vector3(0)) << int(stage);
  }
}

struct ShakerFixture : CameraShakeTest {
  CameraNoise* noise = nullptr;
  ScreenShaker* shaker = nullptr;
  static constexpr double kDt = 0.125;  // exact in binary, so the steps land on the duration
  void SetUp() override {
    CameraShakeTest::SetUp();
    ContextScope s(*ctx);
    noise = rigObject->AddComponent<CameraNoise>();
    GameObject* g = ctx->world.CreateObject("Shaker");
    shaker = g->AddComponent<ScreenShaker>();
    shaker->virtualCamera = rig;
    ctx->Step(kDt);  // Start finds the noise
  }
};

TEST_F(ShakerFixture, DrivesTheNoiseDownFromThePeakThenForgetsTheRoutine) {
  ContextScope s(*ctx);
  EXPECT_EQ(ScreenShaker::Instance(), shaker);
  ASSERT_EQ(shaker->virtualCameraNoise.get(), noise);
  shaker->ShakeScreen(0.5f);
  // Read before any step: the peak of 5 is set by the call itself. Each step then takes off 5 *
  // 0.125 / 0.5 = 1.25.
  std::vector<float> gains{noise->amplitudeGain};
  for (int i = 0; i < 4; ++i) {
    ctx->Step(kDt);
    gains.push_back(noise->amplitudeGain);
  }
  EXPECT_EQ(gains, (std::vector<float>{5, 3.75f, 2.5f, 1.25f, 0}));
  // The gain reaches 0 one step before the routine is let go.
  EXPECT_TRUE(shaker->shakeCoroutine);
  ctx->Step(kDt);
  EXPECT_FALSE(shaker->shakeCoroutine);
  EXPECT_EQ(noise->amplitudeGain, 0);
}

TEST_F(ShakerFixture, ASecondShakeRestartsFromThePeak) {
  ContextScope s(*ctx);
  shaker->ShakeScreen(0.5f);
  ctx->Step(kDt);
  ctx->Step(kDt);
  EXPECT_EQ(noise->amplitudeGain, 2.5f);
  shaker->ShakeScreen(0.5f);
  EXPECT_EQ(noise->amplitudeGain, 5);
  ctx->Step(kDt);
  // The first shake would be at 1.25 by now.
  EXPECT_EQ(noise->amplitudeGain, 3.75f);
}

TEST_F(ShakerFixture, AShakeOfNoLengthEndsAtOnceWithoutNaN) {
  ContextScope s(*ctx);
  shaker->ShakeScreen(0);
  // This also rules out a 0/0 gain, as NaN never compares equal.
  EXPECT_EQ(noise->amplitudeGain, 0);
  ctx->Step(kDt);
  ctx->Step(kDt);
  EXPECT_FALSE(shaker->shakeCoroutine);
}

}  // namespace
