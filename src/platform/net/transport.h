#pragma once
// The client's side of a connection to a room core. The in-process link
// below connects straight to a RoomCore in the same process (offline mode,
// tests, a local host); a socket transport implements the same interface.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/room_core.h"

namespace tp::net {

class ClientTransport {
 public:
  virtual ~ClientTransport() = default;
  // Starts the connection; false when the server cannot be reached.
  virtual bool Open() = 0;
  // Ends the connection (the core sees the peer go). Nothing more arrives.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // One message to the core; messages arrive in the order sent.
  virtual void Send(const Bytes& message) = 0;
  // The next message from the core, in order; false when none is waiting.
  virtual bool Poll(Bytes& out) = 0;
  // The room clock, in seconds, as the core keeps it.
  virtual double ServerTime() const = 0;
  virtual int RoundTripMs() const = 0;
  // The region this connection serves.
  virtual std::string Region() const = 0;
  // The send phase of the room joined (wire::RoomSendPhase): a link that
  // sends on the room's ticks sends at these moments from now on.
  virtual void SetSendPhase(double /*seconds*/) {}
};

// Makes a transport for a region code ("" for the best region).
using TransportFactory = std::function<std::unique_ptr<ClientTransport>(const std::string& region)>;

class LocalTransport : public ClientTransport, public PeerLink {
 public:
  LocalTransport(std::shared_ptr<RoomCore> core, std::string region);
  ~LocalTransport() override;

  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void Send(const Bytes& message) override;
  bool Poll(Bytes& out) override;
  double ServerTime() const override { return core_->Now(); }
  int RoundTripMs() const override { return 0; }
  std::string Region() const override { return region_; }

  // PeerLink
  void Deliver(const Bytes& message) override { inbox_.push_back(message); }
  void Closed(DisconnectCause) override { open_ = false; }

 private:
  std::shared_ptr<RoomCore> core_;
  std::string region_;
  RoomCore::PeerId id_ = 0;
  bool open_ = false;
  std::deque<Bytes> inbox_;
};

// A factory that connects every region to one in-process core.
TransportFactory LocalServer(std::shared_ptr<RoomCore> core, std::string regionName = "local");

}  // namespace tp::net
