// Rounds played by several clients on one room core: a small level built for
// the test (the level kind comes from the scene's name), participants without
// bodies, goals reached and falls made by hand on the participant's owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "framework/ad_manager.h"
#include "game/global_info.h"
#include "match/player_spawner.h"
#include "match/room_chat.h"
#include "platform/camera/follow_camera.h"
#include "platform/engine/engine.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/net/room_core.h"
#include "platform/physics/physics.h"
#include "player/k_player.h"
#include "profile/game_player.h"
#include "test_support.h"

using namespace tp;
using namespace tp::net;
namespace fs = std::filesystem;

namespace {

constexpr double kFrame = 1.0 / 30.0;

// The level scene of the test: the level's "GameManager" (round controller,
// scene view, heads-up) with a participant of the test, a goal and nine places.
std::string LevelScene(int countdown) {
  std::string places;
  for (int i = 0; i < 9; ++i)
    places += (i ? "," : "") + std::string(R"({"name": "Safe)") + std::to_string(i) + R"(", "id": "safe)" +
              std::to_string(i) + R"(", "position": [)" + std::to_string(i * 2) + R"(, 0, 0]})";
  std::string refs;
  for (int i = 0; i < 9; ++i) refs += (i ? "," : "") + std::string("\"#safe") + std::to_string(i) + "\"";
  return R"({"objects": [)" + places + R"(,
    {"name": "GoalCollider", "id": "goal", "tag": "Goal", "position": [0, 0, 100],
     "components": [{"type": "BoxCollider", "isTrigger": true, "size": [4, 4, 4]}]},
    {"template": "Levels/GameManager", "components": [
      {"type": "PlayerSpawner", "maxCountdownTimer": )" +
         std::to_string(countdown) + R"(, "PrefabsToInstantiate": ["Test/Pod"], "safePos": [)" + refs + R"(]}]}]})";
}

struct RoundTest : ::testing::Test, tp::testing::ClientGroup {
  tp::testing::TempDir dir;
  std::shared_ptr<RoomCore> core;
  // The clients go before their scratch folder does.
  void TearDown() override { clients.clear(); }

  void SetUp() override {
    Log::SetConsoleLevel(LogLevel::Error);
    // The game's own data, with scenes and a participant template of the test.
    fs::path real(TP_ASSETS_DIR), assets = dir.path() / "assets";
    fs::create_directories(assets / "resources");
    for (auto& e : fs::directory_iterator(real))
      if (e.path().filename() != "scenes" && e.path().filename() != "resources")
        fs::create_directory_symlink(e.path(), assets / e.path().filename());
    for (auto& e : fs::directory_iterator(real / "resources")) {
      if (e.is_directory()) fs::create_directory_symlink(e.path(), assets / "resources" / e.path().filename());
      else fs::create_symlink(e.path(), assets / "resources" / e.path().filename());
    }
    dir.Write("assets/resources/Test/Pod.json", R"({"object": {"name": "Pod", "tag": "Player",
        "components": [{"type": "NetworkView"}, {"type": "KPlayer"}]}})");
    const char* levels[] = {"FakeDoors", "CrownRace", "JumpChamp", "HexTiles"};
    std::string build = R"(["Menu", "Winner", "Loser")";
    for (const char* l : levels) build += std::string(", \"") + l + "\"";
    dir.Write("assets/scenes/build.json", build + "]");
    for (const char* s : {"Menu", "Winner", "Loser"})
      dir.Write(std::string("assets/scenes/") + s + ".json", R"({"objects": [{"name": "Thing"}]})");
    for (const char* l : levels) dir.Write(std::string("assets/scenes/") + l + ".json", LevelScene(1));
    RoomCoreSettings s;
    s.clock = [this] { return now; };
    core = std::make_shared<RoomCore>(std::move(s));
  }

  Context& Add(const std::string& nick) {
    auto ctx = std::make_unique<Context>(
        tp::testing::Options(nick, dir.path() / "data" / nick, dir.path() / "assets"));
    {
      ContextScope sc(*ctx);
      Context::Current().Get<RoomClient>().UseLocalServer(core);
      Context::Current().Get<RoomClient>().SetNickName(nick);
      Context::Current().Get<RoomClient>().ConnectUsingSettings("1.0");
    }
    clients.push_back(std::move(ctx));
    return *clients.back();
  }

  GlobalInfoData& Rec(size_t i) {
    return *As(i, [] { return GlobalInfo::GlobalInfoData(); });
  }

  // `n` clients in one room, each with the match's levels and round, then all
  // load `level` together; the round runs once the countdown is over.
  // `offline`: one client in a room of its own (offline play).
  void Play(size_t n, const std::string& level, int round, std::vector<std::string> levels = {},
            bool offline = false) {
    for (size_t i = 0; i < n; ++i) Add("p" + std::to_string(i + 1));
    Step();
    if (offline) As(0, [] {
        Context::Current().Get<net::RoomClient>().Disconnect();
        Context::Current().Get<net::RoomClient>().SetOfflineMode(true);
        return 0;
      });
    As(0, [] { return Context::Current().Get<net::RoomClient>().CreateRoom("101", {true, true, 30}); });
    Step();
    for (size_t i = 1; i < n; ++i) {
      As(i, [] { return Context::Current().Get<net::RoomClient>().JoinRoom("101"); });
      Step();
    }
    Step(2);
    if (levels.empty()) levels = {level, level, level};
    for (size_t i = 0; i < n; ++i) {
      GlobalInfoData& d = Rec(i);
      d.roundGameLevel = levels;
      d.gameRound = round;
    }
    for (size_t i = 0; i < n; ++i) As(i, [&] { C(i).scenes().LoadScene(level); return 0; });
    Step(3);
    Seconds(1.5);  // the countdown of the test level
  }

  PlayerSpawner* S(size_t i) {
    return As(i, [] { return PlayerSpawner::Instance(); });
  }
  // Participants on client i, by who simulates them.
  std::vector<KPlayer*> Owned(size_t i, PlayerControl control) {
    return As(i, [&] {
      std::vector<KPlayer*> out;
      for (KPlayer* k : C(i).world.FindObjectsOfType<KPlayer>(true))
        if (k->IsOwner() && k->playerControl == control) out.push_back(k);
      std::sort(out.begin(), out.end(), [](KPlayer* a, KPlayer* b) { return a->SceneObjectID < b->SceneObjectID; });
      return out;
    });
  }
  KPlayer* Human(size_t i) { return Owned(i, PlayerControl::Human).at(0); }
  void ReachGoal(size_t i, KPlayer* k) {
    As(i, [&] {
      GameObject* goal = C(i).world.Find("GoalCollider");
      k->OnTriggerEnter(goal->GetComponent<Collider>());
      return 0;
    });
  }
  void Fall(size_t i, KPlayer* k) {
    As(i, [&] {
      k->transform()->SetPosition({0, -20, 0});
      return 0;
    });
  }
  std::string Status(size_t i) {
    return As(i, [&] {
      GameObject* g = C(i).world.Find("GameManager/Status");
      return g ? g->GetComponent<Text>()->text : std::string("?");
    });
  }
  std::string Counter(size_t i) {
    return As(i, [&] { return C(i).world.Find("GameManager/Counter/CounterText")->GetComponent<Text>()->text; });
  }
  std::string Active(size_t i) {
    return As(i, [&] {
      Scene* s = C(i).scenes().GetActiveScene();
      return s ? s->name : std::string();
    });
  }
  size_t LogCount(size_t i, const std::string& text) { return C(i).log.Count(text); }
  GamePlayer& Profile(size_t i) {
    return *As(i, [] { return GamePlayer::Instance(); });
  }
};

TEST_F(RoundTest, RaceRoundEndedByAClientThatIsNotTheMaster) {
  Play(2, "FakeDoors", 0);
  ASSERT_EQ(S(0)->gameState, GameState::Start);
  std::vector<KPlayer*> bots = Owned(0, PlayerControl::Bot);
  ASSERT_EQ(bots.size(), 22u);
  EXPECT_EQ(Counter(1), "Qualified:\n0/18");
  for (int b = 0; b < 17; ++b) ReachGoal(0, bots[size_t(b)]);
  Step(2);
  EXPECT_EQ(S(1)->qualified, 17);
  EXPECT_FALSE(S(0)->RoundComplete);

  ReachGoal(1, Human(1));  // the 18th, on the second client
  EXPECT_TRUE(S(1)->RoundComplete);
  EXPECT_EQ(S(1)->localResult(), "QUALIFIED");
  EXPECT_TRUE(S(1)->winPanel->activeSelf());
  Step(2);
  EXPECT_TRUE(S(0)->RoundComplete);
  EXPECT_EQ(Status(0), "ELIMINATED!");
  EXPECT_TRUE(S(0)->endPanel->activeSelf());
  EXPECT_EQ(Rec(0).gameRound, 1) << "the master moved the match on";
  EXPECT_EQ(Rec(1).gameRound, 1) << "from syncCallNextRound";
  EXPECT_EQ(S(0)->playerObjects.size(), 0u);
  // The master's 17 bot qualifiers, recorded once on both clients.
  EXPECT_EQ(Rec(0).qualifierNames.size(), 17u);
  EXPECT_EQ(Rec(1).qualifierNames, Rec(0).qualifierNames);
  EXPECT_EQ(Rec(1).qualifierSkins, Rec(0).qualifierSkins);
  EXPECT_EQ(LogCount(1, "Round 0 FakeDoors: QUALIFIED, reward 15 coins 15 XP 0 crowns, qualified 18/18"), 1u);
  EXPECT_EQ(LogCount(0, "Round 0 FakeDoors: ELIMINATED, reward 5 coins 5 XP 0 crowns"), 1u);
  EXPECT_EQ(LogCount(0, "Round end FakeDoors: "), 1u);
  EXPECT_EQ(LogCount(1, "Round end FakeDoors: "), 1u);
}

TEST_F(RoundTest, SurvivalSixthFallQualifiesTheStandingOnesOnEveryClient) {
  Play(2, "JumpChamp", 0);
  EXPECT_EQ(Counter(0), "Eliminated:\n0/24");
  std::vector<KPlayer*> bots = Owned(0, PlayerControl::Bot);
  ASSERT_EQ(bots.size(), 22u);
  int coinsBefore = Profile(1).coins;
  // The last bots of the list fall: the sweep must not take standing ones.
  std::vector<KPlayer*> fallen(bots.end() - 6, bots.end());
  for (KPlayer* k : fallen) {
    Fall(0, k);
    Step();
  }
  Step(3);
  for (size_t i : {0u, 1u}) {
    EXPECT_TRUE(S(i)->RoundComplete) << i;
    EXPECT_EQ(Status(i), "QUALIFIED!") << i;
    EXPECT_EQ(Counter(i), "Eliminated:\n6/24") << i;
  }
  for (KPlayer* k : fallen) EXPECT_EQ(k->playerState, PlayerState::Eliminated) << k->Name;
  for (auto it = bots.begin(); it != bots.end() - 6; ++it) EXPECT_EQ((*it)->playerState, PlayerState::Qualified) << (*it)->Name;
  EXPECT_EQ(Rec(0).qualifierNames.size(), 16u);
  EXPECT_EQ(Rec(1).qualifierNames, Rec(0).qualifierNames);
  // One end screen, one reward, though the sweep and the group qualification
  // both reached the player.
  EXPECT_EQ(Profile(1).coins - coinsBefore, 15);
  EXPECT_EQ(LogCount(1, "Round 0 JumpChamp: QUALIFIED"), 1u);
  EXPECT_EQ(LogCount(1, "ELIMINATED"), 0u);
}

// Out early in offline play, the player watches the rest of the round: the
// client stays in its own room (so the bots it simulates go on), the camera
// follows a pod still in play and moves on when that one falls, and the
// client leaves once the round is over.
TEST_F(RoundTest, AnEliminatedPlayerWatchesTheRoundToItsEndThenLeaves) {
  Play(1, "JumpChamp", 0, {}, true);
  std::vector<KPlayer*> bots = Owned(0, PlayerControl::Bot);
  ASSERT_EQ(bots.size(), 23u);
  Fall(0, Human(0));
  Seconds(1);
  EXPECT_EQ(Status(0), "ELIMINATED!");
  auto followed = [&] {
    return As(0, [&] {
      // The level's camera rig, when it has one, follows the same pod.
      GameObject* f = S(0)->playerFollowing.get();
      if (auto* rig = C(0).world.FindObjectOfType<FollowCamera>(); rig && f) {
        EXPECT_EQ(rig->Follow.get(), f->transform());
      }
      return f;
    });
  };
  EXPECT_TRUE(As(0, [] { return Context::Current().Get<net::RoomClient>().InRoom(); })) << "still watching";
  EXPECT_EQ(Owned(0, PlayerControl::Bot).size(), 23u) << "its bots still simulated here";
  GameObject* watched = followed();
  ASSERT_NE(watched, nullptr);
  EXPECT_TRUE(watched->activeInHierarchy());
  EXPECT_NE(watched, Human(0)->gameObject());
  // The one watched falls: the camera moves on to one still in play.
  KPlayer* w = watched->GetComponent<KPlayer>();
  ASSERT_NE(w, nullptr);
  Fall(0, w);
  Step(2);
  ASSERT_NE(followed(), nullptr);
  EXPECT_NE(followed(), watched);
  EXPECT_TRUE(followed()->activeInHierarchy());
  // Four more falls end the round (six in all); then the client leaves.
  int more = 0;
  for (KPlayer* k : bots)
    if (more < 4 && k != w && k->gameObject()->activeSelf()) {
      Fall(0, k);
      Step();
      ++more;
    }
  Step(3);
  EXPECT_TRUE(S(0)->RoundComplete);
  Seconds(1.5);
  EXPECT_FALSE(As(0, [] { return Context::Current().Get<net::RoomClient>().InRoom(); }));
  EXPECT_EQ(Status(0), "ELIMINATED!");
}

// Online, an eliminated player watches from the room too, whether it holds
// the master role or not: it keeps receiving the round (the others' falls
// reach it), simulates only what it owns (the master its bots), and leaves
// once the round is over. The next level is loaded without it: it stays on
// its eliminated screen, and the next round counts only the qualified.
struct OnlineWatcherTest : RoundTest, ::testing::WithParamInterface<size_t> {};

TEST_P(OnlineWatcherTest, TheEliminatedWatchFromTheRoomAndAreNotInTheNextRound) {
  const size_t out = GetParam();
  Play(3, "JumpChamp", 0, {"JumpChamp", "FakeDoors", "CrownRace"});
  ASSERT_EQ(Owned(0, PlayerControl::Bot).size(), 21u);
  Fall(out, Human(out));
  Seconds(1);
  EXPECT_EQ(Status(out), "ELIMINATED!");
  auto inRoom = [&](size_t i) { return As(i, [] { return Context::Current().Get<net::RoomClient>().InRoom(); }); };
  EXPECT_TRUE(inRoom(out)) << "still watching";
  EXPECT_EQ(Owned(out, PlayerControl::Bot).size(), out == 0 ? 21u : 0u) << "the master's bots run on, only there";
  EXPECT_EQ(As(0, [] { return Context::Current().Get<net::RoomClient>().IsMasterClient(); }), true);
  ASSERT_NE(S(out)->playerFollowing.get(), nullptr);
  // The bots fall on the master; the watcher is told of each and the round
  // ends there as everywhere.
  std::vector<KPlayer*> bots = Owned(0, PlayerControl::Bot);
  for (int b = 0; b < 5; ++b) {
    Fall(0, bots[size_t(b)]);
    Step();
    if (b < 4) {  // the fifth ends the round
      EXPECT_EQ(S(out)->eliminated, b + 2) << "fall " << b;
    }
  }
  Step(3);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(S(i)->RoundComplete) << i;
  EXPECT_EQ(S(out)->localResult(), "ELIMINATED");
  Seconds(1.5);
  EXPECT_FALSE(inRoom(out)) << "left once the round was over";
  // The next level, for the two who went through.
  Seconds(6);
  for (size_t i = 0; i < 3; ++i) {
    if (i == out) continue;
    EXPECT_EQ(Active(i), "FakeDoors") << i;
    EXPECT_TRUE(inRoom(i)) << i;
    EXPECT_EQ(S(i)->roomPlayersCount, 18) << i;
    EXPECT_EQ(S(i)->BotsNumber, 16) << i;
  }
  const size_t master = out == 0 ? 1 : 0;
  EXPECT_TRUE(As(master, [] { return Context::Current().Get<net::RoomClient>().IsMasterClient(); }));
  EXPECT_EQ(Owned(master, PlayerControl::Bot).size(), 16u);
  EXPECT_EQ(Active(out), "JumpChamp") << "the watcher did not follow the room";
  EXPECT_EQ(Status(out), "ELIMINATED!");
  EXPECT_FALSE(S(out)->disconnectedPanel->activeSelf());
  // Its way out from the eliminated screen.
  As(out, [&] { S(out)->GoToLoserScene(); return 0; });
  Seconds(3);
  EXPECT_EQ(Active(out), "Loser");
}

INSTANTIATE_TEST_SUITE_P(Who, OnlineWatcherTest, ::testing::Values(size_t(0), size_t(1)),
                         [](const ::testing::TestParamInfo<size_t>& i) { return i.param == 0 ? "TheMaster" : "AnotherClient"; });

TEST_F(RoundTest, CrownRaceFinalFirstAtTheGoalWinsAndOnlyTheWinnerLoadsWinner) {
  Play(2, "CrownRace", 2);
  ASSERT_EQ(Owned(0, PlayerControl::Bot).size(), 7u);
  EXPECT_EQ(Counter(0), "Qualified:\n0/1");
  int crowns = Profile(1).trophies;
  ReachGoal(1, Human(1));
  Step(3);
  EXPECT_EQ(S(1)->localResult(), "QUALIFIED");
  EXPECT_EQ(Status(0), "ELIMINATED!");
  EXPECT_EQ(Profile(1).trophies - crowns, 1);
  EXPECT_EQ(Rec(1).roundCoinWinnings[2], 50);
  EXPECT_EQ(Rec(1).roundEXPWinnings[2], 50);
  Seconds(2.5);
  EXPECT_EQ(Active(1), "CrownRace") << "not before 3 s";
  Seconds(4);
  EXPECT_EQ(Active(1), "Winner");
  EXPECT_EQ(Active(0), "CrownRace") << "the eliminated stay on their screen";
  EXPECT_FALSE(As(0, [] { return Context::Current().Get<net::RoomClient>().IsConnected(); })) << "the eliminated one left the room";
  EXPECT_FALSE(S(0)->disconnectedPanel->activeSelf());
}

TEST_F(RoundTest, HexTilesFinalLastOneStandingWins) {
  Play(2, "HexTiles", 2);
  std::vector<KPlayer*> bots = Owned(0, PlayerControl::Bot);
  ASSERT_EQ(bots.size(), 7u);
  for (KPlayer* k : bots) {
    Fall(0, k);
    Step();
  }
  Fall(0, Human(0));  // the eighth fall, the master's own player
  Step(3);
  EXPECT_EQ(Status(1), "QUALIFIED!");
  EXPECT_TRUE(S(1)->LocalPlayerQualified);
  EXPECT_EQ(Rec(1).roundCoinWinnings[2], 50);
  EXPECT_EQ(LogCount(1, "Round 2 HexTiles: QUALIFIED, reward 50 coins 50 XP 1 crowns"), 1u);
  EXPECT_EQ(LogCount(0, "Round 2 HexTiles: ELIMINATED"), 1u);
  // The round ending after the fall leaves the fallen player's verdict up.
  EXPECT_EQ(Status(0), "ELIMINATED!");
  Step(30);
  EXPECT_EQ(Status(0), "ELIMINATED!");
}

TEST_F(RoundTest, CountdownShowsThreeTwoOneThenGoThenHides) {
  dir.Write("assets/scenes/FakeDoors.json", LevelScene(5));
  Play(1, "FakeDoors", 0);
  // The fixture already ran 1.5 s of the 5 s countdown.
  std::vector<std::string> seen;
  for (int f = 0; f < 6 * 30; ++f) {
    std::string t = As(0, [&] {
      GameObject* g = C(0).world.Find("GameManager/Countdown");
      return g ? g->GetComponent<Text>()->text : std::string("(hidden)");
    });
    if (seen.empty() || seen.back() != t) seen.push_back(t);
    Step();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"", "3", "2", "1", "GO!", "(hidden)"}));
}

TEST_F(RoundTest, StartGridAndThreeHumansSpawnIndexes) {
  Play(3, "FakeDoors", 0);
  // Row 0 from x -16.5 in steps of 3 at z 0; row 1 from -15 at z 3.
  auto grid = [](int i) { return Vector3(i < 12 ? -16.5f + 3.f * float(i) : -15.f + 3.f * float(i - 12), 0, i < 12 ? 0.f : 3.f); };
  const auto& points = S(0)->SpawnPoints;
  ASSERT_EQ(points.size(), 24u);
  for (int i = 0; i < 24; ++i) EXPECT_LT(glm::length(points[size_t(i)].position - grid(i)), 1e-4f) << i;
  for (size_t c = 0; c < 3; ++c) EXPECT_LT(glm::length(Human(c)->spawnPosition - grid(int(c))), 1e-4f) << c;
  std::vector<KPlayer*> bots = Owned(0, PlayerControl::Bot);
  ASSERT_EQ(bots.size(), 21u);
  for (size_t b = 0; b < bots.size(); ++b)
    EXPECT_LT(glm::length(bots[b]->spawnPosition - grid(int(b) + 3)), 1e-4f) << b;
}

TEST_F(RoundTest, AnOwnerLeavingMidRoundDoesNotStallIt) {
  // Survival: the departed counts as a fall on every client.
  Play(3, "JumpChamp", 0);
  // On the second client the leaver's pod is already gone when the room
  // reports the departure (the service may remove objects first).
  As(1, [&] {
    for (KPlayer* k : C(1).world.FindObjectsOfType<KPlayer>(true))
      if (k->pv && k->pv->OwnerActorNr() == 3) C(1).world.Destroy(k->gameObject());
    return 0;
  });
  Step();
  As(2, [] { return Context::Current().Get<net::RoomClient>().LeaveRoom(); });
  Step(3);
  EXPECT_EQ(S(0)->eliminated, 1);
  EXPECT_EQ(S(1)->eliminated, 1);
  std::vector<KPlayer*> bots = Owned(0, PlayerControl::Bot);
  for (int b = 0; b < 5; ++b) {
    Fall(0, bots[size_t(b)]);
    Step();
  }
  Step(3);
  EXPECT_TRUE(S(0)->RoundComplete);
  EXPECT_TRUE(S(1)->RoundComplete);
  EXPECT_EQ(Status(1), "QUALIFIED!");
}

TEST_F(RoundTest, RaceThresholdFollowsWhatCanStillBeReachedAfterADeparture) {
  // A round of three humans and no bots of which all three would qualify.
  for (int i = 0; i < 3; ++i) Add("p" + std::to_string(i + 1));
  Step();
  As(0, [] { return Context::Current().Get<net::RoomClient>().CreateRoom("101", {true, true, 30}); });
  Step();
  for (size_t i = 1; i < 3; ++i) {
    As(i, [] { return Context::Current().Get<net::RoomClient>().JoinRoom("101"); });
    Step();
  }
  Step(2);
  for (size_t i = 0; i < 3; ++i) {
    GlobalInfoData& d = Rec(i);
    d.gameRound = 7;  // sizes stay as set here
    d.roomPlayersCount = 3;
    d.qualifiedMax = 3;
    d.roundGameLevel = {"FakeDoors", "FakeDoors", "FakeDoors"};
    As(i, [&] { C(i).scenes().LoadScene("FakeDoors"); return 0; });
  }
  Step(3);
  Seconds(1.5);
  ReachGoal(0, Human(0));
  Step(2);
  As(2, [] { return Context::Current().Get<net::RoomClient>().LeaveRoom(); });
  Step(3);
  EXPECT_FALSE(S(1)->RoundComplete);
  ReachGoal(1, Human(1));
  Step(3);
  EXPECT_TRUE(S(0)->RoundComplete);
  EXPECT_TRUE(S(1)->RoundComplete);
  EXPECT_EQ(S(1)->localResult(), "QUALIFIED");
}

// Every participant's outcome on client i, by its creator and index.
std::map<std::pair<int, int>, PlayerState> Outcomes(RoundTest& t, size_t i) {
  return t.As(i, [&] {
    std::map<std::pair<int, int>, PlayerState> out;
    for (KPlayer* k : t.C(i).world.FindObjectsOfType<KPlayer>(true))
      if (k->pv) out[{k->pv->CreatorActorNr(), k->SceneObjectID}] = k->playerState;
    return out;
  });
}

TEST_F(RoundTest, SurvivalEveryClientRecordsTheOwnersOutcomes) {
  // The deciding fall is the master's bot; the master's own human, first in
  // the list, still stands and must qualify everywhere.
  Play(3, "JumpChamp", 0);
  std::vector<KPlayer*> bots = Owned(0, PlayerControl::Bot);
  ASSERT_EQ(bots.size(), 21u);
  Fall(1, Human(1));  // one fall by another client's human
  Step();
  for (int b = 0; b < 5; ++b) {
    Fall(0, bots[size_t(b)]);
    Step();
  }
  Seconds(1.5);
  // The fallen human's client has left by now, and its pod with it.
  auto master = Outcomes(*this, 0);
  ASSERT_EQ(master.size(), 23u);
  int fallen = 0;
  for (auto& [id, state] : master) fallen += state == PlayerState::Eliminated;
  EXPECT_EQ(fallen, 5);
  EXPECT_EQ(Human(0)->playerState, PlayerState::Qualified);
  EXPECT_TRUE(S(2)->RoundComplete);
  EXPECT_EQ(Outcomes(*this, 2), master);
  EXPECT_EQ(Rec(2).qualifierNames, Rec(0).qualifierNames);
  EXPECT_EQ(Status(2), "QUALIFIED!");
  EXPECT_EQ(S(1)->localResult(), "ELIMINATED");
  EXPECT_EQ(LogCount(2, "Round 0 JumpChamp: QUALIFIED, reward 15 coins"), 1u) << "the round's own reward";
}

// Two deciding falls at once, each on its own owner's client: each of them
// ends its round on its own fall with the other pod still standing. The
// owners' word on each pod wins on every client all the same.
TEST_F(RoundTest, SurvivalFallsThatCrossAreRecordedAsTheirOwnersSawThem) {
  Play(3, "JumpChamp", 0);
  std::vector<KPlayer*> bots = Owned(0, PlayerControl::Bot);
  for (int b = 0; b < 5; ++b) {
    Fall(0, bots[size_t(b)]);
    Step();
  }
  ASSERT_FALSE(S(1)->RoundComplete);
  // The sixth and seventh fall in the same frame, on two clients; the second
  // client's frame comes first, so the master's round ends on that fall with
  // its own bot below the pit but not yet checked.
  Fall(0, bots[5]);
  Fall(1, Human(1));
  now += kFrame;
  for (size_t i : {1u, 0u, 2u}) C(i).Step(kFrame);
  Seconds(0.5);
  auto master = Outcomes(*this, 0);
  EXPECT_EQ(Human(0)->playerState, PlayerState::Qualified);
  EXPECT_EQ(bots[5]->playerState, PlayerState::Eliminated) << "it fell on its owner";
  for (size_t i : {1u, 2u}) {
    EXPECT_TRUE(S(i)->RoundComplete) << i;
    EXPECT_EQ(Outcomes(*this, i), master) << i;
  }
  EXPECT_EQ(S(1)->localResult(), "ELIMINATED");
  EXPECT_EQ(Status(2), "QUALIFIED!");
}

TEST_F(RoundTest, TheNewMasterLoadsTheNextLevelWhenTheOldOneLeftFirst) {
  Play(3, "FakeDoors", 0, {"FakeDoors", "CrownRace", "HexTiles"});
  for (size_t i = 0; i < 3; ++i) Rec(i).gameRound = 1;
  // The others' fades end first: not the master, nothing loads yet.
  As(1, [&] { S(1)->StartGame(); return 0; });
  As(2, [&] { S(2)->StartGame(); return 0; });
  Step(3);
  EXPECT_EQ(Active(1), "FakeDoors");
  // The master goes before its own StartGame.
  As(0, [] { Context::Current().Get<net::RoomClient>().Disconnect(); return 0; });
  Step(5);
  EXPECT_EQ(Active(1), "CrownRace");
  EXPECT_EQ(Active(2), "CrownRace");
  EXPECT_EQ(LogCount(1, "The master role came here with the next level due"), 1u);
}

TEST_F(RoundTest, AClientThatLeftTheRoomSimulatesNothingOfIt) {
  Play(2, "JumpChamp", 0);
  std::vector<KPlayer*> bots = Owned(0, PlayerControl::Bot);
  ASSERT_EQ(bots.size(), 22u);
  As(1, [] { return Context::Current().Get<net::RoomClient>().LeaveRoom(); });
  Step(2);
  EXPECT_TRUE(Owned(1, PlayerControl::Bot).empty());
  EXPECT_TRUE(Owned(1, PlayerControl::Human).empty());
  // Its copies of the room's pods fall (nothing holds them up any more):
  // that decides nothing here.
  As(1, [&] {
    int n = 0;
    for (KPlayer* k : C(1).world.FindObjectsOfType<KPlayer>(true))
      if (n++ < 8) k->transform()->SetPosition({0, -20, 0});
    return 0;
  });
  Step(5);
  EXPECT_EQ(S(1)->eliminated, 0);
  EXPECT_FALSE(S(1)->RoundComplete);
  EXPECT_EQ(Rec(1).gameRound, 0);
}

// --- the level's chat ------------------------------------------------------------

RoomChat* Chat(RoundTest& t, size_t i) {
  return t.As(i, [&] { return t.C(i).world.FindObjectOfType<RoomChat>(); });
}
void Say(RoundTest& t, size_t i, const std::string& text) {
  t.As(i, [&] {
    RoomChat* c = t.C(i).world.FindObjectOfType<RoomChat>();
    c->ToggleChat();
    c->inputMessage->SetText(text);
    c->SendChat();
    return 0;
  });
}
std::string Lines(RoundTest& t, size_t i) { return Chat(t, i)->textMessages->text; }

TEST_F(RoundTest, ChatReachesEveryoneTheSenderToo) {
  Play(2, "FakeDoors", 0);
  As(1, [] { Context::Current().Get<net::RoomClient>().SetNickName(""); return 0; });  // a player without a name
  Step(2);
  ASSERT_NE(Chat(*this, 0), nullptr);
  EXPECT_EQ(Lines(*this, 0), "") << "every level starts with an empty list";
  Say(*this, 0, "hello");
  Step(2);
  Say(*this, 1, "hi <b>all</b>\nfake: line");
  Step(2);
  std::string expected =
      "p1: hello\nGuest: " + EscapeRichText("hi <b>all</b> fake: line");
  EXPECT_EQ(Lines(*this, 0), expected);
  EXPECT_EQ(Lines(*this, 1), expected);
  EXPECT_EQ(Chat(*this, 0)->chatMessages.front().sender, "Guest") << "newest first";
  EXPECT_EQ(Chat(*this, 1)->inputMessage->text, "") << "the field is emptied";

  // Nothing is sent: only spaces; the chat turned off (the notice instead).
  Say(*this, 0, "    ");
  As(1, [] { GamePlayer::Instance()->viewChat = false; return 0; });
  Say(*this, 1, "quiet");
  Step(2);
  EXPECT_EQ(Chat(*this, 0)->chatMessages.size(), 2u);
  EXPECT_TRUE(Chat(*this, 1)->chatNotice->activeSelf());
  Seconds(3.2);
  EXPECT_FALSE(Chat(*this, 1)->chatNotice->activeSelf());

  // A message is cut at its limit; a message written as somebody else is refused.
  Say(*this, 0, std::string(500, 'x'));
  As(1, [&] {
    Chat(*this, 1)->GetComponent<NetworkView>()->RPC("SendChat", RpcTarget::All, ActorRef{1}, std::string("I am p1"));
    return 0;
  });
  Step(2);
  ASSERT_EQ(Chat(*this, 0)->chatMessages.size(), 3u);
  EXPECT_EQ(Chat(*this, 0)->chatMessages.front().message, std::string(RoomChat::kMaxMessageChars, 'x'));
}

// --- rewards, on one client without a room ------------------------------------

struct RewardTest : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  PlayerSpawner* sp = nullptr;
  GlobalInfoData* d = nullptr;
  GamePlayer* profile = nullptr;

  void SetUp() override {
    Log::SetConsoleLevel(LogLevel::Error);
    ctx = std::make_unique<Context>(tp::testing::Options("reward", dir.path() / "data", TP_ASSETS_DIR));
    scope = std::make_unique<ContextScope>(*ctx);
    d = GlobalInfo::GlobalInfoData();
    profile = GamePlayer::Instance();
    ASSERT_TRUE(d && profile);
  }
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }
  void Make(int round, int qualifiedSoFar) {
    d->gameRound = round;
    sp = ctx->world.CreateObject("GameManager")->AddComponent<PlayerSpawner>();
    sp->SetEnabled(false);  // no participants: the reward paths are called by hand
    sp->qualified = qualifiedSoFar;
    sp->gameState = GameState::Start;
    for (Ref<Text>* t : {&sp->crownRewards, &sp->coinRewards, &sp->EXPRewards, &sp->gameStatus})
      *t = ctx->world.CreateObject("Label", sp->transform())->AddComponent<Text>();
  }
};

TEST_F(RewardTest, RoundRewardsByOutcome) {
  struct Case {
    int round, qualifiedSoFar;
    bool won, doubled;
    int coins, xp, crowns, recordCoins, recordXP;
  } cases[] = {
      {0, 1, true, false, 30, 25, 0, 30, 15},   // first qualifier of round 0
      {0, 5, true, false, 15, 15, 0, 15, 15},
      {1, 3, true, false, 20, 20, 0, 20, 20},
      {2, 1, true, false, 50, 50, 1, 50, 50},   // the final's winner
      {1, 4, false, false, 5, 5, 0, 5, 5},
      {0, 1, true, true, 60, 55, 0, 60, 30},    // doubled first place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "round " << c.round << " qualified " << c.qualifiedSoFar << (c.doubled ? " doubled" : ""));
    d->roundCoinWinnings = {0, 0, 0};
    d->roundEXPWinnings = {0, 0, 0};
    int coins = profile->coins, xp = profile->EXP, crowns = profile->trophies;
    Make(c.round, c.qualifiedSoFar);
    if (c.won) sp->PlayerQualifiedRound();
    else sp->PlayerEliminatedRound();
    sp->PlayerQualifiedRound();  // a later call changes nothing
    if (c.doubled) {
      sp->DoubleRewards();
      tp::testing::RunUntil(*ctx, [&] { return profile->coins - coins >= c.coins; }, 2);
    }
    EXPECT_EQ(profile->coins - coins, c.coins);
    EXPECT_EQ(profile->EXP - xp, c.xp);
    EXPECT_EQ(profile->trophies - crowns, c.crowns);
    EXPECT_EQ(d->roundCoinWinnings[size_t(c.round)], c.recordCoins);
    EXPECT_EQ(d->roundEXPWinnings[size_t(c.round)], c.recordXP);
    if (c.won && !c.doubled) {
      // The win panel shows what was paid, a first place's bonus included.
      EXPECT_EQ(sp->coinRewards->text, std::to_string(c.coins));
      EXPECT_EQ(sp->EXPRewards->text, std::to_string(c.xp) + "XP");
      EXPECT_EQ(sp->crownRewards->text, std::to_string(c.crowns));
    }
    ctx->world.DestroyImmediate(sp->gameObject());
  }
}

// The end panels as authored in the level's template: the first-place badge
// beside the rewards box, not over it; the free gift in the middle of the
// eliminated screen, where it has no doubling beside it.
TEST_F(RewardTest, EndPanelPiecesKeepApartAndTheLoneGiftIsCentred) {
  d->isMobile = true;
  auto rectOf = [](GameObject* go) { return go->GetComponent<RectTransform>()->canvasRect(); };
  auto overlap = [](const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  struct Case {
    bool won;
  };
  for (Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.won ? "first place" : "eliminated");
    d->gameRound = 0;
    GameObject* gm = ctx->world.Instantiate(ctx->resources().LoadTemplate("Levels/GameManager"));
    sp = gm->GetComponent<PlayerSpawner>();
    ASSERT_NE(sp, nullptr);
    sp->SetEnabled(false);
    sp->gameState = GameState::Start;
    sp->qualified = 1;
    Rect canvas = gm->GetComponent<RectTransform>()->canvasRect();
    if (c.won) {
      sp->PlayerQualifiedRound();
      ASSERT_TRUE(sp->firstTrophy->activeInHierarchy());
      Rect badge = rectOf(sp->firstTrophy.get());
      Rect box = rectOf(sp->coinRewards->transform()->parent()->gameObject());
      EXPECT_FALSE(overlap(badge, box));
      EXPECT_LE(badge.x + badge.width, canvas.x + canvas.width) << "on screen";
      // The gift and the doubling side by side, about the middle.
      Rect gift = rectOf(sp->offerButton.get()), twice = rectOf(sp->rewardButton.get());
      EXPECT_FALSE(overlap(gift, twice));
      EXPECT_NEAR((gift.center().x + twice.center().x) / 2, canvas.center().x, 1.f);
    } else {
      sp->PlayerEliminatedRound();
      ASSERT_TRUE(sp->offerButton->activeInHierarchy());
      EXPECT_NEAR(rectOf(sp->offerButton.get()).center().x, canvas.center().x, 1.f);
    }
    ctx->world.DestroyImmediate(gm);
  }
}

TEST_F(RewardTest, FreeGiftIsCoinsOrTheSkinByPlayCount) {
  d->ShowAdsEvery = 3;
  profile->skinsUnlocked.assign(263, 0);
  for (int playCount : {2, 3}) {
    SCOPED_TRACE(playCount);
    d->PlayCount = playCount;
    Make(0, 4);
    sp->randomFreeSkin = 40;
    sp->PlayerQualifiedRound();
    int coins = profile->coins;
    sp->ClaimFreeCoinsOrSkin();
    EXPECT_EQ(profile->coins, coins) << "only once the advertisement has been watched";
    tp::testing::Run(*ctx, 30);
    EXPECT_TRUE(ctx->log.Contains("Rewarded advertisement 0 completed"));
    EXPECT_EQ(profile->coins - coins, playCount == 2 ? 15 : 0);
    EXPECT_EQ(profile->skinsUnlocked[40], playCount == 3 ? 1 : 0);
    ctx->world.DestroyImmediate(sp->gameObject());
  }
}

}  // namespace
