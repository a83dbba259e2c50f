#pragma once
// Small types shared by the room core, the client and the wire format.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/methods.h"

namespace tp::net {

using Bytes = std::vector<uint8_t>;

// Who receives a remote call. All: the sender runs it at once, the others
// when it reaches them. Others: everyone but the sender.
enum class RpcTarget : uint8_t { All = 0, Others = 1 };

// Why a connection ended.
enum class DisconnectCause : uint8_t {
  None = 0,
  DisconnectByClientLogic,  // this client asked (Disconnect, offline mode switched)
  DisconnectByServerLogic,  // the room's master dropped this client
  ServiceFull,              // the service's player limit was reached
  ServerUnreachable,        // no server for that region, or it refused the connection
  ConnectionLost,           // the link went away
  OverRate,                 // kept sending faster than the server allows
};
const char* DisconnectCauseName(DisconnectCause c);

// Why a room operation failed.
enum class RoomError : uint8_t {
  None = 0,
  RoomFull,
  RoomClosed,
  RoomMissing,
  NameTaken,
  NoMatchFound,
  NotAllowed,
  BadRequest,
};
const char* RoomErrorText(RoomError e);

enum class JoinKind : uint8_t { Random = 0, Create = 1, ByName = 2 };

// View ids: the views of a networked object get ids from their creator's
// range (actor number × kViewIdsPerActor + n); authored scene views use ids
// below kViewIdsPerActor.
constexpr int32_t kViewIdsPerActor = 100000;

// One networked object as the room keeps it: what every client needs to
// create its own copy.
struct ObjectRecord {
  std::vector<int32_t> viewIds;  // root view first, then the others in hierarchy order
  std::string templateName;
  Vector3 position{0, 0, 0};
  Quaternion rotation{1, 0, 0, 0};
  std::vector<Value> data;
  int32_t ownerActor = 0;  // 0: owned by the room (simulated by the master)
  int32_t creatorActor = 0;
};

// Template and scene names that may travel: resource paths made of letters,
// digits, '_', '-', '.', ' ' and '/' separators, never absolute, never "..".
bool IsSafeResourceName(const std::string& name);

}  // namespace tp::net
