/*
 * Drives the physics layer through a real engine context and checks what game code would observe:
 * positions, velocities, queries and collision callbacks. A test builds objects with the fixture's
 * helpers, advances the context by fixed steps, then reads transforms, bodies or the log of a
 * recording handler. Static physics calls name no world and act on the current context, so the
 * fixture's scope has to be alive while a test runs. The expected numbers follow from the step
 * length and the shapes' sizes, so changing a helper's defaults or the step shifts many of them.
 */
#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/physics/physics.h"
#include "test_support.h"

using namespace tp;

namespace {

// Writes down every callback it gets, as "Enter:other" etc.
class Listener : public Behaviour, public ICollisionHandler {
  TP_TYPE(Listener)
 public:
  std::vector<std::string> log;
  std::vector<Collision> enters;
  // Returned by ReceivesCollisions; a test clears it to stop contact callbacks while trigger
  // callbacks keep coming.
  bool receive = true;
  void OnCollisionEnter(const Collision& c) override {
    log.push_back("Enter:" + c.gameObject->name);
    enters.push_back(c);
  }
  void OnCollisionStay(const Collision& c) override { log.push_back("Stay:" + c.gameObject->name); }
  void OnCollisionExit(const Collision& c) override {
    // The other object may already be destroyed when the touch ends, so a null is logged as "?"
    // instead of being followed.
    log.push_back("Exit:" + (c.gameObject ? c.gameObject->name : std::string("?")));
  }
  void OnTriggerEnter(Collider* c) override { log.push_back("TEnter:" + c->name()); }
  void OnTriggerStay(Collider* c) override { log.push_back("TStay:" + c->name()); }
  void OnTriggerExit(Collider* c) override { log.push_back("TExit:" + (c ? c->name() : std::string("?"))); }
  bool ReceivesCollisions() const override { return receive; }

  // Matches whole entries, so the name after the colon must be given too; Has takes just the
  // beginning.
  int Count(const std::string& what) const { return int(std::count(log.begin(), log.end(), what)); }
  // Searching backwards from position 0 can match at the very start only, so "Enter:" does not
  // find "TEnter:Goal".
  bool Has(const std::string& prefix) const {
    for (auto& l : log)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};
TP_REGISTER_COMPONENT(Listener);

// Seconds per step: 25 steps make one second. Step counts in the tests rely on it, for example 50
// steps at 5 units a second cover 10 units.
constexpr double kStep = 0.04;

struct PhysicsTest : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  // Makes ctx the current context, which the static Physics calls and Context::Current() work on.
  std::unique_ptr<ContextScope> scope;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("physics", dir.path() / "data", dir.path() / "assets"));
    scope = std::make_unique<ContextScope>(*ctx);
  }
  void TearDown() override {
    // The scope was built on a reference to the context, so it has to end before the context is
    // destroyed.
    scope.reset();
    ctx.reset();
  }
  World& world() { return ctx->world; }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) ctx->Step(kStep);
  }

  // Takes the centre and the full edge lengths. The box has no Rigidbody, so it stays static
  // unless the test adds one. The raycast and overlap tests query straight after this returns,
  // without a step in between.
  GameObject* Box(const std::string& name, Vector3 pos, Vector3 size, bool trigger = false) {
    GameObject* go = world().CreateObject(name);
    go->transform()->SetPosition(pos);
    auto* b = go->AddComponent<BoxCollider>();
    b->size = size;
    b->isTrigger = trigger;
    b->SetEnabled(true);
    return go;
  }
  // A dynamic sphere with the body's default settings. With the default radius its centre rests at
  // y = 0.5 on the floor, the height many tests expect.
  GameObject* Ball(const std::string& name, Vector3 pos, float radius = 0.5f) {
    GameObject* go = world().CreateObject(name);
    go->transform()->SetPosition(pos);
    go->AddComponent<SphereCollider>()->radius = radius;
    go->GetComponent<SphereCollider>()->SetEnabled(true);
    go->AddComponent<Rigidbody>();
    return go;
  }
  // Centred at y = -0.5 and 1 thick, so its upper face lies exactly at y = 0.
  GameObject* Floor() { return Box("Floor", {0, -0.5f, 0}, {40, 1, 40}); }
};

TEST_F(PhysicsTest, DynamicBodyFallsAndComesToRestOnTheFloor) {
  Floor();
  GameObject* ball = Ball("Ball", {0, 3, 0});
  // Three seconds, enough to cover the 2.5 unit drop and to settle, since the speed is checked as
  // well.
  Steps(75);
  EXPECT_NEAR(ball->transform()->position().y, 0.5f, 0.03f);
  EXPECT_NEAR(glm::length(ball->GetComponent<Rigidbody>()->velocity()), 0.f, 0.05f);
}

TEST_F(PhysicsTest, BouncyBallBouncesOffAPlainFloor) {
  Floor();
  GameObject* ball = Ball("Ball", {0, 3, 0});
  ball->GetComponent<SphereCollider>()->bounciness = 0.8f;
  // Start values beyond the expected range, so the first real sample replaces them.
  float lowest = 10, peakAfter = 0;
  bool down = false;
  for (int i = 0; i < 50; ++i) {
    Steps(1);
    float y = ball->transform()->position().y;
    // Below 0.6 the ball is within 0.1 of its resting height, which counts as having landed. The
    // flag then stays set, so the peak leaves out the starting height of 3.
    if (y < 0.6f) down = true, lowest = std::min(lowest, y);
    if (down) peakAfter = std::max(peakAfter, y);
  }
  EXPECT_LT(lowest, 0.6f);
  // The pair bounces with the average, 0.4: about 0.4 of the drop comes back
  // (a product of the two would give no bounce at all).
  EXPECT_GT(peakAfter, 0.75f);
  // Rebound height goes with the square of the bounciness: 0.4 * 0.4 * 2.5 is 0.4 units, a peak
  // near 0.9. Using 0.8 alone would return 1.6 units and break this bound.
  EXPECT_LT(peakAfter, 1.2f);
}

TEST_F(PhysicsTest, ContactsReachEveryHandlerOfBothObjectsWithPointsAndNormals) {
  GameObject* floor = Floor();
  auto* onFloor = floor->AddComponent<Listener>();
  // Starts 0.7 above its resting height, so the touch begins while the handlers are already
  // listening, and at a noticeable speed.
  GameObject* ball = Ball("Ball", {0, 1.2f, 0});
  auto* onBall = ball->AddComponent<Listener>();
  // Two handlers of the same type on one object: each must get its own callbacks.
  auto* second = ball->AddComponent<Listener>();
  Steps(25);
  // An assertion that stops the test, because enters[0] is read below and must exist.
  ASSERT_EQ(onBall->Count("Enter:Floor"), 1);
  EXPECT_EQ(second->Count("Enter:Floor"), 1);
  EXPECT_EQ(onFloor->Count("Enter:Ball"), 1);
  EXPECT_TRUE(onBall->Has("Stay:Floor"));

  const Collision& c = onBall->enters[0];
  EXPECT_EQ(c.collider, floor->GetComponent<BoxCollider>());
  // The floor has a collider but no Rigidbody, so the ball's report carries a null body.
  EXPECT_EQ(c.rigidbody, nullptr);
  ASSERT_GT(c.contactCount(), 0);
  EXPECT_NEAR(c.GetContact(0).normal.y, 1.f, 1e-3f);   // from the floor towards the ball
  EXPECT_NEAR(c.GetContact(0).point.y, 0.f, 0.05f);
  EXPECT_LT(c.relativeVelocity.y, -1.f);                // the ball came down
  // Each side gets the normal pointing towards itself, so the floor sees the ball's normal
  // reversed.
  EXPECT_NEAR(onFloor->enters[0].GetContact(0).normal.y, -1.f, 1e-3f);
  EXPECT_EQ(onFloor->enters[0].rigidbody, ball->GetComponent<Rigidbody>());

  // Lifting the ball away ends the touch on both sides, once.
  ball->GetComponent<Rigidbody>()->isKinematic = true;
  ball->transform()->SetPosition({0, 5, 0});
  Steps(2);
  EXPECT_EQ(onBall->Count("Exit:Floor"), 1);
  EXPECT_EQ(onFloor->Count("Exit:Ball"), 1);
}

TEST_F(PhysicsTest, TriggerVolumeReportsEnterStayExitToBothSides) {
  // Spans z = 4 to 6. The mover reaches 0.25 to each side, so they overlap while its centre is
  // between 3.75 and 6.25: 2.5 units at 0.2 a step, about 12 steps of staying.
  GameObject* goal = Box("Goal", {0, 1, 5}, {2, 2, 2}, true);
  auto* onGoal = goal->AddComponent<Listener>();
  // A kinematic mover walking through the volume along z.
  GameObject* mover = Box("Mover", {0, 1, 0}, {0.5f, 0.5f, 0.5f});
  mover->AddComponent<Rigidbody>()->isKinematic = true;
  mover->GetComponent<Rigidbody>()->SetVelocity({0, 0, 5});
  auto* onMover = mover->AddComponent<Listener>();
  Steps(50);  // 10 units: in and out again
  EXPECT_EQ(onMover->Count("TEnter:Goal"), 1);
  EXPECT_GT(onMover->Count("TStay:Goal"), 3);
  EXPECT_EQ(onMover->Count("TExit:Goal"), 1);
  EXPECT_EQ(onGoal->Count("TEnter:Mover"), 1);
  EXPECT_EQ(onGoal->Count("TExit:Mover"), 1);
  EXPECT_FALSE(onMover->Has("Enter:"));  // a trigger is never a contact
}

// A kinematic mover (its collider on a child of its body) passing through a
// static wall: whichever side listens hears the touch begin and end, and with
// no listener at all nothing is reported to anyone.
TEST_F(PhysicsTest, KinematicAndStaticTouchesReachWhicheverSideListens) {
  struct Case {
    bool onWall, onMoverBody;
  };
  for (Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
    // Names the failing case by its two flags, such as "10" for a listener on the wall only.
    SCOPED_TRACE(std::to_string(c.onWall) + std::to_string(c.onMoverBody));
    GameObject* wall = Box("Wall", {0, 1, 5}, {4, 2, 1});
    GameObject* mover = world().CreateObject("MoverBody");
    mover->transform()->SetPosition({0, 1, 0});
    auto* rb = mover->AddComponent<Rigidbody>();
    rb->isKinematic = true;
    rb->SetVelocity({0, 0, 5});
    // Contacts name the object that holds the collider, so the wall hears "Part" and not
    // "MoverBody".
    GameObject* part = world().CreateObject("Part", mover->transform());
    part->AddComponent<BoxCollider>()->size = Vector3(0.5f);
    Listener* onWall = c.onWall ? wall->AddComponent<Listener>() : nullptr;
    // This listener sits on the body's object, which has no collider itself; it must still hear
    // the touches of the child's collider.
    Listener* onMover = c.onMoverBody ? mover->AddComponent<Listener>() : nullptr;
    Steps(50);  // 10 units: into the wall and out again
    if (onWall) {
      EXPECT_EQ(onWall->Count("Enter:Part"), 1);
      EXPECT_GT(onWall->Count("Stay:Part"), 0);
      EXPECT_EQ(onWall->Count("Exit:Part"), 1);
    }
    if (onMover) {
      EXPECT_EQ(onMover->Count("Enter:Wall"), 1);
      EXPECT_EQ(onMover->Count("Exit:Wall"), 1);
    }
    EXPECT_NEAR(mover->transform()->position().z, 10.f, 1e-3f);  // never held back
    // All cases share one world and build in the same place, so both objects go, and a step runs,
    // before the next case.
    world().Destroy(wall);
    world().Destroy(mover);
    Steps(1);
  }
}

// Handlers that join while a touch goes on hear it going on, also when one
// is swapped for another in the same frame.
TEST_F(PhysicsTest, HandlersAddedOrRemovedDuringATouch) {
  GameObject* floor = Floor();
  // Only 0.1 above rest, so the ten steps bring it into contact before any handler exists.
  GameObject* ball = Ball("Ball", {0, 0.6f, 0});
  Steps(10);
  auto* onFloor = floor->AddComponent<Listener>();
  auto* onBall = ball->AddComponent<Listener>();
  Steps(2);
  EXPECT_GT(onFloor->Count("Stay:Ball"), 0);
  EXPECT_GT(onBall->Count("Stay:Floor"), 0);
  EXPECT_FALSE(onBall->Has("Enter:"));  // the touch began before it listened
  world().Destroy(onBall);
  // No step runs between the removal and this, so the object has no gap in listening from one step
  // to the next.
  auto* second = ball->AddComponent<Listener>();
  Steps(2);
  EXPECT_GT(second->Count("Stay:Floor"), 0);
  // Swapping handlers on the ball must not look like the end of the touch to the floor.
  EXPECT_EQ(onFloor->Count("Exit:Ball"), 0);
}

TEST_F(PhysicsTest, SwitchedOffHandlerMissesContactsButNotTriggers) {
  Floor();
  // A trigger filling y = 0 to 1 above the floor: the ball passes into it on the way down and then
  // lies on the floor inside it.
  Box("Tile", {0, 0.5f, 0}, {3, 1, 3}, true);
  GameObject* ball = Ball("Ball", {0, 2, 0});
  auto* l = ball->AddComponent<Listener>();
  l->receive = false;
  Steps(30);
  EXPECT_EQ(l->Count("TEnter:Tile"), 1);
  EXPECT_FALSE(l->Has("Enter:"));
  EXPECT_FALSE(l->Has("Stay:"));
  // Back on while still touching: the touch goes on, it does not start again.
  l->receive = true;
  Steps(2);
  // The touch began while the handler was off, and that missed start is not delivered later.
  EXPECT_FALSE(l->Has("Enter:"));
  EXPECT_TRUE(l->Has("Stay:Floor"));
}

TEST_F(PhysicsTest, IgnoredLayersPassThroughEachOther) {
  GameObject* floor = Floor();
  floor->layer = 8;
  GameObject* ball = Ball("Ball", {0, 1, 0});
  ball->layer = 9;
  Context::Current().Get<PhysicsWorld>().IgnoreLayerCollision(8, 9);
  // Asked with the layers swapped: a pair has no order.
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(9, 8));
  Steps(20);
  EXPECT_LT(ball->transform()->position().y, -1.f);

  // Switching the pair back on takes effect for the next ball.
  Physics::IgnoreLayerCollision(8, 9, false);
  // Placed at x = 3, clear of the first ball's path.
  GameObject* ball2 = Ball("Ball2", {3, 1, 0});
  ball2->layer = 9;
  Steps(40);
  EXPECT_NEAR(ball2->transform()->position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, LayerChangedAtRunTimeIsHonoured) {
  GameObject* floor = Floor();
  floor->layer = 8;
  Physics::IgnoreLayerCollision(8, 9);
  GameObject* ball = Ball("Ball", {0, 0.6f, 0});
  // The ignored pair is already set, but the ball is not on layer 9 yet, so it still comes to rest
  // on the floor.
  Steps(10);
  EXPECT_NEAR(ball->transform()->position().y, 0.5f, 0.05f);
  ball->layer = 9;
  Steps(15);
  EXPECT_LT(ball->transform()->position().y, 0.f);
}

TEST_F(PhysicsTest, RaycastsFindClosestAndAllHitsByMaskAndTriggers) {
  // The ray starts at the origin, so a hit lies half a unit before each centre: Near at 2.5, Far
  // at 5.5, Zone at 1.0.
  Box("Near", {0, 0, 3}, {1, 1, 1});
  GameObject* far = Box("Far", {0, 0, 6}, {1, 1, 1});
  far->layer = 5;
  Box("Zone", {0, 0, 1.5f}, {1, 1, 1}, true);
  Vector3 o(0, 0, 0), fwd(0, 0, 1);

  struct Case {
    const char* what;
    int mask;
    QueryTriggers triggers;
    const char* expect;
    float distance;
  };
  const Case cases[] = {
      {"nearest solid", Physics::kAllLayers, QueryTriggers::Ignore, "Near", 2.5f},
      {"triggers count when asked", Physics::kAllLayers, QueryTriggers::Collide, "Zone", 1.0f},
      {"global default hits triggers", Physics::kAllLayers, QueryTriggers::UseGlobal, "Zone", 1.0f},
      {"mask skips layer 0", 1 << 5, QueryTriggers::Ignore, "Far", 5.5f},
      {"mask of nothing", 1 << 7, QueryTriggers::Collide, nullptr, 0},
  };
  for (auto& c : cases) {
    auto hit = Physics::Raycast(o, fwd, 100, c.mask, c.triggers);
    if (!c.expect) {
      EXPECT_FALSE(hit) << c.what;
      // A case without an expected name has no hit to compare.
      continue;
    }
    ASSERT_TRUE(hit) << c.what;
    EXPECT_EQ(hit->collider->name(), c.expect) << c.what;
    EXPECT_NEAR(hit->distance, c.distance, 1e-3f) << c.what;
    EXPECT_NEAR(hit->normal.z, -1.f, 1e-3f) << c.what;
    // Origin at z = 0 and a direction of length 1, so the hit's z equals its distance.
    EXPECT_NEAR(hit->point.z, c.distance, 1e-3f) << c.what;
  }
  // Near's face is at 2.5, beyond the range of 2.
  EXPECT_FALSE(Physics::Raycast(o, fwd, 2.0f, Physics::kAllLayers, QueryTriggers::Ignore)) << "too short";
  EXPECT_FALSE(Physics::Raycast(o, Vector3(0), 100)) << "no direction";

  // The direction may have any length but zero. The boxes were made as Near, Far, Zone, so the
  // order checked below is by distance, not by creation.
  auto all = Physics::RaycastAll(o, fwd * 4.f, 100, Physics::kAllLayers, QueryTriggers::Collide);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].collider->name(), "Zone");
  EXPECT_EQ(all[1].collider->name(), "Near");
  EXPECT_EQ(all[2].collider->name(), "Far");

  // Layer 2 is left out by default.
  far->layer = Physics::kIgnoreRaycastLayer;
  // No step runs between the layer change and the query, so the change is passed on by hand.
  Context::Current().Get<PhysicsWorld>().SyncTransforms();
  // Near is left: Far is on the excluded layer and Zone is a trigger.
  EXPECT_EQ(Physics::RaycastAll(o, fwd, 100, Physics::kDefaultRaycastLayers, QueryTriggers::Ignore).size(), 1u);
}

TEST_F(PhysicsTest, DisabledOrDestroyedColliderEndsTheTouchForTheOtherSide) {
  GameObject* floor = Floor();
  GameObject* a = Ball("A", {-2, 0.5f, 0});
  GameObject* b = Ball("B", {2, 0.5f, 0});
  auto* onFloor = floor->AddComponent<Listener>();
  Steps(5);
  ASSERT_EQ(onFloor->Count("Enter:A"), 1);
  ASSERT_EQ(onFloor->Count("Enter:B"), 1);

  // Two ways for a touch to end: A only leaves the simulation and can still be named, while B
  // ceases to exist.
  a->GetComponent<SphereCollider>()->enabled = false;
  world().Destroy(b);
  Steps(3);
  EXPECT_EQ(onFloor->Count("Exit:A"), 1);
  EXPECT_EQ(onFloor->Count("Exit:?"), 1);  // B is gone: the exit names no object
  EXPECT_FALSE(a->GetComponent<SphereCollider>()->inSimulation());

  // Back on: a new touch.
  a->GetComponent<SphereCollider>()->enabled = true;
  Steps(3);
  // The log is never cleared, so this is the first touch plus the new one.
  EXPECT_EQ(onFloor->Count("Enter:A"), 2);
}

TEST_F(PhysicsTest, HandlerThatDeactivatesItsObjectMidDeliveryIsSafe) {
  struct Quitter : Behaviour, ICollisionHandler {
    TP_TYPE(Quitter)
    void OnTriggerEnter(Collider*) override { gameObject()->SetActive(false); }
  };
  GameObject* zone = Box("Zone", {0, 1, 0}, {4, 4, 4}, true);
  auto* onZone = zone->AddComponent<Listener>();
  GameObject* ball = Ball("Ball", {0, 1, 0});
  // Without gravity the ball stays inside the zone, so the exit can come only from the
  // deactivation.
  ball->GetComponent<Rigidbody>()->useGravity = false;
  // Added before the Listener: it gets its callback first and switches the object off, so the
  // Listener's own turn must be dropped.
  ball->AddComponent<Quitter>();
  ball->AddComponent<Listener>();
  Steps(3);
  EXPECT_FALSE(ball->activeSelf());
  EXPECT_EQ(onZone->Count("TEnter:Ball"), 1);
  EXPECT_EQ(onZone->Count("TExit:Ball"), 1);
  EXPECT_EQ(ball->GetComponent<Listener>()->Count("TEnter:Zone"), 0);  // its object left before its turn
}

TEST_F(PhysicsTest, ExplosionForcePushesBodiesInsideTheRadiusOnly) {
  GameObject* nearBall = Ball("Near", {2, 0, 0});
  GameObject* farBall = Ball("Far", {8, 0, 0});
  for (auto* g : {nearBall, farBall}) g->GetComponent<Rigidbody>()->useGravity = false;
  nearBall->GetComponent<Rigidbody>()->AddExplosionForce(10, {0, 0, 0}, 5, 0, ForceMode::Impulse);
  farBall->GetComponent<Rigidbody>()->AddExplosionForce(10, {0, 0, 0}, 5, 0, ForceMode::Impulse);
  // Read before any step: an impulse changes the velocity at once.
  Vector3 v = nearBall->GetComponent<Rigidbody>()->velocity();
  // Distance is taken to the body's centre, 2 of the radius 5, which leaves 0.6 of the strength:
  // 6. Measuring to the ball's surface at 1.5 would give 7.
  EXPECT_NEAR(v.x, 10 * (1 - 2 / 5.f), 1e-3f);  // linear fall-off, mass 1
  EXPECT_NEAR(v.y, 0, 1e-4f);
  EXPECT_EQ(farBall->GetComponent<Rigidbody>()->velocity(), Vector3(0));
  Steps(5);
  EXPECT_GT(nearBall->transform()->position().x, 2.5f);

  // Force mode spreads it over one step.
  auto* rb = farBall->GetComponent<Rigidbody>();
  rb->AddExplosionForce(100, {6, 0, 0}, 5);
  Steps(1);
  // The centre is again 2 away, so a force of 60 acts for 0.04 seconds on mass 1: a speed of 2.4.
  EXPECT_NEAR(rb->velocity().x, 100 * (1 - 2 / 5.f) * kStep, 0.05f);
}

TEST_F(PhysicsTest, KinematicBodySpinsByItsAngularVelocityAndReportsPointVelocity) {
  GameObject* log = Box("Log", {0, 0, 0}, {6, 0.5f, 0.5f});
  auto* rb = log->AddComponent<Rigidbody>();
  rb->isKinematic = true;
  rb->SetAngularVelocity({0, 1, 0});
  Steps(25);  // one second
  // One radian a second for one second, in degrees.
  EXPECT_NEAR(math::ToEuler(log->transform()->rotation()).y, 57.2958f, 0.5f);
  // The point is in world space: (0,1,0) x (2,0,0) is (0,0,-2). Taken as a local point it would
  // have turned with the body by now and given another result.
  Vector3 pv = rb->GetPointVelocity({2, 0, 0});
  EXPECT_NEAR(pv.z, -2.f, 1e-2f);
  EXPECT_NEAR(pv.x, 0.f, 1e-2f);
  // Where a rider at x = 2 ends up after this step's turn.
  Quaternion turn = rb->CarryRotation(float(kStep));
  EXPECT_NEAR(glm::angle(turn), float(kStep), 1e-3f);
}

TEST_F(PhysicsTest, MovingKinematicBodyPushesADynamicOne) {
  Floor();
  GameObject* ball = Ball("Ball", {0, 0.5f, 2});
  GameObject* pusher = Box("Pusher", {0, 0.5f, 0}, {2, 1, 1});
  auto* rb = pusher->AddComponent<Rigidbody>();
  rb->isKinematic = true;
  rb->SetVelocity({0, 0, 3});
  Steps(25);
  // In contact the centres are 0.5 + 0.5 = 1 apart; 0.9 leaves some room for overlap. The pusher
  // ends at z = 3, hence the 3.9 below.
  EXPECT_GT(ball->transform()->position().z, pusher->transform()->position().z + 0.9f);
  EXPECT_GT(ball->transform()->position().z, 3.9f);
}

TEST_F(PhysicsTest, KinematicBodyTurnedDynamicFallsAndCollides) {
  Floor();
  // Kinematic from the start (set up while inactive, as a template would be).
  GameObject* ball = world().CreateObject("Ball");
  ball->SetActive(false);
  ball->transform()->SetPosition({0, 2, 0});
  ball->AddComponent<SphereCollider>();
  auto* rb = ball->AddComponent<Rigidbody>();
  rb->isKinematic = true;
  ball->SetActive(true);
  Steps(10);
  EXPECT_NEAR(ball->transform()->position().y, 2.f, 1e-4f);
  rb->isKinematic = false;
  Steps(30);
  EXPECT_NEAR(ball->transform()->position().y, 0.5f, 0.03f);
}

TEST_F(PhysicsTest, ConstraintsFreezeAxes) {
  GameObject* ball = Ball("Ball", {0, 5, 0});
  auto* rb = ball->GetComponent<Rigidbody>();
  // There is no floor in this test, so the frozen axis alone keeps the ball at y = 5. The spin set
  // below must have no effect either.
  rb->constraints = kFreezePositionY | kFreezeRotation;
  rb->SetVelocity({1, 0, 0});
  rb->SetAngularVelocity({0, 0, 3});
  Steps(25);
  EXPECT_NEAR(ball->transform()->position().y, 5.f, 1e-3f);
  EXPECT_NEAR(ball->transform()->position().x, 1.f, 0.05f);
  EXPECT_NEAR(glm::angle(ball->transform()->rotation()), 0.f, 1e-3f);
}

TEST_F(PhysicsTest, MeshCollidersAsTrianglesAndAsConvexHull) {
  // A ramp of two triangles (a plane tilted up along +z) and a hexagonal prism.
  auto ramp = std::make_shared<Mesh>();
  ramp->vertices = {{-2, 0, 0}, {2, 0, 0}, {2, 2, 4}, {-2, 2, 4}};
  // Two triangles sharing the edge from vertex 0 to vertex 2.
  ramp->submeshes = {{0, 2, 1, 0, 3, 2}};
  GameObject* r = world().CreateObject("Ramp");
  // The collider takes a plain pointer; the shared pointer here keeps the mesh alive.
  r->AddComponent<MeshCollider>()->sharedMesh = ramp.get();
  r->GetComponent<MeshCollider>()->SetEnabled(true);
  // The middle of the ramp, on the edge both triangles share. The plane rises 2 over 4 units of z,
  // so at z = 2 it is at y = 1.
  auto hit = Physics::Raycast({0, 5, 2}, {0, -1, 0}, 10);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->point.y, 1.f, 1e-3f);
  // The slope's normal is (0, 2, -1) divided by the root of 5; the absolute value accepts either
  // facing.
  EXPECT_NEAR(std::fabs(hit->normal.y), 2 / std::sqrt(5.f), 1e-3f);

  auto hex = std::make_shared<Mesh>();
  // Six corners 60 degrees apart at radius 1, each at the bottom and at the top. No triangles are
  // given, so the convex hull has just these points to go by.
  for (int i = 0; i < 6; ++i) {
    float a = float(i) * math::kPi / 3;
    hex->vertices.push_back({std::cos(a), 0, std::sin(a)});
    hex->vertices.push_back({std::cos(a), 0.5f, std::sin(a)});
  }
  GameObject* tile = world().CreateObject("Hex");
  tile->transform()->SetPosition({10, 0, 0});
  tile->AddComponent<MeshCollider>()->sharedMesh = hex.get();
  tile->GetComponent<MeshCollider>()->convex = true;
  tile->GetComponent<MeshCollider>()->SetEnabled(true);
  GameObject* ball = Ball("Ball", {10, 2, 0}, 0.25f);
  Steps(50);
  // Tile top 0.5 plus ball radius 0.25. With the height doubled below, the top is at 1 and the
  // ball rests at 1.25.
  EXPECT_NEAR(ball->transform()->position().y, 0.75f, 0.03f);

  // Scaling the tile's object rebuilds its shape.
  tile->transform()->SetLocalScale({1, 2, 1});
  // Lifted back up first, since at its old height of 0.75 it would be inside the taller tile.
  ball->transform()->SetPosition({10, 2, 0});
  Steps(50);
  EXPECT_NEAR(ball->transform()->position().y, 1.25f, 0.03f);
}

TEST_F(PhysicsTest, OverlapQueriesFindTouchingColliders) {
  Box("A", {0, 0, 0}, {1, 1, 1});
  Box("B", {3, 0, 0}, {1, 1, 1});
  Box("T", {0, 3, 0}, {1, 1, 1}, true);
  // The sphere reaches back to x = 0.4, just inside A, whose face is at 0.5.
  EXPECT_EQ(Physics::OverlapSphere({0.9f, 0, 0}, 0.5f).size(), 1u);
  // Midway between A and B, 1.0 from either face, so a radius of 0.9 touches neither.
  EXPECT_EQ(Physics::OverlapSphere({1.5f, 0, 0}, 0.9f).size(), 0u);
  EXPECT_EQ(Physics::OverlapCapsule({0, 0, 0}, {3, 0, 0}, 0.2f).size(), 2u);
  EXPECT_EQ(Physics::OverlapBox({0, 3, 0}, {0.2f, 0.2f, 0.2f}, Quaternion(1, 0, 0, 0), Physics::kAllLayers,
                                QueryTriggers::Ignore)
                .size(),
            0u);
  // With the default arguments the trigger is found, unlike in the call above.
  EXPECT_EQ(Physics::OverlapBox({0, 3, 0}, {0.2f, 0.2f, 0.2f}).size(), 1u);
}

TEST_F(PhysicsTest, AuthoredFieldsLoadAndCopyWithTheObject) {
  GameObject* src = world().CreateObject("Src");
  auto* box = src->AddComponent<BoxCollider>();
  box->size = {2, 3, 4};
  box->isTrigger = true;
  // The object stays at the origin, so this offset alone must put the copy's bounds at y = 1.
  box->center = {0, 1, 0};
  auto* rb = src->AddComponent<Rigidbody>();
  rb->mass = 5;
  rb->isKinematic = true;
  rb->constraints = kFreezeRotation;
  GameObject* copy = world().Instantiate(src);
  auto* cb = copy->GetComponent<BoxCollider>();
  ASSERT_TRUE(cb);
  EXPECT_EQ(cb->size, Vector3(2, 3, 4));
  EXPECT_TRUE(cb->isTrigger);
  EXPECT_EQ(cb->center, Vector3(0, 1, 0));
  EXPECT_EQ(copy->GetComponent<Rigidbody>()->mass, 5.f);
  EXPECT_TRUE(copy->GetComponent<Rigidbody>()->isKinematic);
  // Checked without a step: the copy's collider is active as soon as it is made.
  EXPECT_TRUE(cb->inSimulation());
  // The centre offset places the volume.
  EXPECT_NEAR(cb->bounds().center.y, 1.f, 1e-4f);
}

TEST_F(PhysicsTest, WorldsOfTwoClientsAreSeparate) {
  Floor();
  tp::testing::TempDir other;
  Context b(tp::testing::Options("other", other.path() / "data", other.path() / "assets"));
  {
    // Makes the second context current for this block only. Once it ends the fixture's context is
    // current again, and the same ray finds the floor.
    ContextScope s(b);
    EXPECT_FALSE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10));
  }
  EXPECT_TRUE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10));
}

}  // namespace
