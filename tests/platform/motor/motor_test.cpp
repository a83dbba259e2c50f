/*
 * Runs a KinematicCharacterMotor through small worlds of boxes, moving bodies and meshes, then
 * checks where it ends up, what ground it reports and which callbacks it makes. The Walker steers
 * it: in a physics step the motor finds the ground, asks the Walker for rotation and velocity, and
 * then moves. The Walker notes callbacks and contacts in lists that the tests read afterwards. The
 * motor has to be on an object before the Walker wakes, because the Walker looks it up there and
 * registers itself as its controller.
 */
#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/motor/motor.h"
#include "platform/physics/physics.h"
#include "test_support.h"

using namespace tp;

namespace {

// The length of one physics step, so Step(kDt) runs the motor once and 25 steps make one second.
constexpr double kDt = 0.04;

// A plain walker: moves at `wish` along the ground, falls under gravity in the
// air, jumps on request. Writes down the order of the motor's calls.
class Walker : public Behaviour, public ICharacterController, public ICollisionHandler {
  TP_TYPE(Walker)
 public:
  KinematicCharacterMotor* motor = nullptr;
  // Wanted velocity in world space, read only on stable ground. In the air the sideways speed from
  // take-off is kept.
  Vector3 wish{0};
  Vector3 gravity{0, -30, 0};
  // Waits for a step with stable ground and is cleared there, so one request gives one jump.
  bool jump = false;
  bool rejectWalls = false;
  std::vector<std::string> calls;
  std::vector<std::string> touches;
  int landings = 0;

  // The pointer is used straight away, so the motor must already be on the object.
  void Awake() override {
    motor = GetComponent<KinematicCharacterMotor>();
    motor->CharacterController = this;
  }
  void BeforeCharacterUpdate(float) override { calls.push_back("Before"); }
  void PostGroundingUpdate(float) override {
    calls.push_back("PostGrounding");
    // Counts the steps in which stable ground is gained. A pod placed on the floor counts a
    // landing when it first finds it.
    if (motor->GroundingStatus.IsStableOnGround && !motor->LastGroundingStatus.IsStableOnGround) ++landings;
  }
  void UpdateRotation(Quaternion&, float) override { calls.push_back("UpdateRotation"); }
  void UpdateVelocity(Vector3& v, float dt) override {
    calls.push_back("UpdateVelocity");
    if (motor->GroundingStatus.IsStableOnGround) {
      float speed = glm::length(wish);
      // The direction is laid along the surface first and scaled afterwards, so the speed is the
      // same on a slope as on the flat. The test for zero keeps wish / speed from dividing by
      // zero.
      v = speed > 0 ? motor->GetDirectionTangentToSurface(wish / speed, motor->GroundingStatus.GroundNormal) * speed
                    : Vector3(0);
      if (jump) {
        jump = false;
        v += motor->CharacterUp() * 10.f;
        // Keeps the next ground search from holding the pod to the floor it has just jumped from.
        motor->ForceUnground();
      }
    } else {
      v += gravity * dt;
    }
  }
  void AfterCharacterUpdate(float) override { calls.push_back("After"); }
  // Looks at the flag on every query, so a test can switch rejectWalls in mid-walk.
  bool IsColliderValidForCollisions(Collider* c) override { return !(rejectWalls && c->CompareTag("Wall")); }
  void OnGroundHit(Collider*, const Vector3&, const Vector3&, HitStabilityReport&) override { calls.push_back("GroundHit"); }
  void OnMovementHit(Collider*, const Vector3&, const Vector3&, HitStabilityReport&) override {
    calls.push_back("MovementHit");
  }
  void ProcessHitStabilityReport(Collider*, const Vector3&, const Vector3&, const Vector3&, const Quaternion&,
                                 HitStabilityReport&) override {
    calls.push_back("Stability");
  }
  // When false, contacts are not reported to the Walker, while triggers still are.
  bool receive = true;
  bool ReceivesCollisions() const override { return receive; }
  void OnCollisionEnter(const Collision& c) override { touches.push_back("Enter:" + c.gameObject->name); }
  void OnTriggerEnter(Collider* c) override { touches.push_back("TEnter:" + c->name()); }
};
TP_REGISTER_COMPONENT(Walker);

// Tests that loop over cases call TearDown() and SetUp() themselves to begin each case with an
// empty world; dir outlives that, so the same folder is used again.
struct MotorTest : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("motor", dir.path() / "data", dir.path() / "assets"));
    scope = std::make_unique<ContextScope>(*ctx);
  }
  // The scope was made from the context, so it has to go first.
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }
  World& world() { return ctx->world; }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) ctx->Step(kDt);
  }
  GameObject* Box(const std::string& name, Vector3 pos, Vector3 size, Quaternion rot = Quaternion(1, 0, 0, 0)) {
    GameObject* go = world().CreateObject(name);
    go->transform()->SetPositionAndRotation(pos, rot);
    auto* b = go->AddComponent<BoxCollider>();
    b->size = size;
    b->SetEnabled(true);
    return go;
  }
  // The centre lies half the thickness below y, which puts the walking surface exactly at y.
  GameObject* Floor(float y = 0) { return Box("Floor", {0, y - 0.5f, 0}, {60, 1, 60}); }
  // The position is that of the feet. The capsule reaches 2 up and 0.5 to the sides, numbers that
  // many expected values below rest on. The motor is added first because Walker::Awake() looks for
  // it.
  Walker* Pod(Vector3 pos) {
    GameObject* go = world().CreateObject("Pod");
    go->transform()->SetPosition(pos);
    go->AddComponent<KinematicCharacterMotor>();
    return go->AddComponent<Walker>();
  }
  Vector3 Pos(Walker* w) { return w->transform()->position(); }
};

// The wall's near face is at z 0.7 and the capsule's front at 0.5. A step covers 4 * 0.04 = 0.16,
// so the first one ends 0.04 short of the wall and the second, whose calls are recorded, runs into
// it.
TEST_F(MotorTest, CallsItsControllerOncePerStepInOrder) {
  Floor();
  Box("Wall", {0, 1, 0.8f}, {4, 2, 0.2f});
  Walker* w = Pod({0, 0, 0});
  w->wish = {0, 0, 4};
  Steps(1);
  w->calls.clear();
  ctx->Step(kDt);
  const std::vector<std::string> expected = {"Before", "Stability", "GroundHit", "PostGrounding", "UpdateRotation",
                                             "UpdateVelocity", "Stability", "MovementHit", "After"};
  // The move may hit the wall more than once; drop repeats of the move's pair.
  std::vector<std::string> got;
  // Once the list ends in "MovementHit", further "Stability" and "MovementHit" entries are dropped
  // until another call comes. The size check keeps the look at the last entry off an empty list.
  for (auto& c : w->calls)
    if (got.size() < 2 || !(got[got.size() - 1] == "MovementHit" && (c == "Stability" || c == "MovementHit")))
      got.push_back(c);
  EXPECT_EQ(got, expected);

  // A frame of two physics steps calls it twice; a switched-off motor not at all.
  w->calls.clear();
  ctx->Step(2 * kDt);
  EXPECT_EQ(std::count(w->calls.begin(), w->calls.end(), "Before"), 2);
  w->motor->SetEnabled(false);
  w->calls.clear();
  Steps(3);
  EXPECT_TRUE(w->calls.empty());
}

// A fall of 2 units at gravity 30 takes about 0.37 s, well within the 20 steps of 0.8 s. A single
// landing means that the pod does not bounce or lose the ground again.
TEST_F(MotorTest, FallsLandsAndReportsStableGround) {
  Floor();
  Walker* w = Pod({0, 2, 0});
  Steps(20);
  auto& g = w->motor->GroundingStatus;
  EXPECT_TRUE(g.FoundAnyGround);
  EXPECT_TRUE(g.IsStableOnGround);
  EXPECT_FALSE(g.SnappingPrevented);
  EXPECT_NEAR(g.GroundNormal.y, 1.f, 1e-3f);
  EXPECT_NEAR(g.GroundPoint.y, 0.f, 0.02f);
  EXPECT_NEAR(Pos(w).y, 0.f, 0.02f);
  EXPECT_EQ(g.GroundCollider->name(), "Floor");
  EXPECT_EQ(w->landings, 1);
  // Standing still stays put.
  Vector3 before = Pos(w);
  Steps(10);
  EXPECT_NEAR(glm::length(Pos(w) - before), 0.f, 1e-3f);
}

// The default limit must lie between 50 and 70 degrees for these cases to hold. Ground that is too
// steep is still found, only not stable.
TEST_F(MotorTest, SlopesAreStableUpToTheMaximumAngle) {
  struct Case {
    float angle;
    bool stable;
  };
  for (Case c : {Case{20, true}, Case{50, true}, Case{70, false}}) {
    SCOPED_TRACE(c.angle);
    TearDown();
    SetUp();
    Box("Slope", {0, 0, 0}, {10, 1, 10}, math::AngleAxis(c.angle, {1, 0, 0}));
    Walker* w = Pod({0, 3, 0});
    // Long enough for the longest fall, about 2.4 units onto the 20 degree slope in some 10 steps,
    // yet short enough for the pod to be still on the steep one.
    Steps(12);
    auto& g = w->motor->GroundingStatus;
    EXPECT_TRUE(g.FoundAnyGround);
    EXPECT_EQ(g.IsStableOnGround, c.stable);
    // The normal's y is the cosine of the tilt: at 50 degrees it is about 0.643, and acos brings
    // the 50 back.
    EXPECT_NEAR(std::acos(g.GroundNormal.y) * math::kRad2Deg, c.angle, 1.f);
    if (c.stable) {
      // Standing on it: no sliding down.
      Vector3 p = Pos(w);
      Steps(10);
      EXPECT_NEAR(glm::length(Pos(w) - p), 0.f, 0.02f);
    }
  }
}

// The step begins at z 2 and its top is at its height. A pod that cannot climb stops with its
// centre near 2 - 0.5 = 1.5, hence the limit of 1.6. One that climbs could walk 6.4 units in the
// 40 steps and must stand on top.
TEST_F(MotorTest, WalksUpStepsNoHigherThanTheMaximum) {
  struct Case {
    float height;
    StepHandlingMethod handling;
    bool climbs;
  };
  const Case cases[] = {
      {0.3f, StepHandlingMethod::Standard, true},
      {0.45f, StepHandlingMethod::Standard, true},
      {0.8f, StepHandlingMethod::Standard, false},
      {0.3f, StepHandlingMethod::None, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    TearDown();
    SetUp();
    Floor();
    Box("Step", {0, c.height / 2, 5}, {6, c.height, 6});
    Walker* w = Pod({0, 0, 0});
    w->motor->StepHandling = c.handling;
    w->wish = {0, 0, 4};
    Steps(40);
    if (c.climbs) {
      EXPECT_GT(Pos(w).z, 3.f);
      EXPECT_NEAR(Pos(w).y, c.height, 0.03f);
      EXPECT_TRUE(w->motor->GroundingStatus.IsStableOnGround);
    } else {
      EXPECT_LT(Pos(w).z, 1.6f);
      EXPECT_NEAR(Pos(w).y, 0.f, 0.03f);
    }
  }
}

// Walks off a drop of 0.4 with the handling on and off. With it the motor must refuse to snap, so
// some steps find no ground and the pod falls; without it the pod stays grounded all the way down.
// Both end on the floor beyond the edge.
TEST_F(MotorTest, LedgesStopGroundSnappingWhenWalkingOff) {
  for (bool handling : {true, false}) {
    SCOPED_TRACE(handling);
    TearDown();
    SetUp();
    Floor();
    Box("Ledge", {0, 0.2f, 0}, {6, 0.4f, 6});  // top at 0.4, edge at z = 3
    Walker* w = Pod({0, 0.4f, 1});
    w->motor->LedgeAndDenivelationHandling = handling;
    w->wish = {0, 0, 3};
    Steps(5);
    bool prevented = false, airborne = false, sawOuterUp = false;
    // Watches step by step because the flags hold only for a moment at the edge. The loop ends at
    // z 5 or after 30 steps, so a stuck pod cannot hang the test.
    for (int i = 0; i < 30 && Pos(w).z < 5; ++i) {
      Steps(1);
      auto& g = w->motor->GroundingStatus;
      if (g.SnappingPrevented) {
        prevented = true;
        // Accepts the flat top on either side of the edge, since the test does not fix which
        // normal counts as outer.
        sawOuterUp = sawOuterUp || g.OuterGroundNormal.y > 0.99f || g.InnerGroundNormal.y > 0.99f;
      }
      if (!g.FoundAnyGround) airborne = true;
    }
    EXPECT_EQ(prevented, handling);
    EXPECT_EQ(sawOuterUp, handling);
    // Without the handling the motor glues the character down the drop.
    EXPECT_EQ(airborne, handling);
    EXPECT_GT(Pos(w).z, 4.f);
    EXPECT_NEAR(Pos(w).y, 0.f, 0.05f);
  }
}

TEST_F(MotorTest, ForceUngroundSkipsGroundingForItsTime) {
  Floor();
  Walker* w = Pod({0, 0, 0});
  Steps(3);
  ASSERT_TRUE(w->motor->GroundingStatus.IsStableOnGround);
  w->motor->ForceUnground(0.1f);
  int ungrounded = 0;
  // 0.1 s covers two and a half steps, so it takes up three of them; the other three must find the
  // floor again.
  for (int i = 0; i < 6; ++i) {
    Steps(1);
    if (!w->motor->GroundingStatus.FoundAnyGround) ++ungrounded;
  }
  EXPECT_EQ(ungrounded, 3);  // 0.1 s at 0.04 s steps
  EXPECT_TRUE(w->motor->GroundingStatus.IsStableOnGround);

  // A jump leaves the ground and lands again.
  w->jump = true;
  // Take-off at 10 with gravity 30 rises 0.4 + 0.352 + 0.304, about 1.06 in three steps. The whole
  // jump lasts about 0.67 s, so the 30 steps after it are ample for landing.
  Steps(3);
  EXPECT_GT(Pos(w).y, 0.5f);
  Steps(30);
  EXPECT_NEAR(Pos(w).y, 0.f, 0.02f);
  // One landing at the start, one after the forced lift-off and one after the jump.
  EXPECT_EQ(w->landings, 3);  // the forced lift-off lands too
}

TEST_F(MotorTest, ABodyOnTheCharacterIsMadeKinematic) {
  Floor();
  GameObject* go = world().CreateObject("Pod");
  // Held inactive while it is put together, so that body, motor and Walker are all present when it
  // comes alive.
  go->SetActive(false);
  auto* rb = go->AddComponent<Rigidbody>();  // as a player template may carry
  go->AddComponent<KinematicCharacterMotor>();
  go->AddComponent<Walker>();
  go->SetActive(true);
  Steps(25);
  EXPECT_TRUE(rb->isKinematic);
  EXPECT_NEAR(go->transform()->position().y, 0.f, 0.02f);
  EXPECT_TRUE(go->GetComponent<KinematicCharacterMotor>()->GroundingStatus.IsStableOnGround);
}

// With no Walker nobody sets CharacterController, so the motor must run without one. Nothing adds
// gravity either, so BaseVelocity alone moves it: one second at (1, 0, 2).
TEST_F(MotorTest, BaseVelocityMovesTheCharacterWithoutAController) {
  GameObject* go = world().CreateObject("Bare");
  auto* m = go->AddComponent<KinematicCharacterMotor>();
  m->BaseVelocity = {1, 0, 2};
  Steps(25);
  EXPECT_NEAR(go->transform()->position().x, 1.f, 0.01f);
  EXPECT_NEAR(go->transform()->position().z, 2.f, 0.01f);
  EXPECT_EQ(m->Velocity(), Vector3(1, 0, 2));
}

TEST_F(MotorTest, SetPositionPlacesTheCapsuleAtOnce) {
  Floor();
  Walker* w = Pod({0, 0, 0});
  Steps(2);
  w->motor->SetPositionAndRotation({10, 0, 10}, math::Euler(0, 90, 0));
  EXPECT_EQ(Pos(w), Vector3(10, 0, 10));
  // Cast before any step has run, so the physics world must already have the capsule in its new
  // place. The ray meets its top at y 2.
  auto hit = Physics::Raycast({10, 5, 10}, {0, -1, 0}, 10);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->gameObject()->name, "Pod");
  EXPECT_NEAR(hit->point.y, 2.f, 1e-3f);
  // Forward is +z unturned; 90 degrees about y brings it to +x.
  EXPECT_NEAR(w->motor->CharacterForward().x, 1.f, 1e-4f);
  // Further steps must not pull the pod back to where it was before.
  Steps(2);
  EXPECT_NEAR(glm::length(Pos(w) - Vector3(10, 0, 10)), 0.f, 0.02f);
}

// Both pods stand still by their own wish, so whatever they move comes from the body below. The
// pod on the table stands 3 from its axis at x 20 and must turn as well as travel.
TEST_F(MotorTest, RidesMovingAndTurningBodies) {
  // A platform sliding along x, and a turntable.
  GameObject* plat = Box("Platform", {0, -0.5f, 0}, {6, 1, 6});
  auto* prb = plat->AddComponent<Rigidbody>();
  prb->isKinematic = true;
  prb->SetVelocity({1, 0, 0});
  GameObject* table = Box("Table", {20, -0.5f, 0}, {10, 1, 10});
  auto* trb = table->AddComponent<Rigidbody>();
  trb->isKinematic = true;
  trb->SetAngularVelocity({0, 1, 0});
  Walker* a = Pod({0, 0, 0});
  Walker* b = Pod({23, 0, 0});
  Steps(3);
  Vector3 a0 = Pos(a), b0 = Pos(b);
  Quaternion b0rot = b->transform()->rotation();
  Steps(25);  // one second
  EXPECT_NEAR(Pos(a).x - a0.x, 1.f, 0.05f);
  EXPECT_NEAR(Pos(a).y, a0.y, 0.02f);
  EXPECT_NEAR(a->motor->AttachedRigidbodyVelocity.x, 1.f, 0.02f);
  EXPECT_EQ(a->motor->AttachedRigidbody, prb);
  // On the turntable: same distance from its axis, carried round by a radian.
  Vector3 r0 = b0 - Vector3(20, 0, 0), r1 = Pos(b) - Vector3(20, 0, 0);
  EXPECT_NEAR(glm::length(Vector3(r1.x, 0, r1.z)), glm::length(Vector3(r0.x, 0, r0.z)), 0.05f);
  // A positive turn about y carries +x towards -z, so z is negated to make the angle grow. At 1
  // radian per second the difference after one second is 1.
  EXPECT_NEAR(std::atan2(-r1.z, r1.x) - std::atan2(-r0.z, r0.x), 1.f, 0.02f);
  EXPECT_NEAR(math::ToEuler(b->transform()->rotation()).y - math::ToEuler(b0rot).y, 57.3f, 1.f);  // turns with it

  // Losing the platform keeps its speed.
  plat->GetComponent<BoxCollider>()->SetEnabled(false);
  Steps(1);
  EXPECT_EQ(a->motor->AttachedRigidbody, nullptr);
  // The ridden speed is kept apart from BaseVelocity while attached and must pass into it on
  // losing the platform, or the pod would stop dead in the air.
  EXPECT_NEAR(a->motor->BaseVelocity.x, 1.f, 0.05f);
}

// The log's front starts at z -1.6, 1.1 behind the pod's back, and reaches it after about 0.55 s.
// After 1.2 s that front is at 0.8, so a standing pod must have been moved along to about 1.3.
TEST_F(MotorTest, IsPushedByAMovingBody) {
  Floor();
  Walker* w = Pod({0, 0, 0});
  GameObject* log = Box("Log", {0, 0.6f, -2}, {4, 0.8f, 0.8f});
  auto* rb = log->AddComponent<Rigidbody>();
  rb->isKinematic = true;
  rb->SetVelocity({0, 0, 2});
  Steps(30);
  EXPECT_GT(Pos(w).z, 0.9f);  // shoved ahead of the log
  EXPECT_GT(Pos(w).z, log->transform()->position().z + 0.5f);
  EXPECT_NEAR(Pos(w).y, 0.f, 0.05f);
  EXPECT_NE(std::find(w->touches.begin(), w->touches.end(), "Enter:Log"), w->touches.end());
}

// The ball must be rolled on from z 2 past 4.5 without stopping the pod, and the Walker must be
// told of the contact although its motion comes from the motor.
TEST_F(MotorTest, PushesDynamicBodiesAndTouchesThem) {
  Floor();
  GameObject* ball = world().CreateObject("Ball");
  ball->transform()->SetPosition({0, 0.5f, 2});
  ball->AddComponent<SphereCollider>()->radius = 0.5f;
  ball->GetComponent<SphereCollider>()->SetEnabled(true);
  ball->AddComponent<Rigidbody>()->mass = 2;
  Walker* w = Pod({0, 0, 0});
  w->wish = {0, 0, 3};
  Steps(40);
  EXPECT_GT(ball->transform()->position().z, 4.5f);
  EXPECT_GT(Pos(w).z, 2.5f);
  EXPECT_NE(std::find(w->touches.begin(), w->touches.end(), "Enter:Ball"), w->touches.end());
}

// The wall's face at 1.9 stops the pod at about 1.4. Once the Walker refuses the wall, another
// second at speed 4 takes the same pod through it.
TEST_F(MotorTest, CollidersTheControllerRejectsArePassedThrough) {
  Floor();
  GameObject* wall = Box("Wall", {0, 1, 2}, {4, 2, 0.2f});
  wall->tag = "Wall";
  Walker* w = Pod({0, 0, 0});
  w->wish = {0, 0, 4};
  Steps(25);
  EXPECT_LT(Pos(w).z, 1.5f);
  w->rejectWalls = true;
  Steps(25);
  EXPECT_GT(Pos(w).z, 4.f);
}

// With the motor off, the capsule must still follow the transform, or the trigger at x 10 would
// not notice the pod. Switching on again must not bring back the motor's last own position near x
// 0.
TEST_F(MotorTest, SwitchedOffMotorFollowsItsTransformForTriggers) {
  Floor();
  GameObject* goal = Box("Goal", {10, 1, 0}, {2, 2, 2});
  goal->GetComponent<BoxCollider>()->isTrigger = true;
  Walker* w = Pod({0, 0, 0});
  Steps(2);
  w->motor->SetEnabled(false);
  w->transform()->SetPosition({10, 0, 0});  // a replica placed by the network
  Steps(2);
  EXPECT_NE(std::find(w->touches.begin(), w->touches.end(), "TEnter:Goal"), w->touches.end());
  // Back on, it starts from where it was put.
  w->motor->SetEnabled(true);
  Steps(2);
  EXPECT_NEAR(Pos(w).x, 10.f, 1e-3f);
  EXPECT_TRUE(w->motor->GroundingStatus.IsStableOnGround);
}

// The wish points diagonally into the corner. The pod meets WallZ first, at z 1.4, and has to keep
// its motion along x until WallX stops it at 2.4.
TEST_F(MotorTest, SlidesAlongWallsAndStopsInCorners) {
  Floor();
  Box("WallZ", {0, 1, 2}, {20, 2, 0.2f});
  Box("WallX", {3, 1, 0}, {0.2f, 2, 20});
  Walker* w = Pod({0, 0, 0});
  w->wish = Vector3(1, 0, 1) * 3.f;
  Steps(50);
  // Pressed into the corner: against both walls, not through either.
  EXPECT_NEAR(Pos(w).z, 2 - 0.1f - 0.5f, 0.03f);
  EXPECT_NEAR(Pos(w).x, 3 - 0.1f - 0.5f, 0.03f);
}

// Turns its object each frame by its transform, as level movers do.
class Turner : public Behaviour {
  TP_TYPE(Turner)
 public:
  float degreesPerSecond = 45;
  // Uses the frame's time, not the physics step, so the object turns between physics steps.
  void Update() override { transform()->Rotate(Vector3(0, 1, 0), degreesPerSecond * float(CurrentTime().deltaTime)); }
};
TP_REGISTER_COMPONENT(Turner);

TEST_F(MotorTest, ParentedToAnObjectTurnedByItsTransformTurnsWithIt) {
  // With and without a kinematic body on the turning object: riding it and
  // being parented to it must not add up.
  for (bool withBody : {false, true}) {
    SCOPED_TRACE(withBody);
    TearDown();
    SetUp();
    GameObject* table = Box("Table", {0, -0.5f, 0}, {12, 1, 12});
    table->AddComponent<Turner>();
    if (withBody) table->AddComponent<Rigidbody>()->isKinematic = true;
    Walker* w = Pod({3, 0, 0});
    Steps(3);
    w->transform()->SetParent(table->transform(), true);
    // If riding and parenting added up, the pod would creep round the table and this local
    // position would change.
    Vector3 local = w->transform()->localPosition();
    // Frames of 1/30 s are shorter than the 0.04 s physics step, so some frames turn the table
    // without running the motor at all.
    for (int i = 0; i < 30; ++i) ctx->Step(1.0 / 30);  // one second of frames
    EXPECT_NEAR(glm::length(w->transform()->localPosition() - local), 0.f, 0.03f);
    Vector3 p = Pos(w);
    EXPECT_NEAR(glm::length(Vector3(p.x, 0, p.z)), 3.f, 0.03f);
    EXPECT_NEAR(p.y, 0.f, 0.03f);
    // Off the parent: a plain turning collider slides under it, a turning
    // body carries it round by itself.
    w->transform()->SetParent(nullptr, true);
    Vector3 q = Pos(w);
    for (int i = 0; i < 30; ++i) ctx->Step(1.0 / 30);
    float moved = glm::length(Pos(w) - q);
    // The chord is twice the radius times the sine of half the angle: 2 * 3 * sin(22.5 degrees),
    // about 2.3.
    if (withBody) EXPECT_NEAR(moved, 2 * 3 * std::sin(math::kPi / 8), 0.1f);  // a 45 degree arc's chord
    else EXPECT_NEAR(moved, 0.f, 0.02f);
  }
}

// The trigger zone begins at z 0.4 and lies before the door, so the pod enters it on the way.
// Turning contacts off must silence the door and the floor but not the zone.
TEST_F(MotorTest, ContactsCanBeSkippedWhileTriggersStillReachTheCharacter) {
  Floor();
  Box("Door", {0, 1, 1.2f}, {4, 2, 0.2f});
  GameObject* zone = Box("Checkpoint", {0, 1, 0.6f}, {4, 2, 0.4f});
  zone->GetComponent<BoxCollider>()->isTrigger = true;
  Walker* w = Pod({0, 0, -1});
  w->receive = false;  // an invincible pod
  w->wish = {0, 0, 3};
  Steps(25);
  EXPECT_NE(std::find(w->touches.begin(), w->touches.end(), "TEnter:Checkpoint"), w->touches.end());
  EXPECT_EQ(std::find(w->touches.begin(), w->touches.end(), "Enter:Door"), w->touches.end());
  EXPECT_EQ(std::find(w->touches.begin(), w->touches.end(), "Enter:Floor"), w->touches.end());
  // The door's face at 1.1 less the radius of 0.5 gives the limit.
  EXPECT_LT(Pos(w).z, 0.6f);  // the door still stops it
}

// The ramp rises from 0 to 2 between z 2 and z 10, and the tile's top lies at 1.75 + 0.5 = 2.25,
// so the pod has to take a small step up at the end.
TEST_F(MotorTest, WalksUpATriangleMeshRampOntoAHexTileFromData) {
  dir.Write("assets/resources/Course/Ramp.json", R"({"object": {"name": "Ramp", "position": [0, 1, 6],
    "scale": [4, 2, 8], "components": [{"type": "MeshCollider", "sharedMesh": "Ramp"}]}})");
  dir.Write("assets/resources/Course/Hex.json", R"({"object": {"name": "Hex", "tag": "HexTile",
    "position": [0, 1.75, 12], "scale": [3, 1, 3],
    "components": [{"type": "MeshCollider", "sharedMesh": "HexPrism", "convex": true}]}})");
  Floor();
  for (const char* path : {"Course/Ramp", "Course/Hex"}) {
    GameObject* t = ctx->resources().LoadTemplate(path);
    ASSERT_TRUE(t) << path;
    GameObject* copy = world().Instantiate(t);
    // Shows that the mesh named in the data was found; without it the copy would have no shape to
    // walk on.
    ASSERT_TRUE(copy->GetComponent<MeshCollider>()->effectiveMesh()) << path;
  }
  Walker* w = Pod({0, 0, 0});
  w->wish = {0, 0, 3};
  bool onSlope = false;
  // 100 steps of 0.12 cover 12 units on the flat and slightly less with the ramp, enough to end on
  // the tile.
  for (int i = 0; i < 100 && Pos(w).z < 12; ++i) {
    Steps(1);
    auto& g = w->motor->GroundingStatus;
    // Instantiate adds "(Clone)" to the name. A rise of 2 over 8 gives a normal with y about 0.97,
    // so the limit of 0.99 leaves out steps where the ground reads as flat.
    if (g.GroundCollider && g.GroundCollider->name() == "Ramp(Clone)" && g.GroundNormal.y < 0.99f) {
      onSlope = true;
      EXPECT_TRUE(g.IsStableOnGround);
    }
  }
  EXPECT_TRUE(onSlope);
  auto& g = w->motor->GroundingStatus;
  ASSERT_TRUE(g.GroundCollider);
  EXPECT_EQ(g.GroundCollider->gameObject()->tag, "HexTile");
  EXPECT_TRUE(g.IsStableOnGround);
  EXPECT_NEAR(Pos(w).y, 2.25f, 0.03f);
}

}  // namespace
