#pragma once
// The client's link to a room server over UDP (ENet). Room messages travel
// reliably and in order; transform states on their own sequenced, unreliable
// channel; clock pings keep an estimate of the room clock and the round-trip
// time. The room client cannot tell it from the in-process link.
#include <deque>
#include <string>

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

  const RoomClockEstimator& Clock() const { return clock_; }
  const wire::Endpoint& Server() const { return settings_.server; }
  // Reads the socket without handing anything out (what arrives waits for Poll).
  void Pump(int timeoutMs = 0);

 private:
  void SendPing();
  void Teardown();

  EnetTransportSettings settings_;
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  bool open_ = false;
  std::deque<Bytes> inbox_;
  RoomClockEstimator clock_;
  double nextPing_ = 0;
};

// A factory that connects every region to one server (the `--server` override).
TransportFactory EnetServer(wire::Endpoint server, std::string regionName = "");

}  // namespace tp::net
