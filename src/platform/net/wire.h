#pragma once
// What the socket transports agree on beyond the room messages themselves:
// the default ports, the ENet channels, the clock pings, and host:port text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/net_types.h"
#include "platform/net/protocol.h"

namespace tp::net::wire {

// The room server's fixed default port (UDP, ENet). The WebSocket side and
// the HTTP side, when asked for, default to the two ports after it.
constexpr uint16_t kDefaultPort = 24680;
constexpr uint16_t kDefaultWebSocketPort = 24681;
constexpr uint16_t kDefaultHttpPort = 24682;

// ENet channels: room messages reliable and in order; transform states
// unreliable but sequenced (a late one is dropped, never applied after a
// newer one); clock pings unreliable.
enum Channel : uint8_t { kReliable = 0, kStates = 1, kClock = 2, kChannelCount = 3 };

// A silent peer (killed, unplugged) is dropped after this long without an
// answer to the link's own pings; it then counts as a player who left.
constexpr int kDefaultPeerTimeoutMs = 10000;
// Sent with a client's disconnect when it leaves on purpose; a disconnect
// without it is a time-out.
constexpr uint32_t kLeaveData = 1;

// Clients hand what they send to the socket on the room's send ticks,
// kSendTicksPerSecond a second on the room clock, every client of a room at the
// same moments: what a room's players send in one tick reaches the server
// together, and the server relays it to each receiver in one datagram. Each
// room ticks at its own phase (RoomSendPhase: seconds from the whole second),
// so a server's rooms take turns. Transform send rates divide the tick rate,
// so a state made on its own tick leaves on the next send tick.
constexpr int kSendTicksPerSecond = 60;
double RoomSendPhase(const std::string& roomName);
// The start of the send tick (at `rate` ticks a second) that room time `t` falls in.
double SendTickStart(double t, double phase, double rate);

// Clock pings travel as frames whose first byte no room message uses.
constexpr uint8_t kClockTag = 0xFF;
Bytes ClockPing(double clientTime);
Bytes ClockReply(double clientTime, double serverTime);
bool IsClockFrame(const Bytes& b);
// A ping: only clientTime is set. A reply: both.
bool ReadClockFrame(const Bytes& b, double& clientTime, std::optional<double>& serverTime);

// Unreliable traffic to one peer travels batched: all the states due to it
// in one server round go in as few datagrams as fit, each a frame of
//   kBatchTag, then per message: its length (2 bytes, little-endian) and its bytes.
// A batch of one is sent as the bare message. Receivers take both.
constexpr uint8_t kBatchTag = 0xFE;
// What one batch frame holds at most (bytes), so it fits one datagram.
constexpr size_t kBatchBytes = 1100;
// Messages larger than this are never batched.
constexpr size_t kMaxBatchedMessage = 512;
// Appends a message to a frame (starting it when empty). The caller keeps
// frames within kBatchBytes with BatchFits.
void AppendToBatch(Bytes& frame, const Bytes& message);
bool BatchFits(const Bytes& frame, const Bytes& message);
bool IsBatchFrame(const Bytes& b);
// The messages of a frame, in order, appended to `out`; false (and nothing
// appended) when the frame is malformed.
bool SplitBatch(const Bytes& frame, std::vector<Bytes>& out);

// The first byte of every encoded request (event) of kind T: enough to sort
// messages without decoding them.
template <class T>
uint8_t RequestTag() {
  static const uint8_t tag = proto::Encode(proto::Request{T{}})[0];
  return tag;
}
template <class T>
uint8_t EventTag() {
  static const uint8_t tag = proto::Encode(proto::Event{T{}})[0];
  return tag;
}

// Transform states go on the unreliable channel, everything else reliably.
bool IsStateRequest(const Bytes& b);
bool IsStateEvent(const Bytes& b);

struct Endpoint {
  std::string host;
  uint16_t port = 0;
  std::string Text() const { return host + ":" + std::to_string(port); }
};
// "host:port", "host" (the default port), "[::1]:port". Nothing on bad text.
std::optional<Endpoint> ParseEndpoint(const std::string& text, uint16_t defaultPort = kDefaultPort);
// True for loopback names and addresses, and for this machine's own host name.
bool IsThisMachine(const std::string& host);

}  // namespace tp::net::wire
