#pragma once
// Whole online matches played by the autopilot: game clients from the menu's
// PLAY through the waiting room, three rounds with bots and the end scene, the
// way `tumblepods --online --autopilot` does, with what each client printed
// kept for the checks. How a client reaches its room (an in-process core, a
// server over sockets) is up to the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/global_info.h"
#include "match/match_driver.h"
#include "match/player_spawner.h"
#include "platform/engine/engine.h"
#include "platform/net/room_client.h"
#include "player/example_character_controller.h"
#include "player/k_ai.h"
#include "player/k_player.h"
#include "profile/game_player.h"
#include "test_support.h"

namespace tp::testing {

enum class Kill { Nobody, AClient, TheMaster };

inline std::string KillName(const ::testing::TestParamInfo<Kill>& i) {
  return i.param == Kill::Nobody ? "NobodyLeaves" : i.param == Kill::AClient ? "AClientGoesMidRound" : "TheMasterGoesMidRound";
}

struct AutopilotPlayer {
  std::string nick;
  std::unique_ptr<MatchDriver> driver;
  std::ostringstream out;
  bool killed = false;
};

struct MatchPlayers : ClientGroup {
  TempDir dir;
  std::vector<std::unique_ptr<AutopilotPlayer>> players;
  // Run with the new client current: points its room client at the server.
  std::function<void()> connect;
  // Run before every frame, once `now` has moved on.
  std::function<void()> beforeFrame;
  // How a killed client goes; by default its context is gone at once, without
  // a word (its link closes and the server lets the others know).
  std::function<void(size_t)> kill;
  // The bots' top speed as a share of the match's own (the test's tuning of
  // who goes through: below 1 the autopilot's pods outrun them in races).
  float botSpeed = 1;

  ~MatchPlayers() {
    players.clear();
    clients.clear();
  }

  void Add(const std::string& nick, int seed, std::vector<std::string> levels = {"FakeDoors", "JumpChamp", "CrownRace"}) {
    ContextOptions o = Options(nick, dir.path() / "data" / nick);
    o.seed = seed;
    auto ctx = std::make_unique<Context>(o);
    // The device clock runs with game time from the seed, as with --seed:
    // the names, looks and draws of a run are the same every time.
    ctx->SetClock(std::make_shared<RunClock>(*ctx, seed));
    auto p = std::make_unique<AutopilotPlayer>();
    p->nick = nick;
    {
      ContextScope sc(*ctx);
      if (connect) connect();
      // Each player under its own name, so that the rounds' lists tell them apart.
      GamePlayer::Instance()->playerName = nick;
      Autopilot::SetEnabled(true);
      GlobalInfo::SetLevelsOverride(std::move(levels));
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
    if (beforeFrame) beforeFrame();
    for (size_t i = 0; i < clients.size(); ++i) {
      if (players[i]->killed) continue;
      if (botSpeed != 1) SlowBots(i);
      clients[i]->Step(1.0 / 30);
      players[i]->driver->AfterFrame();
    }
  }

  // The bots that client i simulates run at `botSpeed` of the match's speed.
  void SlowBots(size_t i) {
    As(i, [&] {
      GlobalInfoData* d = GlobalInfo::GlobalInfoData();
      if (!d || !PlayerSpawner::Instance()) return 0;
      for (KPlayer* k : C(i).world.FindObjectsOfType<KPlayer>())
        if (k->playerControl == PlayerControl::Bot && k->IsOwner())
          if (ExampleCharacterController* c = k->Character.get()) {
            c->MaxStableMoveSpeed = d->MaxStableMoveSpeed * botSpeed;
            c->MaxAirMoveSpeed = d->MaxAirMoveSpeed * botSpeed;
          }
      return 0;
    });
  }

  // The client that holds the master role (-1: none).
  int Master() {
    for (size_t i = 0; i < clients.size(); ++i)
      if (!players[i]->killed && As(i, [] { return Context::Current().Get<net::RoomClient>().InRoom() && Context::Current().Get<net::RoomClient>().IsMasterClient(); })) return int(i);
    return -1;
  }
  bool InRound(size_t i) {
    return As(i, [] {
      PlayerSpawner* s = PlayerSpawner::Instance();
      return s && s->gameState == GameState::Start && !s->RoundComplete;
    });
  }
  void KillClient(size_t i) {
    players[i]->killed = true;
    if (kill) return kill(i);
    players[i]->driver.reset();
    clients[i].reset();
  }

  std::string AllOutput() const {
    std::string all;
    for (auto& p : players) all += p->out.str() + "----\n";
    return all;
  }

  // Each client's lines of the rounds it saw to their end: "level: qualifiers".
  std::map<int, std::string> RoundsSeen(size_t i) const {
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

  // Plays until every client still there is done (or `seconds` of game time
  // passed); with a kill, that one goes ten seconds into the first round.
  void PlayMatch(Kill how, double seconds = 1500) {
    bool killedOne = false;
    double roundSince = -1;
    double limit = now + seconds;
    while (!AllDone() && now < limit) {
      Frame();
      if (how == Kill::Nobody || killedOne) continue;
      int master = Master();
      if (master >= 0 && InRound(size_t(master))) {
        if (roundSince < 0) roundSince = now;
        if (now - roundSince > 10) {
          KillClient(size_t(how == Kill::TheMaster ? master : (master + 1) % int(clients.size())));
          killedOne = true;
        }
      }
    }
  }

  // Everyone still there finished the match once, agrees on every round they
  // both saw end, at most one won, and the next level was loaded after a kill.
  // What the clients agreed on, by round (1 to 3): "level: sorted|names|".
  std::map<int, std::string> agreed;
  void ExpectAgreement() {
    const std::string all = AllOutput();
    ASSERT_TRUE(AllDone()) << all;
    agreed.clear();
    int winners = 0;
    for (size_t i = 0; i < players.size(); ++i) {
      if (players[i]->killed) continue;
      EXPECT_FALSE(players[i]->driver->stuck()) << i << "\n" << all;
      EXPECT_EQ(players[i]->driver->matchesPlayed(), 1) << i << "\n" << all;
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
      size_t first = text.find("Round 1 ");
      size_t firstEnd = text.find('\n', first);
      if (first != std::string::npos && text.substr(first, firstEnd - first).find("you QUALIFIED") != std::string::npos) {
        EXPECT_NE(text.find("Round 2 "), std::string::npos) << i << "\n" << all;
      }
    }
  }
};

}  // namespace tp::testing
