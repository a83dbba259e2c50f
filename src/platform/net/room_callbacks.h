#pragma once
// Callbacks of the room service. They always run on the main thread between
// frames (at the start of the client's frame), never inside the call that
// caused them.
#include <string>

#include "platform/engine/gameobject.h"
#include "platform/net/net_types.h"
#include "platform/net/properties.h"

namespace tp::net {

class Player;
class NetworkView;

class IRoomCallbacks {
 public:
  virtual ~IRoomCallbacks() = default;
  virtual void OnConnectedToMaster() {}
  virtual void OnDisconnected(DisconnectCause cause) {}
  virtual void OnCreatedRoom() {}
  virtual void OnJoinedRoom() {}
  virtual void OnJoinRandomFailed(RoomError code, const std::string& message) {}
  virtual void OnCreateRoomFailed(RoomError code, const std::string& message) {}
  virtual void OnJoinRoomFailed(RoomError code, const std::string& message) {}
  virtual void OnLeftRoom() {}
  virtual void OnPlayerEnteredRoom(Player& newPlayer) {}
  virtual void OnPlayerLeftRoom(Player& otherPlayer) {}
  virtual void OnMasterClientSwitched(Player& newMasterClient) {}
  virtual void OnRoomPropertiesUpdate(const PropertyTable& changed) {}
  virtual void OnPlayerPropertiesUpdate(Player& target, const PropertyTable& changed) {}
};

// What a handler may ask about the message it is running for.
struct MessageInfo {
  Player* sender = nullptr;  // null when the sender has already left
  NetworkView* view = nullptr;
  double sentTime = 0;       // room clock when it was handled here
};

// Components of a networked object that want to hear of its creation (on
// every client, right after the copy was made, before its first Start).
class INetworkInstantiateCallback {
 public:
  virtual ~INetworkInstantiateCallback() = default;
  virtual void OnNetworkInstantiate(const MessageInfo& info) = 0;
};

// A behaviour that hears the room callbacks while it is enabled. Classes that
// override OnEnable or OnDisable call these versions too.
class RoomBehaviour : public Behaviour, public IRoomCallbacks {
 public:
  void OnEnable() override;
  void OnDisable() override;
  // The network view on this object, if any.
  NetworkView* networkView() const;
};

}  // namespace tp::net
