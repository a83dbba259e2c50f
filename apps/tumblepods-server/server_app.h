#pragma once
// The dedicated room server: its flags (and config file), and its run.
#include <atomic>
#include <string>
#include <vector>

#include "platform/net/room_server.h"
#include "platform/net/wire.h"

namespace tp::server {

struct ServerOptions {
  std::string listen = "127.0.0.1:" + std::to_string(net::wire::kDefaultPort);
  std::string websocket;  // HOST:PORT, off when empty
  std::string http;       // HOST:PORT, off when empty
  std::string db;         // the players' SQLite file (with --http), off when empty
  std::string region = "local";
  int maxPlayers = 3000;
  int maxRooms = 500;
  int peerTimeoutMs = net::wire::kDefaultPeerTimeoutMs;
  int batchMs = net::RoomServerSettings{}.stateBatchMs;
  size_t maxMessagesPerSecond = net::RoomServerSettings{}.maxMessagesPerSecond;
  size_t maxBytesPerSecond = net::RoomServerSettings{}.maxBytesPerSecond;
  std::string logLevel = "info";
  std::string rules;  // the room's rules file; empty: the game's own (assets/net/room_rules.json)
};

// Reads the flags (and a --config file of the same keys). Returns -1 to go
// on, or the exit code (help shown, or a bad flag).
int ParseServerOptions(int argc, char** argv, ServerOptions& out);

// Runs until `stop` is set (SIGINT and SIGTERM set it in main); then tells
// every peer, disconnects them and returns 0. Non-zero when it cannot start.
// `ready` (if given) is called with the bound ports once listening.
struct BoundPorts {
  uint16_t udp = 0, websocket = 0, http = 0;
};
int RunServer(const ServerOptions& o, std::atomic<bool>& stop, void (*ready)(const BoundPorts&, void*) = nullptr,
              void* readyArg = nullptr);

}  // namespace tp::server
