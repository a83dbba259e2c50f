/*
 * Bakes navigation meshes from box colliders, scene data or raw triangles, then checks path
 * queries and the components that use the mesh. A test places its geometry, bakes, adds agents,
 * links or obstacles, and steps the context, usually by 1/30 second, before looking at the result,
 * because component changes reach the navigation system during a step. NavigationSystem is fetched
 * from the current Context, so a ContextScope must be active. Movement is sampled after each step
 * through RunUntil, which lets a test catch an agent that passes through forbidden ground on the
 * way.
 */
#include <gtest/gtest.h>

#include "platform/nav/navigation.h"
#include "platform/physics/physics.h"
#include "test_support.h"

using namespace tp;
using tp::testing::RunUntil;
using tp::testing::TempDir;

namespace {

struct NavTest : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  // The scope makes ctx current, which Bake and the tests rely on when they call
  // Context::Current().
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("nav", dir.path() / "data"));
    scope = std::make_unique<ContextScope>(*ctx);
  }
  // The scope refers to the context, so it has to be released first.
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }
  // A box from `mn` to `mx`.
  GameObject* Box(const std::string& name, Vector3 mn, Vector3 mx, int layer = 0) {
    GameObject* go = ctx->world.CreateObject(name);
    go->layer = layer;
    // A transform holds the box's centre and the collider its full extents: the wall from {-7, 0,
    // -0.5} to {7, 2, 0.5} becomes centre {0, 1, 0} and size {14, 2, 1}.
    go->transform()->SetPosition((mn + mx) * 0.5f);
    go->AddComponent<BoxCollider>()->size = mx - mn;
    return go;
  }
  // A floor whose top is at y = 0.
  GameObject* Floor(const std::string& name, float x0, float z0, float x1, float z1) {
    return Box(name, {x0, -1, z0}, {x1, 0, z1});
  }
  // With speed 4 and acceleration 20 an agent needs about 0.2 seconds to reach full speed.
  NavMeshAgent* Agent(Vector3 at) {
    GameObject* go = ctx->world.CreateObject("agent");
    go->transform()->SetPosition(at);
    auto* a = go->AddComponent<NavMeshAgent>();
    a->speed = 4;
    a->acceleration = 20;
    return a;
  }
  // The geometry must be in the world before this call; boxes added later are not in the mesh.
  bool Bake() { return Context::Current().Get<NavigationSystem>().Build(NavMeshBuildSettings{}); }
  // Height is left out, so a pivot above the floor or a slight offset of the mesh surface does not
  // count as distance.
  static float Flat(Vector3 a, Vector3 b) { return glm::length(Vector3(a.x - b.x, 0, a.z - b.z)); }
};

TEST_F(NavTest, AgentWalksAroundAWallToItsGoal) {
  Floor("floor", -10, -10, 10, 10);
  // The wall leaves a gap of 3 at each end of the floor, so the way round passes x beyond 7 on one
  // side or the other.
  Box("wall", {-7, 0, -0.5f}, {7, 2, 0.5f});
  ASSERT_TRUE(Bake());
  auto& nav = Context::Current().Get<NavigationSystem>();
  EXPECT_GT(nav.tileCount(), 0);

  std::vector<Vector3> corners;
  ASSERT_TRUE(nav.CalculatePath({0, 0, -6}, {0, 0, 6}, corners));
  // A straight path needs no corner between its ends; three or more corners mean that it bends.
  ASSERT_GE(corners.size(), 3u);
  bool aroundTheEnd = false;
  for (const auto& c : corners) aroundTheEnd |= std::abs(c.x) > 7;
  EXPECT_TRUE(aroundTheEnd);

  NavMeshAgent* a = Agent({0, 0, -6});
  // The new agent is placed on the mesh during a step, so its state is read and a destination
  // given after one.
  ctx->Step(1.0 / 30);
  ASSERT_TRUE(a->isOnNavMesh());
  ASSERT_TRUE(a->SetDestination({0, 0, 6}));
  ctx->Step(1.0 / 30);
  // The straight line is 12 long. Going by the wall's end takes about 8.9 to the corner, 1 along
  // the end and 8.9 on to the goal, nearly 19 in all, so 14 separates the two clearly.
  EXPECT_GT(a->remainingDistance(), 14.0f);  // around the wall: longer than the straight line
  bool crossedTheWall = false;
  const bool reached = RunUntil(*ctx, [&] {
    const Vector3 p = a->transform()->position();
    crossedTheWall |= std::abs(p.z) < 0.5f && std::abs(p.x) < 7;
    return Flat(p, {0, 0, 6}) < 0.3f;
  }, 20);
  EXPECT_TRUE(reached) << glm::length(a->transform()->position());
  EXPECT_FALSE(crossedTheWall);
  EXPECT_NEAR(a->transform()->position().y, 0, 0.3f);
  // The goal test above is met within 0.3 of the target, while the agent may still be moving.
  // These steps let it settle before its speed and path are checked.
  tp::testing::Run(*ctx, 15);
  EXPECT_LT(glm::length(a->velocity()), 0.2f);
  EXPECT_FALSE(a->hasPath());

  // A point that creeps along (a bot circling its target): the agent keeps up.
  Vector3 goal{0, 0, 6};
  // The goal moves 0.05 per step, or 1.5 units a second against the agent's speed of 4, and ends
  // at x = 4.5, still on the floor. Setting a new destination every step must not keep the agent
  // from moving.
  for (int i = 0; i < 90; ++i) {
    goal.x += 0.05f;
    ASSERT_TRUE(a->SetDestination(goal));
    ctx->Step(1.0 / 30);
  }
  EXPECT_TRUE(RunUntil(*ctx, [&] { return Flat(a->transform()->position(), goal) < 0.3f; }, 5));
}

TEST_F(NavTest, SpeedStoppingDistanceStopAndOff) {
  Floor("floor", -10, -10, 10, 10);
  ASSERT_TRUE(Bake());
  NavMeshAgent* a = Agent({0, 0, -8});
  a->stoppingDistance = 3;
  ctx->Step(1.0 / 30);
  ASSERT_TRUE(a->SetDestination({0, 0, 8}));
  // 30 steps are one second. The agent has covered less than 4 of its 16 units by then, so it is
  // not yet slowing down for the goal.
  tp::testing::Run(*ctx, 30);
  EXPECT_NEAR(glm::length(a->velocity()), a->speed, 0.3f);  // at full speed after a second
  EXPECT_NEAR(a->velocity().z, a->speed, 0.3f);

  // Stopped: stands still, keeps the destination, goes on when let go.
  a->isStopped = true;
  // The position to hold is taken after two steps, so that the stop has taken effect before drift
  // is measured.
  tp::testing::Run(*ctx, 2);
  const Vector3 held = a->transform()->position();
  tp::testing::Run(*ctx, 10);
  EXPECT_LT(Flat(a->transform()->position(), held), 0.01f);
  EXPECT_EQ(glm::length(a->velocity()), 0.0f);
  a->isStopped = false;
  // Losing the path is the sign of arrival here, because the agent halts about 3 units away and a
  // distance test on the goal itself would not be met.
  ASSERT_TRUE(RunUntil(*ctx, [&] { return !a->hasPath(); }, 10));
  // It stops short of the destination by its stopping distance.
  const float left = Flat(a->transform()->position(), {0, 0, 8});
  EXPECT_GT(left, 2.5f);
  EXPECT_LT(left, 3.3f);

  // Switched off, the agent plans nothing and wants nothing; on again, it goes.
  a->SetEnabled(false);
  EXPECT_FALSE(a->SetDestination({0, 0, -8}));
  EXPECT_EQ(a->velocity(), Vector3(0));
  EXPECT_FALSE(a->isOnNavMesh());
  a->SetEnabled(true);
  // With the earlier stopping distance of 3 the agent would halt too far away to pass the 0.3
  // check below.
  a->stoppingDistance = 0;
  // A step after switching on lets the agent rejoin the mesh before it is given a destination.
  ctx->Step(1.0 / 30);
  ASSERT_TRUE(a->SetDestination({0, 0, -8}));
  EXPECT_TRUE(RunUntil(*ctx, [&] { return Flat(a->transform()->position(), {0, 0, -8}) < 0.3f; }, 10));

  // Warp puts it anywhere on the mesh at once; nowhere near the mesh it refuses.
  EXPECT_TRUE(a->Warp({5, 0, 5}));
  EXPECT_LT(Flat(a->transform()->position(), {5, 0, 5}), 0.01f);
  // The floor ends at 10, so {50, 0, 50} has no mesh near it and both Warp and SetDestination must
  // return false.
  EXPECT_FALSE(a->Warp({50, 0, 50}));
  EXPECT_FALSE(a->SetDestination({50, 0, 50}));
}

TEST_F(NavTest, AgentFollowsABodyThatSomethingElseMoves) {
  // The bots' way: a motor moves the body along the agent's velocity.
  Floor("floor", -10, -10, 10, 10);
  Box("wall", {-7, 0, -0.5f}, {7, 2, 0.5f});
  ASSERT_TRUE(Bake());
  NavMeshAgent* a = Agent({0, 1, -6});
  // The agent now plans and reports a velocity but leaves the transform alone; the loop below does
  // the moving.
  a->updatePosition = false;
  a->baseOffset = 1;  // the body's pivot is at its middle
  ctx->Step(1.0 / 30);
  const bool reached = RunUntil(*ctx, [&] {
    // Repeating the same destination each frame must not reset the agent's progress. EXPECT is
    // used because a fatal ASSERT cannot be used in a lambda that returns a value.
    EXPECT_TRUE(a->SetDestination({0, 0, 6}));  // asked every frame
    Transform* t = a->transform();
    const Vector3 v = a->velocity();
    // Just x and z are applied, so the body stays at height 1, which baseOffset reconciles with
    // the mesh at height 0.
    t->SetPosition(t->position() + Vector3(v.x, 0, v.z) * float(ctx->time().deltaTime));
    return Flat(t->position(), {0, 0, 6}) < 0.5f;
  }, 20);
  EXPECT_TRUE(reached) << a->transform()->position().x << " " << a->transform()->position().z;
  // The agent's own simulated position must stay with the body that was moved for it, or its later
  // velocities would be steered from the wrong place.
  EXPECT_LT(Flat(a->nextPosition(), a->transform()->position()), 0.5f);
}

// The floor spans x from -2 to 2. An obstacle from -3 to 3 closes it fully, while one from -3 to 0
// leaves the half with x above 0, where the agent walks along x = 1. Each case goes from open to
// carved and back to open.
TEST_F(NavTest, ObstaclesCutHolesWhileOn) {
  struct Case {
    const char* what;
    Vector3 mn, mx;   // the obstacle's box
    bool reaches;
  } cases[] = {
      {"blocks the corridor", {-3, -1, -1}, {3, 1, 1}, false},
      {"blocks one side", {-3, -1, -1}, {0, 1, 1}, true},
      // A fallen floor tile: the obstacle's top is flush with the floor.
      {"tile flush with the floor", {-2, -1, -1}, {2, 0, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    Context ctx2(tp::testing::Options("nav", d.path() / "data"));
    // While this scope lives, Context::Current() is ctx2 and not the fixture's context, so the
    // systems fetched below belong to this case alone.
    ContextScope s(ctx2);
    GameObject* floor = ctx2.world.CreateObject("floor");
    floor->transform()->SetPosition({0, -0.5f, 0});
    floor->AddComponent<BoxCollider>()->size = {4, 1, 20};
    // The mesh is baked before the obstacle exists, so the hole can come from carving at run time
    // and not from the bake.
    ASSERT_TRUE(Context::Current().Get<NavigationSystem>().Build(NavMeshBuildSettings{}));
    GameObject* ob = ctx2.world.CreateObject("tile");
    ob->transform()->SetPosition((c.mn + c.mx) * 0.5f);
    auto* o = ob->AddComponent<NavMeshObstacle>();
    o->size = c.mx - c.mn;
    o->SetEnabled(false);  // off while the floor stands
    GameObject* ag = ctx2.world.CreateObject("agent");
    ag->transform()->SetPosition({1, 0, -8});
    auto* a = ag->AddComponent<NavMeshAgent>();
    a->speed = 4;
    a->acceleration = 20;
    ctx2.Step(1.0 / 30);
    auto& nav = Context::Current().Get<NavigationSystem>();
    std::vector<Vector3> corners;
    // Starting at the value that the check rejects shows that CalculatePath really writes the
    // flag.
    bool partial = true;
    ASSERT_TRUE(nav.CalculatePath({1, 0, -8}, {1, 0, 8}, corners, &partial));
    EXPECT_FALSE(partial);

    o->SetEnabled(true);
    ctx2.Step(1.0 / 30);
    EXPECT_TRUE(o->isCarved());
    // A blocked route still returns true, with corners leading as far as the mesh allows, so the
    // partial flag is what tells the cases apart.
    ASSERT_TRUE(nav.CalculatePath({1, 0, -8}, {1, 0, 8}, corners, &partial));
    EXPECT_EQ(partial, !c.reaches);
    ASSERT_TRUE(a->SetDestination({1, 0, 8}));
    bool enteredHole = false;
    RunUntil(ctx2, [&] {
      const Vector3 p = ag->transform()->position();
      // Testing every step catches an agent that cuts through the hole and leaves it again before
      // the run ends. In the blocked cases the goal is not met and the run lasts to its limit.
      enteredHole |= p.x > c.mn.x && p.x < c.mx.x && p.z > c.mn.z && p.z < c.mx.z;
      return Flat(p, {1, 0, 8}) < 0.3f;
    }, 12);
    const Vector3 end = ag->transform()->position();
    EXPECT_FALSE(enteredHole);
    if (c.reaches) EXPECT_LT(Flat(end, {1, 0, 8}), 0.3f);
    else EXPECT_LT(end.z, c.mn.z);  // stopped before the hole

    // Switched off again, the hole closes.
    o->SetEnabled(false);
    ctx2.Step(1.0 / 30);
    ASSERT_TRUE(nav.CalculatePath({1, 0, -8}, {1, 0, 8}, corners, &partial));
    EXPECT_FALSE(partial);
  }
}

TEST_F(NavTest, LinkCarriesAnAgentAcrossAGapAndMovesWithItsObject) {
  Floor("near", -6, -10, 6, -1);
  // The floors end at z = -1 and z = 1, leaving a gap of 2 that no walkable ground bridges.
  Floor("far", -6, 1, 6, 10);
  ASSERT_TRUE(Bake());
  auto& nav = Context::Current().Get<NavigationSystem>();
  std::vector<Vector3> corners;
  bool partial = false;
  const bool any = nav.CalculatePath({0, 0, -6}, {0, 0, 6}, corners, &partial);
  // Having no route may show up as a failed query or as a partial path, and either is accepted.
  EXPECT_TRUE(!any || partial);  // no way across yet

  GameObject* lo = ctx->world.CreateObject("link");
  lo->transform()->SetPosition({-3, 0, 0});
  auto* link = lo->AddComponent<NavMeshLink>();
  // The ends are relative to the link's object. With the object at x = -3 they lie at {-3, 0,
  // -1.6} and {-3, 0, 1.6}, each 0.6 in from the edge of its floor.
  link->startPoint = {0, 0, -1.6f};
  link->endPoint = {0, 0, 1.6f};
  // The link joins the navigation system on the next step, not when the component is added.
  EXPECT_EQ(nav.linkCount(), 0);
  ctx->Step(1.0 / 30);
  EXPECT_EQ(nav.linkCount(), 1);
  ASSERT_TRUE(nav.CalculatePath({0, 0, -6}, {0, 0, 6}, corners, &partial));
  EXPECT_FALSE(partial);

  NavMeshAgent* a = Agent({0, 0, -6});
  ctx->Step(1.0 / 30);
  ASSERT_TRUE(a->SetDestination({0, 0, 6}));
  bool wasOnLink = false, crossedNearLink = false;
  const bool reached = RunUntil(*ctx, [&] {
    const Vector3 p = a->transform()->position();
    wasOnLink |= a->isOnOffMeshLink();
    // Positions with z within 0.9 of zero are over the gap, and there the agent should be within 1
    // of the link's x of -3.
    if (std::abs(p.z) < 0.9f) crossedNearLink |= std::abs(p.x + 3) < 1.0f;
    return Flat(p, {0, 0, 6}) < 0.3f;
  }, 20);
  EXPECT_TRUE(reached);
  EXPECT_TRUE(wasOnLink);
  EXPECT_TRUE(crossedNearLink);

  // The level moves its link to another place: the way across moves with it.
  lo->transform()->SetPosition({4, 0, 0});
  ctx->Step(1.0 / 30);
  // The query runs from far to near, so it also shows that the link can be used in both
  // directions.
  ASSERT_TRUE(nav.CalculatePath({0, 0, 6}, {0, 0, -6}, corners, &partial));
  EXPECT_FALSE(partial);
  bool viaNewPlace = false;
  for (const auto& c : corners) viaNewPlace |= std::abs(c.x - 4) < 1.0f && std::abs(c.z) < 2.5f;
  EXPECT_TRUE(viaNewPlace);
  // This flag starts true and is narrowed with &=, so a single sample over the gap away from x = 4
  // fails it. The flag in the first crossing needed one good sample.
  bool crossedNewLink = true;
  ASSERT_TRUE(a->SetDestination({0, 0, -6}));
  EXPECT_TRUE(RunUntil(*ctx, [&] {
    const Vector3 p = a->transform()->position();
    if (std::abs(p.z) < 0.9f) crossedNewLink &= std::abs(p.x - 4) < 1.0f;
    return Flat(p, {0, 0, -6}) < 0.3f;
  }, 20));
  EXPECT_TRUE(crossedNewLink);

  // Switched off, the gap is closed to agents again.
  link->SetEnabled(false);
  ctx->Step(1.0 / 30);
  const bool still = nav.CalculatePath({0, 0, -6}, {0, 0, 6}, corners, &partial);
  EXPECT_TRUE(!still || partial);
}

TEST_F(NavTest, SurfaceBakesAtStartFromItsLayersOnly) {
  Floor("floor", -5, -5, 5, 5);
  Box("other layer", {20, -1, -5}, {30, 0, 5}, /*layer*/ 3);
  GameObject* s = ctx->world.CreateObject("surface");
  auto* surf = s->AddComponent<NavMeshSurface>();
  // Clearing bit 3 keeps the second box out of the bake; the floor is on layer 0 and stays in.
  surf->layerMask = ~(1 << 3);
  // Adding the surface does not bake by itself; the mesh appears with the first step.
  EXPECT_FALSE(Context::Current().Get<NavigationSystem>().hasNavMesh());
  ctx->Step(1.0 / 30);
  auto& nav = Context::Current().Get<NavigationSystem>();
  ASSERT_TRUE(nav.hasNavMesh());
  EXPECT_TRUE(nav.SamplePosition({0, 0, 0}, 1).has_value());
  // {25, 0, 0} is in the middle of the excluded box's top, so a mesh built from all layers would
  // be found here.
  EXPECT_FALSE(nav.SamplePosition({25, 0, 0}, 1).has_value());

  // The mesh goes with the level's surface.
  ctx->world.Destroy(s);
  ctx->Step(1.0 / 30);
  EXPECT_FALSE(nav.hasNavMesh());

  // Nothing walkable: no mesh, and it says so.
  ctx->log.ClearLines();
  auto* surf2 = ctx->world.CreateObject("surface 2")->AddComponent<NavMeshSurface>();
  // No object is on layer 5, so the bake gets no geometry. BuildNavMesh is called directly to read
  // its result without waiting for a step.
  surf2->layerMask = 1 << 5;
  EXPECT_FALSE(surf2->BuildNavMesh());
  EXPECT_FALSE(nav.hasNavMesh());
  EXPECT_TRUE(ctx->log.Contains("Navigation mesh not built", LogLevel::Error));
}

TEST(NavSceneTest, ALevelFromDataBakesAtLoadAndItsMeshGoesWithIt) {
  TempDir dir;
  dir.Write("assets/scenes/build.json", R"(["Level", "Menu"])");
  // The floors cover z from -9 to -1 and from 1 to 9, so the link alone joins them. Its ends at
  // -1.2 and 1.2 are 0.2 in from the edges, closer than the agent radius of 0.4, and it must
  // connect all the same. The hole covers x from 2 to 4 and z from -6 to -4, with its top flush
  // with the floor.
  dir.Write("assets/scenes/Level.json", R"({"objects": [
      {"name": "Floor", "position": [0, -0.5, -5], "components": [{"type": "BoxCollider", "size": [10, 1, 8]}]},
      {"name": "Far", "position": [0, -0.5, 5], "components": [{"type": "BoxCollider", "size": [10, 1, 8]}]},
      {"name": "Link", "components": [{"type": "NavMeshLink", "startPoint": [0, 0, -1.2], "endPoint": [0, 0, 1.2]}]},
      {"name": "Hole", "position": [3, -0.5, -5], "components": [
        {"type": "NavMeshObstacle", "enabled": false, "size": [2, 1, 2]}]},
      {"name": "Navigation", "components": [{"type": "NavMeshSurface", "agentRadius": 0.4}]}
    ]})");
  dir.Write("assets/scenes/Menu.json", R"({"objects": [{"name": "M"}]})");
  Context ctx(tp::testing::Options("nav", dir.path() / "data", dir.path() / "assets"));
  ContextScope s(ctx);
  ctx.scenes().LoadScene("Level");
  // Loading and the bake at start are complete after these steps, not when LoadScene returns.
  tp::testing::Run(ctx, 2);
  auto& nav = Context::Current().Get<NavigationSystem>();
  ASSERT_TRUE(nav.hasNavMesh());
  EXPECT_FLOAT_EQ(nav.settings().agentRadius, 0.4f);
  EXPECT_EQ(nav.linkCount(), 1);
  std::vector<Vector3> corners;
  bool partial = true;
  EXPECT_TRUE(nav.CalculatePath({0, 0, -6}, {0, 0, 6}, corners, &partial));
  EXPECT_FALSE(partial);
  auto* hole = ctx.world.Find("Hole")->GetComponent<NavMeshObstacle>();
  EXPECT_FALSE(hole->isCarved());
  // The sample is at the hole's centre, 1 unit from its sides, so a reach of 0.3 cannot find the
  // mesh around it once it is carved.
  EXPECT_TRUE(nav.SamplePosition({3, 0, -5}, 0.3f).has_value());
  hole->SetEnabled(true);
  ctx.Step(1.0 / 30);
  EXPECT_FALSE(nav.SamplePosition({3, 0, -5}, 0.3f).has_value());

  // Loading Menu removes the Level's objects, so hole must not be used past this point; nav
  // belongs to the context and stays valid.
  ctx.scenes().LoadScene("Menu");
  tp::testing::Run(ctx, 2);
  EXPECT_FALSE(nav.hasNavMesh());
}

}  // namespace

namespace {

// Layers of hexagonal tiles stacked 20 apart, each cut to a disc, as the hex
// arena lays them out: a tile stands on a box a little smaller than the
// hexagon, turned by 30 degrees.
void HexLayers(float radius, int layers, std::vector<Vector3>& verts, std::vector<int>& tris) {
  // Column spacing, row spacing and half the box's side all follow from the radius: 1.5 gives
  // about 2.60, 2.25 and 1.20.
  const float sx = std::sqrt(3.f) * radius, sz = 1.5f * radius, half = 0.85f * 2 * radius * 0.94f / 2;
  const float ca = std::cos(3.14159265f / 6), sa = std::sin(3.14159265f / 6);
  // Corners 0 to 3 are the top and 4 to 7 the bottom, in the order they are pushed below. The
  // first two triangles are wound so that their normals point up; reversing them would turn the
  // floor face down and it would not count as walkable.
  static const int kBox[] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                             1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  for (int layer = 0; layer < layers; ++layer) {
    for (int r = 0; r < 21; ++r) {
      for (int c = 0; c < 17; ++c) {
        // Even rows are shifted by half a column, and subtracting 8 and 10 centres the 17 columns
        // and 21 rows on the origin.
        const float x = (r % 2 == 0 ? sx / 2 : 0) + sx * float(c - 8), z = sz * float(r - 10);
        // The disc is centred on sx / 4, the mean of the two row offsets 0 and sx / 2.
        if (std::hypot(x - sx / 4, z) > 22) continue;
        // Taken before the eight corners are added, so that the indices in kBox refer to this
        // tile's own corners.
        const int base = int(verts.size());
        const float top = 20.f * float(layer) + 1;
        for (float y : {top, top - 1})
          for (auto [u, v] : {std::pair{-half, -half}, {half, -half}, {half, half}, {-half, half}})
            verts.push_back({x + u * ca - v * sa, y, z + u * sa + v * ca});
        for (int i : kBox) tris.push_back(base + i);
      }
    }
  }
}

// Many small floors stacked over each other once overran the library's
// buffers while it sorted a tile into layers; now such a layout fails with a
// line that says why, and the hex arena as shipped bakes every one of its
// floors (not only the first few of each tile).
struct StackedCase {
  float radius;
  int layers;
  bool bakes;
};

TEST(NavBakeLimits, StackedFloorsBakeWholeOrFailWithAReason) {
  // Layer count alone does not decide the result: 10 layers of the smaller tiles must fail while
  // 14 layers of the larger ones bake.
  const StackedCase cases[] = {{1.5f, 14, true}, {1.3f, 10, false}};
  for (const StackedCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tiles of radius " << c.radius << ", " << c.layers << " layers");
    TempDir dir;
    Context ctx(tp::testing::Options("nav", dir.path() / "data"));
    ContextScope s(ctx);
    std::vector<Vector3> verts;
    std::vector<int> tris;
    HexLayers(c.radius, c.layers, verts, tris);
    NavMeshBuildSettings set;
    set.agentRadius = 0.45f;
    auto& nav = ctx.Get<NavigationSystem>();
    // The triangles go straight to the builder, with no colliders or surface involved. A refused
    // build must return false and leave no mesh behind.
    EXPECT_EQ(nav.BuildFromTriangles(verts, tris, set), c.bakes);
    EXPECT_EQ(nav.hasNavMesh(), c.bakes);
    if (!c.bakes) {
      EXPECT_TRUE(ctx.log.Contains("separate walkable runs in one row", LogLevel::Error));
      continue;
    }
    for (int layer = 0; layer < c.layers; ++layer) {
      SCOPED_TRACE(layer);
      const float y = 20.f * float(layer) + 1;
      // Three points spread over the disc are tried on each floor, because a bake that lost floors
      // in some tiles could still look right at the centre.
      for (Vector3 p : {Vector3(0, y, 0), Vector3(-15, y, 8), Vector3(14, y, -10)}) {
        auto on = nav.SamplePosition(p, 0.6f);
        ASSERT_TRUE(on.has_value()) << p.x << "," << p.z;
        // Floors are 20 apart, so a height within 0.5 proves that the point was found on this
        // layer and not on a neighbour.
        EXPECT_NEAR(on->y, y, 0.5f);
      }
    }
  }
}

}  // namespace
