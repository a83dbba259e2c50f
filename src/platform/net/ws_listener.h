#pragma once
// The room server's WebSocket side, for clients that cannot speak UDP (the
// web edition): each binary message is one room message, the same bytes as
// over ENet, and clock pings are the same frames. Its peers join the same
// rooms as the ENet peers. Runs on a thread of its own.
#include <memory>
#include <string>

#include "platform/net/room_server.h"
#include "platform/net/wire.h"

namespace tp::net {

class WebSocketListener {
 public:
  WebSocketListener();
  // Stops first. Destroy it after the RoomServer it feeds (declare it before).
  ~WebSocketListener();
  WebSocketListener(const WebSocketListener&) = delete;
  WebSocketListener& operator=(const WebSocketListener&) = delete;

  // Listens at `at` (port 0: a free one) for peers of `server`. False (and why) when it cannot.
  bool Start(RoomServer& server, const wire::Endpoint& at, std::string* error = nullptr);
  uint16_t Port() const { return port_; }
  void Stop();

  // A message larger than this ends the connection.
  static constexpr size_t kMaxMessageBytes = 1 << 20;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

}  // namespace tp::net
