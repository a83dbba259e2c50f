// Bots on small levels built in code: a floor (baked into a navigation mesh
// where the case needs one), a "GoalCollider", the round controller, and pods
// from the participant template.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "levels/fake_doors.h"
#include "levels/hex_tiles.h"
#include "levels/kentity.h"
#include "levels/moving_obstacles.h"
#include "match/player_spawner.h"
#include "platform/engine/engine.h"
#include "platform/nav/nav_link_reposition.h"
#include "platform/nav/navigation.h"
#include "platform/physics/physics.h"
#include "player/example_character_controller.h"
#include "player/k_ai.h"
#include "player/k_player.h"
#include "test_support.h"

using namespace tp;

namespace {

// Steps bots through a live context in fixed frames and checks the targets, states, stick values
// and positions that come out. A test first calls Level, which replaces the context, clock and
// spawner shared by the fixture, then adds geometry and a goal, bakes if needed, and creates pods
// last. Frames and Until then advance the game, and the test reads the pod and its brain. Pointers
// into a level are good until the next TearDown or Level call, so tests that loop over cases fetch
// them anew in each pass.
constexpr double kDt = 1.0 / 30.0;

struct Bots : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  PlayerSpawner* spawner = nullptr;
  std::shared_ptr<FixedClock> clock;

  // The scope refers to the context, so it has to go first. Resetting an empty pointer does
  // nothing, which lets Level and the test bodies call this as well as the framework.
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }

  // An empty level of the given name with its round controller (held still:
  // the cases set its state themselves) and a floor from z0 to z1.
  void Level(const std::string& name, float z0 = -10, float z1 = 60) {
    // Drops the level of the previous pass, so that one test can build several levels in a row.
    TearDown();
    ctx = std::make_unique<Context>(tp::testing::Options("bots", dir.path() / "data", TP_ASSETS_DIR));
    scope = std::make_unique<ContextScope>(*ctx);
    clock = std::make_shared<FixedClock>();
    // Tests can set this clock by hand through the shared pointer; the doors test does so to vary
    // the milliseconds between frames.
    ctx->SetClock(clock);
    Scene* s = ctx->world.CreateScene(name, -1, "");
    ctx->world.SetActiveScene(s);
    GameObject* gm = ctx->world.CreateObject("GameManager");
    spawner = gm->AddComponent<PlayerSpawner>();
    spawner->SetEnabled(false);
    ctx->Slot<PlayerSpawner>() = Ref<PlayerSpawner>(spawner);
    spawner->gameState = GameState::Start;
    // The top of the floor lies at y 0, the height at which most pods are placed.
    Box("Floor", {-20, -1, z0}, {20, 0, z1});
  }
  // Takes two opposite corners, mn being the lower in all axes. The object sits at their midpoint
  // and the collider spans their difference: a wall from (-20, 0, 14) to (8, 3, 15) has its centre
  // at (-6, 1.5, 14.5) and the size (28, 3, 1).
  GameObject* Box(const std::string& name, Vector3 mn, Vector3 mx, const std::string& tag = "", bool trigger = false) {
    GameObject* go = ctx->world.CreateObject(name);
    go->tag = tag;
    go->transform()->SetPosition((mn + mx) * 0.5f);
    auto* c = go->AddComponent<BoxCollider>();
    c->size = mx - mn;
    c->isTrigger = trigger;
    return go;
  }
  // The goal: a trigger across the level at z (or a bare point without one).
  GameObject* Goal(Vector3 at, bool volume = true) {
    GameObject* g = volume ? Box("GoalCollider", at + Vector3(-20, 0, -1), at + Vector3(20, 3, 1), "Goal", true)
                           : ctx->world.CreateObject("GoalCollider");
    // Box leaves the object at the middle of its volume, 1.5 above the given point. Moving it
    // makes its position exactly that point, which is what bots aim at; the volume then reaches
    // from 1.5 below to 1.5 above it.
    g->transform()->SetPosition(at);
    return g;
  }
  // Builds from the level as it stands, so walls and floor pieces must be in place before the
  // call. It needs the scope opened by Level, because it goes through the current context.
  bool Bake() { return Context::Current().Get<NavigationSystem>().Build(NavMeshBuildSettings{}); }

  // The control is set between instantiation and the first frame. That order matters because a
  // human pod drops its brain and agent in its first frames, depending on this value.
  KPlayer* Pod(Vector3 at, PlayerControl control = PlayerControl::Bot) {
    GameObject* tpl = ctx->resources().LoadTemplate("Players/Pod");
    EXPECT_NE(tpl, nullptr);
    GameObject* go = ctx->world.Instantiate(tpl, at, Quaternion(1, 0, 0, 0));
    KPlayer* k = go->GetComponent<KPlayer>();
    k->playerControl = control;
    return k;
  }
  // Null for a human pod that has started without the autopilot.
  static KAI* Brain(KPlayer* k) { return k->GetComponent<KAI>(); }
  // Switches a bot's agent off: it steers straight at its point.
  static void NoAgent(KPlayer* k) {
    // Both switches are needed: the flag tells the brain to steer by itself, and disabling the
    // component stops the agent. The pod must still have its brain here.
    Brain(k)->usingNavMesh = false;
    if (auto* a = k->GetComponent<NavMeshAgent>()) a->SetEnabled(false);
  }
  Vector3 At(KPlayer* k) const { return k->transform()->position(); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) ctx->Step(kDt);
  }
  bool Until(const std::function<bool()>& pred, double seconds) {
    return tp::testing::RunUntil(*ctx, pred, seconds, kDt);
  }
};

TEST_F(Bots, TheTemplateCarriesBrainAgentAndSensor) {
  Level("CrownRace");
  KPlayer* bot = Pod({0, 0, 0});
  Frames(1);
  KAI* brain = Brain(bot);
  ASSERT_NE(brain, nullptr);
  EXPECT_EQ(bot->kai.get(), brain);
  ASSERT_NE(bot->nav.get(), nullptr);
  EXPECT_EQ(bot->nav.get(), bot->GetComponent<NavMeshAgent>());
  // The player's field has a more general type, so the cast also proves that the sensor is of the
  // expected kind.
  auto* sensor = dynamic_cast<KActionTrigger*>(bot->actTrigger.get());
  ASSERT_NE(sensor, nullptr);
  EXPECT_NE(sensor->gameObject(), bot->gameObject()) << "the sensor sits on a child";
  auto* volume = sensor->GetComponent<Collider>();
  ASSERT_NE(volume, nullptr);
  EXPECT_TRUE(volume->isTrigger);
  EXPECT_EQ(brain->aiType, AIType::Race);
  EXPECT_EQ(brain->playerSpawner.get(), spawner);

  // A human loses brain and agent at start; the sensor stays.
  KPlayer* human = Pod({4, 0, 0}, PlayerControl::Human);
  // Gives the new pod time to start, which is when the components are removed.
  Frames(2);
  EXPECT_EQ(human->GetComponent<KAI>(), nullptr);
  EXPECT_EQ(human->GetComponent<NavMeshAgent>(), nullptr);
  EXPECT_NE(human->actTrigger.get(), nullptr);
  // Switching the agent does nothing for it, and for a bot it also sets the brain's flag.
  human->ToggleUseNavmesh(false);
  bot->ToggleUseNavmesh(false);
  EXPECT_FALSE(bot->nav->enabled());
  EXPECT_FALSE(brain->usingNavMesh);
  bot->ToggleUseNavmesh(true);
  EXPECT_TRUE(bot->nav->enabled());
  EXPECT_TRUE(brain->usingNavMesh);
}

TEST_F(Bots, ARacerReachesTheGoal) {
  struct Case {
    const char* what;
    const char* level;
    bool agent;   // a baked mesh and the agent in use; else straight steering
    bool wall;    // a wall across the middle with a way round at one end
    bool neck;    // the course narrows to a finish far from the bot's own lane
    float startX;
  };
  for (const Case& c : {Case{"by the agent, round a wall", "CrownRace", true, true, false, 0},
                        Case{"straight, without the agent", "CrownRace", false, false, false, 0},
                        Case{"fake floors, beside a narrow finish", "FakeFloors", true, false, true, 15}}) {
    SCOPED_TRACE(c.what);
    // In the narrow case the wide floor ends at z 16 and a strip 8 units wide carries on to z 40.
    // A bot starting at x 15 would run off the edge if it kept its lane, so it has to move in
    // towards the middle.
    Level(c.level, -10, c.neck ? 16 : 60);
    // Leaves a gap from x 8 to x 20. Passing the wall therefore means going beyond x 8, which the
    // check on maxX relies on.
    if (c.wall) Box("Wall", {-20, 0, 14}, {8, 3, 15});
    if (c.neck) Box("Neck", {-4, -1, 16}, {4, 0, 40});
    Goal({0, 0, 28});
    if (c.agent) {
      ASSERT_TRUE(Bake());
    }
    KPlayer* bot = Pod({c.startX, 0, 0});
    if (!c.agent) NoAgent(bot);
    Frames(2);
    if (c.agent) {
      ASSERT_TRUE(bot->GetComponent<NavMeshAgent>()->isOnNavMesh());
    }
    float maxX = 0;
    // The condition also records the largest x on the way, since the final position alone would
    // not show which way the bot took.
    ASSERT_TRUE(Until([&] {
      maxX = std::max(maxX, At(bot).x);
      return spawner->qualified > 0;
    }, 30)) << "at " << At(bot).x << ", " << At(bot).z;
    EXPECT_EQ(bot->playerState, PlayerState::Qualified);
    if (c.wall) {
      EXPECT_GT(maxX, 8) << "went round the wall's end";
    }
    TearDown();
  }
}

TEST_F(Bots, WithoutATargetOrAsAnIdleBotItStandsStill) {
  struct Case {
    const char* what;
    const char* level;
    bool goal;
    bool agent;
    AIType type;  // for a level that does not set it
  };
  for (const Case& c : {Case{"race without a goal, agent", "CrownRace", false, true, AIType::Race},
                        Case{"race without a goal, straight", "CrownRace", false, false, AIType::Race},
                        Case{"no behaviour, goal ahead, agent", "Arena", true, true, AIType::None},
                        Case{"no behaviour, goal ahead, straight", "Arena", true, false, AIType::None}}) {
    SCOPED_TRACE(c.what);
    Level(c.level);
    GameObject* goal = c.goal ? Goal({0, 0, 20}) : nullptr;
    ASSERT_TRUE(Bake());
    KPlayer* bot = Pod({0, 0, 0});
    // Set before the first frame. CrownRace picks the race behaviour itself, so the value matters
    // for the Arena cases.
    Brain(bot)->aiType = c.type;
    // With a target in hand, standing still can be put down to the missing behaviour and not to
    // having nowhere to go.
    if (goal && c.type == AIType::None) Brain(bot)->target = goal->transform();  // held, but idle
    if (!c.agent) NoAgent(bot);
    // Half a second to settle on the floor, so that the drop after creation is not counted as
    // movement in the 1.5 seconds measured next.
    Frames(15);
    Vector3 start = At(bot);
    Frames(45);
    EXPECT_EQ(bot->MovementStickValue, Vector2(0));
    EXPECT_LT(glm::length(At(bot) - start), 0.1f);
    if (!c.goal) {
      // Without a goal the bot's own position serves as its point to move to.
      EXPECT_LT(glm::length(Brain(bot)->movePoint - At(bot)), 0.01f);
    }
    if (c.type == AIType::None) {
      EXPECT_EQ(Brain(bot)->state, AIState::Idle);
    }
    TearDown();
  }
}

TEST_F(Bots, DoorsLevelStagesPickTheGoalOrADoorOfTheLeadingRow) {
  struct Case {
    const char* what;
    float z;              // the bot's place: its own stage is round(z / 40)
    double leaderStage;   // the furthest stage reached by anyone
    int door;             // row whose doors it aims at, -1 the goal
  };
  // A bot at z 80 has stage round(80 / 40) = 2. If the leader is also at 2, it aims at row 2,
  // whose doors stand at z 100; a bot at z 0 has stage 0, is behind, and heads for the goal. At
  // stage 6 the goal wins although row 6 exists.
  const Case cases[] = {
      {"behind the leader", 0, 2, -1},
      {"at the leading stage", 80, 2, 2},
      {"leading at the first row", 0, 0, 0},
      {"from stage 6 on", 240, 6, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Level("FakeDoors", -10, 270);
    GameObject* goal = Goal({0, 0, 260});
    for (int row = 0; row < 7; ++row) {
      GameObject* go = ctx->world.CreateObject("Doors" + std::to_string(row));
      auto* shuffler = go->AddComponent<DoorShuffler>();
      // Keeps the shuffler from running; the test needs just its list of door positions.
      shuffler->SetEnabled(false);
      for (int d = 0; d < 4; ++d) {
        GameObject* place = ctx->world.CreateObject("Place");
        // Four doors at x -12, -4, 4 and 12, with row r at z 40r + 20, halfway between two stage
        // centres.
        place->transform()->SetPosition({-12.f + 8.f * float(d), 0, 40.f * float(row) + 20});
        shuffler->doorPositions.push_back(place->transform());
      }
      spawner->doorShufflers.push_back(shuffler);
    }
    KPlayer* bot = Pod({0, 0, c.z});
    NoAgent(bot);
    // Written by hand before the first frame, in place of a leading player.
    spawner->fakeDoorsStage = c.leaderStage;
    Frames(2);
    KAI* brain = Brain(bot);
    if (c.door < 0) {
      EXPECT_EQ(brain->target.get(), goal->transform());
      // Skips the TearDown at the end of the loop; the Level call of the next pass does that work.
      continue;
    }
    // A door of the leading row, kept while the bot runs for it...
    const auto& places = spawner->doorShufflers[size_t(c.door)]->doorPositions;
    auto inRow = [&](Transform* t) {
      for (const auto& p : places)
        if (p.get() == t) return true;
      return false;
    };
    Transform* first = brain->target.get();
    EXPECT_TRUE(inRow(first));
    for (int ms = 0; ms < 40; ms += 3) {
      // Moves the time on before each frame, so that a target drawn anew from the clock would have
      // a chance to differ.
      clock->Set(DateTime{2026, 1, 1, 12, 0, 0, ms});
      Frames(1);
      EXPECT_EQ(brain->target.get(), first);
      EXPECT_EQ(brain->movePoint, first->position());
    }
    // ...and drawn again each time a door throws it back.
    std::set<Transform*> seen;
    for (int ms = 1; ms < 400; ms += 37) {
      clock->Set(DateTime{2026, 1, 1, 12, 0, 1, ms});
      // One frame with the flag set triggers a new draw. The flag is then cleared and another
      // frame run, so that the next round counts as a fresh throw.
      bot->isInvincible = true;  // thrown back: invincible for a moment
      bot->invincibleTime = ctx->time().time + 1;
      Frames(1);
      EXPECT_TRUE(inRow(brain->target.get()));
      seen.insert(brain->target.get());
      bot->isInvincible = false;
      bot->invincibleTime = 0;
      Frames(1);
    }
    // Eleven draws among four doors must give at least two different ones; no particular sequence
    // is expected.
    EXPECT_GT(seen.size(), 1u);
    TearDown();
  }
}

TEST_F(Bots, OnTheHomeStraightAChargingRacerRunsStraightAtTheGoalLine) {
  struct Case {
    const char* level;
    float z;
    bool straight;
  };
  for (const Case& c : {Case{"CrownRace", 230, true}, Case{"SlidingDoors", 226, true}, Case{"BouncingBalls", 230, true},
                        Case{"CrownRace", 200, false}, Case{"FakeFloors", 20, true}}) {
    SCOPED_TRACE(std::string(c.level) + " at z " + std::to_string(c.z));
    Level(c.level, -10, 270);
    // A bare point without a trigger, 20 units to the side of the bot. On the home straight the
    // expected point is (-8, 0.5, 255), with the bot's own x; otherwise it is the goal itself at
    // (12, 0.5, 255).
    GameObject* goal = Goal({12, 0.5f, 255}, false);
    KPlayer* bot = Pod({-8, 0, c.z});
    NoAgent(bot);
    Frames(10);
    Vector3 own = At(bot);
    Vector3 point = Brain(bot)->movePoint;
    if (c.straight) {
      EXPECT_NEAR(point.x, own.x, 0.2f);
      EXPECT_FLOAT_EQ(point.y, 0.5f);
      EXPECT_FLOAT_EQ(point.z, 255);
      Frames(30);
      EXPECT_NEAR(At(bot).x, own.x, 0.4f) << "keeps its own x";
      EXPECT_GT(At(bot).z, own.z + 1.5f);
    } else {
      EXPECT_EQ(point, goal->transform()->position());
    }
    TearDown();
  }
}

TEST_F(Bots, SteeringStraightItStopsWithinHalfAUnitOfItsPoint) {
  for (float d : {0.3f, 0.45f, 0.7f, 2.0f}) {
    SCOPED_TRACE(d);
    Level("CrownRace");
    KPlayer* bot = Pod({0, 0, 0});
    NoAgent(bot);
    Frames(15);  // settled on the floor
    Vector3 own = At(bot);
    // (0.6, 0.8) has length 1, so the goal lies exactly d away: for d = 2 the offset is (1.2,
    // 1.6). It is placed after the bot has settled, because the distance must be measured from
    // where the bot really stands.
    Goal(own + Vector3(d * 0.6f, 0, d * 0.8f), false);
    Frames(1);
    Vector2 stick = bot->MovementStickValue;
    if (d < 0.5f) {
      EXPECT_EQ(stick, Vector2(0));
    } else {
      ASSERT_GT(glm::length(stick), 0);
      Vector2 dir = glm::normalize(stick);
      EXPECT_NEAR(dir.x, 0.6f, 0.05f);
      // The stick's y stands for movement along the world's z.
      EXPECT_NEAR(dir.y, 0.8f, 0.05f);
    }
    TearDown();
  }
}

TEST_F(Bots, ObstacleVolumesMakeBotsJump) {
  struct Case {
    const char* tag;
    bool secondJumps;
  };
  for (const Case& c : {Case{"ObstacleRemoveOnce", false}, Case{"Obstacle", true}}) {
    SCOPED_TRACE(c.tag);
    Level("CrownRace");
    Goal({0, 0, 40});
    GameObject* volume = Box("Hurdle", {-20, 0, 9}, {20, 2, 11}, c.tag, true);
    volume->AddComponent<KEntityObject>();
    KPlayer* first = Pod({0, 0, 0});
    // Starts 8 units behind the first, in a lane of its own, so that the first bot reaches the
    // hurdle before it. With "ObstacleRemoveOnce" the first bot uses the volume up.
    KPlayer* second = Pod({4, 0, -8});
    NoAgent(first);
    NoAgent(second);
    Frames(10);
    float ground = At(first).y;
    float top[2] = {ground, ground};
    // The peaks must be sampled while waiting, as both bots may be back on the ground at the end.
    // The wait also ends if the second bot is deactivated, since it would then not get past z 14.
    ASSERT_TRUE(Until([&] {
      top[0] = std::max(top[0], At(first).y);
      top[1] = std::max(top[1], At(second).y);
      return At(second).z > 14 || !second->gameObject()->activeSelf();
    }, 20));
    EXPECT_GT(top[0] - ground, 0.5f) << "the first bot jumps";
    if (c.secondJumps) {
      EXPECT_GT(top[1] - ground, 0.5f);
    } else {
      EXPECT_LT(top[1] - ground, 0.2f) << "the second passes without reacting";
    }
    TearDown();
  }
}

TEST_F(Bots, SurvivalTargetsArcsAndTilesAndPausesAfterAnAttack) {
  // The jump arena: the parent of one of the arcs, drawn every frame.
  Level("JumpChamp");
  GameObject* fallerObj = ctx->world.CreateObject("Arcs");
  auto* faller = fallerObj->AddComponent<ArcsFaller>();
  faller->SetEnabled(false);
  std::set<Transform*> parents;
  for (int i = 0; i < 4; ++i) {
    GameObject* p = ctx->world.CreateObject("ArcParent");
    p->transform()->SetPosition({-9.f + 6.f * float(i), 0, 10});
    GameObject* arc = ctx->world.CreateObject("Arc");
    arc->transform()->SetParent(p->transform(), false);
    // The list holds the arcs, while the bot is expected to target their parents, so the two are
    // kept as separate objects.
    faller->arcTransforms.push_back(arc->transform());
    parents.insert(p->transform());
  }
  spawner->arcsFallers = faller;
  KPlayer* bot = Pod({0, 0, 0});
  Frames(2);
  KAI* brain = Brain(bot);
  EXPECT_EQ(brain->aiType, AIType::Survive);
  std::set<Transform*> seen;
  for (int i = 0; i < 20; ++i) {
    Frames(1);
    EXPECT_TRUE(parents.count(brain->target.get()));
    seen.insert(brain->target.get());
  }
  // The target may change from frame to frame, so the test asks for variety over 20 frames and not
  // for a fixed choice.
  EXPECT_GT(seen.size(), 1u);
  // Before its charge time it circles; after an attack it idles for the pause.
  brain->timeUntilStartCharge = ctx->time().time + 100;
  Frames(1);
  EXPECT_EQ(brain->state, AIState::StandBack);
  EXPECT_GE(brain->attackRadius, brain->attackRadiusMin);
  EXPECT_LE(brain->attackRadius, brain->attackRadiusMax);
  // Reports the end of an attack directly, without playing one.
  bot->OnFinishItem();
  EXPECT_TRUE(brain->idlingAfterAttack);
  Frames(1);
  EXPECT_EQ(brain->state, AIState::Idle);
  // Despite its name the field holds a point in game time, not a remaining duration. The 0.1
  // allows for the frame that has passed since the attack ended.
  EXPECT_GT(brain->timeUntilStartCharge, ctx->time().time + brain->minTimeUntilCharge - 0.1);
  ASSERT_TRUE(Until([&] { return !brain->idlingAfterAttack; }, brain->idleToStandBackTime + 0.5));
  Frames(1);
  EXPECT_EQ(brain->state, AIState::StandBack);
  // A charge time in the past lets the bot attack on the next frame.
  brain->timeUntilStartCharge = ctx->time().time - 1;
  Frames(1);
  EXPECT_EQ(brain->state, AIState::Charge);
  TearDown();

  // The hex arena: a tile of the floor the bot stands on (height / 20).
  Level("HexTiles");
  std::vector<std::set<Transform*>> floors(3);
  for (int f = 0; f < 3; ++f) {
    GameObject* layer = ctx->world.CreateObject("Hexagons" + std::to_string(f));
    auto* hex = layer->AddComponent<HexagonSpawner>();
    for (int i = 0; i < 3; ++i) {
      GameObject* tile = ctx->world.CreateObject("Tile");
      tile->transform()->SetParent(layer->transform(), false);
      // Tile layers lie at heights 0, 20 and 40, so that height / 20 gives the index into floors.
      tile->transform()->SetPosition({float(i) * 3, 20.f * float(f), 5});
      hex->hexTiles.push_back(tile->transform());
      floors[size_t(f)].insert(tile->transform());
    }
    spawner->hexagonSpawner.push_back(hex);
  }
  // Its top is at y 40, which puts the second pod on floor 40 / 20 = 2.
  Box("Upper", {-20, 39, -10}, {20, 40, 60});
  KPlayer* low = Pod({0, 0, 0});
  KPlayer* high = Pod({0, 40, 0});
  Frames(2);
  EXPECT_EQ(Brain(low)->state, AIState::Charge) << "survival bots always charge here";
  EXPECT_TRUE(floors[0].count(Brain(low)->target.get()));
  EXPECT_TRUE(floors[2].count(Brain(high)->target.get()));
  EXPECT_NEAR(Brain(high)->currentFloor, 2, 0.05f);
  // Landing anywhere in the arena, a bot picks a tile of the floor it landed on.
  Brain(low)->target.reset();
  // Calls the landing handler directly. No frame runs before the check, so the tile must be picked
  // within the call.
  low->Character->LocalOnLanded(At(low));
  EXPECT_TRUE(floors[0].count(Brain(low)->target.get()));
}

TEST_F(Bots, TheAutopilotPlaysForTheLocalHuman) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "autopilot" : "by hand");
    Level("CrownRace");
    // Has to come before the pod's first frames, in which a human without the autopilot loses
    // brain and agent. The last pass leaves it switched off.
    Autopilot::SetEnabled(on);
    Goal({0, 0, 20});
    ASSERT_TRUE(Bake());
    KPlayer* human = Pod({0, 0, 0}, PlayerControl::Human);
    Frames(2);
    EXPECT_EQ(human->GetComponent<KAI>() != nullptr, on);
    EXPECT_EQ(human->GetComponent<NavMeshAgent>() != nullptr, on);
    bool reached = Until([&] { return spawner->qualified > 0; }, 15);
    EXPECT_EQ(reached, on);
    if (!on) {
      EXPECT_LT(At(human).z, 1) << "nobody touched the stick";
    }
    TearDown();
  }
}

TEST_F(Bots, ALinkCarrierMovesToTheRealFinalDoorAtCreation) {
  Level("FakeDoors");
  GameObject* door = ctx->world.CreateObject("RealFinalDoor");
  door->transform()->SetPosition({6, 0, 30});
  GameObject* carrier = ctx->world.CreateObject("Link");
  // The carrier stays inactive while it is put together, so that the door is already assigned when
  // activation makes the components start.
  carrier->SetActive(false);
  carrier->AddComponent<NavMeshLink>();
  auto* r = carrier->AddComponent<NavMeshLinkReposition>();
  r->realFinalDoor = door->transform();
  carrier->SetActive(true);
  EXPECT_EQ(carrier->transform()->position(), Vector3(6, 0, 30));
  // The link's end lies 2.5 beyond the carrier along z, so it has to follow when the carrier
  // moves.
  EXPECT_EQ(carrier->GetComponent<NavMeshLink>()->worldEnd(), Vector3(6, 0, 32.5f));
}

}  // namespace
