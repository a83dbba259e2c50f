#pragma once
// The client's link to a room server over UDP (ENet). Room messages travel
// reliably and in order; transform states on their own sequenced, unreliable
// channel; clock pings keep an estimate of the room clock and the round-trip
// time. The room client cannot tell it from the in-process link.
//
// Once open, the link is serviced on a thread of its own (reading the socket,
// answering the server's keep-alives, sending clock pings), so a long frame
// of the game never looks like silence to the server. What arrives waits in
// a queue for Poll. What is sent waits for the room's next send tick (see
// wire::kSendTicksPerSecond), at most one tick, and leaves with the rest of
// that tick in one datagram; clock pings leave at once. Every call may come
// from any one game thread.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/room_clock.h"
#include "platform/net/transport.h"
#include "platform/net/wire.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace tp::net {

// Starts ENet once per process (safe from any thread).
bool EnsureEnet();

// Seconds on this machine's steady clock (the local side of clock samples).
double LocalSeconds();

struct EnetTransportSettings {
  wire::Endpoint server;
  std::string region;          // what Region() reports
  int connectTimeoutMs = 3000;  // Open gives up after this long
  int peerTimeoutMs = wire::kDefaultPeerTimeoutMs;
  int sendTicksPerSecond = wire::kSendTicksPerSecond;  // 0: every message leaves at once
};

class EnetClientTransport : public ClientTransport {
 public:
  explicit EnetClientTransport(EnetTransportSettings settings);
  ~EnetClientTransport() override;
  EnetClientTransport(const EnetClientTransport&) = delete;
  EnetClientTransport& operator=(const EnetClientTransport&) = delete;

  // Connects, and waits (within the connect time-out) for the first clock
  // answer so the room clock is known from the start.
  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void Send(const Bytes& message) override;
  bool Poll(Bytes& out) override;
  double ServerTime() const override;
  int RoundTripMs() const override;
  std::string Region() const override { return settings_.region; }
  void SetSendPhase(double seconds) override;

  // Ends the link as a killed process would: no goodbye, nothing sent or
  // answered any more, so the server notices only through its time-out
  // (tests of dropped players). The link stays closed.
  void Abandon();

  // A copy of the clock estimate as it stands.
  RoomClockEstimator Clock() const;
  const wire::Endpoint& Server() const { return settings_.server; }

 private:
  // All of these run with mutex_ held (or before the thread starts).
  void SendPing();
  // Reads the socket (waiting up to timeoutMs for the first event) and queues what came.
  void Pump(int timeoutMs);
  void Teardown();
  void Run();
  // Hands the waiting messages to the socket, if their send tick has come (or `now`).
  void SendWaiting(bool now);
  // Milliseconds until the next send tick (at most `cap`).
  int UntilNextTick(int cap) const;

  EnetTransportSettings settings_;
  mutable std::mutex mutex_;  // ENet's host, the inbox and the clock
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  std::atomic<bool> open_{false};
  std::deque<Bytes> inbox_;
  RoomClockEstimator clock_;
  double nextPing_ = 0;
  std::vector<Bytes> unbatched_;
  std::vector<Bytes> outbox_;  // sent, waiting for the send tick
  double firstWaiting_ = 0;    // local time the oldest of them was sent
  double sendPhase_ = 0;
  double lastTick_ = -1e300;   // the send tick last served (room time)
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// A factory that connects every region to one server (the `--server` override).
TransportFactory EnetServer(wire::Endpoint server, std::string regionName = "");

}  // namespace tp::net
