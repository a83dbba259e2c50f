#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz_targets.h"
#include "platform/engine/log.h"
#include "platform/net/room_core.h"

namespace tp::fuzz {

namespace {

// A peer of the core that checks everything the core sends it.
struct Link : net::PeerLink {
  bool open = false;
  void Deliver(const net::Bytes& message) override {
    net::proto::Event e;
    if (!net::proto::Decode(message, e)) __builtin_trap();  // the core sends only whole events
  }
  void Closed(net::DisconnectCause) override { open = false; }
};

const net::RoomCoreSettings& Rules() {
  static const net::RoomCoreSettings rules = [] {
    net::RoomCoreSettings s;
    std::string error;
    if (!net::LoadRoomRules(std::string(TP_ASSETS_DIR) + "/net/room_rules.json", s, &error)) __builtin_trap();
    return s;
  }();
  return rules;
}

}  // namespace

// The script, one step after another until the bytes run out:
//   op byte: peer = op & 3, step = (op >> 2) % 5
//   0 connect the peer; 1 disconnect it; 2 step the clock by (next byte) / 16 s;
//   3, 4 a message: a 16-bit little-endian length, then that many bytes
//   (connecting the peer first if it is not).
int FuzzRoom(const uint8_t* data, size_t size) {
  Log::SetConsoleLevel(LogLevel::Error);
  double now = 0;
  net::RoomCoreSettings s = Rules();
  s.name = "fuzz-core";
  s.maxPeers = 3;  // the fourth is turned away
  s.clock = [&now] { return now; };
  // Small caps, so that the fuzzer reaches them.
  s.limits.maxObjectsPerPlayer = 8;
  s.limits.maxObjectsPerRoom = 12;
  s.limits.maxMessagesPerSecond = 64;
  s.limits.maxBytesPerSecond = 16 * 1024;
  Link links[4];  // outlive the core, which tells them when it closes
  auto core = std::make_unique<net::RoomCore>(s);
  net::RoomCore::PeerId ids[4] = {};
  auto connect = [&](int p) {
    if (links[p].open) return;
    links[p].open = true;
    ids[p] = core->AddPeer(&links[p]);
  };
  size_t i = 0;
  while (i < size) {
    uint8_t op = data[i++];
    int p = op & 3;
    switch ((op >> 2) % 5) {
      case 0: connect(p); break;
      case 1:
        if (links[p].open) core->RemovePeer(ids[p]);
        links[p].open = false;
        break;
      case 2:
        if (i < size) now += data[i++] / 16.0;
        break;
      default: {
        if (size - i < 2) return 0;
        size_t n = data[i] | (size_t(data[i + 1]) << 8);
        i += 2;
        n = std::min(n, size - i);
        connect(p);
        if (links[p].open) core->Receive(ids[p], net::Bytes(data + i, data + i + n));
        i += n;
        break;
      }
    }
  }
  for (auto& r : core->Rooms()) {
    if (r.players < 1 || r.objects > s.limits.maxObjectsPerRoom) __builtin_trap();
    if (r.properties.size() > s.limits.maxRoomKeys) __builtin_trap();
  }
  if (core->PeerCount() > 3) __builtin_trap();
  return 0;
}

}  // namespace tp::fuzz
