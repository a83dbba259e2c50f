#pragma once
// The network identity of an object: its view id, its owner, and remote calls
// to the same object on the other clients of the room.
//
//   pv->RPC("syncOnDamage", RpcTarget::Others, position, hitPoint, invincibleUntil);
//
// The receiver runs the handler of that name on the view's own object (a
// method registered with TP_REGISTER_METHOD). Arguments: bool, int, enums,
// float, string, Vector3, and players (Player* or ActorRef). A call that the
// receiver cannot run (no such handler, other arguments, no such view) is
// dropped there with a log line.
//
// Views placed in a scene carry an authored `viewID` (below
// kViewIdsPerActor) and belong to the room; views of networked objects get
// their ids from the creating client.
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/asset.h"
#include "platform/engine/gameobject.h"
#include "platform/engine/methods.h"
#include "platform/net/net_types.h"

namespace tp::net {

class Player;

class NetworkView : public Behaviour {
  TP_TYPE(NetworkView)
 public:
  int viewID = 0;  // authored for scene views

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, viewID);
  }
  void Awake() override;
  void OnDestroy() override;

  int ViewID() const { return viewID; }
  // The owning player; null for views of the room (scene views and room objects).
  Player* Owner() const;
  int OwnerActorNr() const { return ownerActor_; }
  // The client that simulates it: the owner, or the master for the room's views.
  bool IsMine() const;
  bool IsRoomView() const { return ownerActor_ == 0; }
  // Made by Instantiate (rather than placed in the scene).
  bool IsInstantiated() const { return instantiated_; }
  const std::vector<Value>& InstantiationData() const { return data_; }
  int CreatorActorNr() const { return creatorActor_; }

  template <class... A>
  void RPC(const std::string& method, RpcTarget target, A&&... args) {
    RpcValues(method, target, std::vector<Value>{ToValue(std::forward<A>(args))...});
  }
  void RpcValues(const std::string& method, RpcTarget target, const std::vector<Value>& args);

  // Value conversions of remote call arguments.
  static Value ToValue(bool v) { return v; }
  static Value ToValue(float v) { return v; }
  static Value ToValue(double v) { return static_cast<float>(v); }
  static Value ToValue(const char* v) { return std::string(v); }
  static Value ToValue(std::string v) { return v; }
  static Value ToValue(const Vector3& v) { return v; }
  static Value ToValue(ActorRef v) { return v; }
  static Value ToValue(const Player* p);
  static Value ToValue(Player* p) { return ToValue(static_cast<const Player*>(p)); }
  template <class T, class = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
  static Value ToValue(T v) {
    if constexpr (std::is_same_v<T, bool>) return v;
    else return static_cast<int32_t>(v);
  }

 private:
  friend class RoomClient;
  int ownerActor_ = 0;
  int creatorActor_ = 0;
  bool instantiated_ = false;
  bool registered_ = false;
  std::vector<Value> data_;
};

}  // namespace tp::net
