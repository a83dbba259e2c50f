#pragma once
// The room service's heart, with no transport: the lobby of rooms, the
// players of each room with their actor numbers and properties, the master
// role, the registry of networked objects, the relay of remote calls and the
// room clock. It speaks to its clients only through PeerLink (send this
// event to that peer), so the in-process link, and a socket server later,
// wrap the same core.
//
// Everything a client sends is input from a stranger and is checked here,
// since this is the server:
// - only a room's master creates room objects, drops players, opens or
//   closes the room and changes the level; only an object's owner or the
//   master removes it; a player changes only its own properties; a peer
//   outside a room is not heard in it;
// - a remote call goes through only when some registration of its name
//   allows the sender (RpcSender: the master, the view's owner, anyone); the
//   receiving client checks the exact handler's rule again;
// - object creation: view ids from the creator's own range, never repeated
//   and never in use, a bounded number per object; only templates the room
//   allows; bounded creation values and objects per player and per room;
// - sizes: messages, property tables (keys and bytes), nicknames, room names;
// - rates: messages and bytes per second per connection, counted on the
//   core's clock; a peer over them has the excess dropped, and one that
//   stays over them for several seconds in a row is disconnected.
// Every refusal is a log line with the peer and the reason. RoomLimits
// holds the numbers (docs/architecture.md lists them).
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/log.h"
#include "platform/net/protocol.h"

namespace tp::net {

// The core's side of one client connection.
class PeerLink {
 public:
  virtual ~PeerLink() = default;
  // One event for this peer; events of one peer arrive in the order given.
  virtual void Deliver(const Bytes& message) = 0;
  // The core has ended this peer's connection (after its last event).
  virtual void Closed(DisconnectCause cause) {}
};

// What the core takes from one peer and keeps for it. 0 turns a bound off.
struct RoomLimits {
  size_t maxMessageBytes = 16 * 1024;   // one encoded request
  size_t maxNicknameBytes = 32;         // UTF-8 bytes; longer ones are cut, control characters removed
  size_t maxVersionBytes = 64;
  size_t maxRoomNameDigits = 16;        // room names are digits only
  size_t maxMethodBytes = 64;           // a remote call's name
  size_t maxKeyBytes = 64;              // one property key
  size_t maxRoomKeys = 64;              // a room's property table
  size_t maxRoomPropertyBytes = 8 * 1024;
  size_t maxPlayerKeys = 32;            // one player's property table
  size_t maxPlayerPropertyBytes = 2 * 1024;
  size_t maxViewsPerObject = 32;
  size_t maxCreationValues = 16;
  size_t maxCreationBytes = 1024;       // the encoded creation values of one object
  size_t maxObjectsPerPlayer = 128;     // live objects a player created (its room objects included)
  size_t maxObjectsPerRoom = 1024;
  // Per connection, counted in windows of one second of the core's clock.
  size_t maxMessagesPerSecond = 1000;
  size_t maxBytesPerSecond = 256 * 1024;
  int strikesToDrop = 3;                // seconds in a row over a rate before the peer is dropped
};

struct RoomCoreSettings {
  std::string name = "room-core";
  // Connected players the service takes at most; 0: no limit.
  int maxPeers = 0;
  // A random join that finds no room creates one (the one-client offline room).
  bool createRoomOnRandomMiss = false;
  // Rooms at most; 0: no limit. Beyond it a creation fails as NotAllowed.
  int maxRooms = 0;
  // The room clock in seconds; empty: a steady clock counting from creation.
  std::function<double()> clock;
  RoomLimits limits;
  // The templates that peers may create networked objects of; empty: any
  // resource name (tests, the offline room).
  std::set<std::string> networkedTemplates;
  // Who may send a remote call of that name: a bit per RpcSender value, 0 for
  // no remote call. Empty: the registrations of this process
  // (MethodRegistry::RemoteSenders); a server without the game's components
  // takes the table from the room's rules file.
  std::function<unsigned(const std::string&)> remoteSenders;
};

// The game's room rules, assets/net/room_rules.json: the templates peers may
// create ("templates": [...]) and who may send each remote call
// ("remoteCalls": {"name": ["master" | "owner" | "anyone", ...]}). Sets
// networkedTemplates and remoteSenders; false (and `error` says why, `into`
// untouched) when the file is missing or malformed.
bool LoadRoomRules(const std::string& path, RoomCoreSettings& into, std::string* error = nullptr);

// A nickname as the room keeps it: control characters removed, cut to
// `maxBytes` at a character boundary.
std::string CleanNickname(const std::string& nickname, size_t maxBytes);
// Digits only, 1 to maxDigits of them.
bool IsRoomName(const std::string& name, size_t maxDigits);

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
  // One message from a peer. Malformed, oversized or unexpected messages are
  // logged and dropped; a peer that keeps exceeding its rates is dropped
  // (its link's Closed is called).
  void Receive(PeerId id, const Bytes& message);
  // A decoded request (no size or rate accounting).
  void Handle(PeerId id, const proto::Request& request);

  // --- the room clock ---
  double Now() const;
  void SetClock(std::function<double()> clock);
  const RoomLimits& limits() const { return settings_.limits; }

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
    std::list<ObjectRecord> objects;  // live networked objects, in creation order
    std::unordered_map<int32_t, std::list<ObjectRecord>::iterator> views;  // every view id of a live object
    std::map<int32_t, size_t> createdBy;  // live objects per creating actor
    uint64_t order = 0;
  };
  struct Peer {
    PeerLink* link = nullptr;
    bool greeted = false;
    std::string version, nickname;
    Room* room = nullptr;
    int32_t actor = 0;
    // Rate accounting: the current one-second window and the seconds in a row over a rate.
    double windowStart = 0;
    size_t windowMessages = 0, windowBytes = 0;
    bool windowOver = false;
    int strikes = 0;
  };

  void Send(PeerId id, const proto::Event& e);
  void Send(PeerId id, Bytes message);
  void SendToRoom(Room& r, const proto::Event& e, PeerId except = 0);
  void BroadcastStats();
  void Drop(PeerId id, DisconnectCause cause);
  // False when the message is over this second's rates; may drop the peer.
  bool Admit(PeerId id, Peer& p, size_t bytes);

  void OnHello(PeerId id, Peer& p, const proto::Hello& m);
  void OnJoinRandom(PeerId id, Peer& p, const proto::JoinRandom& m);
  // A creation (or a quick play that may create) from a peer outside any
  // room, with a digits-only name and bounded properties; else refused, said.
  bool MayMakeRoom(PeerId id, Peer& p, const std::string& name, const PropertyTable& props, const char* what);
  void OnCreate(PeerId id, Peer& p, const proto::CreateRoom& m);
  void OnJoin(PeerId id, Peer& p, const proto::JoinRoom& m);
  void OnJoinOrCreate(PeerId id, Peer& p, const proto::JoinRandomOrCreate& m);
  // The oldest open public room of the peer's version with a free place.
  Room* FindRandomRoom(const Peer& p);
  void OnInRoom(PeerId id, Peer& p, const proto::Request& r);
  void OnCreateObject(PeerId id, Peer& p, const ObjectRecord& o);
  void Refuse(const Room& r, int32_t actor, const std::string& what);
  bool MaySendRpc(Room& r, int32_t actor, const proto::SendRpc& m, std::string& why);

  // Nothing (and the peer is told) past the room limit.
  Room* CreateRoomFor(PeerId id, Peer& p, std::string name, bool visible, bool open, int32_t maxPlayers);
  void Enter(PeerId id, Peer& p, Room& r, const std::string& nickname, const PropertyTable& props, bool created);
  // Takes the peer's player out of its room (objects, master hand-over, empty room).
  void Leave(PeerId id, Peer& p);
  void RemoveObjectRecord(Room& r, std::list<ObjectRecord>::iterator it);
  Room* FindRoomPtr(const std::string& version, const std::string& name);
  Player* FindPlayer(Room& r, int32_t actor);
  ObjectRecord* FindObject(Room& r, int32_t viewId);
  // Whether `table` with `changes` merged stays within the key and byte bounds.
  bool FitsTable(const PropertyTable& table, const PropertyTable& changes, size_t maxKeys, size_t maxBytes,
                 std::string& why) const;

  RoomCoreSettings settings_;
  Log log_;
  std::function<double()> clock_;
  std::map<PeerId, Peer> peers_;
  std::vector<std::unique_ptr<Room>> rooms_;
  PeerId nextPeer_ = 1;
  int greetedPeers_ = 0;  // peers with greeted set: asked for on every server round
  static constexpr int kRefusalLinesPerSecond = 20;
  double refusalWindow_ = -1e300;
  int refusalLines_ = 0;
  uint64_t refusalsUnlogged_ = 0;
  uint64_t nextRoomOrder_ = 1;
  uint64_t nextGeneratedName_ = 1;
};

}  // namespace tp::net
