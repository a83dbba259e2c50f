#pragma once
// The room service's heart, with no transport: the lobby of rooms, the
// players of each room with their actor numbers and properties, the master
// role, the registry of networked objects, the relay of remote calls and the
// room clock. It speaks to its clients only through PeerLink (send this
// event to that peer), so the in-process link, and a socket server later,
// wrap the same core.
//
// Everything a client sends is checked here, since this is the server: only a
// room's master creates room objects, drops players, opens or closes the
// room and changes the level; only an object's owner or the master removes
// it; a player changes only its own properties; a peer outside a room is not
// heard in it. Remote calls to any view may come from any player.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/log.h"
#include "platform/net/protocol.h"

namespace tp::net {

// The core's side of one client connection.
class PeerLink {
 public:
  virtual ~PeerLink() = default;
  // One event for this peer; events of one peer arrive in the order given.
  virtual void Deliver(Bytes message) = 0;
  // The core has ended this peer's connection (after its last event).
  virtual void Closed(DisconnectCause cause) {}
};

struct RoomCoreSettings {
  std::string name = "room-core";
  // Connected players the service takes at most; 0: no limit.
  int maxPeers = 0;
  // A random join that finds no room creates one (the one-client offline room).
  bool createRoomOnRandomMiss = false;
  // The room clock in seconds; empty: a steady clock counting from creation.
  std::function<double()> clock;
};

class RoomCore {
 public:
  using PeerId = uint32_t;

  explicit RoomCore(RoomCoreSettings settings = {});
  ~RoomCore();
  RoomCore(const RoomCore&) = delete;
  RoomCore& operator=(const RoomCore&) = delete;

  // --- transport side ---
  // A new connection; the link must stay valid until RemovePeer or Closed.
  PeerId AddPeer(PeerLink* link);
  // The connection went away: the peer leaves its room. Unknown ids are ignored.
  void RemovePeer(PeerId id);
  // One message from a peer. Malformed or unexpected messages are logged and dropped.
  void Receive(PeerId id, const Bytes& message);
  void Handle(PeerId id, const proto::Request& request);

  // --- the room clock ---
  double Now() const;
  void SetClock(std::function<double()> clock);

  // --- looking in (servers, tests) ---
  struct RoomSummary {
    std::string name, version, level;
    int players = 0, maxPlayers = 0, masterActor = 0;
    bool open = true, visible = true;
    size_t objects = 0;
    PropertyTable properties;
  };
  int PeerCount() const;  // connected players (greeted)
  std::vector<RoomSummary> Rooms() const;
  std::optional<RoomSummary> FindRoom(const std::string& name, const std::string& version = "") const;
  Log& log() { return log_; }

 private:
  struct Player {
    int32_t actor = 0;
    PeerId peer = 0;
    std::string nickname;
    PropertyTable props;
  };
  struct Room {
    std::string name, version, level;
    bool visible = true, open = true;
    int32_t maxPlayers = 0;
    PropertyTable props;
    std::vector<Player> players;  // by actor number
    int32_t nextActor = 1;
    int32_t masterActor = 0;
    std::vector<ObjectRecord> objects;  // live networked objects, in creation order
    uint64_t order = 0;
  };
  struct Peer {
    PeerLink* link = nullptr;
    bool greeted = false;
    std::string version, nickname;
    Room* room = nullptr;
    int32_t actor = 0;
  };

  void Send(PeerId id, const proto::Event& e);
  void SendToRoom(Room& r, const proto::Event& e, PeerId except = 0);
  void BroadcastStats();
  void Drop(PeerId id, DisconnectCause cause);

  void OnHello(PeerId id, Peer& p, const proto::Hello& m);
  void OnJoinRandom(PeerId id, Peer& p, const proto::JoinRandom& m);
  void OnCreate(PeerId id, Peer& p, const proto::CreateRoom& m);
  void OnJoin(PeerId id, Peer& p, const proto::JoinRoom& m);
  void OnInRoom(PeerId id, Peer& p, const proto::Request& r);

  Room* CreateRoomFor(Peer& p, std::string name, bool visible, bool open, int32_t maxPlayers);
  void Enter(PeerId id, Peer& p, Room& r, const std::string& nickname, const PropertyTable& props, bool created);
  // Takes the peer's player out of its room (objects, master hand-over, empty room).
  void Leave(PeerId id, Peer& p);
  Room* FindRoomPtr(const std::string& version, const std::string& name);
  Player* FindPlayer(Room& r, int32_t actor);
  ObjectRecord* FindObject(Room& r, int32_t viewId);

  RoomCoreSettings settings_;
  Log log_;
  std::function<double()> clock_;
  std::map<PeerId, Peer> peers_;
  std::vector<std::unique_ptr<Room>> rooms_;
  PeerId nextPeer_ = 1;
  uint64_t nextRoomOrder_ = 1;
  uint64_t nextGeneratedName_ = 1;
};

}  // namespace tp::net
