// Whole online matches over real sockets: a room server on 127.0.0.1 (a free
// port, its own thread, the game's room rules) and three autopilot clients in
// this process that reach it through ENet. ENet runs on real time, but the
// room clock is the test's and moves on with the clients' frames, so a whole
// match of several minutes of game time takes seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cut_link.h"
#include "match/waiting_room.h"
#include "match_players.h"
#include "platform/net/enet_transport.h"
#include "platform/net/room_client.h"
#include "platform/net/room_server.h"

using namespace tp;
using namespace tp::net;
using tp::testing::Kill;

namespace {

// The ENet link with the room clock read straight from the test's clock (the
// server's own) instead of estimated from real-time pings: the game runs on
// the fast-forward clock, everything else goes over the wire.
class TestClockTransport : public ClientTransport {
 public:
  TestClockTransport(std::unique_ptr<ClientTransport> inner, const std::atomic<double>* clock)
      : inner_(std::move(inner)), clock_(clock) {}
  bool Open() override { return inner_->Open(); }
  void Close() override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  void Send(const Bytes& message) override { inner_->Send(message); }
  bool Poll(Bytes& out) override { return inner_->Poll(out); }
  double ServerTime() const override { return clock_->load(); }
  int RoundTripMs() const override { return inner_->RoundTripMs(); }
  std::string Region() const override { return inner_->Region(); }

 private:
  std::unique_ptr<ClientTransport> inner_;
  const std::atomic<double>* clock_;
};

struct SocketMatch : tp::testing::MatchPlayers {
  std::atomic<double> roomClock{0};
  std::unique_ptr<RoomServer> server;
  std::chrono::steady_clock::time_point nextFrame;
  std::vector<std::unique_ptr<tp::testing::LinkCutter>> cutters;  // per client, in the order added

  void StartServer() {
    Log::SetConsoleLevel(LogLevel::Error);
    roomClock = now;
    RoomServerSettings s;
    s.listen = {"127.0.0.1", 0};
    s.peerTimeoutMs = 1500;
    s.rulesFile = "assets/net/room_rules.json";
    s.configureCore = [this](RoomCoreSettings& cs) { cs.clock = [this] { return roomClock.load(); }; };
    server = std::make_unique<RoomServer>(s);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    server->StartThread();
    connect = [this] {
      cutters.push_back(std::make_unique<tp::testing::LinkCutter>());
      TransportFactory enet = cutters.back()->Wrap(EnetServer(server->Address(), "local"));
      Context::Current().Get<RoomClient>().SetTransportFactory([this, enet](const std::string& region) -> std::unique_ptr<ClientTransport> {
        return std::make_unique<TestClockTransport>(enet(region), &roomClock);
      });
    };
    // Each frame lasts at least a millisecond of real time, so what one
    // client sends has reached the others within a few frames of game time.
    nextFrame = std::chrono::steady_clock::now();
    beforeFrame = [this] {
      roomClock = now;
      nextFrame += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(nextFrame);
      nextFrame = std::max(nextFrame, std::chrono::steady_clock::now());
    };
    // Killed: its process is gone, without a goodbye. It is no longer stepped
    // and its link answers nothing, so the server's time-out drops it.
    kill = [this](size_t i) { cutters[i]->Cut(); };
  }
  void StopAll() {
    players.clear();
    clients.clear();
    if (server) server->StopThread();
  }
  DelayStartWaitingRoomController* Waiting(size_t i) {
    return As(i, [&] { return C(i).world.FindObjectOfType<DelayStartWaitingRoomController>(); });
  }
  std::string Active(size_t i) {
    return As(i, [&] {
      Scene* s = C(i).scenes().GetActiveScene();
      return s ? s->name : std::string();
    });
  }
  std::vector<std::string> Levels(size_t i) {
    return As(i, [] {
      auto& l = GlobalInfo::GlobalInfoData()->roundGameLevel;
      return std::vector<std::string>(l.begin(), l.begin() + std::min<long>(3, long(l.size())));
    });
  }
  bool Until(const std::function<bool()>& pred, double seconds) {
    for (double end = now + seconds; now < end; Frame())
      if (pred()) return true;
    return pred();
  }
};

struct SocketMatchTest : ::testing::TestWithParam<Kill>, SocketMatch {
  void SetUp() override { StartServer(); }
  void TearDown() override { StopAll(); }
};

// The match reaches its final every time: the bots run at two thirds of the
// pods' speed, so the autopilot's players go through the races (a survival
// final of autopilots alone can outlast any limit). Every client agrees on
// each round's qualifiers and on the final's one winner.
TEST_P(SocketMatchTest, ThreeClientsPlayAWholeMatchOverTheWireAndAgreeOnEveryRound) {
  botSpeed = 0.66f;
  const std::vector<std::string> levels{"FakeDoors", "CrownRace", "CrownRace"};
  Add("ann", 11, levels);
  Add("bob", 22, levels);
  Add("cid", 33, levels);
  PlayMatch(GetParam());
  ExpectAgreement();
  const std::string all = AllOutput();
  ASSERT_TRUE(agreed.count(3)) << "the final was seen to its end\n" << all;
  const std::string& final = agreed[3];
  ASSERT_EQ(final.rfind("CrownRace: ", 0), 0u) << final;
  const std::string winner = final.substr(11, final.find('|') - 11);
  EXPECT_EQ(final, "CrownRace: " + winner + "|") << "one winner";
  for (auto& p : players) {
    if (p->killed) continue;
    EXPECT_EQ(p->driver->won(), p->nick == winner) << p->nick << " (the final's winner: " << winner << ")\n" << all;
  }
  if (GetParam() != Kill::Nobody) {
    // The one that went was dropped by the server, not left hanging in its room.
    EXPECT_EQ(server->Metrics().drops, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Drops, SocketMatchTest, ::testing::Values(Kill::Nobody, Kill::AClient, Kill::TheMaster),
                         tp::testing::KillName);

struct SocketLateJoinTest : ::testing::Test, SocketMatch {
  void SetUp() override { StartServer(); }
  void TearDown() override { StopAll(); }
};

TEST_F(SocketLateJoinTest, ALateJoinerTakesTheMastersTimerAndLevels) {
  Add("ann", 11);
  Add("bob", 22);
  ASSERT_TRUE(Until([&] { return Waiting(0) && Waiting(1) && Waiting(0)->playerCount == 2; }, 20)) << AllOutput();
  const int master = Master();
  ASSERT_GE(master, 0);
  Until([] { return false; }, 6);
  // A third one comes with levels of its own.
  Add("cid", 33, {"FakeFloors", "BouncingBalls", "JumpChamp"});
  ASSERT_TRUE(Until([&] { return Waiting(2) && Waiting(2)->playerCount == 3; }, 20)) << AllOutput();
  // The master's answer crosses the wire within a send tick or two of real
  // time: many of these fast frames.
  Until([&] { return Levels(2) == Levels(size_t(master)); }, 2);
  EXPECT_EQ(Levels(2), Levels(size_t(master)));
  EXPECT_EQ(Levels(2), (std::vector<std::string>{"FakeDoors", "JumpChamp", "CrownRace"}));
  EXPECT_NEAR(Waiting(2)->timerToStartGame, Waiting(size_t(master))->timerToStartGame, 0.5);
  ASSERT_TRUE(Until([&] { return Active(0) == "FakeDoors" && Active(1) == "FakeDoors" && Active(2) == "FakeDoors"; }, 40))
      << Active(0) << " " << Active(1) << " " << Active(2) << "\n" << AllOutput();
}

}  // namespace
