// Whole online matches: three game clients on one room core, each played by
// the autopilot from the menu's PLAY through the waiting room, three rounds
// with bots and the end scene, the way `tumblepods --online --autopilot` does.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "match/global_info.h"
#include "match/match_driver.h"
#include "match/player_spawner.h"
#include "platform/engine/engine.h"
#include "platform/net/room_client.h"
#include "platform/net/room_core.h"
#include "player/k_ai.h"
#include "test_support.h"

using namespace tp;
using namespace tp::net;

namespace {

enum class Kill { Nobody, AClient, TheMaster };

struct Player {
  std::unique_ptr<MatchDriver> driver;
  std::ostringstream out;
  bool killed = false;
};

struct OnlineMatchTest : ::testing::TestWithParam<Kill>, tp::testing::ClientGroup {
  tp::testing::TempDir dir;
  std::shared_ptr<RoomCore> core;
  std::vector<std::unique_ptr<Player>> players;

  void SetUp() override {
    Log::SetConsoleLevel(LogLevel::Error);
    RoomCoreSettings s;
    s.clock = [this] { return now; };
    core = std::make_shared<RoomCore>(std::move(s));
  }
  void TearDown() override {
    players.clear();
    clients.clear();
  }

  void Add(const std::string& nick, int seed) {
    ContextOptions o = tp::testing::Options(nick, dir.path() / "data" / nick);
    o.seed = seed;
    auto ctx = std::make_unique<Context>(o);
    // The device clock runs with game time from the seed, as with --seed:
    // the names, looks and draws of a run are the same every time.
    ctx->SetClock(std::make_shared<RunClock>(*ctx, seed));
    auto p = std::make_unique<Player>();
    {
      ContextScope sc(*ctx);
      Room().UseLocalServer(core);
      Autopilot::SetEnabled(true);
      GlobalInfo::SetLevelsOverride({"FakeDoors", "JumpChamp", "CrownRace"});
      MatchDriver::Options mo;
      mo.startOnline = true;
      p->driver = std::make_unique<MatchDriver>(*ctx, mo, &p->out);
      ctx->scenes().LoadScene("Menu");
    }
    clients.push_back(std::move(ctx));
    players.push_back(std::move(p));
  }

  bool AllDone() const {
    for (auto& p : players)
      if (!p->killed && !p->driver->done()) return false;
    return true;
  }

  // Frames of every client that is still there, each followed by its driver.
  void Frame() {
    now += 1.0 / 30;
    for (size_t i = 0; i < clients.size(); ++i) {
      if (players[i]->killed) continue;
      clients[i]->Step(1.0 / 30);
      players[i]->driver->AfterFrame();
    }
  }

  // The client that holds the master role (-1: none).
  int Master() {
    for (size_t i = 0; i < clients.size(); ++i)
      if (!players[i]->killed && As(i, [] { return Room().InRoom() && Room().IsMasterClient(); })) return int(i);
    return -1;
  }
  bool InRound(size_t i) {
    return As(i, [] {
      PlayerSpawner* s = PlayerSpawner::instance();
      return s && s->gameState == GameState::Start && !s->RoundComplete;
    });
  }
  // Gone at once, without a word: its link closes, the core lets the others know.
  void KillClient(size_t i) {
    players[i]->killed = true;
    players[i]->driver.reset();
    clients[i].reset();
  }

  // Each client's lines of the rounds it saw to their end: "level: qualifiers".
  std::map<int, std::string> RoundsSeen(size_t i) {
    std::map<int, std::string> out;
    std::istringstream in(players[i]->out.str());
    std::string line;
    while (std::getline(in, line)) {
      // "Round N LEVEL: 61.5 s; 18 of 24 went through (18 to go): A, B, ...; you ..."
      if (line.rfind("Round ", 0) != 0 || line.find(" figures:") != std::string::npos ||
          line.find("(your round)") != std::string::npos)
        continue;
      int round = std::stoi(line.substr(6));
      size_t space = line.find(' ', 6), colon = line.find(':');
      std::string level = line.substr(space + 1, colon - space - 1);
      size_t from = line.find("to go): "), to = line.rfind("; you ");
      if (from == std::string::npos || to == std::string::npos || to < from) continue;
      from += 8;
      // The names in the order they qualified differ per client: compare as a sorted list.
      std::vector<std::string> names;
      std::string list = line.substr(from, to - from);
      for (size_t a = 0; a <= list.size();) {
        size_t b = list.find(", ", a);
        names.push_back(list.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 2;
      }
      std::sort(names.begin(), names.end());
      std::string joined;
      for (auto& n : names) joined += n + "|";
      out[round] = level + ": " + joined;
    }
    return out;
  }
};

TEST_P(OnlineMatchTest, ThreeClientsPlayAWholeMatchAndAgreeOnEveryRound) {
  Add("ann", 11);
  Add("bob", 22);
  Add("cid", 33);
  const Kill kill = GetParam();
  bool killedOne = false;
  double roundSince = -1;
  double limit = now + 1500;
  while (!AllDone() && now < limit) {
    Frame();
    // Someone goes ten seconds into the first round.
    if (kill != Kill::Nobody && !killedOne) {
      int master = Master();
      if (master >= 0 && InRound(size_t(master))) {
        if (roundSince < 0) roundSince = now;
        if (now - roundSince > 10) {
          KillClient(size_t(kill == Kill::TheMaster ? master : (master + 1) % 3));
          killedOne = true;
        }
      }
    }
  }
  std::string all;
  for (auto& p : players) all += p->out.str() + "----\n";
  ASSERT_TRUE(AllDone()) << all;
  for (size_t i = 0; i < players.size(); ++i) {
    if (players[i]->killed) continue;
    EXPECT_FALSE(players[i]->driver->stuck()) << i << "\n" << all;
    EXPECT_EQ(players[i]->driver->matchesPlayed(), 1) << i << "\n" << all;
  }
  // They met: every round that two of them saw end, they saw end the same way.
  std::map<int, std::string> agreed;
  int winners = 0;
  for (size_t i = 0; i < players.size(); ++i) {
    if (players[i]->killed) continue;
    winners += players[i]->driver->won();
    for (auto& [round, result] : RoundsSeen(i)) {
      auto [it, fresh] = agreed.emplace(round, result);
      EXPECT_EQ(it->second, result) << "round " << round + 1 << ", client " << i << "\n" << all;
    }
  }
  EXPECT_LE(winners, 1) << all;
  EXPECT_TRUE(agreed.count(1)) << "someone saw the first round end\n" << all;
  // Whoever went through the first round played the second: the next level
  // was loaded, by the master of the time.
  for (size_t i = 0; i < players.size(); ++i) {
    if (players[i]->killed) continue;
    const std::string text = players[i]->out.str();
    if (text.find("Round 1 FakeDoors") != std::string::npos && text.find("you QUALIFIED") != std::string::npos) {
      EXPECT_NE(text.find("Round 2 JumpChamp"), std::string::npos) << i << "\n" << all;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Drops, OnlineMatchTest, ::testing::Values(Kill::Nobody, Kill::AClient, Kill::TheMaster),
                         [](const ::testing::TestParamInfo<Kill>& i) {
                           return i.param == Kill::Nobody ? "NobodyLeaves"
                                  : i.param == Kill::AClient ? "AClientGoesMidRound"
                                                             : "TheMasterGoesMidRound";
                         });

}  // namespace
