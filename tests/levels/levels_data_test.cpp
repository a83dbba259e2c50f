// The seven levels as authored data: each scene loads cleanly, carries its one
// round controller with the right level, and has what the round and the bots
// need: a reachable goal on race courses, enough start places on survival
// levels, the door rows and the hex layers where the level has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "levels/bouncing_balls.h"
#include "levels/fake_doors.h"
#include "levels/fake_floors.h"
#include "levels/hex_tiles.h"
#include "levels/moving_obstacles.h"
#include "match/player_spawner.h"
#include "platform/engine/engine.h"
#include "platform/nav/navigation.h"
#include "test_support.h"

using namespace tp;

namespace {

constexpr double kDt = 1.0 / 30.0;

struct LevelCase {
  const char* name;
  GameLevel level;
  float goalBeyondZ;     // race levels: the goal line lies past this z
  size_t startPlaces;    // survival levels: at least this many distinct places
};

const LevelCase kRaces[] = {
    // Bots run straight for the line past z 225, so the line lies beyond it;
    // the fake-floor field is fixed at z 30..90 and its goal follows it.
    {"FakeDoors", GameLevel::FakeDoors, 225, 0},
    {"SlidingDoors", GameLevel::SlidingDoors, 225, 0},
    {"CrownRace", GameLevel::CrownRace, 225, 0},
    {"FakeFloors", GameLevel::FakeFloors, 90, 0},
    {"BouncingBalls", GameLevel::BouncingBalls, 225, 0},
};
const LevelCase kSurvivals[] = {
    {"JumpChamp", GameLevel::JumpChamp, 0, 9},
    {"HexTiles", GameLevel::HexTiles, 0, 24},  // one start tile per participant
};

std::string CaseName(const ::testing::TestParamInfo<LevelCase>& info) { return info.param.name; }

// A client with the game's own data and a level loading (its frames are the test's to run).
struct LevelClient {
  tp::testing::TempDir dir;
  Context ctx;
  ContextScope scope;
  explicit LevelClient(const std::string& level)
      : ctx(tp::testing::Options("levels", dir.path() / "data", TP_ASSETS_DIR)), scope(ctx) {
    ctx.scenes().LoadScene(level);
  }
};

// The level loaded and its first frames run.
struct Level : ::testing::TestWithParam<LevelCase> {
  std::unique_ptr<LevelClient> client;
  Context* ctx = nullptr;

  void SetUp() override {
    client = std::make_unique<LevelClient>(GetParam().name);
    ctx = &client->ctx;
    tp::testing::Run(*ctx, 3, kDt);
  }
  void TearDown() override {
    ctx = nullptr;
    client.reset();
  }

  std::vector<std::string> LoadProblems() const {
    std::vector<std::string> out;
    for (const LogLine& l : ctx->log.Lines()) {
      const bool loadLine = l.text.find(".json") != std::string::npos || l.text.find("missing") != std::string::npos ||
                            l.text.find("Missing") != std::string::npos ||
                            l.text.find("unknown component") != std::string::npos;
      if (l.level == LogLevel::Error || (l.level == LogLevel::Warning && loadLine)) out.push_back(l.text);
    }
    return out;
  }

  template <class T>
  std::vector<T*> All() const {
    std::vector<T*> out;
    for (const auto& o : ctx->world.objects())
      if (!o->IsDestroyed() && !o->isAsset() && !o->dormant())
        for (auto* c : o->template GetComponents<T>()) out.push_back(c);
    return out;
  }

  std::vector<GameObject*> Named(const std::string& name) const {
    std::vector<GameObject*> out;
    for (const auto& o : ctx->world.objects())
      if (!o->IsDestroyed() && !o->isAsset() && !o->dormant() && o->name == name) out.push_back(o.get());
    return out;
  }

  PlayerSpawner* Spawner() const {
    auto all = All<PlayerSpawner>();
    return all.size() == 1 ? all[0] : nullptr;
  }
};

TEST_P(Level, LoadsWithOneRoundControllerOnGameManager) {
  const auto problems = LoadProblems();
  EXPECT_TRUE(problems.empty()) << problems.size() << " problem(s), first: " << (problems.empty() ? "" : problems[0]);
  EXPECT_EQ(ctx->scenes().GetActiveScene()->name, GetParam().name);

  ASSERT_EQ(All<PlayerSpawner>().size(), 1u);
  PlayerSpawner* spawner = Spawner();
  EXPECT_EQ(spawner->gameObject()->name, "GameManager");
  EXPECT_EQ(spawner->gameLevel, GetParam().level);
  EXPECT_EQ(spawner->maxCountdownTimer, 5);
  EXPECT_NE(Camera::main(), nullptr) << "no main camera";
  EXPECT_EQ(All<NavMeshSurface>().size(), 1u);
  EXPECT_TRUE(Context::Current().Get<NavigationSystem>().hasNavMesh());
}

// Race courses: a goal line beyond z 225 that the bots can walk to from every
// place of the start grid, and checkpoints that lie over solid floor.
struct RaceLevel : Level {};
struct SurvivalLevel : Level {};

TEST_P(RaceLevel, LeadsFromTheStartGridToTheGoal) {
  auto goals = Named("GoalCollider");
  ASSERT_EQ(goals.size(), 1u);
  GameObject* goal = goals[0];
  EXPECT_EQ(goal->tag, "Goal");
  auto* trigger = goal->GetComponent<Collider>();
  ASSERT_NE(trigger, nullptr);
  EXPECT_TRUE(trigger->isTrigger);
  const Vector3 g = goal->transform()->position();
  EXPECT_GT(g.z, GetParam().goalBeyondZ);

  auto& nav = Context::Current().Get<NavigationSystem>();
  const Vector3 end(0, 0, g.z - 1);
  for (int row = 0; row < 2; ++row)
    for (float x : {-16.5f, -1.5f, 0.f, 18.f}) {
      const Vector3 from(row == 1 ? x : std::min(x, 16.5f), 0, 3.f * float(row));
      std::vector<Vector3> corners;
      bool partial = true;
      EXPECT_TRUE(nav.CalculatePath(from, end, corners, &partial)) << "from x " << from.x << " z " << from.z;
      EXPECT_FALSE(partial) << "from x " << from.x << " z " << from.z;
    }

  int checkpoints = 0;
  for (const auto& o : ctx->world.objects()) {
    if (o->IsDestroyed() || o->dormant() || o->isAsset() || o->tag != "Checkpoint") continue;
    ++checkpoints;
    auto* c = o->GetComponent<Collider>();
    ASSERT_NE(c, nullptr) << o->name;
    EXPECT_TRUE(c->isTrigger) << o->name;
    // A pod respawns at (its x, 0.5, its z) where it crossed: the floor must hold there.
    const Vector3 p = o->transform()->position();
    const float half = o->transform()->lossyScale().x * 0.5f - 0.6f;
    for (float x : {p.x - half, p.x, p.x + half})
      EXPECT_TRUE(nav.SamplePosition(Vector3(x, 0, p.z), 0.6f).has_value())
          << o->name << " at x " << x << " has no floor under it";
  }
  EXPECT_GE(checkpoints, 2);
}

// Survival levels: enough distinct start places on the platform.
TEST_P(SurvivalLevel, HasItsStartPlacesAndObjects) {
  PlayerSpawner* spawner = Spawner();
  ASSERT_NE(spawner, nullptr);
  ASSERT_GE(spawner->safePos.size(), GetParam().startPlaces);
  std::vector<Vector3> places;
  for (const auto& t : spawner->safePos) {
    ASSERT_TRUE(t) << "empty start place";
    const Vector3 p = t->position();
    for (const Vector3& q : places) EXPECT_GT(glm::distance(p, q), 1.0f) << "two start places share a spot";
    places.push_back(p);
  }
  if (GetParam().level == GameLevel::JumpChamp) {
    ASSERT_EQ(spawner->spinners.size(), 2u);
    for (const auto& s : spawner->spinners) {
      ASSERT_TRUE(s);
      EXPECT_FALSE(s->enabled()) << "spinners wait for GO";
      EXPECT_TRUE(s->rb);
    }
    EXPECT_LT(spawner->spinners[0]->transform()->position().y, spawner->spinners[1]->transform()->position().y)
        << "spinner 0 is the low bar";
    ASSERT_TRUE(spawner->arcsFallers);
    EXPECT_GE(spawner->arcsFallers->arcs.size(), 4u);
    for (const auto& a : spawner->arcsFallers->arcs) {
      ASSERT_TRUE(a);
      EXPECT_NE(a->transform()->parent(), nullptr) << "an arc falls with its parent";
    }
    // Every start place stands on the platform.
    auto& nav = Context::Current().Get<NavigationSystem>();
    for (const Vector3& p : places) EXPECT_TRUE(nav.SamplePosition(p, 0.6f).has_value()) << p.x << " " << p.z;
  }
}

// "HexTiles": seven or more layers 20 apart, bottom first; each start place is
// a tile of the top layer whose first child is the tagged part.
TEST(HexTilesLevel, LayersAreStackedTwentyApartAndStartPlacesAreTopTiles) {
  LevelClient client("HexTiles");
  Context& ctx = client.ctx;
  tp::testing::Run(ctx, 2, kDt);
  PlayerSpawner* spawner = PlayerSpawner::Instance();
  ASSERT_NE(spawner, nullptr);
  ASSERT_GE(spawner->hexagonSpawner.size(), 7u);
  for (size_t k = 0; k < spawner->hexagonSpawner.size(); ++k) {
    HexagonSpawner* layer = spawner->hexagonSpawner[k].get();
    ASSERT_NE(layer, nullptr);
    ASSERT_FALSE(layer->hexTiles.empty()) << "layer " << k;
    EXPECT_EQ(int(layer->hexTiles.size()), layer->transform()->childCount()) << "layer " << k;
    for (const auto& tile : layer->hexTiles) {
      Transform* part = tile->childCount() > 0 ? tile->GetChild(0) : nullptr;
      ASSERT_NE(part, nullptr);
      EXPECT_EQ(part->gameObject()->tag, "HexTile");
      // A pod standing on it is in layer k.
      const float top = part->position().y + 0.5f;
      EXPECT_EQ(HexagonSpawner::FloorIndex(top + 0.01f), int(k)) << "tile top at " << top;
    }
  }
  ASSERT_GE(spawner->hexagonSpawner[6]->color.size(), 4u) << "entry 3 of layer 6 is the warning look";
  Transform* top = spawner->hexagonSpawner.back()->transform();
  for (const auto& place : spawner->safePos) {
    ASSERT_TRUE(place);
    EXPECT_EQ(place->parent(), top) << place->gameObject()->name;
    ASSERT_GT(place->childCount(), 0);
    EXPECT_EQ(place->GetChild(0)->gameObject()->tag, "HexTile");
  }
}

// "FakeDoors": six rows 40 apart, each just past its door stage's start, in order.
TEST(FakeDoorsLevel, SixDoorRowsFortyApartInStageOrder) {
  LevelClient client("FakeDoors");
  Context& ctx = client.ctx;
  tp::testing::Run(ctx, 2, kDt);
  PlayerSpawner* spawner = PlayerSpawner::Instance();
  ASSERT_NE(spawner, nullptr);
  ASSERT_EQ(spawner->doorShufflers.size(), 6u);
  for (size_t k = 0; k < 6; ++k) {
    DoorShuffler* row = spawner->doorShufflers[k].get();
    ASSERT_NE(row, nullptr);
    const float z = row->transform()->position().z;
    if (k > 0) {
      EXPECT_FLOAT_EQ(z - spawner->doorShufflers[k - 1]->transform()->position().z, 40.f);
    }
    // Pods of stage k have this row ahead of them, and pods past it are in stage k + 1.
    EXPECT_EQ(std::nearbyint(double(z - 1) / 40), double(k));
    EXPECT_EQ(std::nearbyint(double(z + 1) / 40), double(k + 1));
    EXPECT_GE(row->DoorCount(), 3);
    EXPECT_GE(int(row->doorPositions.size()), row->DoorCount());
    for (const auto& p : row->doorPositions) {
      ASSERT_TRUE(p);
      EXPECT_NEAR(p->position().z, z, 0.01f);
    }
  }
  EXPECT_LT(spawner->doorShufflers.back()->transform()->position().z, 225.f);
}

// "CrownRace": a turning disc carries whatever touches it on its layer; the
// floors and discs it overlaps must stay where they were authored.
TEST(CrownRaceLevel, TurningDiscsCarryNoPartOfTheCourse) {
  LevelClient client("CrownRace");
  Context& ctx = client.ctx;
  tp::testing::Run(ctx, 1, kDt);
  std::vector<std::pair<Transform*, Vector3>> pieces;
  int discs = 0;
  for (const auto& o : ctx.world.objects()) {
    if (o->IsDestroyed() || o->dormant() || o->isAsset()) continue;
    if (o->GetComponent<NetRotate>()) ++discs;
    if (o->transform()->parent() == nullptr && o->GetComponent<Collider>() && !o->GetComponent<NetRotate>())
      pieces.emplace_back(o->transform(), o->transform()->position());
  }
  ASSERT_GE(discs, 2);
  tp::testing::Run(ctx, 90, kDt);
  for (auto& [t, at] : pieces) {
    if (t->gameObject()->tag == "Player" || t->GetComponent<Rigidbody>()) continue;
    EXPECT_EQ(t->parent(), nullptr) << t->gameObject()->name << " was picked up";
    EXPECT_LT(glm::distance(t->position(), at), 0.01f) << t->gameObject()->name << " moved";
  }
}

// The cannons' balls drift back down the course; they drop out behind the
// start grid instead of piling up where pods start and come back to.
TEST(BouncingBallsLevel, BallsRollingBackLeaveTheStartArea) {
  LevelClient client("BouncingBalls");
  Context& ctx = client.ctx;
  tp::testing::Run(ctx, 60 * 45, 1.0 / 60);  // the game's frame rate: the drift is per frame
  int fired = 0, inStart = 0;
  for (const auto& o : ctx.world.objects()) {
    if (o->IsDestroyed() || o->dormant() || o->isAsset() || !o->GetComponent<KBall>()) continue;
    ++fired;
    // On the start floor (between its walls, behind the funnel) and all but still.
    Vector3 p = o->transform()->position();
    Rigidbody* rb = o->GetComponent<Rigidbody>();
    bool resting = rb && glm::length(rb->velocity()) < 2;
    if (std::fabs(p.x) < 21 && p.z > -8 && p.z < 10 && p.y > 0 && p.y < 3 && resting) ++inStart;
  }
  EXPECT_GT(fired, 20) << "the cannons fire";
  EXPECT_LE(inStart, 2) << "balls came to rest in the start area";
}

INSTANTIATE_TEST_SUITE_P(Races, Level, ::testing::ValuesIn(kRaces), CaseName);
INSTANTIATE_TEST_SUITE_P(Survivals, Level, ::testing::ValuesIn(kSurvivals), CaseName);
INSTANTIATE_TEST_SUITE_P(Races, RaceLevel, ::testing::ValuesIn(kRaces), CaseName);
INSTANTIATE_TEST_SUITE_P(Survivals, SurvivalLevel, ::testing::ValuesIn(kSurvivals), CaseName);

}  // namespace
