/*
 * Runs several game clients in one process against a shared RoomCore and checks what each of them
 * ends up with. A client is a Context whose RoomClient sends requests over an in-process link; the
 * answers take effect when that context is stepped, so checks on other clients follow a Step.
 * Listener turns room callbacks into text and Probe does the same for remote calls, which lets a
 * test compare whole histories. Code that acts as one client runs inside As, which makes that
 * client's context current. Rogue writes protocol messages straight to the core, to show that the
 * core enforces its rules without help from RoomClient.
 */
#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/net/room_core.h"
#include "platform/net/wire.h"
#include "test_support.h"

using namespace tp;
using namespace tp::net;
using tp::testing::TempDir;

namespace {

// Used as a remote-call argument and as a creation value. Probe writes it down as its number, so
// Kind::Bot shows up as 1 in the expected text.
enum class Kind { Human = 0, Bot = 1 };

// Joins the log into one string, a line per entry, so that a failed expectation can print what was
// really logged.
std::string LogText(const Log& log) {
  std::string out;
  for (auto& l : log.Lines()) out += l.text + "\n";
  return out;
}

// Records what reaches it: remote calls and its own creation.
class Probe : public Behaviour, public INetworkInstantiateCallback {
  TP_TYPE(Probe)
 public:
  // One line per remote call, in the order the calls ran, so comparing the whole vector checks
  // content, order and the absence of duplicates together.
  std::vector<std::string> calls;
  std::vector<Value> createdWith;
  // Counts creation callbacks apart from their data, because a second callback with equal data
  // would leave createdWith looking right.
  int createdCount = 0;
  // Asks the current context's RoomClient who sent the call, so the right client must be current
  // while a call runs. Without a sender it records actor 0, which no player in these tests has.
  void syncHello(std::string text, int n) {
    Player* from = Context::Current().Get<RoomClient>().MessageSender();
    calls.push_back("hello " + text + " " + std::to_string(n) + " from " +
                    std::to_string(from ? from->ActorNumber() : 0));
  }
  // The tests pass a Player pointer when sending, and the receiver gets an ActorRef that carries
  // the actor number. Bob's player therefore reads as "chat 2 ..." on every client.
  void syncChat(ActorRef sender, std::string message) {
    calls.push_back("chat " + std::to_string(sender.actorNumber) + " " + message);
  }
  // Covers a vector, a float, a bool and an enum in one call. Numbers are cut to int to keep the
  // text stable: a force of 9.5 is recorded as 9.
  void syncHit(Vector3 at, float force, bool strong, Kind kind) {
    calls.push_back("hit " + std::to_string(int(at.x)) + " " + std::to_string(int(force)) + " " +
                    (strong ? "strong" : "weak") + " " + std::to_string(int(kind)));
  }
  // Must stay 0 in the tests that send OpenPanel as a remote call; a rise means that a peer
  // reached a UI handler.
  int panels = 0;
  void OpenPanel() { ++panels; }  // a button's handler
  // This and the next two methods differ in who may send them, which is set by their registrations
  // below and not by anything in their bodies.
  void syncMasterOnly() { calls.push_back("master"); }
  void syncOwnerOnly() { calls.push_back("owner"); }
  void syncShared() { calls.push_back("shared"); }
  // Copies the creation data from the view while the callback runs, so a test can compare it with
  // what was passed to Instantiate.
  void OnNetworkInstantiate(const MessageInfo& info) override {
    ++createdCount;
    createdWith = info.view->InstantiationData();
  }
};
// The registrations below key each method by its name. For remote calls the last argument says who
// may send it: anyone, the master client, or the owner of the view.
TP_REGISTER_COMPONENT(Probe);
TP_REGISTER_RPC(Probe, syncHello, Anyone);
TP_REGISTER_RPC(Probe, syncChat, Anyone);
TP_REGISTER_RPC(Probe, syncHit, Anyone);
// Registered as a plain method, so the name can be looked up but is no remote call. Tests rely on
// this to show that knowing a handler's name is not enough to run it from another client.
TP_REGISTER_METHOD(Probe, OpenPanel);
TP_REGISTER_RPC(Probe, syncMasterOnly, Master);
TP_REGISTER_RPC(Probe, syncOwnerOnly, Owner);
// Owner here and Anyone on SceneProbe. A check by name alone has to let this call through, so the
// receiver must check again against the component that is really on the view.
TP_REGISTER_RPC(Probe, syncShared, Owner);

// A scene component with a remote call of the same name as Probe's but open to
// anyone, as the round controller and a pod share call names.
class SceneProbe : public Behaviour {
  TP_TYPE(SceneProbe)
 public:
  int shared = 0;
  void syncShared() { ++shared; }
};
TP_REGISTER_COMPONENT(SceneProbe);
TP_REGISTER_RPC(SceneProbe, syncShared, Anyone);

// Writes down every room callback as a short line.
struct Listener : IRoomCallbacks {
  // Callbacks in order of arrival. Tests clear it before an action when they want to compare
  // exactly what that action caused.
  std::vector<std::string> events;
  std::vector<DisconnectCause> causes;
  // Looks through the whole history, so it tells that something happened but not when. Use back()
  // or compare the vector where order or repetition matters.
  bool Saw(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  size_t CountOf(const std::string& e) const { return size_t(std::count(events.begin(), events.end(), e)); }
  void OnConnectedToMaster() override { events.push_back("connected"); }
  // The event text leaves out the reason, which goes to causes; the last cause belongs to the last
  // "disconnected" line.
  void OnDisconnected(DisconnectCause c) override {
    events.push_back("disconnected");
    causes.push_back(c);
  }
  void OnCreatedRoom() override { events.push_back("created"); }
  void OnJoinedRoom() override { events.push_back("joined"); }
  // The failure lines hold the numeric error code and drop the message text, so tests depend on
  // the reason and not on its wording.
  void OnJoinRandomFailed(RoomError c, const std::string&) override { events.push_back("random failed " + std::to_string(int(c))); }
  void OnCreateRoomFailed(RoomError c, const std::string&) override { events.push_back("create failed " + std::to_string(int(c))); }
  void OnJoinRoomFailed(RoomError c, const std::string&) override { events.push_back("join failed " + std::to_string(int(c))); }
  void OnLeftRoom() override { events.push_back("left"); }
  void OnPlayerEnteredRoom(Player& p) override { events.push_back("entered " + std::to_string(p.ActorNumber())); }
  void OnPlayerLeftRoom(Player& p) override { events.push_back("player left " + std::to_string(p.ActorNumber())); }
  void OnMasterClientSwitched(Player& p) override { events.push_back("master " + std::to_string(p.ActorNumber())); }
  // Writes a line for each key in the update, so an update of two keys gives two events.
  void OnRoomPropertiesUpdate(const PropertyTable& t) override {
    for (auto& [k, v] : t) events.push_back("room " + k + "=" + PropertyText(v));
  }
  void OnPlayerPropertiesUpdate(Player& p, const PropertyTable& t) override {
    for (auto& [k, v] : t) events.push_back("player " + std::to_string(p.ActorNumber()) + " " + k + "=" + PropertyText(v));
  }
};

// Thirty steps make one second of room time. Step(31) is used where a test has to be surely past a
// full second, since 31 / 30 is about 1.03.
constexpr double kFrame = 1.0 / 30.0;

// Holds the core, the clients and their listeners for one test. Members are destroyed in reverse
// order, so clients go first while the listeners they point to, the core and the asset folder
// still exist.
struct NetTest : ::testing::Test {
  TempDir dir;
  // Read by the core through the clock set in MakeCore. Step moves it on, and a test may also
  // assign it directly.
  double now = 100;  // the room clock of the shared core
  std::shared_ptr<RoomCore> core;
  std::vector<std::unique_ptr<Listener>> listeners;  // outlive the clients
  // Index i here matches index i in listeners. A test that builds a context by hand has to add to
  // both vectors to keep L(i) and R(i) on the same client.
  std::vector<std::unique_ptr<Context>> clients;

  // Writes a small game into the temporary folder, which every client of the test then loads as
  // its assets.
  void SetUp() override {
    Log::SetConsoleLevel(LogLevel::Error);
    dir.Write("assets/scenes/build.json", R"(["Lobby", "Level"])");
    dir.Write("assets/scenes/Lobby.json", R"({"objects": [{"name": "LobbyThing"}]})");
    // The view has its fixed id 1 in the scene file, so each client that loads Level has a view
    // for calls sent to id 1 without any networked creation.
    dir.Write("assets/scenes/Level.json", R"({"objects": [
        {"name": "GameManager", "components": [{"type": "NetworkView", "viewID": 1}, {"type": "Probe"}]}]})");
    // Pod carries a view on the root and another on its child Hat, so each instance uses two view
    // ids while counting as one object in the room. The send rate of 10 is what the tick test
    // measures.
    dir.Write("assets/resources/Pod.json", R"({"object": {"name": "Pod",
        "components": [{"type": "NetworkView"}, {"type": "Probe"}, {"type": "NetworkTransform", "sendRate": 10}],
        "children": [{"name": "Hat", "components": [{"type": "NetworkView"}]}]}})");
    // A template without a view, for the cases where creation must be refused.
    dir.Write("assets/resources/Plain.json", R"({"object": {"name": "Plain"}})");
    // Carries the game's own KPlayer component, so a forged elimination can be tried against the
    // real handler and not only against Probe.
    dir.Write("assets/resources/KPod.json", R"({"object": {"name": "KPod",
        "components": [{"type": "NetworkView"}, {"type": "KPlayer"}]}})");
    core = MakeCore({});
  }

  std::shared_ptr<RoomCore> MakeCore(RoomCoreSettings s) {
    // Captures the fixture and not the value of now, so a later change of now is seen by each core
    // made here. Any clock passed in the settings is replaced.
    s.clock = [this] { return now; };
    return std::make_shared<RoomCore>(std::move(s));
  }

  // Adds a client and starts its connection to whatever core holds at that moment. The caller has
  // to Step before using the connection, and a test that wants other limits must replace core
  // before calling this.
  Context& Add(const std::string& nick, const std::string& version = "1.0") {
    auto ctx = std::make_unique<Context>(
        tp::testing::Options(nick, dir.path() / "data" / nick, dir.path() / "assets"));
    listeners.push_back(std::make_unique<Listener>());
    {
      // Context::Current() below must mean the new client. The scope ends before the context is
      // moved into the vector, so the setup does not stay current.
      ContextScope s(*ctx);
      Context::Current().Get<RoomClient>().UseLocalServer(core);
      // The client is given a raw pointer to the listener. It stays valid as the vector grows,
      // because the vector holds unique_ptrs and the listener itself does not move.
      Context::Current().Get<RoomClient>().AddCallbackTarget(listeners.back().get());
      Context::Current().Get<RoomClient>().SetNickName(nick);
      Context::Current().Get<RoomClient>().ConnectUsingSettings(version);
    }
    clients.push_back(std::move(ctx));
    return *clients.back();
  }

  // The index counts from 0 in the order of Add, while actor numbers count from 1, so after
  // ThreeInRoom client i is actor i + 1. The two part ways once a player leaves and comes back.
  RoomClient& R(size_t i) { return clients[i]->Get<RoomClient>(); }
  Listener& L(size_t i) { return *listeners[i]; }
  Context& C(size_t i) { return *clients[i]; }

  // One frame of every client, in turn.
  void Step(int frames = 1) {
    for (int f = 0; f < frames; ++f) {
      // The room clock moves once per frame, before any client runs, so all clients see the same
      // time within a frame.
      now += kFrame;
      for (auto& c : clients) c->Step(kFrame);
    }
  }

  // Runs `fn` as client i (the current context during the call).
  template <class F>
  auto As(size_t i, F&& fn) {
    // Lives until the result of fn has been computed, so calls that depend on the current context,
    // such as CurrentWorld(), reach client i for the whole of fn.
    ContextScope s(*clients[i]);
    return fn(R(i));
  }

  // Three clients in room "101": actors 1, 2, 3.
  void ThreeInRoom() {
    // Actor numbers follow the order in which clients enter the room, not this order. The two
    // agree because the create and the joins below run in the same sequence with a Step between
    // them.
    Add("ann");
    Add("bob");
    Add("cat");
    // Lets the connections complete; a room can be created or joined only after that.
    Step();
    // The three options are visible, open and the maximum number of players. The limit of 4 leaves
    // one place, which several tests give to a rogue.
    As(0, [](RoomClient& r) { return r.CreateRoom("101", {true, true, 4}); });
    Step();
    As(1, [](RoomClient& r) { return r.JoinRoom("101"); });
    Step();
    As(2, [](RoomClient& r) { return r.JoinRoom("101"); });
    // Gives the last join time to reach the two clients already inside, so every list holds three
    // players on return.
    Step(2);
  }

  GameObject* Find(size_t i, const std::string& name) { return C(i).world.Find(name); }
  // Gives null both when the client has no such view and when the view's object has no Probe, so a
  // test that expects the object should assert on the result before using it.
  Probe* ProbeOn(size_t i, int viewId) {
    NetworkView* v = R(i).FindView(viewId);
    return v ? v->GetComponent<Probe>() : nullptr;
  }
};

TEST_F(NetTest, ThreeClientsGetActorNumbersAndOneMaster) {
  ThreeInRoom();
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(R(i).InRoom()) << i;
    // Ann, bob and cat entered in that order, so indexes 0, 1 and 2 give actors 1, 2 and 3.
    EXPECT_EQ(R(i).LocalPlayer()->ActorNumber(), int(i) + 1);
    EXPECT_EQ(R(i).CurrentRoom()->Name(), "101");
    EXPECT_EQ(R(i).CurrentRoom()->PlayerCount(), 3);
    EXPECT_EQ(R(i).CurrentRoom()->MaxPlayers(), 4);
    EXPECT_EQ(R(i).PlayerList().size(), 3u);
    EXPECT_EQ(R(i).PlayerListOthers().size(), 2u);
    EXPECT_EQ(R(i).MasterClient()->ActorNumber(), 1);
    // One master is agreed on by all: client 0 sees itself as master and the other two see that
    // they are not.
    EXPECT_EQ(R(i).IsMasterClient(), i == 0);
    EXPECT_EQ(R(i).GetPlayer(2)->NickName(), "bob");
    EXPECT_EQ(R(i).CountOfPlayers(), 3);
  }
  // The creator gets both "created" and "joined", then one "entered" for each later player.
  EXPECT_EQ(L(0).events, (std::vector<std::string>{"connected", "created", "joined", "entered 2", "entered 3"}));
  // Cat finds the other two in the player list and gets no "entered" events for them, so code that
  // reacts to players must also read the list when it joins.
  EXPECT_EQ(L(2).events, (std::vector<std::string>{"connected", "joined"}));
  EXPECT_TRUE(R(1).GetPlayer(1)->IsMasterClient());
  EXPECT_FALSE(R(1).GetPlayer(2)->IsMasterClient());
  EXPECT_TRUE(R(1).GetPlayer(2)->IsLocal());
}

TEST_F(NetTest, MasterLeavingHandsTheRoleToTheLowestActorAndTakesItsObjects) {
  ThreeInRoom();
  // Two pods with different fates: Instantiate ties the first to ann, InstantiateRoomObject gives
  // the second to the room.
  GameObject* own = As(0, [](RoomClient& r) { return r.Instantiate("Pod", {1, 0, 0}, {1, 0, 0, 0}); });
  GameObject* shared = As(0, [](RoomClient& r) { return r.InstantiateRoomObject("Pod", {2, 0, 0}, {1, 0, 0, 0}); });
  ASSERT_TRUE(own && shared);
  int ownId = own->GetComponent<NetworkView>()->ViewID();
  int sharedId = shared->GetComponent<NetworkView>()->ViewID();
  // The ids are read before this frame and looked up on the others after it, which also shows that
  // a view has the same id on every client.
  Step();
  ASSERT_TRUE(R(1).FindView(ownId) && R(2).FindView(sharedId));
  // A room object is simulated by the master, so bob's copy is not his until he takes over the
  // role.
  EXPECT_FALSE(R(1).FindView(sharedId)->IsMine());

  As(0, [](RoomClient& r) { return r.LeaveRoom(); });
  Step(2);
  EXPECT_TRUE(L(0).Saw("left"));
  EXPECT_EQ(L(0).events.back(), "connected");  // back in the lobby
  // Bob and cat, actors 2 and 3, remain. The lower number becomes master, so both must name actor
  // 2, including bob himself.
  for (size_t i : {1u, 2u}) {
    EXPECT_TRUE(L(i).Saw("player left 1")) << i;
    EXPECT_TRUE(L(i).Saw("master 2")) << i;
    EXPECT_EQ(R(i).CurrentRoom()->PlayerCount(), 2);
    EXPECT_EQ(R(i).FindView(ownId), nullptr) << "the leaver's own object is gone";
    ASSERT_NE(R(i).FindView(sharedId), nullptr) << "room objects stay";
    EXPECT_EQ(R(i).FindView(sharedId)->IsMine(), i == 1) << "the new master simulates room objects";
  }
  EXPECT_TRUE(R(1).IsMasterClient());
  EXPECT_FALSE(R(2).IsMasterClient());

  // The new master leaving hands on again.
  As(1, [](RoomClient& r) { return r.LeaveRoom(); });
  Step(2);
  // Cat is now the last one in the room and the lowest actor left, so the role falls to actor 3.
  EXPECT_TRUE(R(2).IsMasterClient());
  EXPECT_TRUE(L(2).Saw("master 3"));
}

TEST_F(NetTest, PropertyChangesReachEveryClient) {
  ThreeInRoom();
  As(2, [](RoomClient& r) { return r.CurrentRoom()->SetCustomProperties({{"StartTime", 12.5}}); });
  Step();
  // The loop includes client 2, so the writer gets the callback for its own change as well.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(L(i).Saw("room StartTime=12.5")) << i;
    EXPECT_DOUBLE_EQ(R(i).CurrentRoom()->CustomProperties().GetDouble("StartTime"), 12.5);
  }
  // Two writers in one frame: everyone ends on the value the room took last.
  As(1, [](RoomClient& r) { return r.CurrentRoom()->SetCustomProperties({{"StartTime", 20.0}}); });
  // Ann writes after bob although she is the master and the first client to be stepped, so 21 wins
  // by the order of sending alone. PropertyText writes 21.0 as "21".
  As(0, [](RoomClient& r) { return r.CurrentRoom()->SetCustomProperties({{"StartTime", 21.0}}); });
  Step();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(R(i).CurrentRoom()->CustomProperties().Text("StartTime"), "21") << i;

  // A player's own table, seen by all; another player's table cannot be changed.
  As(1, [](RoomClient& r) { return r.LocalPlayer()->SetCustomProperties({{"SkinSelected", 7}}); });
  Step();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(L(i).Saw("player 2 SkinSelected=7")) << i;
    EXPECT_EQ(R(i).GetPlayer(2)->CustomProperties().GetInt("SkinSelected"), 7);
  }
  // Refused on the spot, as the return value shows. The check after the next frame makes sure that
  // nothing went out in spite of it.
  bool changed = As(0, [](RoomClient& r) { return r.GetPlayer(2)->SetCustomProperties({{"SkinSelected", 1}}); });
  EXPECT_FALSE(changed);
  Step();
  EXPECT_EQ(R(2).GetPlayer(2)->CustomProperties().GetInt("SkinSelected"), 7);
}

TEST_F(NetTest, PropertiesSetBeforeJoiningTravelWithTheJoin) {
  Add("ann");
  Add("bob");
  // Set before the first frame, so there is no room yet and the values have to wait in the local
  // player's table.
  As(1, [](RoomClient& r) {
    return r.LocalPlayer()->SetCustomProperties({{"SkinSelected", 263}, {"EmojiOneSelected", 4}});
  });
  Step();
  As(0, [](RoomClient& r) { return r.CreateRoom("100", {}); });
  Step();
  As(1, [](RoomClient& r) {
    // The random join takes the only room there is. The third property is set after the request
    // was made, so it has to follow the join and not be overwritten by the join's answer.
    r.JoinRandomRoom();
    // A change made while the join is under way is not lost.
    return r.LocalPlayer()->SetCustomProperties({{"EmojiTwoSelected", 9}});
  });
  Step(2);
  ASSERT_NE(R(0).GetPlayer(2), nullptr);
  // Checks ann's copy of bob and bob's own player, since either side could lose one of the three
  // values.
  for (Player* p : {R(0).GetPlayer(2), R(1).LocalPlayer()}) {
    EXPECT_EQ(p->CustomProperties().GetInt("SkinSelected"), 263);
    EXPECT_EQ(p->CustomProperties().GetInt("EmojiOneSelected"), 4);
    EXPECT_EQ(p->CustomProperties().GetInt("EmojiTwoSelected"), 9);
  }
}

TEST_F(NetTest, RemoteCallsToAllRunAtOnceForTheSenderAndInSendOrderElsewhere) {
  ThreeInRoom();
  GameObject* pod = As(1, [](RoomClient& r) { return r.Instantiate("Pod", {0, 0, 0}, {1, 0, 0, 0}); });
  NetworkView* pv = pod->GetComponent<NetworkView>();
  int id = pv->ViewID();
  Step();
  As(1, [&](RoomClient&) {
    pv->RPC("syncHello", RpcTarget::All, "a", 1);
    pv->RPC("syncHello", RpcTarget::Others, std::string("b"), 2);
    pv->RPC("syncChat", RpcTarget::All, Context::Current().Get<RoomClient>().LocalPlayer(), "hi there");
    // Sent with plain C++ types, which RPC turns into Values. The receiver's method takes an enum
    // and gets it back from its number.
    pv->RPC("syncHit", RpcTarget::Others, Vector3(3, 0, 0), 9.5f, true, Kind::Bot);
    return 0;
  });
  // The sender ran its calls to All at once, and none to Others.
  EXPECT_EQ(pod->GetComponent<Probe>()->calls, (std::vector<std::string>{"hello a 1 from 2", "chat 2 hi there"}));
  // Read before any Step, so an entry here would mean that the call ran outside the receiver's own
  // frame.
  EXPECT_TRUE(ProbeOn(0, id)->calls.empty());  // not before the others' frame
  Step();
  // All four calls in send order, mixing those to All with those to Others. The last one reads 9
  // for 9.5 and 1 for Kind::Bot.
  std::vector<std::string> expected{"hello a 1 from 2", "hello b 2 from 2", "chat 2 hi there", "hit 3 9 strong 1"};
  EXPECT_EQ(ProbeOn(0, id)->calls, expected);
  EXPECT_EQ(ProbeOn(2, id)->calls, expected);
  // Still two after the frame: the calls to All that ran at once on the sender are not run a
  // second time there.
  EXPECT_EQ(pod->GetComponent<Probe>()->calls.size(), 2u);
}

TEST_F(NetTest, CallsThatCannotRunAreDroppedWithALogLine) {
  ThreeInRoom();
  GameObject* pod = As(0, [](RoomClient& r) { return r.Instantiate("Pod", {0, 0, 0}, {1, 0, 0, 0}); });
  NetworkView* pv = pod->GetComponent<NetworkView>();
  Step();
  // A view only the sender has.
  NetworkView* lonely = As(0, [](RoomClient&) {
    GameObject* go = CurrentWorld().CreateObject("Lonely");
    auto* v = go->AddComponent<NetworkView>();
    return v;
  });
  // Set by hand and registered with client 0 alone, so ann can send through the view while nobody
  // else can find it.
  lonely->viewID = 4242;
  As(0, [&](RoomClient& r) {
    r.RegisterView(lonely);
    return 0;
  });
  struct Case {
    const char* what;
    NetworkView* view;
    std::string method;
    // Ready-made values, passed to RpcValues so that a case can have a wrong count or type.
    std::vector<Value> args;
    std::string logged;
    bool byCore;  // the core refuses it (else the receivers drop it)
  };
  std::vector<Case> cases{
      {"unknown name", pv, "syncNobody", {}, "Refused remote call syncNobody: not a remote call", true},
      {"a UI handler's name", pv, "OpenPanel", {}, "Refused remote call OpenPanel: not a remote call", true},
      {"too few arguments", pv, "syncHello", {std::string("x")}, "syncHello takes 2 arguments, got 1", false},
      {"wrong type", pv, "syncHello", {1, 2}, "syncHello argument 0 must be string, got int", false},
      {"unknown view", lonely, "syncHello", {std::string("x"), 1}, "no view with id 4242", false},
  };
  for (auto& c : cases) {
    // Both logs are cleared per case, so a line from an earlier case cannot satisfy this one.
    C(1).log.ClearLines();
    core->log().ClearLines();
    As(0, [&](RoomClient&) {
      c.view->RpcValues(c.method, RpcTarget::Others, c.args);
      return 0;
    });
    Step();
    // The core knows only names, so it stops those that are no remote call. Argument counts,
    // argument types and missing views come to light at the receiver, which has the method and the
    // objects.
    if (c.byCore) {
      EXPECT_TRUE(core->log().Contains(c.logged)) << c.what;
    } else {
      EXPECT_TRUE(C(1).log.Contains(c.logged)) << c.what;
      EXPECT_TRUE(C(1).log.Contains("dropped")) << c.what;
    }
    // Checked for every case, including the one sent through the lonely view, so a bad call cannot
    // end up on another object either.
    EXPECT_TRUE(ProbeOn(1, pv->ViewID())->calls.empty()) << c.what;
    EXPECT_EQ(ProbeOn(1, pv->ViewID())->panels, 0) << c.what;
  }
  // Delivery goes on after the bad calls.
  As(0, [&](RoomClient&) {
    pv->RPC("syncHello", RpcTarget::Others, "ok", 5);
    return 0;
  });
  Step();
  EXPECT_EQ(ProbeOn(1, pv->ViewID())->calls, (std::vector<std::string>{"hello ok 5 from 1"}));
}

TEST_F(NetTest, NetworkedObjectCarriesItsEightCreationValuesToEveryClient) {
  ThreeInRoom();
  // Client 3 leaves first, to come back after the object exists.
  As(2, [](RoomClient& r) { return r.LeaveRoom(); });
  Step();
  // A mix of integers and a string. The comparisons below are on whole Values, so type, order and
  // number must survive the trip, and also the replay to a late joiner.
  std::vector<Value> data{int32_t(Kind::Bot), 4, 117, std::string("krior"), 1, 2, 3, 50};
  GameObject* pod = As(0, [&](RoomClient& r) {
    return r.InstantiateRoomObject("Pod", {3, 0, 6}, math::Euler(0, 90, 0), data);
  });
  ASSERT_NE(pod, nullptr);
  EXPECT_EQ(pod->name, "Pod(Clone)");
  NetworkView* pv = pod->GetComponent<NetworkView>();
  int id = pv->ViewID();
  // The child's view must be found on each client too, so its id is kept for the checks after
  // joining and after removal.
  int hatId = pod->transform()->Find("Hat")->gameObject()->GetComponent<NetworkView>()->ViewID();
  // Ids come in blocks of kViewIdsPerActor, and the quotient gives the actor whose block it is.
  // Ann created the pod, so the id lies in block 1 even though the room owns the object.
  EXPECT_EQ(id / kViewIdsPerActor, 1);
  EXPECT_NE(hatId, id);
  // No frame has passed, so for the creator the callback runs before InstantiateRoomObject
  // returns.
  EXPECT_EQ(pod->GetComponent<Probe>()->createdWith, data);
  Step();
  As(2, [](RoomClient& r) { return r.JoinRoom("101"); });
  // Cat was away when the pod was made and gets it from the room's record of objects, with the
  // same ids and values as the others.
  Step(2);
  for (size_t i = 0; i < 3; ++i) {
    NetworkView* v = R(i).FindView(id);
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(v->InstantiationData(), data) << i;
    EXPECT_EQ(v->GetComponent<Probe>()->createdWith, data) << i;
    // Exactly one callback on each client: the creator does not make a second copy from its own
    // message, and the late joiner is not told twice.
    EXPECT_EQ(v->GetComponent<Probe>()->createdCount, 1) << i;
    EXPECT_TRUE(v->IsRoomView());
    // A room object has no owning player, so callers must expect null here and use IsMine to learn
    // who simulates it.
    EXPECT_EQ(v->Owner(), nullptr);
    EXPECT_EQ(v->IsMine(), i == 0);
    EXPECT_NE(R(i).FindView(hatId), nullptr);
    EXPECT_NEAR(v->transform()->position().z, 6, 1e-5);
  }
  // Removal: refused to a client that neither owns it nor is master, then done by the master.
  bool refused = As(1, [&](RoomClient& r) { return r.Destroy(R(1).FindView(id)->gameObject()); });
  EXPECT_FALSE(refused);
  As(0, [&](RoomClient& r) { return r.Destroy(pod); });
  Step(2);
  // Removing the root takes the child with it, so both ids must be gone on every client.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(R(i).FindView(id), nullptr) << i;
    EXPECT_EQ(R(i).FindView(hatId), nullptr) << i;
    EXPECT_EQ(Find(i, "Pod(Clone)"), nullptr) << i;
  }
  // The core's count goes back to zero, so a later joiner would not be sent the removed pod.
  EXPECT_EQ(core->FindRoom("101")->objects, 0u);

  // An object owned by a player; data shorter or absent is allowed.
  GameObject* mine = As(2, [](RoomClient& r) { return r.Instantiate("Pod", {}, {1, 0, 0, 0}); });
  Step();
  NetworkView* copy = R(0).FindView(mine->GetComponent<NetworkView>()->ViewID());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->InstantiationData().empty());
  EXPECT_EQ(copy->OwnerActorNr(), 4);  // a player who comes back gets a new actor number
  EXPECT_EQ(copy->Owner()->NickName(), "cat");
  EXPECT_TRUE(mine->GetComponent<NetworkView>()->IsMine());
}

TEST_F(NetTest, InstantiateRefusesWhatItCannotMake) {
  ThreeInRoom();
  struct Case {
    size_t client;
    std::string templ;
    bool room;
    std::string logged;
  };
  std::vector<Case> cases{
      {0, "Nowhere", false, "no such template"},
      {0, "Plain", false, "has no NetworkView"},
      {0, "../Pod", false, "not a template name"},
      {1, "Pod", true, "only the master client"},
  };
  for (auto& c : cases) {
    C(c.client).log.ClearLines();
    GameObject* go = As(c.client, [&](RoomClient& r) {
      return c.room ? r.InstantiateRoomObject(c.templ, {}, {1, 0, 0, 0}) : r.Instantiate(c.templ, {}, {1, 0, 0, 0});
    });
    // Callers get null for every kind of refusal; the reason is found in the log of the client
    // that asked.
    EXPECT_EQ(go, nullptr) << c.templ;
    EXPECT_TRUE(C(c.client).log.Contains(c.logged)) << c.templ;
  }
  Step();
  // Nothing reached the core, so the refusals left no half-made object in the room.
  EXPECT_EQ(core->FindRoom("101")->objects, 0u);
}

TEST_F(NetTest, PausedDeliveryIsHeldUntilResumed) {
  ThreeInRoom();
  Step();
  GameObject* pod = As(0, [](RoomClient& r) { return r.Instantiate("Pod", {}, {1, 0, 0, 0}); });
  int id = pod->GetComponent<NetworkView>()->ViewID();
  Step();
  As(1, [](RoomClient& r) {
    // Stops delivery to bob only. The messages have to be kept and not dropped, as the checks
    // after resuming show.
    r.SetMessageQueueRunning(false);
    return 0;
  });
  As(0, [&](RoomClient& r) {
    pod->GetComponent<NetworkView>()->RPC("syncHello", RpcTarget::Others, "one", 1);
    // Placed between the two calls, so both kinds of message are waiting at once.
    r.CurrentRoom()->SetCustomProperties({{"StartTime", 5.0}});
    pod->GetComponent<NetworkView>()->RPC("syncHello", RpcTarget::Others, "two", 2);
    return 0;
  });
  size_t before = L(1).events.size();
  Step(5);
  EXPECT_TRUE(ProbeOn(1, id)->calls.empty());
  EXPECT_EQ(L(1).events.size(), before);
  // The table itself is unchanged as well, not just the callback: a paused client keeps a
  // consistent older view of the room.
  EXPECT_FALSE(R(1).CurrentRoom()->CustomProperties().Has("StartTime"));
  EXPECT_EQ(ProbeOn(2, id)->calls.size(), 2u);  // the others were not held
  As(1, [](RoomClient& r) {
    r.SetMessageQueueRunning(true);
    return 0;
  });
  Step();
  // Everything held is delivered in a single frame, and the calls are still in send order.
  EXPECT_EQ(ProbeOn(1, id)->calls, (std::vector<std::string>{"hello one 1 from 1", "hello two 2 from 1"}));
  EXPECT_EQ(L(1).events.back(), "room StartTime=5");
}

TEST_F(NetTest, JoinAndCreateFailuresCarryTheirReason) {
  Add("ann");
  Add("bob");
  Add("cat");
  Step();
  As(1, [](RoomClient& r) { return r.JoinRandomRoom(); });  // nothing open yet
  Step();
  EXPECT_TRUE(L(1).Saw("random failed " + std::to_string(int(RoomError::NoMatchFound))));
  // With a limit of 1 the creator fills the room, which gives both the room-full case and a room
  // that a random join must pass over.
  As(0, [](RoomClient& r) { return r.CreateRoom("102", {true, true, 1}); });
  Step();
  // Not visible, but open, and with a limit of 0. The later join by bob shows that 0 does not
  // count as full.
  As(2, [](RoomClient& r) { return r.CreateRoom("103", {false, true, 0}); });
  Step();
  struct Case {
    std::function<bool(RoomClient&)> op;
    std::string expected;
  };
  std::vector<Case> cases{
      {[](RoomClient& r) { return r.CreateRoom("102"); }, "create failed " + std::to_string(int(RoomError::NameTaken))},
      {[](RoomClient& r) { return r.JoinRoom("104"); }, "join failed " + std::to_string(int(RoomError::RoomMissing))},
      {[](RoomClient& r) { return r.JoinRoom("102"); }, "join failed " + std::to_string(int(RoomError::RoomFull))},
      // Neither the full room nor the invisible one is found at random.
      {[](RoomClient& r) { return r.JoinRandomRoom(); }, "random failed " + std::to_string(int(RoomError::NoMatchFound))},
  };
  for (auto& c : cases) {
    // Clearing first lets the comparison below demand that the failure is the only event the
    // request caused.
    L(1).events.clear();
    // The request is accepted and returns true even though it will fail; the failure is reported
    // by a callback in a later frame. A true result therefore does not mean being in the room.
    EXPECT_TRUE(As(1, c.op));
    Step();
    EXPECT_EQ(L(1).events, (std::vector<std::string>{c.expected})) << c.expected;
    EXPECT_FALSE(R(1).InRoom());
  }
  // The invisible room is found by its name, until its master closes it.
  As(2, [](RoomClient& r) { return r.CurrentRoom()->SetIsOpen(false); });
  // The closing has to reach the room before bob tries; the same holds for the reopening below.
  Step();
  L(1).events.clear();
  As(1, [](RoomClient& r) { return r.JoinRoom("103"); });
  Step();
  EXPECT_EQ(L(1).events, (std::vector<std::string>{"join failed " + std::to_string(int(RoomError::RoomClosed))}));
  As(2, [](RoomClient& r) { return r.CurrentRoom()->SetIsOpen(true); });
  Step();
  As(1, [](RoomClient& r) { return r.JoinRoom("103"); });
  Step();
  EXPECT_TRUE(R(1).InRoom());
  // Clients of another version meet in another lobby.
  Add("dan", "2.0");
  Step();
  As(3, [](RoomClient& r) { return r.JoinRoom("103"); });
  Step();
  // Room 103 exists and is open, yet for a client of version 2.0 it is missing, not closed or
  // full.
  EXPECT_TRUE(L(3).Saw("join failed " + std::to_string(int(RoomError::RoomMissing))));
}

TEST_F(NetTest, TheMasterDropsAPlayerAndTheServiceTurnsAwayPastItsLimit) {
  ThreeInRoom();
  // Bob is not the master, so the request is turned down in the client and the call returns false.
  EXPECT_FALSE(As(1, [](RoomClient& r) { return r.CloseConnection(r.GetPlayer(3)); }));
  EXPECT_TRUE(As(0, [](RoomClient& r) { return r.CloseConnection(r.GetPlayer(3)); }));
  Step();
  EXPECT_FALSE(R(2).IsConnected());
  EXPECT_EQ(L(2).events.back(), "disconnected");
  // The cause tells a kicked player apart from one who left or lost the link, and "left" is still
  // sent so that room cleanup runs in every case.
  EXPECT_EQ(L(2).causes.back(), DisconnectCause::DisconnectByServerLogic);
  EXPECT_TRUE(L(2).Saw("left"));
  EXPECT_TRUE(L(1).Saw("player left 3"));
  EXPECT_EQ(R(0).CurrentRoom()->PlayerCount(), 2);

  // From here on Add connects to a new core that admits one peer. Eve becomes client 3 and takes
  // the place; fay, client 4, is turned away.
  core = MakeCore({"small", 1});
  Add("eve");
  Add("fay");
  Step(2);
  EXPECT_TRUE(R(3).IsConnectedAndReady());
  EXPECT_FALSE(R(4).IsConnected());
  // Asserted first because back() on an empty vector is undefined behaviour.
  ASSERT_FALSE(L(4).causes.empty());
  EXPECT_EQ(L(4).causes.back(), DisconnectCause::ServiceFull);
}

// An in-process link that can be cut, as a network link can fail.
struct CuttableTransport : ClientTransport {
  LocalTransport inner;
  // Points to a flag in the test, since the client owns the transport and the test has no other
  // way to reach it after the connection is made.
  bool* cut;
  CuttableTransport(std::shared_ptr<RoomCore> core, bool* c) : inner(std::move(core), "local"), cut(c) {}
  bool Open() override { return inner.Open(); }
  void Close() override { inner.Close(); }
  // This is how the client learns of the failure: the link reports that it is no longer open, with
  // no goodbye message.
  bool IsOpen() const override { return !*cut && inner.IsOpen(); }
  void Send(const Bytes& m) override {
    // Requests sent over a cut link vanish silently, as they would on a dead network.
    if (!*cut) inner.Send(m);
  }
  bool Poll(Bytes& out) override { return inner.Poll(out); }
  double ServerTime() const override { return inner.ServerTime(); }
  int RoundTripMs() const override { return 0; }
  std::string Region() const override { return "local"; }
};

TEST_F(NetTest, ALostLinkEndsTheRoomForTheClientAndForTheOthers) {
  ThreeInRoom();
  bool cut = false;
  As(2, [&](RoomClient& r) {
    // Drops the first link, so that the connect below goes through the new factory.
    r.Disconnect();
    r.SetTransportFactory([&](const std::string&) { return std::make_unique<CuttableTransport>(core, &cut); });
    return r.ConnectUsingSettings("1.0");
  });
  Step();
  // Entering again gives cat a new actor number, 4, because 3 was used up by the first visit.
  As(2, [](RoomClient& r) { return r.JoinRoom("101"); });
  Step();
  ASSERT_TRUE(R(2).InRoom());
  L(2).events.clear();
  cut = true;
  Step();
  EXPECT_FALSE(R(2).IsConnected());
  EXPECT_FALSE(R(2).InRoom());
  EXPECT_EQ(R(2).CurrentRoom(), nullptr);
  // "left" comes before "disconnected", so game code can clean up the room before it handles the
  // lost connection.
  EXPECT_EQ(L(2).events, (std::vector<std::string>{"left", "disconnected"}));
  EXPECT_EQ(L(2).causes.back(), DisconnectCause::ConnectionLost);
  // The client closed its side, so the room lets it go.
  EXPECT_EQ(core->FindRoom("101")->players, 2);
  Step();
  EXPECT_TRUE(L(0).Saw("player left 4"));
}

// A client that speaks to the core directly, skipping every check of RoomClient.
struct Rogue {
  std::shared_ptr<LocalTransport> link;
  // Opens the link at once. The tests check the core right after a send without a frame between,
  // so requests over this link are handled inside Send.
  explicit Rogue(std::shared_ptr<RoomCore> core) : link(std::make_shared<LocalTransport>(core, "x")) { link->Open(); }
  // Encodes what it is given without looking at it, so ids, owners and paths can be as wrong as a
  // test wants.
  void Send(const proto::Request& r) { link->Send(proto::Encode(r)); }
  // Greets the core and joins that room.
  void Enter(const std::string& room) {
    // The version has to be the one the ordinary clients use, because rooms of another version are
    // not found.
    Send(proto::Hello{"1.0", "rog"});
    Send(proto::JoinRoom{room, "rog", {}});
  }
  // Empties the link and returns what could be decoded, in order of arrival. Messages that do not
  // decode are skipped without a sign.
  std::vector<proto::Event> Drain() {
    std::vector<proto::Event> out;
    Bytes b;
    while (link->Poll(b)) {
      proto::Event e;
      if (proto::Decode(b, e)) out.push_back(std::move(e));
    }
    return out;
  }
};

TEST_F(NetTest, TheCoreChecksWhoMayDoWhat) {
  ThreeInRoom();
  GameObject* pod = As(1, [](RoomClient& r) { return r.Instantiate("Pod", {}, {1, 0, 0, 0}); });
  int bobsView = pod->GetComponent<NetworkView>()->ViewID();
  Step();
  Rogue rogue(core);
  rogue.Send(proto::Hello{"1.0", "rog"});
  // Not in the room yet: not heard in it.
  rogue.Send(proto::SendRpc{1, "syncHello", RpcTarget::Others, {std::string("x"), 1}});
  // Sent before the join. The check near the end that StartTime is absent covers this request,
  // which must not be kept and applied later.
  rogue.Send(proto::SetRoomProperties{{{"StartTime", 1.0}}});
  rogue.Send(proto::JoinRoom{"101", "rog", {}});
  Step();
  // The three clients took 1 to 3, so the rogue is actor 4. Its records below use ids from its own
  // block unless the case is about ids.
  int me = 4;
  ASSERT_EQ(core->FindRoom("101")->players, 4);

  struct Case {
    const char* what;
    proto::Request request;
  };
  // The last two fields are the owner and the creator. Owner 0 marks a room object, which only the
  // master may create.
  ObjectRecord roomObject{{me * kViewIdsPerActor + 1}, "Pod", {}, {1, 0, 0, 0}, {}, 0, me};
  // Owner and creator are right, but the id lies in actor 2's block, so the ids must be checked
  // apart from the owner.
  ObjectRecord stolenIds{{2 * kViewIdsPerActor + 50}, "Pod", {}, {1, 0, 0, 0}, {}, me, me};
  // The ids are the rogue's own and the owner is bob, the reverse of the case above.
  ObjectRecord othersObject{{me * kViewIdsPerActor + 2}, "Pod", {}, {1, 0, 0, 0}, {}, 2, me};
  ObjectRecord badPath{{me * kViewIdsPerActor + 3}, "../../secret", {}, {1, 0, 0, 0}, {}, me, me};
  std::vector<Case> cases{
      {"room object by a non-master", proto::CreateObject{roomObject}},
      {"view ids of another actor", proto::CreateObject{stolenIds}},
      {"an object for another owner", proto::CreateObject{othersObject}},
      {"a template path out of the resources", proto::CreateObject{badPath}},
      {"removing another's object", proto::RemoveObject{bobsView}},
      {"closing the room", proto::SetRoomOpen{false}},
      {"hiding the room", proto::SetRoomVisible{false}},
      {"dropping a player", proto::CloseConnection{1}},
      {"changing the level", proto::LoadLevel{"Level"}},
      {"another player's properties", proto::SetPlayerProperties{2, {{"SkinSelected", 9}}}},
      {"moving another's object", proto::SendState{bobsView, {5, 5, 5}, {1, 0, 0, 0}, 0}},
  };
  for (auto& c : cases) {
    // Cleared per request, so every case has to produce its own "Refused" line.
    core->log().ClearLines();
    rogue.Send(c.request);
    EXPECT_TRUE(core->log().Contains("Refused")) << c.what;
  }
  Step();
  auto room = core->FindRoom("101");
  EXPECT_TRUE(room->open && room->visible);
  EXPECT_EQ(room->players, 4);
  // Just bob's pod. Together with the checks around it this shows that a logged refusal also left
  // the room as it was.
  EXPECT_EQ(room->objects, 1u);
  EXPECT_EQ(room->level, "");
  EXPECT_FALSE(room->properties.Has("StartTime"));
  EXPECT_NE(R(0).FindView(bobsView), nullptr);
  EXPECT_FALSE(R(0).GetPlayer(2)->CustomProperties().Has("SkinSelected"));
  EXPECT_TRUE(ProbeOn(0, bobsView)->calls.empty());
  // What anyone in the room may do: a remote call to any view, room properties.
  rogue.Send(proto::SendRpc{bobsView, "syncHello", RpcTarget::Others, {std::string("x"), 1}});
  Step();
  EXPECT_EQ(ProbeOn(0, bobsView)->calls, (std::vector<std::string>{"hello x 1 from 4"}));
  // Garbage is dropped, and the peer stays.
  rogue.link->Send(Bytes{200, 1, 2});
  // A message without any bytes has not even a kind to read, and must be handled like the
  // unreadable one above.
  rogue.link->Send(Bytes{});
  EXPECT_TRUE(core->log().Contains("malformed"));
  EXPECT_EQ(core->FindRoom("101")->players, 4);
}

TEST_F(NetTest, EveryShortenedMessageIsRefusedByTheDecoder) {
  // Holds one value of each kind used here: int, float, bool, string, vector and actor reference.
  // Cutting the message at every length then passes through the decoding of each of them.
  ObjectRecord rec{{100001, 100002}, "Pod", {1, 2, 3}, {1, 0, 0, 0}, {1, 2.5f, true, std::string("x"), Vector3(1, 2, 3), ActorRef{3}}, 1, 1};
  std::vector<proto::Event> events{
      proto::ObjectCreated{rec},
      proto::RoomJoined{"r", true, false, 4, {{"StartTime", 2.0}, {"k", std::string("v")}}, 2, 1,
                        {{1, "ann", {{"SkinSelected", 3}}}, {2, "bob", {}}}, "Level", false},
      proto::RpcCall{1, 5, "syncHit", {Vector3(1, 2, 3), 1.f, false, 1}},
  };
  for (auto& e : events) {
    Bytes b = proto::Encode(e);
    proto::Event back;
    ASSERT_TRUE(proto::Decode(b, back));
    // Encodes the result again and compares bytes, which checks all fields without listing them
    // for each kind of event.
    EXPECT_EQ(proto::Encode(back), b);
    // Tries every proper prefix, from no bytes up to one byte short. A cut that still decoded
    // would mean a field is read without checking that its bytes are there.
    for (size_t n = 0; n < b.size(); ++n) {
      Bytes cut(b.begin(), b.begin() + long(n));
      EXPECT_FALSE(proto::Decode(cut, back)) << "index " << e.index() << " cut at " << n;
    }
  }
  // A count far beyond the bytes is refused without allocating it.
  Bytes huge{0 /* Hello */, 0xff, 0xff, 0xff, 0x7f /* version length */};
  proto::Request r;
  // The data ends right after the claimed length, so the decoder has to compare the length with
  // what is left before it reserves memory.
  EXPECT_FALSE(proto::Decode(huge, r));
}

TEST(RoomJoinedMessage, RoundTripsAndRefusesOtherBytes) {
  // Every field differs from an empty message, and actor 2 is missing from the list, so a field
  // that was skipped or numbered by position would make the comparison fail.
  proto::RoomJoined j{"48213", false, true, 24, {{"StartTime", 2.5}, {"Levels", std::string("Gates,Hex,Crown")}},
                      3, 1, {{1, "ann", {{"SkinSelected", 3}}}, {3, "bob", {}}}, "Waiting", true};
  Bytes b = proto::EncodeRoomJoined(j);
  // The same bytes the stream of events carries, so every reader agrees.
  EXPECT_EQ(b, proto::Encode(proto::Event{j}));
  proto::RoomJoined back;
  ASSERT_TRUE(proto::DecodeRoomJoined(b, back));
  EXPECT_EQ(back, j);

  // A valid message with one extra byte. Accepting it would hide a mismatch between writer and
  // reader.
  Bytes trailing = b;
  trailing.push_back(0);
  struct Case { const char* what; Bytes bytes; };
  for (const Case& c : {Case{"another event", proto::Encode(proto::Event{proto::PlayerJoined{{2, "cy", {}}}})},
                        Case{"cut short", Bytes(b.begin(), b.end() - 1)}, Case{"bytes left over", trailing},
                        Case{"empty", Bytes{}}}) {
    std::string error;
    proto::RoomJoined out;
    // Each kind of bad input must both return false and fill the error text, so a caller always
    // has something to report.
    EXPECT_FALSE(proto::DecodeRoomJoined(c.bytes, out, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST_F(NetTest, LoadLevelBringsTheRoomAlongAndHoldsMessagesUntilLoaded) {
  ThreeInRoom();
  // Following the master's level is a choice each client makes, so all three switch it on before
  // the load.
  for (size_t i = 0; i < 3; ++i) As(i, [](RoomClient& r) {
      r.SetAutomaticallySyncScene(true);
      return 0;
    });
  As(0, [](RoomClient& r) {
    r.LoadLevel("Level");
    return 0;
  });
  EXPECT_LT(R(0).LevelLoadingProgress(), 1.f);
  // Drives client 0 until its own load is done, so the master can act in the new level before the
  // others have it.
  ASSERT_TRUE(tp::testing::RunUntil(C(0), [&] { return C(0).scenes().IsLoaded("Level"); }, 2));
  Step();
  // The master's first call in the new level, and its first networked object.
  GameObject* gm = Find(0, "GameManager");
  ASSERT_NE(gm, nullptr);
  As(0, [&](RoomClient& r) {
    // The call goes to view 1 of Level, which the others do not have yet. If it were delivered at
    // once it would be dropped for want of a view.
    gm->GetComponent<NetworkView>()->RPC("syncHello", RpcTarget::Others, "go", 0);
    r.Instantiate("Pod", {}, {1, 0, 0, 0});
    return 0;
  });
  Step();  // the others begin loading now
  for (size_t i : {1u, 2u}) {
    EXPECT_FALSE(C(i).scenes().IsLoaded("Level")) << i;
    EXPECT_LT(R(i).LevelLoadingProgress(), 1.f);
  }
  Step(6);
  // After the load each held message must have been applied once and in the right scene: one call
  // on the scene's own view, and a pod that belongs to Level.
  for (size_t i : {1u, 2u}) {
    ASSERT_TRUE(C(i).scenes().IsLoaded("Level")) << i;
    EXPECT_FLOAT_EQ(R(i).LevelLoadingProgress(), 1.f);
    GameObject* theirs = Find(i, "GameManager");
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->GetComponent<Probe>()->calls, (std::vector<std::string>{"hello go 0 from 1"})) << i;
    EXPECT_NE(Find(i, "Pod(Clone)"), nullptr) << i;
    EXPECT_EQ(Find(i, "Pod(Clone)")->scene()->name, "Level") << "made in the new level, not the old one";
  }
  EXPECT_EQ(core->FindRoom("101")->level, "Level");
  // A client joining later follows the room's level before its objects arrive.
  Add("dan");
  As(3, [](RoomClient& r) {
    r.SetAutomaticallySyncScene(true);
    return 0;
  });
  Step();
  // Dan gets the room's level, the pod and the players with one join. Creating the pod before the
  // load finished would put it in the old scene, where it would be lost with it.
  As(3, [](RoomClient& r) { return r.JoinRoom("101"); });
  Step(8);
  EXPECT_TRUE(C(3).scenes().IsLoaded("Level"));
  ASSERT_NE(Find(3, "Pod(Clone)"), nullptr);
  EXPECT_EQ(Find(3, "Pod(Clone)")->scene()->name, "Level");
}

TEST_F(NetTest, ALevelLoadReplacedByTheGamesOwnLoadDoesNotHoldMessagesForever) {
  ThreeInRoom();
  // Only ann and bob follow the level here; bob is the one whose load is interrupted.
  for (size_t i = 0; i < 2; ++i) As(i, [](RoomClient& r) {
      r.SetAutomaticallySyncScene(true);
      return 0;
    });
  As(0, [](RoomClient& r) {
    r.LoadLevel("Level");
    return 0;
  });
  Step();  // client 2 starts the room's level, then its own code goes elsewhere
  As(1, [](RoomClient&) {
    // Replaces the load that delivery is waiting for. Waiting on "Level" alone would never end,
    // because bob ends up in Lobby.
    Context::Current().scenes().LoadSceneAsync("Lobby");
    return 0;
  });
  Step(8);
  ASSERT_TRUE(C(1).scenes().IsLoaded("Lobby"));
  As(0, [](RoomClient& r) { return r.CurrentRoom()->SetCustomProperties({{"StartTime", 3.0}}); });
  Step(2);
  // A property change is used as the probe because it needs no object in the scene, so its arrival
  // depends on delivery alone.
  EXPECT_TRUE(L(1).Saw("room StartTime=3"));
}

TEST_F(NetTest, OfflineModeIsARoomOfOne) {
  // Built by hand and not with Add, since Add would connect the client to the shared core.
  auto ctx = std::make_unique<Context>(tp::testing::Options("solo", dir.path() / "solo", dir.path() / "assets"));
  clients.push_back(std::move(ctx));
  listeners.push_back(std::make_unique<Listener>());
  As(0, [&](RoomClient& r) {
    r.AddCallbackTarget(listeners[0].get());
    r.SetOfflineMode(true);
    EXPECT_TRUE(r.IsConnected());
    EXPECT_TRUE(r.IsMasterClient());
    EXPECT_TRUE(L(0).events.empty());  // callbacks wait for the frame
    return 0;
  });
  Step();
  EXPECT_EQ(L(0).events, (std::vector<std::string>{"connected"}));
  As(0, [](RoomClient& r) { return r.JoinRandomRoom(); });  // no room yet: one is made
  Step();
  // In offline mode a failed random join would leave the player stuck, so the client makes a room
  // and enters it.
  ASSERT_TRUE(R(0).InRoom());
  EXPECT_EQ(R(0).LocalPlayer()->ActorNumber(), 1);
  EXPECT_TRUE(R(0).IsMasterClient());
  GameObject* bot = As(0, [](RoomClient& r) {
    return r.InstantiateRoomObject("Pod", {}, {1, 0, 0, 0}, {int32_t(1), 0, 5, std::string("b"), 0, 0, 0, 0});
  });
  ASSERT_NE(bot, nullptr);
  EXPECT_TRUE(bot->GetComponent<NetworkView>()->IsMine());
  As(0, [&](RoomClient& r) {
    // Run at once for the sender, as in an online room. The count is taken again after 30 frames
    // to show that the call does not come back a second time.
    bot->GetComponent<NetworkView>()->RPC("syncHello", RpcTarget::All, "me", 1);
    r.CurrentRoom()->SetCustomProperties({{"StartTime", r.Time()}});
    return 0;
  });
  EXPECT_EQ(bot->GetComponent<Probe>()->calls.size(), 1u);
  // No frame has passed since StartTime was set, so t0 is that same time and can be used to build
  // the expected event text.
  double t0 = R(0).Time();
  // Thirty frames of 1/30 second add up to 1.0. The fixture's own clock is not involved, since
  // this client has no core.
  Step(30);
  EXPECT_NEAR(R(0).Time() - t0, 1.0, 1e-6);  // the offline room clock follows the frames
  EXPECT_TRUE(L(0).Saw("room StartTime=" + PropertyText(t0)));
  EXPECT_EQ(bot->GetComponent<Probe>()->calls.size(), 1u);
  As(0, [](RoomClient& r) {
    r.Disconnect();
    EXPECT_FALSE(r.IsConnected());
    return 0;
  });
  Step();
  // Disconnecting also ends offline mode, so a later connection starts from the normal state.
  EXPECT_FALSE(R(0).OfflineMode());
  EXPECT_EQ(L(0).events.back(), "disconnected");
  EXPECT_TRUE(L(0).Saw("left"));
  EXPECT_EQ(L(0).causes.back(), DisconnectCause::DisconnectByClientLogic);
}

TEST_F(NetTest, TheRoomClockIsTheSameOnEveryClient) {
  ThreeInRoom();
  now = 250.5;
  // Read without a frame in between, so Time() follows the room's clock directly and is not a
  // value stored at the last step.
  for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(R(i).Time(), 250.5);
  Step(3);
  // Three frames take the clock from 250.5 to 250.6, and all clients must give that same number.
  for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(R(i).Time(), now);
}

// An in-process link that notes the room time of every state it sends.
struct StateRecorder : ClientTransport {
  LocalTransport inner;
  // Owned by the test, which reads and clears it while the client holds the transport.
  std::vector<double>* sent;
  StateRecorder(std::shared_ptr<RoomCore> core, std::vector<double>* s) : inner(std::move(core), "local"), sent(s) {}
  bool Open() override { return inner.Open(); }
  void Close() override { inner.Close(); }
  bool IsOpen() const override { return inner.IsOpen(); }
  void Send(const Bytes& m) override {
    proto::Request r;
    // Decodes the message just to look at it and then passes the original bytes on, so recording
    // does not change what the core receives.
    if (proto::Decode(m, r))
      if (auto* st = std::get_if<proto::SendState>(&r)) sent->push_back(st->time);
    inner.Send(m);
  }
  bool Poll(Bytes& out) override { return inner.Poll(out); }
  double ServerTime() const override { return inner.ServerTime(); }
  int RoundTripMs() const override { return 0; }
  std::string Region() const override { return "local"; }
};

TEST_F(NetTest, OwnersSendTheirStatesOnTheRoomsTicksTogether) {
  Add("ann");
  Add("bob");
  std::vector<double> sent[2];
  for (size_t i = 0; i < 2; ++i)
    As(i, [&](RoomClient& r) {
      r.Disconnect();
      // The index is captured by value because the factory is called later, when the loop variable
      // may have moved on or be gone. The core and the list are captured by reference.
      r.SetTransportFactory([&, i](const std::string&) { return std::make_unique<StateRecorder>(core, &sent[i]); });
      return r.ConnectUsingSettings("1.0");
    });
  Step();
  As(0, [](RoomClient& r) { return r.CreateRoom("101", {true, true, 4}); });
  Step();
  As(1, [](RoomClient& r) { return r.JoinRoom("101"); });
  Step();
  ASSERT_TRUE(R(0).InRoom() && R(1).InRoom());
  EXPECT_DOUBLE_EQ(R(0).SendPhase(), R(1).SendPhase());
  // The phase comes from the room's name alone, so clients agree on it without exchanging a
  // message, and the pods' creation times have no part in it.
  EXPECT_DOUBLE_EQ(R(0).SendPhase(), wire::RoomSendPhase("101"));
  // The pods are made a frame apart and both move all the time.
  GameObject* a = As(0, [](RoomClient& r) { return r.Instantiate("Pod", {0, 0, 0}, {1, 0, 0, 0}); });
  Step();
  GameObject* b = As(1, [](RoomClient& r) { return r.Instantiate("Pod", {0, 0, 0}, {1, 0, 0, 0}); });
  // Drops states sent before the measured stretch, when only one of the pods existed.
  for (auto& s : sent) s.clear();
  for (int f = 1; f <= 60; ++f) {
    a->transform()->SetPosition({0.1f * float(f), 0, 0});
    b->transform()->SetPosition({0, 0, 0.1f * float(f)});
    Step();
  }
  // Two seconds at 10 a second, each in the first frame of its tick, and
  // both owners in the same frames.
  const double phase = R(0).SendPhase();
  for (auto& s : sent) {
    // 60 frames are 2 seconds, and 2 × 10 is 20 states. One more or less is allowed, because the
    // stretch may start or end inside a tick.
    EXPECT_NEAR(double(s.size()), 20.0, 1.0);
    // A tick lasts 0.1 second, or three frames. Being less than a frame past its start means the
    // state went out in the first of them.
    for (double t : s) EXPECT_LT(t - wire::SendTickStart(t, phase, 10), kFrame + 1e-9) << t;
  }
  // Exact comparison of doubles works because both clients read the same clock value within a
  // frame.
  EXPECT_EQ(sent[0], sent[1]);
}

TEST_F(NetTest, CopiesFollowTheOwnersMovementSmoothly) {
  ThreeInRoom();
  GameObject* pod = As(0, [](RoomClient& r) { return r.Instantiate("Pod", {0, 0, 0}, {1, 0, 0, 0}); });
  int id = pod->GetComponent<NetworkView>()->ViewID();
  Step(3);
  GameObject* copy = R(1).FindView(id)->gameObject();
  auto* smooth = copy->GetComponent<NetworkTransform>();
  // The owner walks 3 units per second along x for two seconds.
  float lastX = 0;
  bool monotonic = true;
  for (int f = 0; f < 60; ++f) {
    // Moves 0.1 units per frame, so after frame 60 the owner stands at x = 6.
    pod->transform()->SetPosition({3.f * float(f + 1) / 30.f, 0, 0});
    Step();
    float x = copy->transform()->position().x;
    // A copy that steps back, even for one frame, would be seen as a jitter. The small margin
    // covers float rounding.
    monotonic &= x >= lastX - 1e-5f;
    EXPECT_LE(std::fabs(x - smooth->SmoothedPosition().x), 1e-5f);
    lastX = x;
  }
  EXPECT_TRUE(monotonic);
  // The copy may trail by up to 1 unit, which is a third of a second at this speed, and the next
  // check makes sure that it does not run past the owner.
  EXPECT_GT(lastX, 5.0f);  // keeps up, a little behind
  EXPECT_LT(lastX, 6.0f + 1e-4f);
  // It stops: the copy arrives where the owner stands.
  pod->transform()->SetRotation(math::Euler(0, 90, 0));
  // Enough frames for the last state to arrive and for the smoothing to finish, so exact values
  // can be expected.
  Step(20);
  EXPECT_NEAR(copy->transform()->position().x, 6.f, 1e-4);
  EXPECT_NEAR(math::ToEuler(copy->transform()->rotation()).y, 90.f, 0.1);
  // A jump further than the teleport distance is not smoothed.
  pod->transform()->SetPosition({50, 0, 0});
  // The jump is 44 units. Five frames at walking pace would cover half a unit, so arriving this
  // soon shows that the copy was placed and not moved along.
  Step(5);
  EXPECT_NEAR(copy->transform()->position().x, 50.f, 1e-4);
}

}  // namespace

// The senders each remote call of the game allows, as its registration says.
TEST(RemoteCallRules, TheGamesCallsNameTheirSendersAndUiHandlersAreNoRemoteCalls) {
  // One bit per kind of sender, so that a name registered by several components can have the union
  // of their rules.
  auto bit = [](RpcSender s) { return 1u << unsigned(s); };
  const unsigned master = bit(RpcSender::Master), owner = bit(RpcSender::Owner), anyone = bit(RpcSender::Anyone);
  struct Case {
    const char* name;
    unsigned senders;
  };
  const Case cases[] = {
      {"syncStartGame", master},
      {"syncCallNextRound", master},
      {"syncAddQualifierSkinsNames", master},
      {"syncPlayersQualified", master},
      // The round controller's counts come from anyone; a pod's from its owner.
      {"syncPlayerQualified", anyone | owner},
      {"syncPlayerEliminated", anyone | owner},
      {"syncOnDamage", owner},
      {"SyncEmoji", owner},
      {"syncStartTintTile", owner},
      {"syncStartRemoveTile", owner},
      {"syncStartRemoveHex", anyone},
      {"syncJump", owner},
      {"syncDive", owner},
      {"syncOnLanded", owner},
      {"syncGetUp", owner},
      {"syncActionTriggetToggleUseNavmesh", owner},
      // Buttons of the round's panels are no remote calls.
      {"DisconnectPlayer", 0},
      {"GoToLoserScene", 0},
      {"NextRound", 0},
      {"DoubleRewards", 0},
      {"OpenExitConfirmPanel", 0},
  };
  // Asks by name alone, which gives anyone | owner for calls shared by the round controller and
  // the pods. A result of 0 means that no component registers the name as a remote call.
  for (const Case& c : cases) EXPECT_EQ(MethodRegistry::Get().RemoteSenders(c.name), c.senders) << c.name;
  // Known as a method, so a button can still find it, yet not as a remote call.
  EXPECT_TRUE(MethodRegistry::Get().Has("GoToLoserScene"));
  EXPECT_FALSE(MethodRegistry::Get().HasRemote("GoToLoserScene"));
}

TEST_F(NetTest, ForgedRemoteCallsAreRefusedAndTheRoomGoesOn) {
  ThreeInRoom();  // ann 1 (master), bob 2, cat 3
  GameObject* annPod = As(0, [](RoomClient& r) { return r.Instantiate("Pod", {}, {1, 0, 0, 0}); });
  GameObject* shared = As(0, [](RoomClient& r) { return r.InstantiateRoomObject("Pod", {}, {1, 0, 0, 0}); });
  GameObject* bobPod = As(1, [](RoomClient& r) { return r.Instantiate("Pod", {}, {1, 0, 0, 0}); });
  // Ann owns this one too; it has the real KPlayer and is the target of the forged elimination.
  GameObject* annK = As(0, [](RoomClient& r) { return r.Instantiate("KPod", {}, {1, 0, 0, 0}); });
  ASSERT_TRUE(annPod && shared && bobPod && annK);
  Step();
  auto id = [](GameObject* go) { return go->GetComponent<NetworkView>()->ViewID(); };

  struct Case {
    const char* what;
    size_t sender;
    GameObject* object;
    const char* method;
    bool delivered;     // reaches cat's copy
    const char* where;  // who refuses it: "core" or "receiver"
  };
  const Case cases[] = {
      {"a master call from a non-master", 1, annPod, "syncMasterOnly", false, "core"},
      {"an owner call to another's view", 1, annPod, "syncOwnerOnly", false, "core"},
      {"an owner call to a room object from a non-master", 1, shared, "syncOwnerOnly", false, "core"},
      {"a UI handler", 1, annPod, "OpenPanel", false, "core"},
      {"a name open to anyone elsewhere, owner-only here", 1, annPod, "syncShared", false, "receiver"},
      {"a call anyone may send", 1, annPod, "syncHello", true, ""},
      {"an owner call to its own view", 1, bobPod, "syncOwnerOnly", true, ""},
      {"the master's call", 0, bobPod, "syncMasterOnly", true, ""},
      {"the master for a room object", 0, shared, "syncOwnerOnly", true, ""},
  };
  for (const Case& c : cases) {
    core->log().ClearLines();
    C(2).log.ClearLines();
    // Cat sends none of the cases, so what her copy records can only have come over the network.
    Probe* atCat = ProbeOn(2, id(c.object));
    ASSERT_NE(atCat, nullptr) << c.what;
    atCat->calls.clear();
    As(c.sender, [&](RoomClient&) {
      std::vector<Value> args;
      // syncHello needs its two arguments, or it would be dropped for its count. The other methods
      // take none.
      if (std::string(c.method) == "syncHello") args = {std::string("x"), 1};
      R(c.sender).FindView(id(c.object))->RpcValues(c.method, RpcTarget::Others, args);  // the sender's copy
      return 0;
    });
    Step();
    // Prints the recorded call on failure, to show what got through when nothing should have.
    EXPECT_EQ(!atCat->calls.empty(), c.delivered) << c.what << "\n" << (atCat->calls.empty() ? "" : atCat->calls[0]);
    EXPECT_EQ(atCat->panels, 0) << c.what;
    // The core refuses when no registration of the name would allow the sender. For syncShared one
    // does, so the call passes and the receiver refuses it by the rule of the component on that
    // view.
    if (std::string(c.where) == "core") {
      EXPECT_TRUE(core->log().Contains("Refused remote call")) << c.what;
    } else if (std::string(c.where) == "receiver") {
      EXPECT_TRUE(C(2).log.Contains("refused: only")) << c.what;
    }
  }

  // A forged elimination of the master's own pod does not hide it anywhere.
  As(1, [&](RoomClient& r) {
    r.FindView(id(annK))->RPC("syncPlayerEliminated", RpcTarget::Others, false);
    return 0;
  });
  Step();
  // Ann and cat are the receivers. Bob is left out because the call went to Others.
  for (size_t i : {0u, 2u}) {
    NetworkView* v = R(i).FindView(id(annK));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->gameObject()->activeSelf()) << i;
  }
  // Nobody was dropped, and the room still works for everyone.
  EXPECT_EQ(core->FindRoom("101")->players, 3);
  As(0, [&](RoomClient&) {
    annPod->GetComponent<NetworkView>()->RPC("syncHello", RpcTarget::Others, "still", 1);
    return 0;
  });
  Step();
  // The same Probe recorded bob's refused and accepted calls before, so the last entry is compared
  // and not the whole list.
  EXPECT_EQ(ProbeOn(1, id(annPod))->calls.back(), "hello still 1 from 1");
  EXPECT_EQ(ProbeOn(2, id(annPod))->calls.back(), "hello still 1 from 1");
}

// Rogue peers that create objects against the rules; a small core shows the caps.
TEST_F(NetTest, ObjectCreationKeepsToItsRulesAndCaps) {
  RoomCoreSettings s;
  // Names the templates the core accepts, so Plain is refused by the core itself and not by a
  // client that fails to load it.
  s.networkedTemplates = {"Pod"};
  s.limits.maxViewsPerObject = 4;
  s.limits.maxCreationValues = 8;
  s.limits.maxCreationBytes = 200;
  s.limits.maxObjectsPerPlayer = 3;
  // Has to come before ThreeInRoom, because clients connect to the core that is set when they are
  // added.
  core = MakeCore(s);
  ThreeInRoom();
  Rogue rogue(core);
  rogue.Enter("101");
  const int me = 4;
  ASSERT_EQ(core->FindRoom("101")->players, 4);
  // Fills in a correct owner and creator, so each case differs from a valid request in the one
  // point it is about.
  auto rec = [&](std::vector<int32_t> ids, std::string tmpl = "Pod", std::vector<Value> data = {}) {
    return proto::CreateObject{ObjectRecord{std::move(ids), std::move(tmpl), {}, {1, 0, 0, 0}, std::move(data), me, me}};
  };
  const int base = me * kViewIdsPerActor;
  rogue.Send(rec({base + 1, base + 2}));  // a good one, for the "in use" case
  ASSERT_EQ(core->FindRoom("101")->objects, 1u);

  struct Case {
    const char* what;
    proto::CreateObject request;
    const char* logged;
  };
  // Each request exceeds one limit and keeps to the rest: 5 views against 4, 9 values against 8,
  // and one string of 300 characters against 200 bytes. The log text shows which check stopped it.
  const Case cases[] = {
      {"one id twice", rec({base + 10, base + 11, base + 10}), "twice"},
      {"an id in use", rec({base + 2, base + 12}), "in use"},
      {"too many views", rec({base + 20, base + 21, base + 22, base + 23, base + 24}), "5 views"},
      {"a template that is not networked", rec({base + 30}, "Plain"), "not networked"},
      {"too many creation values", rec({base + 40}, "Pod", std::vector<Value>(9, Value{int32_t(1)})), "9 creation values"},
      {"too many creation bytes", rec({base + 50}, "Pod", {std::string(300, 'x')}), "bytes of creation values"},
  };
  for (const Case& c : cases) {
    core->log().ClearLines();
    rogue.Send(c.request);
    EXPECT_TRUE(core->log().Contains(c.logged)) << c.what << "\n" << LogText(core->log());
  }
  // Still the one good object. A refused request must not reserve its valid ids or count toward
  // the cap either.
  EXPECT_EQ(core->FindRoom("101")->objects, 1u);
  // Objects per player: two more (a pod has two views), then the cap.
  rogue.Send(rec({base + 60, base + 61}));
  // The third object, which is just within the cap of 3. The next request is the fourth and is
  // refused, although its ids are fresh.
  rogue.Send(rec({base + 62, base + 63}));
  core->log().ClearLines();
  rogue.Send(rec({base + 64, base + 65}));
  EXPECT_TRUE(core->log().Contains("object 4 of one player"));
  EXPECT_EQ(core->FindRoom("101")->objects, 3u);
  // Removing one makes room again.
  rogue.Send(proto::RemoveObject{base + 60});
  // The same request that was refused before: 3 objects less the removed one leave 2, so it now
  // fits and brings the count back to 3.
  rogue.Send(rec({base + 64, base + 65}));
  EXPECT_EQ(core->FindRoom("101")->objects, 3u);
  // The others saw the good objects and nothing else.
  Step();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(R(i).FindView(base + 1), nullptr) << i;
    EXPECT_NE(R(i).FindView(base + 64), nullptr) << i;
    // Created and removed before the others had a frame. They process both messages in order and
    // must end up without it.
    EXPECT_EQ(R(i).FindView(base + 60), nullptr) << i;
    EXPECT_EQ(R(i).FindView(base + 10), nullptr) << i;
    EXPECT_EQ(R(i).FindView(base + 30), nullptr) << i;
  }
  // The others' own objects are unaffected by the rogue's cap.
  GameObject* pod = As(1, [](RoomClient& r) { return r.Instantiate("Pod", {}, {1, 0, 0, 0}); });
  ASSERT_NE(pod, nullptr);
  Step();
  EXPECT_NE(R(0).FindView(pod->GetComponent<NetworkView>()->ViewID()), nullptr);
}

TEST_F(NetTest, SizesOfMessagesPropertiesNamesAndNicknamesAreBounded) {
  RoomCoreSettings s;
  // The limits are small so that short strings exceed them, yet large enough for the ordinary
  // clients to join as usual.
  s.limits.maxMessageBytes = 1024;
  s.limits.maxRoomKeys = 4;
  s.limits.maxRoomPropertyBytes = 200;
  s.limits.maxPlayerKeys = 6;
  s.limits.maxPlayerPropertyBytes = 150;
  core = MakeCore(s);
  ThreeInRoom();
  Rogue rogue(core);
  rogue.Enter("101");
  ASSERT_EQ(core->FindRoom("101")->players, 4);
  // Makes keys k0, k1 and so on with small values, so the number of keys passes its limit before
  // the bytes do.
  auto manyKeys = [](int n) {
    PropertyTable t;
    for (int i = 0; i < n; ++i) t.Set("k" + std::to_string(i), i);
    return t;
  };
  struct Case {
    const char* what;
    proto::Request request;
    const char* logged;
  };
  const Case cases[] = {
      {"an oversized remote call", proto::SendRpc{1, "syncHello", RpcTarget::Others, {std::string(2000, 'x'), 1}},
       "Refused a message of"},
      {"too many room keys", proto::SetRoomProperties{manyKeys(5)}, "5 property keys"},
      {"too many room bytes", proto::SetRoomProperties{{{"big", std::string(300, 'x')}}}, "bytes of properties"},
      {"a long key", proto::SetRoomProperties{{{std::string(100, 'k'), 1}}}, "a property key of 100 bytes"},
      {"too many player keys", proto::SetPlayerProperties{4, manyKeys(7)}, "7 property keys"},
      {"too many player bytes", proto::SetPlayerProperties{4, {{"s", std::string(200, 'x')}}}, "bytes of properties"},
  };
  for (const Case& c : cases) {
    core->log().ClearLines();
    rogue.Send(c.request);
    EXPECT_TRUE(core->log().Contains(c.logged)) << c.what << "\n" << LogText(core->log());
  }
  Step();
  // None of the refused tables was applied in part: with a cap of 4, even the first four of the
  // five keys are absent.
  EXPECT_TRUE(core->FindRoom("101")->properties.empty());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(R(i).CurrentRoom()->CustomProperties().empty()) << i;
    EXPECT_TRUE(R(i).GetPlayer(4)->CustomProperties().empty()) << i;
  }
  // Within the bounds, a table fills up to its cap and a removal frees a key.
  rogue.Send(proto::SetRoomProperties{manyKeys(4)});
  // An empty value removes its key. The table holds 4 keys, loses k0 and gains x, so it stays at
  // 4; counting the new key before the removal would refuse a valid change.
  rogue.Send(proto::SetRoomProperties{{{"k0", std::monostate{}}, {"x", 1}}});
  EXPECT_EQ(core->FindRoom("101")->properties.size(), 4u);
  EXPECT_TRUE(core->FindRoom("101")->properties.Has("x"));

  // Nicknames lose their control characters and are cut at a character boundary.
  const std::string nine = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // 18 bytes
  // The newline, the escape byte and the delete byte are dropped. The printable "[31m" stays,
  // harmless without the escape before it.
  EXPECT_EQ(CleanNickname("Ann\n\x1b[31m\x7f", 32), "Ann[31m");
  // Two copies make 36 bytes of two-byte characters. The limit of 32 falls between two characters,
  // so all 32 bytes are used.
  EXPECT_EQ(CleanNickname(nine + nine, 32).size(), 32u);
  // The leading single byte shifts the pairs: 1 + 15 × 2 = 31, and one more character would make
  // 33, so the cut leaves a byte unused.
  EXPECT_EQ(CleanNickname("a" + nine + nine, 32).size(), 31u);
  rogue.Send(proto::SetNickName{"Rog\r\nue" + std::string(100, 'e')});
  Step();
  // The line break goes first and leaves "Rogue", 5 bytes, followed by the e's; 27 of them fill
  // the name to 32. Cutting before cleaning would give a shorter name.
  EXPECT_EQ(R(0).GetPlayer(4)->NickName(), "Rogue" + std::string(27, 'e'));

  // Room names are digits only, whatever the request.
  EXPECT_TRUE(IsRoomName("00412", 16));
  // Covers no characters, a letter, a path, a leading space, and 17 digits where 16 are allowed.
  for (const char* bad : {"", "12a", "../1", " 12", "12345678901234567"}) EXPECT_FALSE(IsRoomName(bad, 16)) << bad;
  // Client 3, as the rogue has no context and takes no index.
  Add("dan");
  Step();
  for (const char* bad : {"abc", "1 2", "../../etc"}) {
    L(3).events.clear();
    As(3, [&](RoomClient& r) { return r.CreateRoom(bad); });
    Step();
    // The bad name is answered through the usual failure callback, so game code needs no separate
    // path for it.
    EXPECT_EQ(L(3).events, (std::vector<std::string>{"create failed " + std::to_string(int(RoomError::BadRequest))}))
        << bad;
    L(3).events.clear();
    As(3, [&](RoomClient& r) { return r.JoinRoom(bad); });
    Step();
    EXPECT_EQ(L(3).events, (std::vector<std::string>{"join failed " + std::to_string(int(RoomError::BadRequest))}))
        << bad;
  }
  // A room made without a name gets digits too.
  As(3, [&](RoomClient& r) { return r.CreateRoom(""); });
  Step();
  ASSERT_TRUE(R(3).InRoom());
  EXPECT_TRUE(IsRoomName(R(3).CurrentRoom()->Name(), 16)) << R(3).CurrentRoom()->Name();
  // The rogue is still there: size refusals drop the message, not the peer.
  EXPECT_EQ(core->FindRoom("101")->players, 4);
}

TEST_F(NetTest, APeerOverItsRatesLosesTheExcessAndIsDroppedIfItKeepsOn) {
  RoomCoreSettings s;
  // The limits hold for every peer, so they also have to leave room for what ann, bob and cat send
  // in normal play.
  s.limits.maxMessagesPerSecond = 50;
  s.limits.maxBytesPerSecond = 4000;
  s.limits.strikesToDrop = 3;
  core = MakeCore(s);
  ThreeInRoom();
  GameObject* pod = As(0, [](RoomClient& r) { return r.Instantiate("Pod", {}, {1, 0, 0, 0}); });
  int view = pod->GetComponent<NetworkView>()->ViewID();
  Step();
  Rogue rogue(core);
  rogue.Enter("101");
  ASSERT_EQ(core->FindRoom("101")->players, 4);
  // Entering has already used part of the rogue's allowance, so the count must start afresh before
  // exact numbers are tested.
  Step(31);  // a new second for the rogue
  auto hello = [&](int n) { return proto::SendRpc{view, "syncHello", RpcTarget::Others, {std::string("r"), n}}; };
  // Within the rate everything passes.
  for (int i = 0; i < 40; ++i) rogue.Send(hello(i));
  Step();
  EXPECT_EQ(ProbeOn(1, view)->calls.size(), 40u);
  // Over it, only the second's first 50 messages pass.
  Step(31);
  ProbeOn(1, view)->calls.clear();
  core->log().ClearLines();
  for (int i = 0; i < 200; ++i) rogue.Send(hello(i));
  Step();
  // The excess is lost and not queued: the other 150 calls do not arrive in this second or later.
  EXPECT_EQ(ProbeOn(1, view)->calls.size(), 50u);
  EXPECT_TRUE(core->log().Contains("over its rate"));
  // A quiet second clears the count; then bytes count as well as messages.
  Step(31);
  // Ends the run of seconds over the rate. Without the quiet stretch this second and the earlier
  // one would add up toward the limit of three.
  Step(31);
  ProbeOn(1, view)->calls.clear();
  for (int i = 0; i < 10; ++i) rogue.Send(proto::SendRpc{view, "syncHello", RpcTarget::Others, {std::string(500, 'b'), i}});
  Step();
  // 7 × 530 is 3710 bytes, and an eighth message would make 4240. Ten messages are far below the
  // limit of 50, so here the bytes alone decide.
  EXPECT_EQ(ProbeOn(1, view)->calls.size(), 7u);  // 7 of about 530 bytes fit in 4000
  EXPECT_EQ(core->FindRoom("101")->players, 4);
  // Three seconds in a row over the rate: the rogue is dropped with a reason.
  Step(31);
  for (int second = 0; second < 3; ++second) {
    // Sends 100 messages, twice the allowance, in each of three seconds. The link is checked
    // before every send because the core may close it in the middle of the loop.
    for (int i = 0; i < 100 && rogue.link->IsOpen(); ++i) rogue.Send(hello(i));
    Step(31);
  }
  EXPECT_FALSE(rogue.link->IsOpen());
  EXPECT_TRUE(core->log().Contains("Dropped peer"));
  EXPECT_TRUE(core->log().Contains("over its message rate for 3 seconds in a row"));
  // Its goodbye names the rate, not a kick.
  std::optional<DisconnectCause> bye;
  // The link still hands out what was queued before it closed, so the goodbye can be read after
  // the drop. Other events are passed over.
  for (auto& e : rogue.Drain())
    if (auto* g = std::get_if<proto::Goodbye>(&e)) bye = g->cause;
  EXPECT_EQ(bye, DisconnectCause::OverRate);
  EXPECT_EQ(core->FindRoom("101")->players, 3);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(L(i).Saw("player left 4")) << i;
  // The others go on as before.
  As(1, [&](RoomClient& r) {
    // Bob calls on ann's pod, which syncHello allows to anyone, and cat must get it: the rogue's
    // excess has cost the other peers neither calls nor their place.
    r.FindView(view)->RPC("syncHello", RpcTarget::All, "after", 1);
    return 0;
  });
  Step();
  EXPECT_EQ(ProbeOn(2, view)->calls.back(), "hello after 1 from 2");
}
