#pragma once
// A room server: one RoomCore behind ENet (UDP), and behind any other
// listener that hands it whole messages (the WebSocket side), so peers of
// both kinds meet in the same rooms. All room work runs on the thread that
// calls Service (or on the server's own thread, StartThread); listeners on
// other threads reach it through the thread-safe External* calls.
//
// Every connect, join, leave, drop, kick and refusal is one log line naming
// the peer and the reason.
#include <array>
#include <atomic>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/log.h"
#include "platform/net/room_core.h"
#include "platform/net/wire.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace tp::net {

struct RoomServerSettings {
  wire::Endpoint listen{"127.0.0.1", wire::kDefaultPort};  // port 0: any free port
  std::string region = "local";
  int maxPlayers = 0;  // connected players at most; 0: no limit. Beyond it a connect is refused as ServiceFull
  int maxRooms = 0;    // rooms at most; 0: no limit. Beyond it a room creation fails
  int peerTimeoutMs = wire::kDefaultPeerTimeoutMs;
  // Per connection, above the core's own defaults: a room's master sends the
  // states of every bot and every ball it simulates, and a "BouncingBalls"
  // round takes it past 1000 messages a second.
  size_t maxMessagesPerSecond = 4000;
  size_t maxBytesPerSecond = 1 << 20;
  // Transform states to one peer are gathered for this long from the first
  // (the players of a room send on the same ticks of the room clock, so a
  // tick's states arrive within a millisecond or so) and leave together, in
  // as few datagrams as fit; 0: at the end of every round of Service.
  // Reliable messages to the peer wait with them, in order, in a reliable
  // frame that leaves first.
  int stateBatchMs = 1;
  size_t maxConnections = 4000;  // ENet connection slots (also counts peers that will be refused)
  // The socket's buffers: room for a burst of thousands of players' ticks
  // (the system may cap them lower).
  int socketBufferBytes = 4 << 20;
  std::string logName = "room-server";
  // The room's rules (assets/net/room_rules.json): the templates peers may
  // create and who may send each remote call. Empty: any template, and the
  // remote calls this process registers. A file that cannot be read fails Start.
  std::string rulesFile;
  // Last changes to the core's settings before it is made (rules, limits, or
  // the room clock: a test sets a clock it moves on itself to fast-forward
  // the rooms while ENet keeps real time; it is read on the service thread).
  std::function<void(RoomCoreSettings&)> configureCore;
};

// Relay latency: from taking a message in to handing its relayed copies to
// the socket, in these upper bounds (seconds); the last bucket is everything.
constexpr std::array<double, 14> kLatencyBuckets{0.0001, 0.00025, 0.0005, 0.001, 0.0015, 0.002, 0.0025,
                                                 0.003,  0.004,   0.005,  0.01,  0.025,  0.05,  0.1};

struct ServerMetrics {
  int peers = 0, rooms = 0;
  uint64_t connects = 0, messagesIn = 0, messagesOut = 0, bytesIn = 0, bytesOut = 0;
  uint64_t packetsOut = 0;  // batch frames sent (each carries one or more of messagesOut)
  uint64_t drops = 0, kicks = 0, refusals = 0;
  std::array<uint64_t, kLatencyBuckets.size() + 1> latencyCounts{};  // per bucket, not cumulative
  double latencySum = 0;
  uint64_t latencyCount = 0;
};

// What a listener on another thread gives the server for one of its peers.
// Called on the server's thread; must hand the work to the listener's own.
class ExternalPeer {
 public:
  virtual ~ExternalPeer() = default;
  virtual void Send(Bytes message) = 0;
  // The server ends this peer (after its last Send).
  virtual void Close() = 0;
  virtual std::string Label() const = 0;
};

class RoomServer {
 public:
  explicit RoomServer(RoomServerSettings settings = {});
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  // Binds the ENet socket. False (and why) when it cannot.
  bool Start(std::string* error = nullptr);
  bool Started() const { return host_ != nullptr; }
  // The bound address (with the real port when 0 was asked for).
  wire::Endpoint Address() const { return bound_; }
  const RoomServerSettings& settings() const { return settings_; }

  // One round of work: waits up to timeoutMs for traffic, handles all that
  // is there, sends what it caused.
  void Service(int timeoutMs);
  // Tells every peer the server is going, disconnects them and waits (at most
  // `graceMs`) for the goodbyes to leave.
  void Shutdown(int graceMs = 1000);

  // Service on a thread of the server's own until StopThread (which shuts down).
  void StartThread();
  void StopThread();

  // --- other listeners (any thread) ---
  uint32_t ExternalConnected(std::shared_ptr<ExternalPeer> peer);
  void ExternalMessage(uint32_t id, Bytes message);
  void ExternalGone(uint32_t id, const std::string& reason);

  ServerMetrics Metrics() const;
  // The core (only on the service thread, or while no thread runs).
  RoomCore& core() { return *core_; }
  Log& log() { return log_; }

 private:
  struct Link;
  friend struct Link;
  struct ExternalCommand {
    enum Kind { Connect, Message, Gone } kind;
    uint32_t id = 0;
    std::shared_ptr<ExternalPeer> peer;
    Bytes message;
    std::string reason;
  };

  void OnConnect(ENetPeer* peer);
  void OnDisconnect(ENetPeer* peer, uint32_t data);
  void OnMessage(Link& link, uint8_t channel, Bytes message);
  void Forget(Link& link, const std::string& why, bool timedOut);
  void DrainExternal();
  // Messages to an ENet peer wait in its batches (one unreliable, one
  // reliable) until their time (stateBatchMs after the first) in Flush.
  void Batch(Link& link, const Bytes& message, bool reliable);
  void SendFrame(Link& link, bool reliable);
  void SendBatch(Link& link);
  // Hands what is due to the socket; batches only once their tick is up, or when forced.
  void Flush(bool force = false, bool toSocket = true);
  void Observe(double seconds);

  RoomServerSettings settings_;
  Log log_;
  std::unique_ptr<RoomCore> core_;
  std::string rulesError_;
  ENetHost* host_ = nullptr;
  wire::Endpoint bound_;
  std::map<RoomCore::PeerId, std::unique_ptr<Link>> links_;
  std::map<uint32_t, Link*> externals_;

  std::mutex externalMutex_;
  std::vector<ExternalCommand> externalQueue_;
  std::atomic<uint32_t> nextExternal_{1};

  // Relay timing of what was taken in this round.
  // Messages taken in and relayed, oldest first: when, and whether a part of
  // them waits in a batch (then they are counted sent once batches of their
  // moment have left).
  std::deque<std::pair<double, bool>> takenAt_;
  // Links with a batch waiting, and when each leaves, in the order started.
  std::deque<std::pair<RoomCore::PeerId, double>> batchesDue_;
  double passNow_ = 0;  // the clock at the start of this round's pass
  uint64_t sentThisMessage_ = 0;
  bool batchedThisMessage_ = false;  // a part of the message being relayed waits in a batch

  std::thread thread_;
  std::atomic<bool> stop_{false};

  ServerMetrics live_;  // kept by the service thread, published after each round
  mutable std::mutex metricsMutex_;
  ServerMetrics published_;
  double nextRoomCount_ = 0;
  bool statsDue_ = false;  // the count of players changed since it was last sent
  double nextStats_ = 0;
  bool shutDown_ = false;
};

}  // namespace tp::net
