#pragma once
// The messages between a room client and the room core, and their binary
// encoding. Every transport (the in-process link, a socket later) carries
// these bytes unchanged.
#include <string>
#include <variant>
#include <vector>

#include "platform/net/net_types.h"
#include "platform/net/properties.h"

namespace tp::net::proto {

// --- client to core ---------------------------------------------------------
struct Hello { std::string version, nickname; };
struct JoinRandom { std::string nickname; PropertyTable props; };
struct CreateRoom {
  std::string name;
  bool visible = true, open = true;
  int32_t maxPlayers = 0;
  std::string nickname;
  PropertyTable props;
};
struct JoinRoom { std::string name, nickname; PropertyTable props; };
struct LeaveRoom {};
struct SetRoomProperties { PropertyTable changes; };
// `actor` is the sender's own actor number, or kSelf while its join is under way.
constexpr int32_t kSelf = -1;
struct SetPlayerProperties { int32_t actor = kSelf; PropertyTable changes; };
struct SetNickName { std::string nickname; };
struct SetRoomOpen { bool open = true; };
struct SetRoomVisible { bool visible = true; };
struct CloseConnection { int32_t actor = 0; };
struct SendRpc { int32_t viewId = 0; std::string method; RpcTarget target = RpcTarget::All; std::vector<Value> args; };
struct CreateObject { ObjectRecord object; };
struct RemoveObject { int32_t viewId = 0; };
struct LoadLevel { std::string scene; };
struct SendState { int32_t viewId = 0; Vector3 position{0, 0, 0}; Quaternion rotation{1, 0, 0, 0}; double time = 0; };
// Quick play in one step: the oldest open public room of the sender's version
// with a free place, else a new public room (named `name` when that is free).
// The core decides both at once, so players asking together meet.
struct JoinRandomOrCreate { std::string name; int32_t maxPlayers = 0; std::string nickname; PropertyTable props; };

using Request = std::variant<Hello, JoinRandom, CreateRoom, JoinRoom, LeaveRoom, SetRoomProperties, SetPlayerProperties,
                             SetNickName, SetRoomOpen, SetRoomVisible, CloseConnection, SendRpc, CreateObject,
                             RemoveObject, LoadLevel, SendState, JoinRandomOrCreate>;

// --- core to client ---------------------------------------------------------
struct PlayerInfo {
  int32_t actor = 0;
  std::string nickname;
  PropertyTable props;
  bool operator==(const PlayerInfo&) const = default;
};
struct Welcome { int32_t peers = 0; };
struct Goodbye { DisconnectCause cause = DisconnectCause::None; };
struct ServiceStats { int32_t peers = 0; };
struct RoomJoined {
  std::string name;
  bool visible = true, open = true;
  int32_t maxPlayers = 0;
  PropertyTable props;
  int32_t localActor = 0, masterActor = 0;
  std::vector<PlayerInfo> players;
  std::string level;
  bool created = false;
  bool operator==(const RoomJoined&) const = default;
};
struct JoinFailed { JoinKind kind = JoinKind::Random; RoomError code = RoomError::None; std::string message; };
struct RoomLeft {};
struct PlayerJoined { PlayerInfo player; };
struct PlayerGone { int32_t actor = 0; };
struct MasterChanged { int32_t actor = 0; };
struct RoomPropertiesChanged { PropertyTable changes; };
struct PlayerPropertiesChanged { int32_t actor = 0; PropertyTable changes; };
struct NickNameChanged { int32_t actor = 0; std::string nickname; };
struct RoomFlagsChanged { bool open = true, visible = true; };
struct RpcCall { int32_t sender = 0, viewId = 0; std::string method; std::vector<Value> args; };
struct ObjectCreated { ObjectRecord object; };
struct ObjectRemoved { int32_t viewId = 0; };
struct LevelChanged { std::string scene; };
struct StateUpdate { int32_t sender = 0; SendState state; };

using Event = std::variant<Welcome, Goodbye, ServiceStats, RoomJoined, JoinFailed, RoomLeft, PlayerJoined, PlayerGone,
                           MasterChanged, RoomPropertiesChanged, PlayerPropertiesChanged, NickNameChanged,
                           RoomFlagsChanged, RpcCall, ObjectCreated, ObjectRemoved, LevelChanged, StateUpdate>;

Bytes Encode(const Request& r);
Bytes Encode(const Event& e);
// False (and `error` says why) when the bytes are not one whole message.
bool Decode(const Bytes& b, Request& out, std::string* error = nullptr);
bool Decode(const Bytes& b, Event& out, std::string* error = nullptr);

// The room-joined message: the room core writes it with EncodeRoomJoined; the
// room server (for its log) and the room client read it with DecodeRoomJoined,
// which is false for the bytes of any other message.
Bytes EncodeRoomJoined(const RoomJoined& m);
bool DecodeRoomJoined(const Bytes& b, RoomJoined& out, std::string* error = nullptr);

}  // namespace tp::net::proto
