/*
 * Steps a real Context and compares what the moving obstacles do to positions, parents and
 * velocities with values worked out by hand. One base fixture owns the Context and builds boxes
 * and pods; two derived ones lay out falling arcs and waypoint loops. Contact handlers are called
 * directly with a hand-made Collision, so those cases do not hang on physics finding the touch.
 * Arc cases that expect movement must first go offline and create a room, because the faller acts
 * just on a connected master.
 */
#include <gtest/gtest.h>

#include "levels/layers.h"
#include "levels/moving_obstacles.h"
#include "platform/motor/motor.h"
#include "platform/net/room_client.h"
#include "player/example_character_controller.h"
#include "test_support.h"

using namespace tp;

namespace {

constexpr double kDt = 1.0 / 30;

struct MoversTest : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("movers", dir.path() / "data", TP_ASSETS_DIR));
    scope = std::make_unique<ContextScope>(*ctx);
  }
  // The scope goes before the Context it refers to. One arc test also calls this and SetUp itself
  // to get a fresh world midway, so the pair must stay repeatable.
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }
  World& world() { return ctx->world; }
  void Steps(int n, double dt = kDt) {
    for (int i = 0; i < n; ++i) ctx->Step(dt);
  }
  // The size goes on the collider and the transform's scale is left alone, so a pod parented to
  // the box is not stretched.
  GameObject* Box(const std::string& name, Vector3 pos, Vector3 size) {
    GameObject* go = world().CreateObject(name);
    go->transform()->SetPosition(pos);
    auto* b = go->AddComponent<BoxCollider>();
    b->size = size;
    b->SetEnabled(true);
    return go;
  }
  // A pod's capsule on the pods' layer with the movement controller switched
  // off, so only the obstacles act on it.
  GameObject* Pod(Vector3 pos) {
    GameObject* go = world().CreateObject("Pod");
    go->layer = Layers::Of(GameLayer::Player);
    go->transform()->SetPosition(pos);
    go->AddComponent<KinematicCharacterMotor>();
    go->AddComponent<ExampleCharacterController>()->SetEnabled(false);
    return go;
  }
  // Offline mode has to be on before the room is made, and each change gets two frames to take
  // effect before the master check.
  void GoOfflineAsMaster() {
    Context::Current().Get<net::RoomClient>().SetOfflineMode(true);
    Steps(2);
    Context::Current().Get<net::RoomClient>().CreateRoom("200");
    Steps(2);
    ASSERT_TRUE(Context::Current().Get<net::RoomClient>().IsMasterClient());
  }
};

TEST_F(MoversTest, SpinnerKeepsItsBodyAtTheSetAngularVelocity) {
  GameObject* go = Box("Spinner", {0, 0, 0}, {4, 1, 1});
  auto* rb = go->AddComponent<Rigidbody>();
  rb->isKinematic = true;
  auto* spin = go->AddComponent<AngularVelocityAnimator>();
  spin->rb = Ref<Rigidbody>(rb);
  spin->angularVelocity = {0, 1.5f, 0};
  Steps(3);
  EXPECT_NEAR(rb->angularVelocity().y, 1.5f, 1e-5f);
  // Changed while running: the new value must reach the body within one step, so the component
  // cannot just copy it once at the start.
  spin->angularVelocity.y = 2;  // the round controller speeds it up
  Steps(1);
  EXPECT_NEAR(rb->angularVelocity().y, 2.f, 1e-5f);
  spin->SetEnabled(false);
  // With the animator off, a zero written from outside has to stay zero; a component still running
  // would put 2 back.
  rb->SetAngularVelocity(Vector3(0));
  Steps(2);
  EXPECT_NEAR(rb->angularVelocity().y, 0.f, 1e-5f);
}

// Each arc hangs under a parent of its own, because the faller shakes and drops the parent and not
// the arc. The parents stand 5 apart at height 2.
struct ArcsFixture : MoversTest {
  ArcsFaller* faller = nullptr;
  std::vector<GameObject*> parents;
  void MakeArcs(int n) {
    parents.clear();  // a case that starts afresh has a new world
    faller = world().CreateObject("Arcs")->AddComponent<ArcsFaller>();
    for (int i = 0; i < n; ++i) {
      GameObject* parent = world().CreateObject("ArcParent");
      parent->transform()->SetPosition({float(i) * 5, 2, 0});
      GameObject* arc = world().CreateObject("Arc");
      arc->transform()->SetParent(parent->transform(), false);
      faller->arcs.push_back(Ref<GameObject>(arc));
      parents.push_back(parent);
    }
  }
  // Counts parents that have left their starting place at all, so a dropped arc counts as well as
  // a shaking one. The expected place repeats the layout in MakeArcs; change both together.
  int Shaken() {
    int n = 0;
    for (size_t i = 0; i < parents.size(); ++i)
      if (glm::distance(parents[i]->transform()->position(), Vector3(float(i) * 5, 2, 0)) > 1e-6f) ++n;
    return n;
  }
};

// Timeline from start: shaking begins at 13, the drop comes at 15, the next shake at 18 for a drop
// at 20. The samples at 12.8, 14.5 and 15.3 fall just before the shake, inside it and just after
// the drop.
TEST_F(ArcsFixture, FirstArcShakesFromThirteenSecondsAndDropsAtFifteenThenOneEveryFive) {
  GoOfflineAsMaster();
  MakeArcs(3);
  Steps(1);
  double start = ctx->time().time;
  EXPECT_EQ(faller->arcTransforms.size(), 3u);
  EXPECT_NEAR(faller->fallTime, start + 15, 0.05);
  EXPECT_NEAR(faller->shakeTime, faller->fallTime - 2, 1e-4);
  tp::testing::RunUntil(*ctx, [&] { return ctx->time().time >= start + 12.8; }, 20, kDt);
  EXPECT_EQ(Shaken(), 0);
  tp::testing::RunUntil(*ctx, [&] { return ctx->time().time >= start + 14.5; }, 20, kDt);
  ASSERT_TRUE(faller->shake);
  ASSERT_TRUE(faller->randomArc);
  // An arc leaves the list when it is picked, not when it lands, so it cannot be picked twice: 3,
  // then 2, then 1.
  EXPECT_EQ(faller->arcs.size(), 2u);
  Transform* chosen = faller->randomArc->transform()->parent();
  // A shake moves the parent at most 0.1 from where it stood; the extra 1e-5 is for float
  // rounding.
  EXPECT_LE(glm::distance(chosen->position(), faller->origArcPos), 0.1f + 1e-5f);
  tp::testing::RunUntil(*ctx, [&] { return ctx->time().time >= start + 15.3; }, 20, kDt);
  EXPECT_FALSE(faller->shake);
  EXPECT_LT(chosen->position().y, -9.9f) << "dropped within a frame";
  EXPECT_GE(chosen->position().y, -10.f);
  // The parent may still hold its last shake offset sideways, hence the 0.1 tolerance.
  EXPECT_NEAR(chosen->position().x, faller->origArcPos.x, 0.1f);
  // The next arc shakes two seconds before the next fall, five seconds on.
  tp::testing::RunUntil(*ctx, [&] { return faller->shake; }, 10, kDt);
  EXPECT_NEAR(ctx->time().time, start + 18, 0.1);
  EXPECT_EQ(faller->arcs.size(), 1u);
  EXPECT_NE(faller->randomArc->transform()->parent(), chosen);
  EXPECT_EQ(faller->arcTransforms.size(), 3u) << "the bots' list keeps every arc";
}

TEST_F(ArcsFixture, MovesNothingWithoutArcsOffTheMasterOrAfterTenThousandSeconds) {
  {
    SCOPED_TRACE("no arcs");
    GoOfflineAsMaster();
    MakeArcs(0);
    // The predicate never holds, so the run goes to its limit of 25, past the falls due at 15 and
    // 20.
    tp::testing::RunUntil(*ctx, [] { return false; }, 25, 0.25);
    EXPECT_FALSE(faller->randomArc);
    EXPECT_FALSE(faller->shake);
  }
  // A new Context brings a new world and drops the offline room, which the next case relies on.
  // The faller and parents pointers are stale until MakeArcs runs again.
  TearDown();
  SetUp();
  {
    SCOPED_TRACE("not connected");
    MakeArcs(2);
    tp::testing::RunUntil(*ctx, [] { return false; }, 25, 0.25);
    EXPECT_EQ(Shaken(), 0);
    EXPECT_TRUE(faller->arcTransforms.empty());
  }
  TearDown();
  SetUp();
  {
    SCOPED_TRACE("late in the run the drop stops");
    GoOfflineAsMaster();
    // Jump the clock forward: the game has run for hours.
    ctx->Step(0.001);
    while (ctx->time().time < 10001) ctx->Step(0.3);
    // Made after the clock has passed 10000, because the first fall is timed from when the faller
    // starts.
    MakeArcs(1);
    // An arc that has been picked but no longer shakes is one whose drop is due.
    tp::testing::RunUntil(*ctx, [&] { return faller->randomArc && !faller->shake; }, 20, kDt);
    Steps(1);
    float y = parents[0]->transform()->position().y;
    // The arc starts at 2 and a shake takes off 0.1 at most, so anything above 1.8 means no drop;
    // a real one ends near -10.
    EXPECT_GT(y, 1.8f) << "left where the last shake put it";
    Steps(5);
    EXPECT_NEAR(parents[0]->transform()->position().y, y, 1e-5f) << "t is 1: the height stays";
  }
}

// Fills in just the other object and its transform; the remaining fields keep their defaults.
Collision Touch(GameObject* other) {
  Collision c;
  c.gameObject = other;
  c.transform = other->transform();
  return c;
}

TEST_F(MoversTest, TurningPlatformCarriesAPodAndLetsItGoInPlace) {
  GameObject* table = Box("Table", {0, -0.5f, 0}, {8, 1, 8});
  auto* rot = table->AddComponent<NetRotate>();
  rot->RotOffset = {0, 45, 0};
  rot->Speed = 1;
  GameObject* pod = Pod({2, 0.3f, 0});
  // The contact comes from the pod's foot, a child of the whole pod.
  GameObject* foot = world().CreateObject("Foot");
  foot->layer = Layers::Of(GameLayer::Player);
  foot->transform()->SetParent(pod->transform(), false);
  Steps(3);
  rot->OnCollisionEnter(Touch(foot));
  ASSERT_EQ(pod->transform()->parent(), table->transform()) << "the whole pod is adopted";
  Vector3 local = pod->transform()->localPosition();
  Steps(30);
  // An unchanged local position means the pod rides rigidly and its own motor does not pull it
  // back.
  EXPECT_NEAR(glm::distance(pod->transform()->localPosition(), local), 0.f, 0.05f);
  Vector3 p = pod->transform()->position();
  EXPECT_NEAR(glm::length(Vector3(p.x, 0, p.z)), 2.f, 0.05f);
  // On a circle of radius 2, a z beyond 0.5 means a turn of more than about 14 degrees.
  EXPECT_GT(std::fabs(p.z), 0.5f) << "it turned round with the table";
  rot->OnCollisionExit(Touch(foot));
  EXPECT_EQ(pod->transform()->parent(), nullptr) << "stepping off lets the pod go";
  // Letting go must keep the world position; keeping the local one would make the pod jump. The
  // steps that follow show it no longer turns with the table.
  EXPECT_NEAR(glm::distance(pod->transform()->position(), p), 0.f, 1e-4f);
  Steps(10);
  EXPECT_NEAR(glm::distance(pod->transform()->position(), p), 0.f, 0.05f);
}

TEST_F(MoversTest, APodSteppingFromOneTurningPlatformOntoTheNextTakesOnlyItself) {
  GameObject* first = Box("First", {0, -0.5f, 0}, {8, 1, 8});
  GameObject* next = Box("Next", {0, -0.5f, 8}, {8, 1, 8});
  auto* a = first->AddComponent<NetRotate>();
  auto* b = next->AddComponent<NetRotate>();
  // The boxes are 8 deep with centres 8 apart, so they meet at z 4 and the pod stands just short
  // of the seam.
  GameObject* pod = Pod({0, 0.3f, 3.9f});
  Steps(1);
  a->OnCollisionEnter(Touch(pod));
  ASSERT_EQ(pod->transform()->parent(), first->transform());
  // The new contact arrives before the old one ends, while the pod is still a child of the first
  // platform. Taking the topmost ancestor would adopt that platform too.
  b->OnCollisionEnter(Touch(pod));
  EXPECT_EQ(pod->transform()->parent(), next->transform());
  EXPECT_EQ(first->transform()->parent(), nullptr) << "the first platform was taken along";
  // The late exit must check who holds the pod now, or it would drop it off the second platform.
  a->OnCollisionExit(Touch(pod));
  EXPECT_EQ(pod->transform()->parent(), next->transform()) << "leaving the first lets go of the pod on the next";
}

TEST_F(MoversTest, TurningPlatformIgnoresOtherLayers) {
  GameObject* table = Box("Table", {0, -0.5f, 0}, {8, 1, 8});
  auto* rot = table->AddComponent<NetRotate>();
  GameObject* pod = Pod({2, 0.3f, 0});
  pod->layer = Layers::Of(GameLayer::Default);
  rot->OnCollisionEnter(Touch(pod));
  EXPECT_EQ(pod->transform()->parent(), nullptr);
}

TEST_F(MoversTest, ConveyorScrollsAndPushesAgainstItsForwardAtEveryContactStep) {
  GameObject* belt = Box("Belt", {0, -0.5f, 0}, {8, 1, 8});
  Material beltMaterial;
  // The renderer has to be on the belt first, since the conveyor's rend is already expected right
  // after it is added.
  belt->AddComponent<MeshRenderer>()->sharedMaterials = {&beltMaterial};
  auto* conveyor = belt->AddComponent<MovingTexture>();
  ASSERT_TRUE(conveyor->rend);
  GameObject* pod = Pod({0, 0.3f, 0});
  auto* controller = pod->GetComponent<ExampleCharacterController>();
  GameObject* crate = world().CreateObject("Crate");  // no controller: nothing to push
  Steps(3);
  conveyor->OnCollisionEnter(Touch(pod));
  // One enter and nine stays make ten pushes of 0.25, so z is -2.5. No frame runs in between, so
  // they simply add up.
  for (int i = 0; i < 9; ++i) conveyor->OnCollisionStay(Touch(pod));
  conveyor->OnCollisionStay(Touch(crate));
  Vector3 push = controller->_internalVelocityAdd;
  EXPECT_NEAR(push.z, -0.25f * 10, 1e-4f);
  EXPECT_NEAR(push.x, 0.f, 1e-5f);
  EXPECT_NEAR(glm::length(conveyor->direction), 0.25f, 1e-5f);
  Vector2 offset = conveyor->rend->material()->GetTextureOffset("_BaseMap");
  EXPECT_NEAR(offset.x, 0.f, 1e-6f);
  // The scroll follows the clock itself and not a running sum: at time 0.1 the offset is -0.005.
  EXPECT_NEAR(offset.y, float(ctx->time().time) * -0.05f, 1e-4f);
}

struct WaypointFixture : MoversTest {
  WaypointController* mover = nullptr;
  // The points are filled in after the component is added but before a frame runs, so the mover
  // must not read the list until its first step.
  WaypointController* Make(std::vector<Vector3> points, float wait = 1, float speed = 1) {
    GameObject* go = world().CreateObject("Mover");
    mover = go->AddComponent<WaypointController>();
    mover->waitTime = wait;
    mover->movementSpeed = speed;
    for (auto& p : points) {
      GameObject* w = world().CreateObject("Waypoint");
      w->transform()->SetPosition(p);
      mover->waypoints.push_back(Ref<Transform>(w->transform()));
    }
    return mover;
  }
  Vector3 Pos() { return mover->transform()->position(); }
};

TEST_F(WaypointFixture, GoesRoundTheLoopRestingALittleOverTheWaitAtEachPoint) {
  Make({{0, 0, 0}, {2, 0, 0}});
  Steps(1);
  // Starting with the last index makes the first point the target of a closed loop.
  EXPECT_EQ(mover->lastWaypointIndex, 1);
  // At the first point already: it rests there first.
  int rest = 0;
  while (mover->targetWaypointIndex == 0 && rest < 100) Steps(1), ++rest;
  // One second is 30 frames and one ran before the loop, so rest is at least 29; the upper bound
  // of 36 allows a few frames over.
  EXPECT_GE((rest + 1) * kDt, 1.0) << "the frame already run counts";
  EXPECT_LT(rest * kDt, 1.2);
  Steps(30);  // one second at one unit per second
  EXPECT_NEAR(Pos().x, 1.f, 0.05f);
  // One frame more than the 30 the distance takes, to cover rounding; the tight tolerance also
  // shows the mover does not overshoot.
  Steps(31);
  EXPECT_NEAR(Pos().x, 2.f, 1e-4f);
  tp::testing::RunUntil(*ctx, [&] { return mover->targetWaypointIndex == 0; }, 3, kDt);
  EXPECT_EQ(mover->targetWaypointIndex, 0) << "after the last point back to the first";
}

// One unit at speed 2 takes half a second, 15 of the 30 frames. The next index then wraps onto the
// same point, so the mover has nowhere else to go.
TEST_F(WaypointFixture, WithOneWaypointMovesThereAndStays) {
  Make({{1, 0, 0}}, 0.5f, 2);
  Steps(30);
  EXPECT_NEAR(glm::distance(Pos(), Vector3(1, 0, 0)), 0.f, 1e-4f);
  EXPECT_EQ(mover->targetWaypointIndex, 0);
  EXPECT_LT(mover->stopTime, 0.5f + 1e-4f);
}

// An empty list must never be indexed, and the position must stay exactly as set.
TEST_F(WaypointFixture, WithoutWaypointsStandsStill) {
  Make({});
  mover->transform()->SetPosition({3, 0, 0});
  Steps(10);
  EXPECT_EQ(Pos(), Vector3(3, 0, 0));
}

TEST_F(MoversTest, ConstantMoverMovesByVelocityTimesFrameTime) {
  auto* m = world().CreateObject("Log")->AddComponent<Movement>();
  m->movementVector = {0, 0, -3};
  Steps(30);
  EXPECT_NEAR(m->transform()->position().z, -3.f, 0.01f);
}

TEST_F(MoversTest, AnimatedPropTurnsBobsInAFixedStepAndPulses) {
  auto* a = world().CreateObject("Prop")->AddComponent<AnimationScript>();
  a->isAnimated = true;
  a->isFloating = true;
  a->floatSpeed = 0.1f;
  a->floatRate = 0.1f;  // a turn every 3 frames at 30 fps (0.1 reached on the third)
  // Keeps the change in z per frame, so the check sees the step and its sign. The step is
  // floatSpeed itself, 0.1, not scaled by frame time.
  std::vector<float> steps;
  float last = 0;
  for (int i = 0; i < 12; ++i) {
    ctx->Step(kDt);
    float z = a->transform()->position().z;
    steps.push_back(z - last);
    last = z;
  }
  // Blocks of three frames: +, -, -, + (the sign flips on every second turn).
  std::vector<float> want = {0.1f, 0.1f, 0.1f, -0.1f, -0.1f, -0.1f, -0.1f, -0.1f, -0.1f, 0.1f, 0.1f, 0.1f};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(steps[i], want[i], 1e-4f) << i;

  auto* b = world().CreateObject("Spin")->AddComponent<AnimationScript>();
  b->isRotating = true;
  b->rotationAngle = {0, 90, 0};
  b->rotationSpeed = 1;
  Steps(3);
  EXPECT_NEAR(b->transform()->eulerAngles().y, 0.f, 1e-3f) << "not animated: stays";
  b->isAnimated = true;
  Steps(10);
  // At 90 degrees a second, 10 frames of 1/30 give 30 degrees. The absolute value is needed
  // because a quaternion and its negative are the same rotation.
  EXPECT_NEAR(std::fabs(glm::dot(b->transform()->rotation(), math::Euler({0, 30, 0}))), 1.f, 1e-4f);

  auto* c = world().CreateObject("Pulse")->AddComponent<AnimationScript>();
  c->isAnimated = c->isScaling = true;
  c->startScale = Vector3(1);
  c->endScale = Vector3(2);
  c->scaleSpeed = 3;
  c->scaleRate = 100;
  ctx->Step(0.1);
  EXPECT_NEAR(c->transform()->localScale().x, 1.3f, 1e-4f);
  ctx->Step(0.1);
  // Each frame covers speed times frame time, 3 * 0.1 = 0.3, of what is left: 1 goes to 1.3, then
  // to 1.51. It eases from the current scale, not from startScale.
  EXPECT_NEAR(c->transform()->localScale().x, 1.3f + 0.7f * 0.3f, 1e-4f);
}

TEST_F(MoversTest, DragKeepsTheGrabOffsetUnderTheMouse) {
  GameObject* camGo = world().CreateObject("Camera");
  camGo->tag = "MainCamera";
  camGo->AddComponent<Camera>();
  camGo->transform()->SetPosition({0, 0, -10});
  GameObject* box = world().CreateObject("Crate");
  box->transform()->SetPosition({1, 0, 0});
  auto* d = box->AddComponent<Drag>();
  Camera* cam = Camera::main();
  ASSERT_NE(cam, nullptr);
  Vector3 s = cam->WorldToScreenPoint({1, 0, 0});
  // Grabs the crate 5 pixels right of its centre. The depth stored here is 10, from the camera at
  // z -10 to the crate at z 0, and later drags stay in that plane.
  d->OnMouseDown(Vector2(s.x + 5, s.y));
  EXPECT_NEAR(d->mZCoord, 10.f, 1e-3f);
  // The mouse has not moved, so neither may the crate; without the stored offset its centre would
  // jump to the pointer.
  d->OnMouseDrag(Vector2(s.x + 5, s.y));
  EXPECT_NEAR(glm::distance(box->transform()->position(), Vector3(1, 0, 0)), 0.f, 1e-3f);
  Vector3 target = cam->WorldToScreenPoint({2, 1, 0});
  // Aims 5 pixels right of the target for the same reason, so the centre lands on (2, 1, 0).
  d->OnMouseDrag(Vector2(target.x + 5, target.y));
  EXPECT_NEAR(glm::distance(box->transform()->position(), Vector3(2, 1, 0)), 0.f, 1e-3f);
}

}  // namespace
