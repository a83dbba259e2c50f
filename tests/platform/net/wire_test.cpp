// The room service over real sockets on 127.0.0.1: a room server on a free
// port in this process, clients over ENet.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <algorithm>
#include <thread>

#include "platform/engine/engine.h"
#include "platform/net/enet_transport.h"
#include "platform/net/lossy_link.h"
#include "platform/net/regions.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/net/room_server.h"
#include "test_support.h"

using namespace tp;
using namespace tp::net;
using tp::testing::TempDir;

namespace {

// A peer that speaks the room protocol straight over the ENet link.
struct RawPeer {
  EnetClientTransport link;
  std::vector<proto::Event> got;

  // Both ends have their own time-out; a test that shortens the server's passes the same figure
  // here so that the link's matches it.
  RawPeer(uint16_t port, int peerTimeoutMs = wire::kDefaultPeerTimeoutMs)
      : link(EnetTransportSettings{{"127.0.0.1", port}, "test", 2000, peerTimeoutMs}) {}
  explicit RawPeer(EnetTransportSettings s) : link(std::move(s)) {}
  void Send(const proto::Request& r) { link.Send(proto::Encode(r)); }
  // Drains all that the link has ready, without blocking. Bytes that do not decode as an event are
  // dropped without a trace, and `got` only grows, so later checks see the peer's whole history
  // and not just what came since the last wait.
  void Pump() {
    Bytes b;
    while (link.Poll(b)) {
      proto::Event e;
      if (proto::Decode(b, e)) got.push_back(std::move(e));
    }
  }
  // Searches backwards, so the newest event of the type wins, and returns null when there has been
  // none. The pointer leads into `got`: a later Pump may grow the vector and leave it dangling, so
  // read it before pumping again.
  template <class T>
  const T* Last() const {
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (auto* m = std::get_if<T>(&*it)) return m;
    return nullptr;
  }
};

// Pumps the peers until `done` holds or `seconds` of real time pass.
bool WaitFor(const std::function<bool()>& done, double seconds, const std::vector<RawPeer*>& peers) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Pumping comes before the test of `done`, so the condition sees what arrived in this round.
    // Peers left out of the list keep their messages queued in their links. An empty list suits
    // conditions on the server, or a `done` that pumps for itself.
    for (RawPeer* p : peers) p->Pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Port 0 lets the system pick a free port, so callers must read the real one from Address(). It
// replaces any `listen` in the settings passed in. A failed start is recorded with EXPECT, since
// gtest's ASSERT macros cannot be used in a function that returns a value.
std::unique_ptr<RoomServer> StartServer(RoomServerSettings s = {}) {
  Log::SetConsoleLevel(LogLevel::Error);
  s.listen = {"127.0.0.1", 0};
  auto server = std::make_unique<RoomServer>(s);
  std::string error;
  EXPECT_TRUE(server->Start(&error)) << error;
  server->StartThread();
  return server;
}

proto::CreateRoom Create(const std::string& name) {
  proto::CreateRoom c;
  c.name = name;
  c.maxPlayers = 8;
  c.nickname = "host";
  return c;
}

// Greets everyone; the first makes room `name` and the others join it, in
// order. Nicknames ann, bob, cid, … by place.
void MeetInRoom(const std::vector<RawPeer*>& peers, const std::string& name) {
  static const char* nicks[] = {"ann", "bob", "cid", "dan"};
  // Guards the index into `nicks`: a fifth peer would read past the array. A failed ASSERT leaves
  // only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  ASSERT_LE(peers.size(), std::size(nicks));
  for (size_t i = 0; i < peers.size(); ++i) peers[i]->Send(proto::Hello{"1.2", nicks[i]});
  peers[0]->Send(Create(name));
  // The creator must be in before the others ask. Messages on different links have no order
  // between them, so a join could otherwise overtake the creation and find no room. This also
  // makes peers[0] actor 1 and the master.
  ASSERT_TRUE(WaitFor([&] { return peers[0]->Last<proto::RoomJoined>() != nullptr; }, 5, peers)) << "room " << name;
  for (size_t i = 1; i < peers.size(); ++i) peers[i]->Send(proto::JoinRoom{name, nicks[i], {}});
  ASSERT_TRUE(WaitFor([&] {
    return std::all_of(peers.begin(), peers.end(), [](RawPeer* p) { return p->Last<proto::RoomJoined>() != nullptr; });
  }, 5, peers)) << "room " << name;
}

TEST(RoomServerOverEnet, DifferentVersionsNeverMeet) {
  auto server = StartServer();
  uint16_t port = server->Address().port;
  RawPeer a(port), b(port), c(port);
  ASSERT_TRUE(a.link.Open() && b.link.Open() && c.link.Open());
  a.Send(proto::Hello{"1.2", "ann"});
  b.Send(proto::Hello{"1.2", "bob"});
  c.Send(proto::Hello{"2.2", "cat"});
  ASSERT_TRUE(WaitFor([&] { return a.Last<proto::Welcome>() && b.Last<proto::Welcome>() && c.Last<proto::Welcome>(); },
                      5, {&a, &b, &c}));
  a.Send(Create("12345"));
  ASSERT_TRUE(WaitFor([&] { return a.Last<proto::RoomJoined>(); }, 5, {&a}));

  // The newer client finds the room neither by chance nor by its name.
  c.Send(proto::JoinRandom{"cat", {}});
  c.Send(proto::JoinRoom{"12345", "cat", {}});
  // The count covers every event this peer has received since its hello, not just the two
  // refusals, which is why the failures are picked out by type below.
  ASSERT_TRUE(WaitFor([&] { return c.got.size() >= 2 + 2; }, 5, {&c}));
  std::vector<RoomError> codes;
  for (auto& e : c.got)
    if (auto* f = std::get_if<proto::JoinFailed>(&e)) codes.push_back(f->code);
  // Comparing whole vectors checks number and order: the random join was sent first, so its
  // NoMatchFound must come before the RoomMissing of the join by name.
  EXPECT_EQ(codes, (std::vector<RoomError>{RoomError::NoMatchFound, RoomError::RoomMissing}));
  EXPECT_EQ(c.Last<proto::RoomJoined>(), nullptr);

  // The same version meets: a random join lands in the room.
  b.Send(proto::JoinRandom{"bob", {}});
  // The two events reach different links in no fixed order, so the wait asks for both: the
  // newcomer's own entry and the news of it at the host.
  ASSERT_TRUE(WaitFor([&] { return b.Last<proto::RoomJoined>() && a.Last<proto::PlayerJoined>(); }, 5, {&a, &b}));
  EXPECT_EQ(b.Last<proto::RoomJoined>()->name, "12345");
}

TEST(RoomServerOverEnet, QuickPlayAskedAtOnceFillsOneRoomBeforeTheNext) {
  auto server = StartServer();
  uint16_t port = server->Address().port;
  // A friends' room (invisible, six digits) and a client of another version.
  RawPeer host(port), other(port);
  std::vector<std::unique_ptr<RawPeer>> players;
  for (int i = 0; i < 7; ++i) players.push_back(std::make_unique<RawPeer>(port));
  std::vector<RawPeer*> all{&host, &other};
  for (auto& p : players) all.push_back(p.get());
  for (RawPeer* p : all) ASSERT_TRUE(p->link.Open());
  host.Send(proto::Hello{"1.2", "host"});
  other.Send(proto::Hello{"2.2", "other"});
  for (size_t i = 0; i < players.size(); ++i) players[i]->Send(proto::Hello{"1.2", "p" + std::to_string(i)});
  // Pumps all nine peers inside the condition and so hands WaitFor an empty list. The condition
  // has to hold for every peer in the same round.
  auto waitAll = [&](const std::function<bool(RawPeer&)>& done) {
    return WaitFor([&] {
      for (RawPeer* p : all) p->Pump();
      return std::all_of(all.begin(), all.end(), [&](RawPeer* p) { return done(*p); });
    }, 10, {});
  };
  ASSERT_TRUE(waitAll([](RawPeer& p) { return p.Last<proto::Welcome>() != nullptr; }));
  proto::CreateRoom friends = Create("123456");
  // The creator's version matches the players', so invisibility is what has to keep quick play out
  // of this room.
  friends.visible = false;
  host.Send(friends);
  ASSERT_TRUE(WaitFor([&] { return host.Last<proto::RoomJoined>(); }, 5, {&host}));

  // Everyone presses at once; one of them even proposes the friends' code.
  other.Send(proto::JoinRandomOrCreate{"22222", 4, "other", {}});
  // Player 0 proposes 123456, which the friends' room already holds; the others propose 30001 to
  // 30006. The requests go out without waiting for answers, so a search has to find rooms that
  // were made a moment earlier by the same burst.
  for (size_t i = 0; i < players.size(); ++i)
    players[i]->Send(proto::JoinRandomOrCreate{i == 0 ? "123456" : std::to_string(30000 + i), 4, "p", {}});
  ASSERT_TRUE(waitAll([](RawPeer& p) { return p.Last<proto::RoomJoined>() || p.Last<proto::JoinFailed>(); }));

  // `created` is a bool added up as 0 or 1, so creators[name] counts the players who were told
  // that they made the room. Exactly one may be, however close together the requests came.
  std::map<std::string, int> members, creators;
  for (auto& p : players) {
    // The wait above also ends on a JoinFailed, so entry has to be checked here before the pointer
    // is followed.
    ASSERT_NE(p->Last<proto::RoomJoined>(), nullptr);
    const proto::RoomJoined& j = *p->Last<proto::RoomJoined>();
    EXPECT_TRUE(j.visible);
    ++members[j.name];
    creators[j.name] += j.created;
  }
  // Seven players in rooms of four need two rooms, one with 4 and one with 3. A third room would
  // mean that somebody made a new one while a seat was still free.
  ASSERT_EQ(members.size(), 2u) << "quick play split the players";
  EXPECT_EQ(members.count("123456"), 0u) << "quick play found a friends' room";
  std::vector<int> sizes;
  for (auto& [name, n] : members) {
    sizes.push_back(n);
    EXPECT_EQ(creators[name], 1) << name;
  }
  // The map orders rooms by name, which says nothing of which filled first, so the sizes are
  // sorted before they are compared.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{3, 4}));
  ASSERT_NE(other.Last<proto::RoomJoined>(), nullptr);
  EXPECT_TRUE(other.Last<proto::RoomJoined>()->created) << "another version never joins these rooms";
  EXPECT_EQ(host.Last<proto::PlayerJoined>(), nullptr);
}

TEST(RoomServerOverEnet, PastThePlayerLimitAConnectIsRefusedAsServiceFull) {
  RoomServerSettings s;
  s.maxPlayers = 2;
  auto server = StartServer(s);
  uint16_t port = server->Address().port;
  RawPeer a(port), b(port), c(port);
  // All three links open although the limit is two: the refusal comes later, as a Goodbye event
  // followed by the link closing, and that is what lets the client learn the cause.
  ASSERT_TRUE(a.link.Open() && b.link.Open() && c.link.Open());
  a.Send(proto::Hello{"1.2", "ann"});
  b.Send(proto::Hello{"1.2", "bob"});
  // Both places must be taken before the third hello leaves, or the race between links would
  // decide who is refused.
  ASSERT_TRUE(WaitFor([&] { return a.Last<proto::Welcome>() && b.Last<proto::Welcome>(); }, 5, {&a, &b}));
  c.Send(proto::Hello{"1.2", "cat"});
  ASSERT_TRUE(WaitFor([&] { return !c.link.IsOpen(); }, 5, {&c}));
  ASSERT_NE(c.Last<proto::Goodbye>(), nullptr);
  EXPECT_EQ(c.Last<proto::Goodbye>()->cause, DisconnectCause::ServiceFull);
  EXPECT_EQ(c.Last<proto::Welcome>(), nullptr);
  EXPECT_TRUE(a.link.IsOpen());
  // The server counts on its own thread, so the figure may trail the Goodbye that the client has
  // already seen; hence a wait and not a plain comparison.
  ASSERT_TRUE(WaitFor([&] { return server->Metrics().refusals == 1; }, 2, {}));
}

TEST(RoomServerOverEnet, ASilentPeerIsDroppedWithinItsTimeOutAndTheMasterRolePasses) {
  RoomServerSettings s;
  s.peerTimeoutMs = 1500;
  auto server = StartServer(s);
  uint16_t port = server->Address().port;
  RawPeer master(port, 1500), other(port, 1500);
  ASSERT_TRUE(master.link.Open() && other.link.Open());
  ASSERT_NO_FATAL_FAILURE(MeetInRoom({&master, &other}, "54321"));
  ASSERT_EQ(other.Last<proto::RoomJoined>()->masterActor, 1);

  // The master's process is killed (its link goes without a goodbye).
  master.link.Abandon();
  auto silentFrom = std::chrono::steady_clock::now();
  // The wait of 8 s is longer than the 4.5 s allowed below, so a drop that comes late still gets
  // measured and fails with its time, not as a bare time-out.
  ASSERT_TRUE(WaitFor([&] { return other.Last<proto::MasterChanged>(); }, 8, {&other}));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - silentFrom).count();
  EXPECT_EQ(other.Last<proto::MasterChanged>()->actor, 2);
  ASSERT_NE(other.Last<proto::PlayerGone>(), nullptr);
  EXPECT_EQ(other.Last<proto::PlayerGone>()->actor, 1);
  // Within the time-out, give or take the link's ping interval and a busy
  // machine; far sooner than the 10 s default would give.
  EXPECT_LT(took, 1.5 + 3.0);
  EXPECT_GE(server->Metrics().drops, 1u);
  EXPECT_TRUE(other.link.IsOpen());
}

TEST(RoomServerOverEnet, AGameThreadStalledPastTheTimeOutKeepsItsLink) {
  RoomServerSettings s;
  s.peerTimeoutMs = 1500;
  auto server = StartServer(s);
  uint16_t port = server->Address().port;
  RawPeer stalled(port, 1500), other(port, 1500);
  ASSERT_TRUE(stalled.link.Open() && other.link.Open());
  ASSERT_NO_FATAL_FAILURE(MeetInRoom({&stalled, &other}, "54321"));

  // One "frame" of the stalled client lasts twice the time-out: nothing polls
  // its link meanwhile, but the link's own thread keeps answering.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  // A condition that never holds turns WaitFor into a fixed 0.3 s of pumping. It collects whatever
  // reached the other peer during the sleep, so a PlayerGone sent then would show in the next
  // check.
  WaitFor([] { return false; }, 0.3, {&other});
  EXPECT_EQ(other.Last<proto::PlayerGone>(), nullptr);
  EXPECT_TRUE(stalled.link.IsOpen());
  EXPECT_EQ(server->Metrics().drops, 0u);
  // What came meanwhile waited for it, in order.
  other.Send(proto::SetPlayerProperties{proto::kSelf, {{"SkinSelected", 3}}});
  ASSERT_TRUE(WaitFor([&] { return stalled.Last<proto::PlayerPropertiesChanged>(); }, 5, {&stalled}));
  EXPECT_NE(stalled.Last<proto::PlayerJoined>(), nullptr);
}

TEST(WireBatch, FramesSplitBackIntoTheirMessagesAndBrokenOnesAreRefused) {
  Bytes a = proto::Encode(proto::Event{proto::StateUpdate{2, {100001, {1, 2, 3}, {1, 0, 0, 0}, 4.5}}});
  Bytes b = proto::Encode(proto::Event{proto::StateUpdate{3, {150001, {4, 5, 6}, {0, 1, 0, 0}, 4.6}}});
  Bytes frame;
  wire::AppendToBatch(frame, a);
  wire::AppendToBatch(frame, b);
  ASSERT_TRUE(wire::IsBatchFrame(frame));
  std::vector<Bytes> out;
  ASSERT_TRUE(wire::SplitBatch(frame, out));
  EXPECT_EQ(out, (std::vector<Bytes>{a, b}));

  // Byte 0 is the batch tag and the next two bytes are the first message's length. Setting one of
  // them to 0xff claims at least 255 bytes, whichever half of the length it is, which is more than
  // these two short messages fill.
  Bytes lengthPastTheEnd = frame;
  lengthPastTheEnd[1] = 0xff;
  Bytes cut(frame.begin(), frame.end() - 1);
  // Keeps the tag and only one of the two length bytes, so a splitter that reads a length without
  // checking what remains would run off the end.
  Bytes halfALength(frame.begin(), frame.begin() + 2);
  Bytes emptyEntry{wire::kBatchTag, 0, 0};
  struct Case {
    const char* what;
    Bytes frame;
  } cases[] = {{"a length past the end", lengthPastTheEnd}, {"the last message cut", cut},
               {"half a length", halfALength},              {"an empty message", emptyEntry},
               {"no message at all", Bytes{wire::kBatchTag}}, {"a bare message", a}};
  // The output must stay empty on every refusal, not just hold fewer messages. In the case with
  // the last message cut, the first one is whole, and still it must not be handed over.
  for (auto& c : cases) {
    std::vector<Bytes> got;
    EXPECT_FALSE(wire::SplitBatch(c.frame, got)) << c.what;
    EXPECT_TRUE(got.empty()) << c.what;
  }

  // Frames stay within a datagram.
  Bytes full;
  while (wire::BatchFits(full, a)) wire::AppendToBatch(full, a);
  // The loop stops at the first copy that does not fit. The first check says the limit was kept;
  // the second adds one more copy with its two length bytes and must go over it, so the batch did
  // not stop early either.
  EXPECT_LE(full.size(), wire::kBatchBytes);
  EXPECT_GT(full.size() + a.size() + 2, wire::kBatchBytes);
}

TEST(SendTicks, EachRoomHasItsPhaseAndTicksStartOnIt) {
  // The phase has to depend on the name alone: the room's links each work it out for themselves
  // and must arrive at the same ticks.
  EXPECT_DOUBLE_EQ(wire::RoomSendPhase("123456"), wire::RoomSendPhase("123456"));
  std::vector<double> phases;
  for (const char* name : {"100000", "100001", "100002", "482913", "Quick 7"}) {
    double p = wire::RoomSendPhase(name);
    EXPECT_GE(p, 0) << name;
    EXPECT_LT(p, 1) << name;
    phases.push_back(p);
  }
  // std::unique only removes neighbours that are equal, so the phases must be sorted first for a
  // shared one to be found.
  std::sort(phases.begin(), phases.end());
  EXPECT_EQ(std::unique(phases.begin(), phases.end()), phases.end()) << "rooms side by side share a phase";
  // Ticks start at phase + n / rate, with the phase in seconds. For phase 0.25 and rate 15, 10.25
  // is tick 150 and the next comes at 10.3167, so 10.30 belongs to 10.25 while 10.2499 still
  // belongs to 10.1833. Time -0.01 at rate 10 gives -0.1: the tick number is rounded down, not
  // towards zero.
  struct Case {
    double t, phase, rate, start;
  } cases[] = {
      {10.00, 0.0, 60, 10.0},            {10.01, 0.0, 60, 10.0},       {10.0170, 0.0, 60, 10.0 + 1 / 60.0},
      {10.30, 0.25, 15, 10.25},          {10.2499, 0.25, 15, 10.25 - 1 / 15.0}, {-0.01, 0.0, 10, -0.1},
  };
  for (auto& c : cases) EXPECT_NEAR(wire::SendTickStart(c.t, c.phase, c.rate), c.start, 1e-9) << c.t;
  // A state made on its tick of 15 a second leaves on a send tick of the same moment.
  for (double t : {3.0, 3.2, 7.77})
    EXPECT_NEAR(wire::SendTickStart(wire::SendTickStart(t, 0.3, 15), 0.3, wire::kSendTicksPerSecond),
                wire::SendTickStart(t, 0.3, 15), 1e-9);
}

TEST(RoomServerOverEnet, WhatALinkSendsWaitsForTheNextTickAndLeavesInOrder) {
  auto server = StartServer();
  uint16_t port = server->Address().port;
  // One tick a second, so the wait shows whatever the machine's load.
  EnetTransportSettings slow{{"127.0.0.1", port}, "test", 2000, wire::kDefaultPeerTimeoutMs};
  slow.sendTicksPerSecond = 1;
  RawPeer a(slow), b(port);
  ASSERT_TRUE(a.link.Open() && b.link.Open());
  ASSERT_NO_FATAL_FAILURE(MeetInRoom({&a, &b}, "55555"));
  const double phase = wire::RoomSendPhase("55555");
  // The link is given the room's phase by its user, here after the join. The tick arithmetic below
  // uses the same phase and the same rate of 1, so both speak of the same ticks.
  a.link.SetSendPhase(phase);
  // A little into a tick (the link has seen it begin), three changes a
  // tenth of a second apart.
  ASSERT_TRUE(WaitFor([&] {
    // Starting between 0.1 and 0.3 s into the tick, the three sends with their sleeps of 0.1 s end
    // at about 0.4 to 0.6 s. All of them fall in one tick of a second, with some 0.4 s to spare
    // for a slow machine.
    double t = a.link.ServerTime(), into = t - wire::SendTickStart(t, phase, 1);
    return into > 0.1 && into < 0.3;
  }, 3, {&a, &b}));
  double tick = wire::SendTickStart(a.link.ServerTime(), phase, 1);
  for (int i = 0; i < 3; ++i) {
    a.Send(proto::SetRoomProperties{{{"k", i}}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Walks all events again on each call, so the result is the full list of values in order of
  // arrival. std::get would throw if the property came back as anything but the 32-bit integer
  // that was sent.
  auto changes = [&] {
    std::vector<int> seen;
    for (auto& e : b.got)
      if (auto* m = std::get_if<proto::RoomPropertiesChanged>(&e))
        if (auto* v = m->changes.Find("k")) seen.push_back(std::get<int32_t>(*v));
    return seen;
  };
  ASSERT_TRUE(WaitFor([&] { return !changes().empty(); }, 5, {&a, &b}));
  // None left before the next tick, by the sender's own estimate of the room
  // clock (the one it sends by; it never steps back).
  EXPECT_GE(a.link.ServerTime(), tick + 1 - 0.01);
  ASSERT_TRUE(WaitFor([&] { return changes().size() == 3; }, 5, {&a, &b}));
  // All three values must arrive although each replaces the one before: waiting for the tick may
  // delay the changes but must not fold them into the last.
  EXPECT_EQ(changes(), (std::vector<int>{0, 1, 2}));
}

// Each player's link sends on the room's ticks, so the server hands each
// receiver a tick's states from the whole room in one batch.
TEST(RoomServerOverEnet, AReceiverGetsATicksStatesFromTheWholeRoomInOneBatch) {
  RoomServerSettings rs;
  rs.rulesFile = "assets/net/room_rules.json";
  auto server = StartServer(rs);
  uint16_t port = server->Address().port;
  RawPeer a(port), b(port), c(port);
  std::vector<RawPeer*> peers{&a, &b, &c};
  for (RawPeer* p : peers) ASSERT_TRUE(p->link.Open());
  ASSERT_NO_FATAL_FAILURE(MeetInRoom(peers, "66666"));
  const double phase = wire::RoomSendPhase("66666");
  std::vector<int32_t> views;
  for (RawPeer* p : peers) {
    p->link.SetSendPhase(phase);
    proto::CreateObject o;
    // An actor's view ids start at its number times kViewIdsPerActor, which keeps the three
    // objects apart. The number is read from RoomJoined because the second and third joins travel
    // on separate links, and either may be served first.
    o.object.viewIds = {p->Last<proto::RoomJoined>()->localActor * kViewIdsPerActor + 1};
    o.object.templateName = "Players/Pod";
    o.object.ownerActor = p->Last<proto::RoomJoined>()->localActor;
    views.push_back(o.object.viewIds[0]);
    p->Send(o);
  }
  auto states = [](RawPeer& p) {
    return std::count_if(p.got.begin(), p.got.end(), [](auto& e) { return std::holds_alternative<proto::StateUpdate>(e); });
  };
  auto created = [](RawPeer& p) {
    return std::count_if(p.got.begin(), p.got.end(), [](auto& e) { return std::holds_alternative<proto::ObjectCreated>(e); });
  };
  // Each peer is told of the two objects of the others and not of its own. Waiting for all of them
  // keeps the creation traffic out of the packet count that starts next.
  ASSERT_TRUE(WaitFor([&] { return created(a) == 2 && created(b) == 2 && created(c) == 2; }, 5, {&a, &b, &c}));
  const ServerMetrics before = server->Metrics();
  // Twenty ticks: the three make their states a few milliseconds apart,
  // early in a tick of the room, as three machines' frames fall.
  double last = -1;
  for (int tick = 0; tick < 20; ++tick) {
    // Waits for the first 3 ms of a tick later than the last one used. The extra millisecond keeps
    // rounding from taking the same tick twice. If the machine misses that window, the wait simply
    // runs on to a later tick.
    ASSERT_TRUE(WaitFor([&] {
      double t = a.link.ServerTime(), start = wire::SendTickStart(t, phase, wire::kSendTicksPerSecond);
      return start > last + 0.001 && t - start < 0.003;
    }, 2, {&a, &b, &c}));
    last = wire::SendTickStart(a.link.ServerTime(), phase, wire::kSendTicksPerSecond);
    for (size_t i = 0; i < peers.size(); ++i) {
      // With 2 ms after each send, the third state leaves about 4 ms after the first, so at best
      // all three are made within some 7 ms of the tick's start.
      peers[i]->Send(proto::SendState{views[i], {float(tick), 0, 0}, {1, 0, 0, 0}, a.link.ServerTime()});
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Twenty ticks from each of two other senders make 40 states for a receiver; nobody gets its own
  // back.
  ASSERT_TRUE(WaitFor([&] { return states(a) == 40 && states(b) == 40 && states(c) == 40; }, 5, {&a, &b, &c}));
  const ServerMetrics after = server->Metrics();
  // 120 states relayed (each receiver got its 40); one batch a receiver a
  // tick would be 60. A busy machine may push a few past their tick.
  EXPECT_LE(after.packetsOut - before.packetsOut, 80u);
  // Three receivers times twenty ticks is 60. Fewer packets would mean that states of different
  // ticks had been held back and sent together; relaying each state by itself would give 120.
  EXPECT_GE(after.packetsOut - before.packetsOut, 60u);
}

TEST(RoomServerOverEnet, ARoomLimitRefusesTheNextRoom) {
  RoomServerSettings s;
  s.maxRooms = 1;
  auto server = StartServer(s);
  uint16_t port = server->Address().port;
  RawPeer a(port), b(port);
  ASSERT_TRUE(a.link.Open() && b.link.Open());
  a.Send(proto::Hello{"1.2", "ann"});
  b.Send(proto::Hello{"1.2", "bob"});
  a.Send(Create("11111"));
  // Only once this room exists is the single place taken; sent side by side, the two requests
  // could be served in either order.
  ASSERT_TRUE(WaitFor([&] { return a.Last<proto::RoomJoined>(); }, 5, {&a, &b}));
  b.Send(Create("22222"));
  ASSERT_TRUE(WaitFor([&] { return b.Last<proto::JoinFailed>(); }, 5, {&a, &b}));
  EXPECT_EQ(b.Last<proto::JoinFailed>()->kind, JoinKind::Create);
  EXPECT_EQ(b.Last<proto::JoinFailed>()->code, RoomError::NotAllowed);
}

TEST(RoomServerOverEnet, ShutdownTellsEveryPeer) {
  auto server = StartServer();
  uint16_t port = server->Address().port;
  RawPeer a(port);
  ASSERT_TRUE(a.link.Open());
  a.Send(proto::Hello{"1.2", "ann"});
  a.Send(Create("33333"));
  ASSERT_TRUE(WaitFor([&] { return a.Last<proto::RoomJoined>(); }, 5, {&a}));
  // Stopping runs on a second thread so that this one can keep pumping the peer while the server
  // says goodbye.
  std::thread stopper([&] { server->StopThread(); });
  // The result is kept and asserted only after the join. An ASSERT that returned earlier would
  // destroy a std::thread still joinable, and that ends the whole process.
  bool closed = WaitFor([&] { return !a.link.IsOpen(); }, 5, {&a});
  stopper.join();
  ASSERT_TRUE(closed);
  ASSERT_NE(a.Last<proto::Goodbye>(), nullptr);
  EXPECT_EQ(a.Last<proto::Goodbye>()->cause, DisconnectCause::DisconnectByServerLogic);
}

// --- the room clock ---

TEST(RoomClock, TheEstimateStaysWithinItsBound) {
  // One-way delays out and back (seconds), the worst asymmetric cases among them.
  struct Case {
    double out, back;
  };
  const Case cases[] = {{0.010, 0.010}, {0.001, 0.080}, {0.080, 0.001}, {0.0, 0.2}, {0.05, 0.03}};
  for (double trueOffset : {-1000.0, 0.0, 12.5}) {
    RoomClockEstimator clock;
    double local = 5;
    for (const Case& c : cases) {
      // The server stamps its time when the request arrives, `out` seconds after it left. Taking
      // the middle of the round trip is wrong by half the difference of the two delays: 0.001 out
      // and 0.080 back give 39.5 ms, within the half round trip of 40.5 ms. The first sample is
      // the tightest, so the wider ones that follow must not displace it.
      double server = local + c.out + trueOffset;
      clock.AddSample(local, server, local + c.out + c.back);
      local += c.out + c.back + 0.1;
      double error = std::fabs(clock.Offset() - trueOffset);
      EXPECT_LE(error, clock.ErrorBound() + 1e-9) << trueOffset << " " << c.out << " " << c.back;
    }
    // The tightest sample decides: the 20 ms round trip bounds it to 10 ms.
    EXPECT_NEAR(clock.ErrorBound(), 0.010, 1e-9);
  }
}

TEST(RoomClock, RoomTimeNeverGoesBack) {
  RoomClockEstimator clock;
  clock.AddSample(0, 100.2, 0.4);  // wide sample: offset 100.0
  double before = clock.RoomTime(1.0);
  clock.AddSample(1.0, 100.9, 1.0);  // tight sample: offset 99.9, a step back
  // The first sample gives 100.2 - 0.2 = 100.0, so local 1.0 reads as 101.0. The second gives
  // 99.9, which would read as 100.9, and the clock must not go back to that. By local 5.0 the new
  // offset gives 104.9, well past the old reading, so it shows in full.
  EXPECT_GE(clock.RoomTime(1.0), before);
  EXPECT_NEAR(clock.RoomTime(5.0), 104.9, 1e-9);
}

// The client's room clock against the server's, read between two client
// readings so a pause between the reads cannot pass for an error.
void ExpectWithinBound(const EnetClientTransport& link, RoomServer& server) {
  double before = link.ServerTime();
  double serverNow = server.core().Now();  // the core's clock reads safely from any thread
  double after = link.ServerTime();
  double bound = link.Clock().ErrorBound() + 0.0005;
  EXPECT_GE(serverNow, before - bound);
  EXPECT_LE(serverNow, after + bound);
}

TEST(RoomServerOverEnet, TheClientsRoomClockMatchesTheServersWithinTheBound) {
  auto server = StartServer();
  RawPeer a(server->Address().port);
  ASSERT_TRUE(a.link.Open());
  // Open has to leave the link with a first estimate already. The wait below only lets more
  // samples come in, and its result is ignored because the bound must hold with however many there
  // are.
  ASSERT_TRUE(a.link.Clock().HasEstimate());
  // The server's core clock counts from the server's start on this machine's steady clock.
  WaitFor([&] { return a.link.Clock().SampleCount() >= 5; }, 3, {&a});
  ExpectWithinBound(a.link, *server);
  EXPECT_LT(a.link.Clock().ErrorBound(), 0.05);  // loopback, even on a busy machine
}

TEST(RoomServerOverEnet, OverADelayedJitteryLossyLinkTheClockStaysWithinItsBound) {
  auto server = StartServer();
  // The client is given the relay's port, not the server's; otherwise its datagrams would bypass
  // the delay, jitter and loss.
  LossyLink bad(server->Address().port, {25, 10, 0.05}, 7);
  RawPeer a(bad.Port());
  ASSERT_TRUE(a.link.Open());
  WaitFor([&] { return a.link.Clock().SampleCount() >= 4; }, 5, {&a});
  // The wait's own result was dropped, so this check reports the actual count if too few samples
  // got through.
  EXPECT_GE(a.link.Clock().SampleCount(), 4u);
  ExpectWithinBound(a.link, *server);
  EXPECT_GT(a.link.RoundTripMs(), 25);
  // The bound is half the tightest round trip, so this asks for at least one sample that went out
  // and back in under 180 ms.
  EXPECT_LT(a.link.Clock().ErrorBound(), 0.09);
}

// --- regions ---

TEST(Regions, TheFileMapsKnownCodesToAddresses) {
  struct Case {
    const char* json;
    bool ok;
    size_t servers;
  };
  // An empty or null address is accepted but adds no server, so the first table counts 2 of its 4
  // entries. One bad entry refuses the whole file: an unknown or empty code, a port above 65535,
  // or a value that is not text.
  const Case cases[] = {
      {R"({"regions": {"eu": "10.1.2.3:5000", "us": "host.example", "au": "", "ja": null}})", true, 2},
      {R"({"defaultPort": 7000, "regions": {"eu": "[::1]"}})", true, 1},
      {R"({"regions": {"mars": "1.2.3.4:5"}})", false, 0},
      {R"({"regions": {"eu": "1.2.3.4:99999"}})", false, 0},
      {R"({"regions": {"eu": 12}})", false, 0},
      {R"({"regions": {"": "1.2.3.4"}})", false, 0},
      {R"({"servers": {}})", false, 0},
      {"not json", false, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    auto t = RegionTable::Parse(c.json, &error);
    EXPECT_EQ(t.has_value(), c.ok) << c.json << " " << error;
    if (t) {
      EXPECT_EQ(t->servers.size(), c.servers) << c.json;
    }
  }
  // The file's default port fills in only where an address names none, so "h:81" keeps its own.
  auto t = RegionTable::Parse(R"({"defaultPort": 7000, "regions": {"eu": "host.example", "us": "h:81"}})");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->servers.at("eu").Text(), "host.example:7000");
  EXPECT_EQ(t->servers.at("us").Text(), "h:81");
}

TEST(Regions, TheShippedFileNamesEveryRegionOfTheMenu) {
  std::string error;
  auto t = RegionTable::Load(std::string(TP_ASSETS_DIR) + "/net/regions.json", &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(kRegionCodes.size(), 12u);
  for (const std::string& code : kRegionCodes) {
    if (code.empty()) continue;
    EXPECT_TRUE(t->servers.count(code)) << code;
  }
}

TEST(Regions, UnconfiguredAndBestRegionTakeTheFastestServer) {
  auto near = StartServer();
  auto far = StartServer();
  // Both servers run on this machine and would answer about equally fast; the relay's 40 ms makes
  // the order certain.
  LossyLink slow(far->Address().port, {40, 0, 0});
  RegionConnector rc;
  rc.table.servers["eu"] = {"127.0.0.1", near->Address().port};
  rc.table.servers["us"] = {"127.0.0.1", slow.Port()};
  rc.probeTimeoutMs = 1000;
  TransportFactory f = rc.Factory();
  struct Case {
    std::string asked, region;
    uint16_t port;
  };
  // Region() must name the server that was taken, not the one asked for, which is why asking for
  // "au" reports "eu". For "us" the expected port is the relay's, since that is the address in the
  // table.
  const Case cases[] = {
      {"us", "us", slow.Port()},  // configured: its own server even though slower
      {"eu", "eu", near->Address().port},
      {"au", "eu", near->Address().port},  // not configured: the fastest
      {"", "eu", near->Address().port},    // best region
  };
  for (const Case& c : cases) {
    auto t = f(c.asked);
    ASSERT_NE(t, nullptr) << c.asked;
    EXPECT_TRUE(t->IsOpen()) << c.asked;
    EXPECT_EQ(t->Region(), c.region) << c.asked;
    EXPECT_EQ(static_cast<EnetClientTransport&>(*t).Server().port, c.port) << c.asked;
  }
  // --server wins over the table.
  rc.override = wire::Endpoint{"127.0.0.1", far->Address().port};
  // The factory is made anew after the override is set, so the check does not depend on whether
  // the earlier one sees changes to the connector. Asking for "eu" must now lead straight to the
  // far server, past both the table and the relay.
  auto t = rc.Factory()("eu");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(static_cast<EnetClientTransport&>(*t).Server().port, far->Address().port);
}

TEST(Regions, WhenNothingAnswersOnThisMachineAServerIsStartedThere) {
  uint16_t port;
  {
    RoomServerSettings s;
    s.listen = {"127.0.0.1", 0};
    RoomServer probe(s);
    ASSERT_TRUE(probe.Start());
    port = probe.Address().port;
  }  // a port that was free a moment ago, and is free again
  // Declared before the connector and the transport, so it is destroyed after them. The callback
  // stores the server here because it has to go on running once the callback returns.
  std::unique_ptr<RoomServer> embedded;
  RegionConnector rc;
  rc.table.servers["eu"] = {"127.0.0.1", port};
  rc.probeTimeoutMs = 200;
  int starts = 0;
  // Gets the address that did not answer and must listen on exactly that one, which the port check
  // below confirms. The return value tells the connector whether a server is now there to connect
  // to.
  rc.startLocal = [&](const wire::Endpoint& at) {
    ++starts;
    RoomServerSettings s;
    s.listen = at;
    embedded = std::make_unique<RoomServer>(s);
    if (!embedded->Start()) return false;
    embedded->StartThread();
    return true;
  };
  auto t = rc.Factory()("eu");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->IsOpen());
  EXPECT_EQ(starts, 1);
  ASSERT_TRUE(embedded);
  EXPECT_EQ(embedded->Address().port, port);
  // Closes the client while its server is still running.
  t.reset();
  // Only addresses of this machine count as "here" (checked without sending anything).
  for (const char* here : {"127.0.0.1", "127.0.1.1", "localhost", "::1"}) EXPECT_TRUE(wire::IsThisMachine(here)) << here;
  for (const char* away : {"192.0.2.1", "example.org", "10.0.0.1"}) EXPECT_FALSE(wire::IsThisMachine(away)) << away;
}

// --- the room client over ENet: the game's view ---

class Greeter : public Behaviour {
  TP_TYPE(Greeter)
 public:
  std::vector<std::string> heard;
  // Text and number are joined into one entry per call, so a lost, doubled or reordered call shows
  // in the list.
  void syncGreet(std::string text, int n) { heard.push_back(text + " " + std::to_string(n)); }
};
// The scene file refers to the component as "Greeter" and the call to the method as "syncGreet",
// so these names must stay the same in all three places. Anyone fits the test below, where the
// caller is not the master.
TP_REGISTER_COMPONENT(Greeter);
TP_REGISTER_RPC(Greeter, syncGreet, Anyone);

struct Recorder : IRoomCallbacks {
  std::vector<std::string> events;
  std::vector<DisconnectCause> causes;
  void OnConnectedToMaster() override { events.push_back("connected"); }
  void OnJoinedRoom() override { events.push_back("joined"); }
  void OnDisconnected(DisconnectCause c) override {
    events.push_back("disconnected");
    causes.push_back(c);
  }
  void OnPlayerEnteredRoom(Player& p) override { events.push_back("entered " + std::to_string(p.ActorNumber())); }
};

// A game client in the scene "Level" of `dir`'s assets, connecting over ENet
// to 127.0.0.1:port (its region called "eu").
std::unique_ptr<Context> GameClient(const TempDir& dir, const std::string& nick, uint16_t port) {
  // Each nickname gets its own data folder, while the assets are shared by all clients of the
  // test.
  auto ctx = std::make_unique<Context>(tp::testing::Options(nick, dir.path() / "data" / nick, dir.path() / "assets"));
  // Makes this client the one that Context::Current() returns for the calls below; several clients
  // live in one process, so each must be made current before it is used this way.
  ContextScope s(*ctx);
  ctx->scenes().LoadScene("Level");
  // The factory has to be in place before connecting, which uses it. Connecting is only begun
  // here: the tests step the context until the client reports that it is ready.
  Context::Current().Get<RoomClient>().SetTransportFactory(EnetServer({"127.0.0.1", port}, "eu"));
  Context::Current().Get<RoomClient>().SetNickName(nick);
  EXPECT_TRUE(Context::Current().Get<RoomClient>().ConnectUsingSettings("1.2")) << nick;
  return ctx;
}

TEST(RoomClientOverEnet, TwoGameClientsMeetAndCall) {
  auto server = StartServer();
  TempDir dir;
  dir.Write("assets/scenes/build.json", R"(["Level"])");
  dir.Write("assets/scenes/Level.json", R"({"objects": [
      {"name": "GameManager", "components": [{"type": "NetworkView", "viewID": 1}, {"type": "Greeter"}]}]})");
  std::vector<std::unique_ptr<Context>> clients;
  // Sized up front, because the loop hands out pointers to the elements and a growing vector would
  // move them.
  std::vector<Recorder> recorders(2);
  for (int i = 0; i < 2; ++i) {
    clients.push_back(GameClient(dir, i == 0 ? "ann" : "bob", server->Address().port));
    clients.back()->Get<RoomClient>().AddCallbackTarget(&recorders[i]);
  }
  // Steps all clients in turn on this thread, since neither makes progress without the other being
  // stepped too. Game time runs ahead of real time: each frame is 1/30 s of game but only a little
  // over 1 ms of waiting, so the 3000 frames allow 100 s of game and at least 3 s of real time.
  auto stepUntil = [&](const std::function<bool()>& done) {
    for (int f = 0; f < 3000; ++f) {
      for (auto& c : clients) c->Step(1.0 / 30);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  auto room = [&](int i) -> RoomClient& { return clients[i]->Get<RoomClient>(); };
  ASSERT_TRUE(stepUntil([&] { return room(0).IsConnectedAndReady() && room(1).IsConnectedAndReady(); }));
  EXPECT_EQ(room(0).CloudRegion(), "eu");
  {
    ContextScope s(*clients[0]);
    ASSERT_TRUE(room(0).CreateRoom("424242", {false, true, 4}));
  }
  ASSERT_TRUE(stepUntil([&] { return room(0).InRoom(); }));
  {
    ContextScope s(*clients[1]);
    ASSERT_TRUE(room(1).JoinRoom("424242"));
  }
  // The host must know of the second player too, as the two learn of the join at different
  // moments.
  ASSERT_TRUE(stepUntil([&] { return room(1).InRoom() && room(0).CurrentRoom()->PlayerCount() == 2; }));
  EXPECT_TRUE(room(0).IsMasterClient());
  EXPECT_FALSE(room(1).IsMasterClient());
  {
    ContextScope s(*clients[1]);
    NetworkView* v = room(1).FindView(1);
    ASSERT_NE(v, nullptr);
    // Others leaves out the caller, so only the first client should hear these. The running number
    // makes the order visible.
    for (int n = 0; n < 5; ++n) v->RPC("syncGreet", RpcTarget::Others, std::string("hi"), n);
  }
  Greeter* g = nullptr;
  // The view is looked up again in each round and may be null. `g` lives outside the condition so
  // that the list can be compared once all five calls are in.
  ASSERT_TRUE(stepUntil([&] {
    NetworkView* v = room(0).FindView(1);
    g = v ? v->GetComponent<Greeter>() : nullptr;
    return g && g->heard.size() == 5;
  }));
  EXPECT_EQ(g->heard, (std::vector<std::string>{"hi 0", "hi 1", "hi 2", "hi 3", "hi 4"}));
  // Both read the same room clock, give or take the frame between reads.
  EXPECT_NEAR(room(0).Time(), room(1).Time(), 0.01);
  EXPECT_LT(room(0).GetPing(), 50);
}

// Position error of a moving copy over a bad link: the owner runs a circle
// at 5 units a second and sends 15 states a second; the other client sees
// it through a relay that delays, jitters and loses datagrams.
TEST(RoomClientOverEnet, MovingCopiesStayCloseOverADelayedJitteryLossyLink) {
  auto server = StartServer();
  // Only the viewer goes through the relay. The owner talks to the server directly, so the errors
  // measured come from the viewer's side of the path.
  LossyLink bad(server->Address().port, {60, 20, 0.05}, 3);
  TempDir dir;
  dir.Write("assets/scenes/build.json", R"(["Level"])");
  dir.Write("assets/scenes/Level.json", R"({"objects": [{"name": "Ground"}]})");
  dir.Write("assets/resources/Pod.json", R"({"object": {"name": "Pod",
      "components": [{"type": "NetworkView"}, {"type": "NetworkTransform", "sendRate": 15}]}})");
  std::vector<std::unique_ptr<Context>> clients;
  clients.push_back(GameClient(dir, "owner", server->Address().port));
  clients.push_back(GameClient(dir, "viewer", bad.Port()));
  auto room = [&](int i) -> RoomClient& { return clients[i]->Get<RoomClient>(); };
  auto last = std::chrono::steady_clock::now();
  // Starts as a lambda that does nothing and not as an empty std::function, which would throw when
  // called.
  std::function<void()> beforeStep = [] {};
  // Steps by the real time since the last frame, not a fixed amount, because the pod's path
  // follows the room clock and that runs in real time. The hook runs before the steps, so the
  // owner sends the position set for this frame.
  auto frame = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    auto now = std::chrono::steady_clock::now();
    double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    beforeStep();
    for (auto& c : clients) c->Step(dt);
  };
  // Checks once more after the loop, so a condition met by the last frame still counts. 600 frames
  // are at least 9.6 s.
  auto frameUntil = [&](const std::function<bool()>& done) {
    for (int f = 0; f < 600 && !done(); ++f) frame();
    return done();
  };
  ASSERT_TRUE(frameUntil([&] { return room(0).IsConnectedAndReady() && room(1).IsConnectedAndReady(); }));
  {
    ContextScope s(*clients[0]);
    room(0).CreateRoom("909090");
  }
  ASSERT_TRUE(frameUntil([&] { return room(0).InRoom(); }));
  {
    ContextScope s(*clients[1]);
    room(1).JoinRoom("909090");
  }
  ASSERT_TRUE(frameUntil([&] { return room(1).InRoom(); }));

  const float radius = 3, speed = 5;
  // The position depends on room time alone, so the right place can be worked out for any moment
  // on either client. At 5 units a second on a radius of 3 the angle grows by 5/3 a second, a full
  // circle in about 3.8 s.
  auto path = [&](double t) {
    double a = t * speed / radius;
    return Vector3{radius * float(std::cos(a)), 0, radius * float(std::sin(a))};
  };
  GameObject* pod = nullptr;
  {
    ContextScope s(*clients[0]);
    pod = room(0).Instantiate("Pod", path(room(0).Time()), {1, 0, 0, 0});
  }
  ASSERT_NE(pod, nullptr);
  int id = pod->GetComponent<NetworkView>()->ViewID();
  // Looks the copy up by the owner's view id on every call and gives null until the viewer has it,
  // so waits must test it before use.
  auto copyOf = [&]() -> GameObject* {
    NetworkView* v = room(1).FindView(id);
    return v ? v->gameObject() : nullptr;
  };
  // The owner's pod is where the path says at the moment of each frame.
  beforeStep = [&] { pod->transform()->SetPosition(path(room(0).Time())); };
  ASSERT_TRUE(frameUntil([&] { return copyOf() && copyOf()->GetComponent<NetworkTransform>()->HasReceived(); }));
  // Twenty frames are at least 0.32 s, longer than the interpolation delay of about 0.133 s, so
  // the copy has left its starting position behind before measuring begins.
  for (int f = 0; f < 20; ++f) frame();  // settle in

  std::vector<double> shapeError, behind;
  double delay = copyOf()->GetComponent<NetworkTransform>()->InterpolationDelay();
  for (int f = 0; f < 120; ++f) {
    frame();
    Vector3 shown = copyOf()->transform()->position();
    double t = room(1).Time();
    // The copy is meant to run late by `delay`, so it is compared with the path at that earlier
    // moment: this shows how well the movement is rebuilt, free of the intended lag. The second
    // figure includes the lag.
    shapeError.push_back(glm::distance(shown, path(t - delay)));  // against the moment it means to show
    behind.push_back(glm::distance(shown, path(t)));            // against where the owner is now
  }
  // Takes its list by value because it sorts it. With 120 samples the 95th percentile is element
  // 120 * 95 / 100 = 114 of the sorted list. The list must not be empty, as the mean divides by
  // its size and the last element is read.
  auto stats = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double mean = 0;
    for (double x : v) mean += x;
    return std::array<double, 3>{mean / double(v.size()), v[v.size() * 95 / 100], v.back()};
  };
  auto shape = stats(shapeError), lag = stats(behind);
  std::printf("position error over 60+-20 ms, 5%% loss, 15 states/s, 5 u/s (delay %.3f s): "
              "against the shown moment mean %.3f p95 %.3f max %.3f; against now mean %.3f p95 %.3f max %.3f; "
              "%llu datagrams lost\n",
              delay, shape[0], shape[1], shape[2], lag[0], lag[1], lag[2], (unsigned long long)bad.Dropped());
  // The mean is held tightly and the 95th percentile more loosely, while the maximum is only
  // printed: a run of lost datagrams may throw a few frames far off.
  EXPECT_LT(shape[0], 0.2);
  EXPECT_LT(shape[1], 0.6);
  // Behind by about the interpolation delay (5 u/s x 0.133 s = 0.67 u).
  EXPECT_LT(lag[0], speed * (delay + 0.15));
  // The hook refers to the pod, which belongs to the first client, so it is replaced before the
  // clients are destroyed.
  beforeStep = [] {};
  clients.clear();
}

}  // namespace
