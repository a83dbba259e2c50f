// Prints what the room core spends on networked objects: per creation, call
// and removal with 1k to 16k objects in the room (flat when lookups are
// indexed), and on one creation message with many view ids, with and without
// the caps. Figures only; no goal is checked here.
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/engine/log.h"
#include "platform/net/room_core.h"

using namespace tp;
using namespace tp::net;

namespace {

// Counts what the core hands to a peer and drops the bytes, so the figures hold the core's own
// work and no sending.
struct Sink : PeerLink {
  size_t events = 0;
  void Deliver(const Bytes&) override { ++events; }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A room with a master (actor 1) and one other player; caps off.
struct Room {
  // The core is given raw pointers to these links, so they are declared before it: members are
  // destroyed in reverse order, and the core goes first.
  Sink a, b;
  std::unique_ptr<RoomCore> core;
  RoomCore::PeerId pa = 0, pb = 0;
  explicit Room(RoomLimits limits) {
    RoomCoreSettings s;
    s.limits = limits;
    // Gives every method name a mask with just the Anyone bit, since the benchmark has the second
    // player call objects that the first one owns.
    s.remoteSenders = [](const std::string&) { return 1u << unsigned(RpcSender::Anyone); };
    core = std::make_unique<RoomCore>(s);
    pa = core->AddPeer(&a);
    pb = core->AddPeer(&b);
    core->Receive(pa, proto::Encode(proto::Request{proto::Hello{"1", "a"}}));
    core->Receive(pb, proto::Encode(proto::Request{proto::Hello{"1", "b"}}));
    // The order matters: both peers say hello, the first makes the room, and only then can the
    // second join it by name.
    core->Receive(pa, proto::Encode(proto::Request{proto::CreateRoom{"1", true, true, 0, "a", {}}}));
    core->Receive(pb, proto::Encode(proto::Request{proto::JoinRoom{"1", "b", {}}}));
  }
  // Numbers the ids in runs, so two sequence numbers never share one as long as views stays the
  // same. With views 2, sequence 3 gets offsets 7 and 8.
  Bytes Create(int seq, int views) {
    ObjectRecord o;
    for (int v = 0; v < views; ++v) o.viewIds.push_back(kViewIdsPerActor + seq * views + v + 1);
    o.templateName = "Pod";
    o.ownerActor = 1;
    return proto::Encode(proto::Request{proto::CreateObject{o}});
  }
};

RoomLimits NoCaps() {
  RoomLimits l;
  l.maxMessageBytes = l.maxViewsPerObject = l.maxObjectsPerPlayer = l.maxObjectsPerRoom = 0;
  l.maxMessagesPerSecond = l.maxBytesPerSecond = 0;
  return l;
}

}  // namespace

int main() {
  Log::SetConsoleLevel(LogLevel::Error);
  std::printf("objects in room | create us | call us | remove us\n");
  for (int n : {1000, 2000, 4000, 8000, 16000}) {
    Room r(NoCaps());
    const int views = 2;
    for (int i = 0; i < n; ++i) r.core->Receive(r.pa, r.Create(i, views));
    const int ops = 2000;
    std::vector<Bytes> creates, calls, removes;
    for (int i = 0; i < ops; ++i) {
      // All messages are encoded before the clock starts. Sequences from n upwards keep these ids
      // apart from the objects that fill the room.
      creates.push_back(r.Create(n + i, views));
      // Strides through the filled objects in scattered order and takes the second id of each. For
      // i = 1 and n = 1000 that is object 919, offset 1840.
      int32_t view = kViewIdsPerActor + (i * 7919 % n) * views + 2;
      calls.push_back(proto::Encode(proto::Request{proto::SendRpc{view, "syncPing", RpcTarget::Others, {}}}));
      // Names the first view id of the objects made in the timed creations, not of those that
      // filled the room.
      removes.push_back(proto::Encode(proto::Request{proto::RemoveObject{kViewIdsPerActor + (n + i) * views + 1}}));
    }
    auto t = std::chrono::steady_clock::now();
    for (auto& m : creates) r.core->Receive(r.pa, m);
    double c = Seconds(t) / ops * 1e6;
    t = std::chrono::steady_clock::now();
    for (auto& m : calls) r.core->Receive(r.pb, m);
    double k = Seconds(t) / ops * 1e6;
    t = std::chrono::steady_clock::now();
    for (auto& m : removes) r.core->Receive(r.pa, m);
    double d = Seconds(t) / ops * 1e6;
    std::printf("%15d | %9.2f | %7.2f | %9.2f\n", n, c, k, d);
  }

  // One creation message of 640 KB: 160000 view ids.
  std::printf("\none creation of 160000 view ids (640 KB) after 4000 creations (the player cap may stop them)\n");
  auto run = [](const char* what, RoomLimits limits, bool repeated) {
    Room r(limits);
    for (int i = 0; i < 4000; ++i) r.core->Receive(r.pa, r.Create(i, 1));
    // Read from the room instead of assumed to be 4000, because the limits under test can refuse
    // some creations.
    size_t before = r.core->Rooms().front().objects;
    ObjectRecord o;
    // Either one id (offset 50001) 160000 times, or offsets 10001 to 99999 and then 10001 again.
    // Both lie above the 4000 used for filling.
    for (int v = 0; v < 160000; ++v) o.viewIds.push_back(kViewIdsPerActor + (repeated ? 50000 : 10000 + v % 89999) + 1);
    o.templateName = "Pod";
    o.ownerActor = 1;
    Bytes m = proto::Encode(proto::Request{proto::CreateObject{o}});
    auto t = std::chrono::steady_clock::now();
    r.core->Receive(r.pa, m);
    std::printf("  %-40s %8.3f ms, objects %zu before, %zu after\n", what, Seconds(t) * 1e3, before,
                r.core->Rooms().front().objects);
  };
  run("default bounds (message size)", RoomLimits{}, true);
  run("no size bound (views per object)", [] { RoomLimits l; l.maxMessageBytes = 0; return l; }(), true);
  run("no caps, one id repeated", NoCaps(), true);
  run("no caps, ids repeating after 89999", NoCaps(), false);
  return 0;
}
