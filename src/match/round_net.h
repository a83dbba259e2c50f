#pragma once
// The round controller's side of the room: whether it plays in a room, who is
// the master, the room clock, the remote calls on the scene's view and the
// shared start time.
#include <string>
#include <utility>

#include "platform/net/network_view.h"
#include "platform/net/properties.h"

namespace tp {

class GameObject;
class PlayerSpawner;

class RoundNet {
 public:
  explicit RoundNet(PlayerSpawner& owner) : s_(owner) {}

  static bool InRoom();
  // The master, or a client playing alone without a room.
  static bool IsMaster();
  // Humans in the room (1 without a room).
  static int HumansInRoom();
  // The room clock while in a room; the client's own clock otherwise.
  static double RoomTime();
  // The actor that owns `go`'s view (0: a room object or none).
  static int OwnerActorOf(GameObject* go);
  // The actor whose message is being handled (0 when none).
  static int SenderActor();
  static bool IsMasterActor(int actor);
  // Offline, a room of one, or no room: start places are shuffled.
  static bool PlaysAlone();

  // A remote call to the other clients on the scene's view.
  template <class... A>
  void SendOthers(const std::string& method, A&&... args);

  // Writes this client's start time to the room and turns on scene sync.
  void PublishStartTime(double startTime);
  // Takes the room's shared start time when `changed` carries it.
  bool AdoptStartTime(const net::PropertyTable& changed, double& startTime);

 private:
  net::NetworkView* View() const;
  PlayerSpawner& s_;
};

template <class... A>
void RoundNet::SendOthers(const std::string& method, A&&... args) {
  net::NetworkView* v = View();
  if (v && InRoom()) v->RPC(method, net::RpcTarget::Others, std::forward<A>(args)...);
}

}  // namespace tp
