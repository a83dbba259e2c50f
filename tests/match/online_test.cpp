// The menu's online paths and the waiting room, played by several clients of
// the game's own scenes against one room core in this process.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/ad_manager.h"
#include "match/connection_manager.h"
#include "game/global_info.h"
#include "match/waiting_room.h"
#include "platform/engine/engine.h"
#include "platform/net/room_client.h"
#include "platform/net/room_core.h"
#include "platform/render/ui_events.h"
#include "profile/game_player.h"
#include "test_support.h"

using namespace tp;
using namespace tp::net;

namespace {

// Until turns seconds into steps with this, so its limits hold as long as a step moves the clock
// by the same amount.
constexpr double kFrame = 1.0 / 30.0;

// The clients share one room core and one clock. A test changes settings before its first Add,
// because that is when the core is built from them; after that it drives the clients by index, in
// the order they were added.
struct OnlineMenuTest : ::testing::Test, tp::testing::ClientGroup {
  tp::testing::TempDir dir;
  RoomCoreSettings settings;
  std::shared_ptr<RoomCore> core;
  // The clients go before their scratch folder does.
  void TearDown() override { clients.clear(); }

  void SetUp() override {
    Log::SetConsoleLevel(LogLevel::Error);
    // The room reads the test's own clock, so waits of many seconds pass as fast as the frames can
    // be stepped.
    settings.clock = [this] { return now; };
  }
  // Built on first use. After core.reset() the next Add gets a new core with no rooms, from the
  // same settings.
  RoomCore& Core() {
    if (!core) core = std::make_shared<RoomCore>(settings);
    return *core;
  }
  // A client at the menu, online with the room core of the test.
  Context& Add(const std::string& nick) {
    // Has to come first: UseLocalServer below is handed the core pointer, which is null until
    // Core() has run.
    Core();
    auto ctx = std::make_unique<Context>(tp::testing::Options(nick, dir.path() / "data" / nick));
    {
      // The scope makes the new client the current one, so the singletons below are its own. The
      // server link and the name are set before the Menu loads, because the menu goes online by
      // itself.
      ContextScope sc(*ctx);
      Context::Current().Get<RoomClient>().UseLocalServer(core);
      GamePlayer::Instance()->playerName = nick;
      ctx->scenes().LoadScene("Menu");
    }
    clients.push_back(std::move(ctx));
    // The client is in the list by now, so these steps run it too; tests read its menu right after
    // Add and expect it to be connected.
    Step(4);
    return *clients.back();
  }
  // The condition is tested before each step and once more after the last, so a change made by the
  // final step still counts. A limit of 10 seconds is about 300 steps.
  bool Until(const std::function<bool()>& pred, double seconds) {
    for (int f = 0; f < int(seconds / kFrame); ++f) {
      if (pred()) return true;
      Step();
    }
    return pred();
  }
  std::string Active(size_t i) {
    return As(i, [&] {
      Scene* s = C(i).scenes().GetActiveScene();
      return s ? s->name : std::string();
    });
  }
  // Only for a client whose menu is up: the instance is dereferenced as it comes.
  ConnectionManager& Menu(size_t i) {
    return *As(i, [] { return ConnectionManager::Instance(); });
  }
  template <class F>
  void Press(size_t i, F&& fn) {
    // The menu call runs with client i as the current one. The 0 is only there to give As a value
    // to hand back.
    As(i, [&] {
      fn(*ConnectionManager::Instance());
      return 0;
    });
  }
  // Empty when the client is in no room, which the tests use to check that it has left.
  std::string RoomName(size_t i) {
    return As(i, [] {
      NetRoom* r = Context::Current().Get<RoomClient>().CurrentRoom();
      return r ? r->Name() : std::string();
    });
  }
  GlobalInfoData& Rec(size_t i) {
    return *As(i, [] { return GlobalInfo::GlobalInfoData(); });
  }
  // The match's three levels on client i.
  std::vector<std::string> Levels(size_t i) {
    auto& l = Rec(i).roundGameLevel;
    // A shorter list is returned whole: five entries give the first three, two give both.
    return {l.begin(), l.begin() + std::min<long>(3, long(l.size()))};
  }
  // Null while the client has no waiting room scene, so conditions test the pointer before they
  // read from it.
  DelayStartWaitingRoomController* Waiting(size_t i) {
    return As(i, [&] { return C(i).world.FindObjectOfType<DelayStartWaitingRoomController>(); });
  }
};

TEST_F(OnlineMenuTest, StatusLineRegionAndTheCausesOfADisconnection) {
  // Room for a single client: p1 takes the only place and p2, added later, is turned away.
  settings.maxPeers = 1;
  Add("p1");
  EXPECT_EQ(Menu(0).totalPlayers->text, "Online: 56 Server: local Ping: 0 ms");
  EXPECT_TRUE(Menu(0).playWithFriendsButton->activeSelf());
  EXPECT_FALSE(Menu(0).NoInternetSign->activeSelf());
  for (auto& arrow : Menu(0).leftRightButtons) EXPECT_TRUE(arrow->activeSelf());
  // The region is kept in the profile and the client connects again.
  Press(0, [](ConnectionManager& m) { m.ChangeRegion(4); });
  Step(3);
  // One choice has to show in three places: as index 4 in the profile and the dropdown, and as the
  // code "eu" in the network client.
  EXPECT_EQ(As(0, [] { return GamePlayer::Instance()->region; }), 4);
  EXPECT_EQ(As(0, [] { return Context::Current().Get<RoomClient>().FixedRegion(); }), "eu");
  EXPECT_EQ(Menu(0).dropdown->value, 4);
  EXPECT_TRUE(As(0, [] { return Context::Current().Get<RoomClient>().IsConnectedAndReady(); }));
  // Beyond the service's player limit.
  Add("p2");
  Step(2);
  EXPECT_EQ(Menu(1).totalPlayers->text, "Max players. Play in Offline mode.");
  EXPECT_TRUE(Menu(1).NoInternetSign->activeSelf());
  // Switched offline and back: no server at all this time.
  Press(1, [](ConnectionManager& m) { m.ToggleOnline(true); });
  Step();
  EXPECT_EQ(Menu(1).totalPlayers->text, "Offline Mode");
  EXPECT_FALSE(Menu(1).playWithFriendsButton->activeSelf());
  // Taken away while the client is offline, so the next switch to online is the first to find no
  // link.
  As(1, [] { Context::Current().Get<RoomClient>().SetTransportFactory({}); return 0; });
  Press(1, [](ConnectionManager& m) { m.ToggleOnline(true); });
  Step(2);
  EXPECT_EQ(Menu(1).totalPlayers->text, "Disconnected");
}

// A client that floods the server is dropped with a cause of its own, which
// the menu tells apart from a kick or a lost link.
TEST_F(OnlineMenuTest, AClientDroppedForItsRateSeesItsOwnCause) {
  // One strike is enough, so a single second with more than 20 messages drops the client.
  settings.limits.maxMessagesPerSecond = 20;
  settings.limits.strikesToDrop = 1;
  Add("p1");
  ASSERT_TRUE(As(0, [] { return Context::Current().Get<RoomClient>().IsConnectedAndReady(); }));
  // At thirty frames a second 31 steps last 1.03 seconds, so the messages sent while connecting do
  // not count towards the flood.
  Step(31);  // a fresh second
  As(0, [] {
    // Fifty renames without a step between them, against a limit of 20. Each name differs from the
    // one before, so none is a repeat.
    for (int i = 0; i < 50; ++i) Context::Current().Get<RoomClient>().SetNickName("p" + std::to_string(i));
    return 0;
  });
  Step(2);
  EXPECT_EQ(Menu(0).totalPlayers->text, "Disconnected: too many messages sent");
  EXPECT_TRUE(Menu(0).NoInternetSign->activeSelf());
}

TEST_F(OnlineMenuTest, EveryMenuButTheFirstShowsAnInterstitial) {
  Add("p1");
  EXPECT_EQ(As(0, [] { return AdManager::Instance()->interstitialsShown(); }), 0);
  // Loaded again in the same context, so this is the second menu of one run of the game.
  As(0, [&] { C(0).scenes().LoadScene("Menu"); return 0; });
  Step(3);
  EXPECT_EQ(As(0, [] { return AdManager::Instance()->interstitialsShown(); }), 1);
}

TEST_F(OnlineMenuTest, QuickPlayMeetsInTheWaitingRoomAndTheLateJoinerTakesTheMastersTimeAndLevels) {
  Add("p1");
  Add("p2");
  // The two lists differ on purpose: finding them equal later proves that the levels travelled
  // from one client to the other.
  Rec(1).roundGameLevel = {"FakeFloors", "BouncingBalls", "CrownRace"};
  Rec(0).roundGameLevel = {"FakeDoors", "SlidingDoors", "JumpChamp"};
  // The menu keeps the first level here as well, filled in when it started, so it is changed along
  // with the list.
  Menu(0).levelString = "FakeDoors";
  Press(0, [](ConnectionManager& m) { m.Submit(); });
  Press(0, [](ConnectionManager& m) { m.Submit(); });  // a second press starts nothing more
  ASSERT_TRUE(Until([&] { return Active(0) == "Waiting" && Waiting(0); }, 10));
  Step(2);
  DelayStartWaitingRoomController* w0 = Waiting(0);
  EXPECT_EQ(w0->playerCountText->text, "Waiting for opponents: 1/30");
  EXPECT_TRUE(w0->readyToCountdown);
  EXPECT_NE(w0->character(), nullptr);
  // The first client's wait runs on before the second arrives. A timer started afresh on joining
  // would be about eight seconds ahead, far outside the 0.5 allowed below.
  Seconds(8);
  Press(1, [](ConnectionManager& m) { m.Submit(); });
  ASSERT_TRUE(Until([&] { return Active(1) == "Waiting" && Waiting(1) && Waiting(1)->playerCount == 2; }, 10));
  Step(2);
  EXPECT_EQ(RoomName(0), RoomName(1));
  EXPECT_EQ(RoomName(0).size(), 5u) << "a public room has a five-digit name";
  EXPECT_EQ(Levels(1), Levels(0));
  EXPECT_NEAR(Waiting(1)->timerToStartGame, Waiting(0)->timerToStartGame, 0.5);
  // Equal timers alone would also fit a join that restarted both; this bound shows that the time
  // already waited still counts.
  EXPECT_LT(Waiting(1)->timerToStartGame, 12.5f);
  EXPECT_EQ(Waiting(0)->playerCountText->text, "Waiting for opponents: 2/30");
  // The last five seconds fill the shown room up, however few are there.
  ASSERT_TRUE(Until([&] { return Waiting(0)->timerToStartGame <= 0.1f; }, 20));
  // Until stops with at most a tenth of a second left, while the waiting room can still be read.
  EXPECT_EQ(Waiting(0)->playerCountText->text, "Waiting for opponents: 30/30");
  ASSERT_TRUE(Until([&] { return Active(0) == "FakeDoors" && Active(1) == "FakeDoors"; }, 10));
  EXPECT_FALSE(As(0, [] { return Context::Current().Get<RoomClient>().CurrentRoom()->IsOpen(); })) << "the match closes the room";
}

TEST_F(OnlineMenuTest, LeavingTheWaitingRoomGoesBackToTheMenu) {
  Add("p1");
  Press(0, [](ConnectionManager& m) { m.Submit(); });
  ASSERT_TRUE(Until([&] { return Active(0) == "Waiting" && Waiting(0); }, 10));
  Step(2);
  As(0, [&] {
    Waiting(0)->DisconnectPlayer();
    return 0;
  });
  ASSERT_TRUE(Until([&] { return Active(0) == "Menu"; }, 10));
  // Being back in the Menu scene is not yet being connected; these steps give the menu time to go
  // online again.
  Step(3);
  EXPECT_TRUE(As(0, [] { return Context::Current().Get<RoomClient>().IsConnectedAndReady() && !Context::Current().Get<RoomClient>().InRoom(); })) << "online again at the menu";
}

TEST_F(OnlineMenuTest, FriendsRoomByCodeIsNeverFoundByQuickPlay) {
  Add("host");
  Add("stranger");
  Add("friend");
  Press(0, [](ConnectionManager& m) {
    m.ToggleJoinOrCreatePanel();
    m.CreateRoomOnClick();
  });
  Step(3);
  const std::string code = RoomName(0);
  // Six characters, where the public room of the quick play test has five.
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(Menu(0).codeDisplay->text, code);
  EXPECT_FALSE(As(0, [] { return Context::Current().Get<RoomClient>().CurrentRoom()->IsVisible(); }));
  EXPECT_TRUE(Menu(0).startButton->interactable);
  EXPECT_EQ(Menu(0).playerCount1->text, "1 Players");

  // The host's room exists and has places left at this point, so quick play has to pass it over
  // because it is hidden, not because it is full.
  Press(1, [](ConnectionManager& m) { m.Submit(); });
  ASSERT_TRUE(Until([&] { return Active(1) == "Waiting"; }, 10));
  EXPECT_NE(RoomName(1), code);

  Press(2, [](ConnectionManager& m) {
    m.ToggleJoinOrCreatePanel();
    m.ToggleJoinPanel();
  });
  // An empty field has a message of its own; a code that matches no room and one with letters in
  // it get the same answer.
  struct Case {
    std::string code;
    std::string says;
  } cases[] = {{"", "No code entered"}, {"123456", "Room not found"}, {"12ab56", "Room not found"}};
  for (const Case& c : cases) {
    Press(2, [&](ConnectionManager& m) {
      m.codeInputField->SetText(c.code);
      m.JoinRoomOnClick();
    });
    Step(3);
    EXPECT_EQ(Menu(2).playerCount2->text, c.says) << "code \"" << c.code << "\"";
    // A failed attempt must leave the button usable, since the next case and then the real code go
    // through the same panel.
    EXPECT_TRUE(Menu(2).joinButton->interactable) << c.code;
  }
  Press(2, [&](ConnectionManager& m) {
    m.codeInputField->SetText(code);
    m.JoinRoomOnClick();
  });
  Step(3);
  EXPECT_EQ(RoomName(2), code);
  EXPECT_EQ(Menu(0).playerCount1->text, "2 Players");
  EXPECT_EQ(Menu(2).playerCount2->text, "2 Players");
  EXPECT_FALSE(Menu(2).startButton->interactable) << "only the creator starts";

  // Only the creator's list is changed, so the friend can have these levels at the end only by
  // receiving them.
  Rec(0).roundGameLevel = {"JumpChamp", "FakeFloors", "HexTiles"};
  Menu(0).levelString = "JumpChamp";
  Press(0, [](ConnectionManager& m) { m.StartGameOnClick(); });
  ASSERT_TRUE(Until([&] { return Active(0) == "JumpChamp" && Active(2) == "JumpChamp"; }, 10));
  EXPECT_EQ(Levels(2), Levels(0)) << "everyone plays the creator's levels";
  // The stranger waits in another room, which the creator's start must not touch.
  EXPECT_EQ(Active(1), "Waiting");
}

TEST_F(OnlineMenuTest, CancellingAFriendsRoomSendsTheOthersAway) {
  Add("host");
  Add("friend");
  Press(0, [](ConnectionManager& m) {
    m.ToggleJoinOrCreatePanel();
    m.CreateRoomOnClick();
  });
  Step(3);
  std::string code = RoomName(0);
  Press(1, [&](ConnectionManager& m) {
    m.ToggleJoinOrCreatePanel();
    m.ToggleJoinPanel();
    // The code goes in through the menu's own handler here, where the test above fills the input
    // field.
    m.CodeInput(code);
    m.JoinRoomOnClick();
  });
  Step(3);
  ASSERT_EQ(RoomName(1), code);
  Press(0, [](ConnectionManager& m) { m.CancelRoomOnClick(); });
  Step(4);
  EXPECT_EQ(RoomName(0), "");
  EXPECT_EQ(RoomName(1), "");
  EXPECT_EQ(Menu(0).playerCount1->text, "0 Players");
  EXPECT_FALSE(Menu(0).CreatePanel->activeSelf());
  // The friend pressed nothing: losing the room shows on its status line.
  EXPECT_EQ(Menu(1).totalPlayers->text, "Disconnected");
}

// The friends' panels sit over the whole menu, the hub's buttons and the
// turntable's drag area included: a press on any of their buttons reaches
// that button, never what lies beneath.
TEST_F(OnlineMenuTest, TheFriendsPanelsTakeThePressesOnTheirButtons) {
  Add("ann");
  auto& m = Menu(0);
  As(0, [&] {
    World& w = C(0).world;
    // One panel is shown at a time and hidden again after its turn, so no panel can cover the
    // buttons of another.
    for (GameObject* panel : {m.JoinOrCreatePanel.get(), m.CreatePanel.get(), m.JoinPanel.get()}) {
      if (!panel) {
        // Recorded without leaving the lambda, so the other panels are still checked; a fatal
        // assertion would not compile in a function that returns a value.
        ADD_FAILURE() << "a friends' panel is missing";
        continue;
      }
      panel->SetActive(true);
      int buttons = 0;
      for (Canvas* canvas : render::SortedRootCanvases(w)) {
        render::WalkCanvas(canvas, [&](const render::UINode& n) {
          if (!n.go->GetComponent<Button>() || !n.go->transform()->IsChildOf(panel->transform())) return;
          ++buttons;
          // The centre of the button: a left edge of 10 and a width of 40 give 30. The third
          // component of 1 lets the matrix apply its translation, and the scale factor then turns
          // canvas units into screen ones, 30 into 60 at a scale of 2.
          glm::vec3 c = n.toCanvas * glm::vec3(n.local.x + n.local.width / 2, n.local.y + n.local.height / 2, 1);
          Vector2 screen = Vector2(c.x, c.y) * canvas->scaleFactor();
          GameObject* hit = C(0).Get<render::UIEventSystem>().Raycast(w, screen);
          // A hit on something inside the button, such as its label, counts as well.
          EXPECT_TRUE(hit && hit->transform()->IsChildOf(n.go->transform())) << n.go->name << " lost its press to " << (hit ? hit->name : std::string("nothing"));
        });
      }
      // Without this count a panel whose buttons were never visited would pass with nothing
      // checked.
      EXPECT_GE(buttons, 2) << panel->name;
      panel->SetActive(false);
    }
    return 0;
  });
}

}  // namespace

// Three clients arrive in the same frame and the master's countdown is cut
// short, so the start fades out while the scene is still fading in (or its
// loading screen still hiding): the master must still load the level, and
// the others follow.
TEST_F(OnlineMenuTest, AShortCountdownStartsTheMatchWhateverTheFadesAreDoing) {
  // At thirty frames a second these are 15 frames, one and a half, and 36, so the countdown ends
  // at different points of the fades.
  for (float countdown : {0.5f, 0.05f, 1.2f}) {
    SCOPED_TRACE(countdown);
    clients.clear();
    // With the old clients and core gone, each pass meets in a new room, and no room of the pass
    // before can be found.
    core.reset();
    for (const char* nick : {"p1", "p2", "p3"}) Add(nick);
    for (size_t i = 0; i < 3; ++i) {
      // The same levels on every client, so FakeDoors is the right scene whichever of them becomes
      // master.
      Rec(i).roundGameLevel = {"FakeDoors", "SlidingDoors", "JumpChamp"};
      Menu(i).levelString = "FakeDoors";
    }
    for (size_t i = 0; i < 3; ++i) Press(i, [](ConnectionManager& m) { m.Submit(); });
    ASSERT_TRUE(Until([&] {
      for (size_t i = 0; i < 3; ++i)
        if (Active(i) != "Waiting" || !Waiting(i) || Waiting(i)->playerCount != 3) return false;
      return true;
    }, 20));
    // 3 stands for no master found, as the clients are 0 to 2.
    size_t master = 3;
    for (size_t i = 0; i < 3; ++i)
      if (As(i, [] { return Context::Current().Get<RoomClient>().IsMasterClient(); })) master = i;
    ASSERT_LT(master, 3u);
    DelayStartWaitingRoomController* w = Waiting(master);
    // Only the master's timers are cut. Both are set, so the countdown is short whichever of the
    // two it goes by.
    w->timerToStartGame = w->notFullGameTimer = countdown;
    ASSERT_TRUE(Until([&] { return Active(0) == "FakeDoors" && Active(1) == "FakeDoors" && Active(2) == "FakeDoors"; }, 20))
        << "master " << master << " is in " << Active(master);
  }
}
