#include <gtest/gtest.h>

#include <cmath>

#include "platform/camera/follow_camera.h"
#include "test_support.h"

using namespace tp;

namespace {

class StageRecorder : public CameraExtension {
  TP_TYPE(StageRecorder)
  std::vector<CameraStage> stages;
  float lastDt = 0;
  void PostPipelineStageCallback(FollowCamera&, CameraStage stage, CameraState&, float dt) override {
    stages.push_back(stage);
    lastDt = dt;
  }
};
TP_REGISTER_COMPONENT(StageRecorder);

struct FollowCameraTest : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  GameObject* target = nullptr;
  GameObject* camObject = nullptr;
  FollowCamera* rig = nullptr;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("camera", dir.path() / "data"));
    ContextScope s(*ctx);
    target = ctx->world.CreateObject("Pod");
    camObject = ctx->world.CreateObject("Main Camera");
    camObject->AddComponent<Camera>();
    rig = camObject->AddComponent<FollowCamera>();
    rig->Follow = target->transform();
    rig->positionDamping = 0;
  }
  Vector3 CamPos() { return camObject->transform()->position(); }
};

TEST_F(FollowCameraTest, WorldSpaceHeadingAndVerticalOrbit) {
  ContextScope s(*ctx);
  rig->avoidObstacles = false;
  const auto& o = rig->orbits;  // top, middle, bottom
  struct Case {
    float x, y;
    Vector3 expected;
  } cases[] = {
      {0, 0.5f, {0, o[1].height, -o[1].radius}},
      {90, 0.5f, {-o[1].radius, o[1].height, 0}},
      {180, 0.5f, {0, o[1].height, o[1].radius}},
      {0, 1, {0, o[0].height, -o[0].radius}},
      {0, 0, {0, o[2].height, -o[2].radius}},
      {360 + 90, 0.5f, {-o[1].radius, o[1].height, 0}},  // the heading wraps
  };
  for (const Case& c : cases) {
    rig->xAxis.value = c.x;
    rig->yAxis.value = c.y;
    ctx->Step(1.0 / 30);
    EXPECT_LT(glm::distance(CamPos(), c.expected), 1e-3f) << c.x << " " << c.y;
    // It looks at the target's look-at point.
    Vector3 toLook = glm::normalize(rig->lookAtOffset - CamPos());
    EXPECT_GT(glm::dot(camObject->transform()->forward(), toLook), 0.9999f);
  }
}

TEST_F(FollowCameraTest, SimpleFollowKeepsItsHeadingAndTurnsByTheAxisChange) {
  ContextScope s(*ctx);
  rig->avoidObstacles = false;
  ctx->Step(1.0 / 30);  // behind the target, heading 0
  rig->bindingMode = BindingMode::SimpleFollowWithWorldUp;
  target->transform()->SetPosition({6, 0, 0});  // the target runs off to the right
  ctx->Step(1.0 / 30);
  Vector3 away = CamPos() - Vector3(6, 0, 0);
  EXPECT_NEAR(glm::length(Vector2(away.x, away.z)), rig->orbits[1].radius, 1e-3f);
  EXPECT_LT(away.x, -1) << "the camera trails instead of snapping behind";
  float before = std::atan2(-away.x, -away.z) * math::kRad2Deg;
  rig->xAxis.value += 30;
  ctx->Step(1.0 / 30);
  away = CamPos() - Vector3(6, 0, 0);
  float after = std::atan2(-away.x, -away.z) * math::kRad2Deg;
  EXPECT_NEAR(after - before, 30, 0.01f);
}

TEST_F(FollowCameraTest, ExtensionsAreCalledAfterEveryStageInOrder) {
  ContextScope s(*ctx);
  auto* rec = camObject->AddComponent<StageRecorder>();
  ctx->Step(0.05);
  ctx->Step(0.05);
  std::vector<CameraStage> one{CameraStage::Body, CameraStage::Aim, CameraStage::Noise, CameraStage::Finalize};
  std::vector<CameraStage> two = one;
  two.insert(two.end(), one.begin(), one.end());
  EXPECT_EQ(rec->stages, two);
  EXPECT_FLOAT_EQ(rec->lastDt, 0.05f);
}

TEST_F(FollowCameraTest, ThePathToTheTargetIsKeptFree) {
  ContextScope s(*ctx);
  // A wall between the target and the camera's orbit place (behind, on −z).
  GameObject* wall = ctx->world.CreateObject("Wall");
  wall->transform()->SetPosition({0, 2, -4});
  wall->transform()->SetLocalScale({10, 10, 0.5f});
  wall->AddComponent<MeshFilter>()->mesh = ctx->resources().Get<Mesh>("Box");
  wall->AddComponent<MeshRenderer>()->sharedMaterials = {ctx->resources().Get<Material>("#ffffff")};
  ASSERT_NE(wall->GetComponent<MeshFilter>()->mesh, nullptr);
  ctx->Step(1.0 / 30);
  Vector3 look = rig->lookAtOffset;
  float d = glm::distance(CamPos(), look);
  float free = glm::distance(Vector3(0, rig->orbits[1].height, -rig->orbits[1].radius), look);
  EXPECT_LT(d, free - 1);
  EXPECT_GT(CamPos().z, -3.75f) << "in front of the wall";
  EXPECT_GE(d, rig->minimumDistance - 1e-3f);
  // The target's own body never counts as an obstacle.
  wall->transform()->SetParent(target->transform());
  ctx->Step(1.0 / 30);
  EXPECT_NEAR(glm::distance(CamPos(), look), free, 1e-3f);
}

// A keyboard player knocked sideways cannot turn the camera by hand: left
// alone, it swings round behind the way the pod runs. Looking around holds it
// off; a pod running at the camera is left to do so.
TEST_F(FollowCameraTest, TheCameraFollowsThePodsHeadingUnlessThePlayerLooksAround) {
  ContextScope s(*ctx);
  rig->avoidObstacles = false;
  struct Case {
    const char* what;
    BindingMode mode;
    float podHeading;
    bool looking;
    float expected;  // the camera's heading after six seconds
  } cases[] = {
      {"running right, world-space rig", BindingMode::WorldSpace, 90, false, 90},
      {"running right, trailing rig", BindingMode::SimpleFollowWithWorldUp, 90, false, 90},
      {"running left", BindingMode::SimpleFollowWithWorldUp, -60, false, -60},
      {"the player turns the camera", BindingMode::WorldSpace, 90, true, 0},
      {"running at the camera", BindingMode::WorldSpace, 180, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target->transform()->SetPositionAndRotation({0, 0, 0}, math::Euler(0, c.podHeading, 0));
    rig->bindingMode = BindingMode::WorldSpace;
    rig->xAxis.value = 0;
    rig->OnTargetObjectWarped();
    ctx->Step(1.0 / 30);
    rig->bindingMode = c.mode;
    Vector3 dir = target->transform()->forward();
    for (int i = 0; i < 180; ++i) {
      target->transform()->SetPosition(target->transform()->position() + dir * (4.f / 30.f));
      // Nudging the view to and fro keeps it where the player holds it.
      if (c.looking) rig->xAxis.value += (i % 2 ? -0.5f : 0.5f);
      ctx->Step(1.0 / 30);
    }
    Vector3 f = camObject->transform()->forward();
    float heading = std::atan2(f.x, f.z) * math::kRad2Deg;
    EXPECT_NEAR(heading, c.expected, 6.f);
  }
}

// Pods crowding round are no obstacle for the camera (it would end up inside
// one); a wall on another layer still is.
TEST_F(FollowCameraTest, ObstaclesOnlyOnTheRigsObstacleLayers) {
  ContextScope s(*ctx);
  constexpr int kPods = 8;
  rig->obstacleLayers = ~(1 << kPods);
  GameObject* pod = ctx->world.CreateObject("Other pod");
  pod->layer = kPods;
  pod->transform()->SetPosition({0, 2, -4});
  pod->transform()->SetLocalScale({1, 2, 1});
  pod->AddComponent<MeshFilter>()->mesh = ctx->resources().Get<Mesh>("Box");
  pod->AddComponent<MeshRenderer>()->sharedMaterials = {ctx->resources().Get<Material>("#ffffff")};
  ctx->Step(1.0 / 30);
  Vector3 look = rig->lookAtOffset;
  float free = glm::distance(Vector3(0, rig->orbits[1].height, -rig->orbits[1].radius), look);
  EXPECT_NEAR(glm::distance(CamPos(), look), free, 1e-3f);
  pod->layer = 0;
  ctx->Step(1.0 / 30);
  EXPECT_LT(glm::distance(CamPos(), look), free - 1);
}

}  // namespace
