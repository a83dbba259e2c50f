// The seven levels as they are authored, with a pod from the participant
// template driven into every kind of obstacle in them: what the pod meets must
// do what the level's rules say (block it, knock it back, carry it, push it,
// give way under it, make a bot jump or dive). A second check lists the
// obstacles each level holds, so a new kind of obstacle without a row here,
// or one on the wrong layer, fails too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "levels/fake_floors.h"
#include "levels/kentity.h"
#include "levels/layers.h"
#include "levels/moving_obstacles.h"
#include "match/player_spawner.h"
#include "game/round_stats.h"
#include "platform/engine/engine.h"
#include "platform/nav/navigation.h"
#include "platform/net/room_client.h"
#include "platform/physics/physics.h"
#include "player/example_character_controller.h"
#include "player/k_ai.h"
#include "player/k_player.h"
#include "test_support.h"

using namespace tp;

namespace {

constexpr double kDt = 1.0 / 30.0;

enum class Effect {
  Blocked,       // the pod runs at it and stays on its side, unhurt
  KnockedBack,   // the pod is hit (thrown off, invincible for a while, ragdoll at landing)
  PassesUnder,   // a standing pod is not touched
  LetsThrough,   // the pod runs through (a real door)
  Carried,       // the pod becomes the turning object's child and turns with it
  PushedBack,    // a still pod drifts back down the course
  GivesWay,      // the pod drops through what it stands on
  BotJumps,      // a bot running the course jumps there
  BotDives,      // a bot running the course dives there
};

const char* EffectName(Effect e) {
  switch (e) {
    case Effect::Blocked: return "blocked";
    case Effect::KnockedBack: return "knocked back";
    case Effect::PassesUnder: return "passes under";
    case Effect::LetsThrough: return "lets through";
    case Effect::Carried: return "carried";
    case Effect::PushedBack: return "pushed back";
    case Effect::GivesWay: return "gives way";
    case Effect::BotJumps: return "bot jumps";
    case Effect::BotDives: return "bot dives";
  }
  return "";
}

// What a level holds, by kind: an object's name without its running number.
std::string KindOf(const GameObject& o) {
  std::string n = o.name;
  if (const auto clone = n.find("(Clone)"); clone != std::string::npos) n.erase(clone);
  while (!n.empty() && (std::isdigit(static_cast<unsigned char>(n.back())) || n.back() == '_')) n.pop_back();
  return n;
}

// A level loaded from the game's data, its round controller held in its
// running state (the test places its own pods), and the pods the controller
// spawned taken away again.
struct AuthoredLevel {
  tp::testing::TempDir dir;
  Context ctx;
  ContextScope scope;
  PlayerSpawner* spawner = nullptr;

  explicit AuthoredLevel(const std::string& level)
      : ctx(tp::testing::Options("authored", dir.path() / "data", TP_ASSETS_DIR)), scope(ctx) {
    ctx.scenes().LoadScene(level);
    tp::testing::Run(ctx, 2, kDt);
    spawner = PlayerSpawner::Instance();
    if (spawner) {
      spawner->SetEnabled(false);
      spawner->gameState = GameState::Start;
    }
    for (KPlayer* k : ctx.world.FindObjectsOfType<KPlayer>(true)) ctx.world.Destroy(k->gameObject());
    tp::testing::Run(ctx, 1, kDt);
    ctx.Get<RoundStats>() = RoundStats{};
  }

  std::vector<GameObject*> Live() const {
    std::vector<GameObject*> out;
    for (const auto& o : ctx.world.objects())
      if (!o->IsDestroyed() && !o->isAsset() && !o->dormant() && o->activeInHierarchy()) out.push_back(o.get());
    return out;
  }
  GameObject* First(const std::string& kind) const {
    for (GameObject* o : Live())
      if (KindOf(*o) == kind) return o;
    return nullptr;
  }
  GameObject* Tagged(const std::string& tag, const std::function<bool(GameObject*)>& also = nullptr) const {
    for (GameObject* o : Live())
      if (o->tag == tag && (!also || also(o))) return o;
    return nullptr;
  }

  // A pod from the participant template, standing at `at`. Without its brain
  // it goes where the test steers it (a world direction).
  KPlayer* Pod(Vector3 at, bool brain) {
    GameObject* tpl = ctx.resources().LoadTemplate("Players/Pod");
    EXPECT_NE(tpl, nullptr);
    if (!tpl) return nullptr;
    GameObject* go = ctx.world.Instantiate(tpl, at, Quaternion(1, 0, 0, 0));
    KPlayer* k = go->GetComponent<KPlayer>();
    k->playerControl = PlayerControl::Bot;
    if (!brain) {
      if (auto* ai = go->GetComponent<KAI>()) ai->SetEnabled(false);
      if (auto* agent = go->GetComponent<NavMeshAgent>()) agent->SetEnabled(false);
    }
    tp::testing::Run(ctx, 2, kDt);
    return k;
  }
  // Runs until `done` holds or `seconds` pass, steering the pod along `stick` each frame.
  bool Drive(KPlayer* k, Vector2 stick, double seconds, const std::function<bool()>& done) {
    return tp::testing::RunUntil(
        ctx,
        [&] {
          if (k->GetComponent<KAI>() == nullptr || !k->GetComponent<KAI>()->enabled()) k->MovementStickValue = stick;
          return done();
        },
        seconds, kDt);
  }
};

bool Hurt(KPlayer* k) { return k->isInvincible || (k->Character && k->Character->hasDived); }
Vector3 At(KPlayer* k) { return k->transform()->position(); }
Vector3 Flat(Vector3 v) { return Vector3(v.x, 0, v.z); }

struct Case {
  const char* level;
  const char* kind;  // KindOf the obstacle's object
  Effect effect;
};

// Every kind of obstacle of the seven levels and what it does to a pod.
const Case kCases[] = {
    {"FakeDoors", "Panel", Effect::KnockedBack},  // a fake door's panel
    {"FakeDoors", "RealDoor", Effect::LetsThrough},
    {"SlidingDoors", "SlidingDoor", Effect::KnockedBack},
    {"SlidingDoors", "Hurdle", Effect::Blocked},
    {"SlidingDoors", "HurdleAhead", Effect::BotJumps},
    {"CrownRace", "SpinningLog", Effect::KnockedBack},
    {"CrownRace", "LogAhead", Effect::BotJumps},
    {"CrownRace", "Conveyor", Effect::PushedBack},
    {"CrownRace", "TurningDisc", Effect::Carried},
    {"CrownRace", "DiveToLine", Effect::BotDives},
    {"FakeFloors", "FakeFloorTile", Effect::GivesWay},
    {"FakeFloors", "Hurdle", Effect::Blocked},
    {"FakeFloors", "HurdleAhead", Effect::BotJumps},
    {"BouncingBalls", "Hurdle", Effect::Blocked},
    {"BouncingBalls", "HurdleAhead", Effect::BotJumps},
    {"BouncingBalls", "Ball", Effect::KnockedBack},
    {"JumpChamp", "LowBarBeam", Effect::KnockedBack},
    {"JumpChamp", "LowBarAhead", Effect::BotJumps},
    {"JumpChamp", "HighBarBeam", Effect::PassesUnder},
    {"JumpChamp", "Arc", Effect::GivesWay},
    {"HexTiles", "Top", Effect::GivesWay},  // a hex tile's part
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.level) + "_" + info.param.kind;
}

struct Obstacle : ::testing::TestWithParam<Case> {};

TEST_P(Obstacle, DoesWhatTheLevelsRulesSay) {
  const Case& c = GetParam();
  SCOPED_TRACE(std::string(c.level) + " " + c.kind + ": " + EffectName(c.effect));
  AuthoredLevel L(c.level);
  ASSERT_NE(L.spawner, nullptr);
  const std::string kind = c.kind;
  RoundStats& stats = L.ctx.Get<RoundStats>();

  // The cannons' balls come in their own time: one is fired at a pod instead.
  if (kind == "Ball") {
    KPlayer* k = L.Pod({0, 0.1f, 40}, false);
    GameObject* tpl = L.ctx.resources().LoadTemplate("Levels/Obstacles/Ball");
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(tpl->layer, Layers::Of(GameLayer::Obstacle));
    GameObject* ball = L.ctx.world.Instantiate(tpl, Vector3(0, 1.2f, 45), Quaternion(1, 0, 0, 0));
    tp::testing::Run(L.ctx, 1, kDt);
    ball->GetComponent<Rigidbody>()->SetVelocity(Vector3(0, 0, -12));
    const Vector3 from = At(k);
    EXPECT_TRUE(L.Drive(k, {0, 0}, 3, [&] { return Hurt(k); })) << "the ball does not knock the pod over";
    tp::testing::Run(L.ctx, 15, kDt);
    EXPECT_GT(glm::distance(Flat(At(k)), Flat(from)), 0.5f) << "the pod was not moved by the ball";
    return;
  }

  GameObject* o = L.First(kind);
  if (kind == "RealDoor")
    for (GameObject* d : L.Live())
      if (d->name == "RealDoor" && d->transform()->parent() == nullptr) o = d;
  ASSERT_NE(o, nullptr) << "the level has no " << kind;
  const Vector3 p = o->transform()->position();

  switch (c.effect) {
    case Effect::KnockedBack: {
      KPlayer* k = nullptr;
      if (kind == "SpinningLog" || kind == "LowBarBeam") {
        // Standing in the sweep of the log or bar, a quarter turn ahead of it.
        Transform* hub = o->transform()->parent();
        ASSERT_NE(hub, nullptr);
        if (auto* spin = hub->GetComponent<AngularVelocityAnimator>()) spin->SetEnabled(true);
        const Vector3 centre = hub->position();
        const Vector3 along = glm::normalize(Flat(o->transform()->right()));
        const Vector3 across(-along.z, 0, along.x);
        k = L.Pod(Vector3(centre.x, 0.1f, centre.z) + across * 6.f, false);
        EXPECT_TRUE(L.Drive(k, {0, 0}, 8, [&] { return Hurt(k); })) << "the sweep does not hit a pod standing in it";
      } else {
        // Running straight at it along the course.
        k = L.Pod(Vector3(p.x, 0.1f, p.z - 2.5f), false);
        EXPECT_TRUE(L.Drive(k, {0, 1}, 4, [&] { return Hurt(k); })) << "a pod running into it is not thrown back";
        EXPECT_LT(At(k).z, p.z) << "the pod went through";
      }
      EXPECT_GE(stats.hits, 1);
      break;
    }
    case Effect::LetsThrough: {
      KPlayer* k = L.Pod(Vector3(p.x, 0.1f, p.z - 2.5f), false);
      EXPECT_TRUE(L.Drive(k, {0, 1}, 4, [&] { return At(k).z > p.z + 2; })) << "the pod cannot get through";
      EXPECT_FALSE(Hurt(k));
      break;
    }
    case Effect::Blocked: {
      KPlayer* k = L.Pod(Vector3(p.x + 2, 0.1f, p.z - 3), false);
      L.Drive(k, {0, 1}, 3, [] { return false; });
      EXPECT_LT(At(k).z, p.z) << "a pod that does not jump runs through it";
      EXPECT_GT(At(k).z, p.z - 1.5f) << "the pod did not get to it";
      EXPECT_FALSE(Hurt(k)) << "it knocks pods back instead of stopping them";
      break;
    }
    case Effect::PassesUnder: {
      Transform* hub = o->transform()->parent();
      ASSERT_NE(hub, nullptr);
      if (auto* spin = hub->GetComponent<AngularVelocityAnimator>()) spin->SetEnabled(true);
      const Vector3 along = glm::normalize(Flat(o->transform()->right()));
      const Vector3 across(-along.z, 0, along.x);
      KPlayer* k = L.Pod(Vector3(hub->position().x, 0.1f, hub->position().z) + across * 6.f, false);
      L.Drive(k, {0, 0}, 8, [] { return false; });  // more than a half turn: the bar passes over
      EXPECT_FALSE(Hurt(k)) << "the bar hits a pod standing under it";
      break;
    }
    case Effect::Carried: {
      auto* disc = o->GetComponent<NetRotate>();
      ASSERT_NE(disc, nullptr);
      KPlayer* k = L.Pod(Vector3(p.x + 4, 0.5f, p.z), false);
      ASSERT_TRUE(L.Drive(k, {0, 0}, 1, [&] { return k->transform()->parent() == o->transform(); }))
          << "a pod standing on the disc is not taken along";
      const Vector3 from = Flat(At(k) - p);
      L.Drive(k, {0, 0}, 2, [] { return false; });
      const Vector3 to = Flat(At(k) - p);
      const float turned = glm::degrees(std::acos(std::clamp(glm::dot(glm::normalize(from), glm::normalize(to)), -1.f, 1.f)));
      const float expected = std::fabs(disc->RotOffset.y * disc->Speed) * 2;
      EXPECT_NEAR(turned, expected, expected * 0.25f) << "the pod does not turn with the disc";
      EXPECT_NEAR(glm::length(to), glm::length(from), 0.3f) << "the pod slides on the disc";
      break;
    }
    case Effect::PushedBack: {
      KPlayer* k = L.Pod(Vector3(p.x, 0.1f, p.z), false);
      const float z0 = At(k).z;
      L.Drive(k, {0, 0}, 3, [] { return false; });
      EXPECT_LT(At(k).z, z0 - 0.5f) << "a pod standing on the belt is not carried back";
      break;
    }
    case Effect::GivesWay: {
      Vector3 on = p;
      if (kind == "Arc") {
        // Only the room's master drops arcs. The first to go is drawn at
        // random: stand on one and make it the next.
        Context::Current().Get<net::RoomClient>().SetOfflineMode(true);
        tp::testing::Run(L.ctx, 2, kDt);
        Context::Current().Get<net::RoomClient>().CreateRoom("arena");
        tp::testing::Run(L.ctx, 2, kDt);
        ASSERT_TRUE(Context::Current().Get<net::RoomClient>().IsMasterClient());
        auto* faller = L.spawner->arcsFallers.get();
        ASSERT_NE(faller, nullptr);
        ASSERT_FALSE(faller->arcs.empty());
        GameObject* arc = faller->arcs.front().get();
        faller->arcs.erase(faller->arcs.begin() + 1, faller->arcs.end());
        const double now = L.ctx.time().time;
        faller->fallTime = float(now + 2.5);
        faller->shakeTime = float(now + 0.5);
        const Vector3 body = arc->transform()->parent()->position();
        on = Vector3(body.x, 0, body.z);
      }
      KPlayer* k = L.Pod(Vector3(on.x, on.y + 0.6f, on.z), false);
      EXPECT_TRUE(L.Drive(k, {0, 0}, 6, [&] { return At(k).y < on.y - 3; })) << "what the pod stands on holds";
      break;
    }
    case Effect::BotJumps: {
      // A bot running the course towards the goal, from before the volume.
      const Vector3 start = kind == "LowBarAhead" ? Vector3(0, 0.1f, -13) : Vector3(p.x + 1, 0.1f, p.z - 8);
      if (kind == "LowBarAhead")
        for (const auto& s : L.spawner->spinners) s->SetEnabled(true);
      KPlayer* k = L.Pod(start, true);
      const float ground = At(k).y;
      bool jumped = false;
      L.Drive(k, {0, 0}, kind == "LowBarAhead" ? 12 : 6, [&] {
        jumped = jumped || At(k).y > ground + 0.6f;
        return jumped;
      });
      EXPECT_TRUE(jumped) << "the bot does not jump";
      break;
    }
    case Effect::BotDives: {
      KPlayer* k = L.Pod(Vector3(p.x + 1, 0.1f, p.z - 8), true);
      EXPECT_TRUE(L.Drive(k, {0, 0}, 6, [&] { return stats.dives > 0; })) << "the bot does not dive";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, Obstacle, ::testing::ValuesIn(kCases), CaseName);

// --- what the levels hold ------------------------------------------------------------------

struct LevelName {
  const char* name;
};
const LevelName kLevels[] = {{"FakeDoors"}, {"SlidingDoors"}, {"CrownRace"},  {"FakeFloors"},
                             {"BouncingBalls"}, {"JumpChamp"},  {"HexTiles"}};

struct Holdings : ::testing::TestWithParam<LevelName> {};

// Everything a pod can meet that is not plain floor: it moves, it is tagged
// for the entity's or the bots' rules, or it is on the obstacles' layer.
bool IsObstacle(GameObject* o) {
  static const std::set<std::string> tags = {"FakeDoor", "SpinningLog", "Dive", "Obstacle", "ObstacleRemoveOnce",
                                             "FloorTile", "HexTile"};
  if (tags.count(o->tag)) return true;
  if (o->GetComponent<NetRotate>() || o->GetComponent<MovingTexture>()) return true;
  if (o->GetComponent<WaypointController>() && o->GetComponent<Collider>()) return true;
  return o->layer == Layers::Of(GameLayer::Obstacle) && o->GetComponent<Collider>();
}

TEST_P(Holdings, EveryKindOfObstacleHasARowAndItsLayer) {
  const std::string level = GetParam().name;
  AuthoredLevel L(level);
  std::set<std::string> rows;
  for (const Case& c : kCases)
    if (c.level == level) rows.insert(c.kind);
  const int obstacle = Layers::Of(GameLayer::Obstacle), marker = Layers::Of(GameLayer::Marker);
  const int player = Layers::Of(GameLayer::Player);
  std::set<std::string> seen;
  for (GameObject* o : L.Live()) {
    if (o->GetComponent<KPlayer>() || o->transform()->root()->GetComponent<KPlayer>()) continue;
    if (!IsObstacle(o)) continue;
    const std::string kind = KindOf(*o);
    if (seen.insert(kind).second) {
      EXPECT_TRUE(rows.count(kind)) << level << ": no row drives a pod into " << o->name;
    }
    auto* col = o->GetComponent<Collider>();
    const bool markerVolume = o->tag == "Dive" || o->tag == "Obstacle" || o->tag == "ObstacleRemoveOnce";
    if (markerVolume) {
      EXPECT_EQ(o->layer, marker) << o->name << ": the bots' marked volumes are on the markers' layer";
      EXPECT_TRUE(col && col->isTrigger) << o->name;
    }
    // Whatever moves across the course or is to be jumped stays out of the bots' navigation.
    const bool moves = o->transform()->parent() && o->transform()->parent()->GetComponent<AngularVelocityAnimator>();
    if ((moves || o->GetComponent<WaypointController>() || kind == "Hurdle") && !markerVolume) {
      EXPECT_EQ(o->layer, obstacle) << o->name;
    }
    if (auto* disc = o->GetComponent<NetRotate>()) {
      EXPECT_EQ(disc->Layer, player) << o->name << " carries no pod";
    }
  }
  // And every row names something the level holds.
  for (const std::string& r : rows)
    if (r != "Ball" && r != "RealDoor" && r != "Arc") {
      EXPECT_TRUE(seen.count(r)) << level << " holds no " << r;
    }
  for (NavMeshSurface* nav : L.ctx.world.FindObjectsOfType<NavMeshSurface>())
    EXPECT_EQ(nav->layerMask, Layers::Navigation()) << "the navigation is built from other layers than the table's";
}

INSTANTIATE_TEST_SUITE_P(Levels, Holdings, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<LevelName>& i) { return std::string(i.param.name); });

}  // namespace
