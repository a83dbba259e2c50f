// Online play over real sockets: a room server on 127.0.0.1 (a free port, its
// own thread) and game clients in this process that reach it through ENet,
// kept to the clock as the server's is. They meet through quick play, play
// the first level, and one of them goes silent mid-round.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cut_link.h"
#include "match/connection_manager.h"
#include "game/global_info.h"
#include "match/player_spawner.h"
#include "match/waiting_room.h"
#include "platform/engine/engine.h"
#include "platform/net/enet_transport.h"
#include "platform/net/room_client.h"
#include "platform/net/room_server.h"
#include "test_support.h"

using namespace tp;
using namespace tp::net;

namespace {

constexpr double kFrame = 1.0 / 30.0;

struct OnlineSocketTest : ::testing::Test, tp::testing::ClientGroup {
  tp::testing::TempDir dir;
  std::unique_ptr<RoomServer> server;
  std::vector<bool> silent;
  std::vector<std::unique_ptr<tp::testing::LinkCutter>> cutters;

  void SetUp() override {
    Log::SetConsoleLevel(LogLevel::Error);
    RoomServerSettings s;
    s.listen = {"127.0.0.1", 0};
    s.peerTimeoutMs = 1500;
    server = std::make_unique<RoomServer>(s);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    server->StartThread();
  }
  void TearDown() override {
    clients.clear();
    if (server) server->StopThread();
  }

  Context& Add(const std::string& nick) {
    auto ctx = std::make_unique<Context>(tp::testing::Options(nick, dir.path() / "data" / nick));
    {
      ContextScope sc(*ctx);
      cutters.push_back(std::make_unique<tp::testing::LinkCutter>());
      Context::Current().Get<RoomClient>().SetTransportFactory(cutters.back()->Wrap(EnetServer(server->Address(), "local")));
      GlobalInfo::SetLevelsOverride({"FakeDoors", "FakeDoors", "CrownRace"});
      ctx->scenes().LoadScene("Menu");
    }
    clients.push_back(std::move(ctx));
    silent.push_back(false);
    return *clients.back();
  }
  // Frames at the pace of the clock; a silent client is not stepped (its
  // process was killed: its link is cut, no goodbye).
  bool Until(const std::function<bool()>& pred, double seconds) {
    auto next = std::chrono::steady_clock::now();
    for (int f = 0; f < int(seconds / kFrame); ++f) {
      if (pred()) return true;
      for (size_t i = 0; i < clients.size(); ++i)
        if (!silent[i]) clients[i]->Step(kFrame);
      next += std::chrono::milliseconds(33);
      std::this_thread::sleep_until(next);
    }
    return pred();
  }
  std::string Active(size_t i) {
    return As(i, [&] {
      Scene* s = C(i).scenes().GetActiveScene();
      return s ? s->name : std::string();
    });
  }
  std::string RoomName(size_t i) {
    return As(i, [] { return Context::Current().Get<RoomClient>().CurrentRoom() ? Context::Current().Get<RoomClient>().CurrentRoom()->Name() : std::string(); });
  }
  PlayerSpawner* S(size_t i) {
    return As(i, [] { return PlayerSpawner::Instance(); });
  }
};

TEST_F(OnlineSocketTest, QuickPlayMeetsOverTheWireAndASilentPlayerLeavesTheRound) {
  Add("ann");
  Add("bob");
  Add("cid");
  ASSERT_TRUE(Until([&] {
    for (size_t i = 0; i < 3; ++i)
      if (!As(i, [] { return Context::Current().Get<RoomClient>().IsConnectedAndReady(); })) return false;
    return true;
  }, 10));
  // All three press PLAY in the same frame: the server's quick play puts them in one room.
  for (size_t i = 0; i < 3; ++i)
    As(i, [] {
      ConnectionManager::Instance()->Submit();
      return 0;
    });
  ASSERT_TRUE(Until([&] {
    for (size_t i = 0; i < 3; ++i) {
      DelayStartWaitingRoomController* w = As(i, [&] { return C(i).world.FindObjectOfType<DelayStartWaitingRoomController>(); });
      if (!w || w->playerCount != 3) return false;
    }
    return true;
  }, 20)) << "rooms: " << RoomName(0) << " " << RoomName(1) << " " << RoomName(2);
  EXPECT_EQ(RoomName(0), RoomName(1));
  EXPECT_EQ(RoomName(0), RoomName(2));
  // No need to sit out the whole wait here: the master's time runs out now.
  for (size_t i = 0; i < 3; ++i)
    As(i, [&] {
      if (Context::Current().Get<RoomClient>().IsMasterClient())
        if (auto* w = C(i).world.FindObjectOfType<DelayStartWaitingRoomController>())
          w->timerToStartGame = w->notFullGameTimer = 3.f;  // past the scene's fade-in
      return 0;
    });
  ASSERT_TRUE(Until([&] {
    for (size_t i = 0; i < 3; ++i) {
      PlayerSpawner* s = Active(i) == "FakeDoors" ? S(i) : nullptr;
      if (!s || s->gameState != GameState::Start) return false;
    }
    return true;
  }, 30));
  ASSERT_EQ(S(0)->playerObjects.size(), 24u);

  // A client that is not the master goes silent.
  size_t gone = As(0, [] { return Context::Current().Get<RoomClient>().IsMasterClient(); }) ? 1 : 0;
  size_t other = gone == 0 ? 1 : 0;
  silent[gone] = true;
  cutters[gone]->Cut();
  ASSERT_TRUE(Until([&] { return As(other, [] { return Context::Current().Get<RoomClient>().CurrentRoom() && Context::Current().Get<RoomClient>().CurrentRoom()->PlayerCount() == 2; }); },
                    8))
      << "the server drops a silent peer within its time-out";
  for (size_t i = 0; i < 3; ++i) {
    if (i == gone) continue;
    EXPECT_EQ(S(i)->playerObjects.size(), 23u) << i;
    EXPECT_EQ(As(i, [&] { return S(i)->QualifyTarget(); }), 18) << "23 can still reach the 18 places";
    EXPECT_EQ(S(i)->eliminated, 1) << "the silent one counts as out";
    EXPECT_EQ(S(i)->gameState, GameState::Start) << "the round goes on";
  }
}

}  // namespace
