// Whole online matches: three game clients on one room core, each played by
// the autopilot from the menu's PLAY through the waiting room, three rounds
// with bots and the end scene, the way `tumblepods --online --autopilot` does.
#include <gtest/gtest.h>

#include "match_players.h"
#include "platform/net/room_client.h"
#include "platform/net/room_core.h"

using namespace tp;
using namespace tp::net;
using tp::testing::Kill;

namespace {

struct OnlineMatchTest : ::testing::TestWithParam<Kill>, tp::testing::MatchPlayers {
  std::shared_ptr<RoomCore> core;

  void SetUp() override {
    Log::SetConsoleLevel(LogLevel::Error);
    RoomCoreSettings s;
    s.clock = [this] { return now; };
    core = std::make_shared<RoomCore>(std::move(s));
    connect = [this] { Context::Current().Get<RoomClient>().UseLocalServer(core); };
  }
  void TearDown() override {
    players.clear();
    clients.clear();
  }
};

TEST_P(OnlineMatchTest, ThreeClientsPlayAWholeMatchAndAgreeOnEveryRound) {
  Add("ann", 11);
  Add("bob", 22);
  Add("cid", 33);
  PlayMatch(GetParam());
  ExpectAgreement();
  // Online no client runs every pod: each figures line says how many it counted on
  // (a client killed mid-round prints none).
  for (auto& p : players) {
    if (p->killed) continue;
    const std::string out = p->out.str();
    const size_t line = out.find(" figures: ");
    ASSERT_NE(line, std::string::npos) << out;
    EXPECT_NE(out.substr(line, out.find('\n', line) - line).find(" pods run here"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Drops, OnlineMatchTest, ::testing::Values(Kill::Nobody, Kill::AClient, Kill::TheMaster),
                         tp::testing::KillName);

}  // namespace
