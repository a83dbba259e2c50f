/*
 * Ties an object to the room client found in its world's context: the view registers there when it
 * wakes, unregisters when destroyed, and passes its remote calls and player lookups on to it.
 */
#include "platform/net/network_view.h"

#include "platform/engine/context.h"
#include "platform/net/room_client.h"

namespace tp::net {

TP_REGISTER_COMPONENT(NetworkView);

namespace {
RoomClient& ClientOf(const NetworkView& v) { return v.gameObject()->world().context().Get<RoomClient>(); }
}  // namespace

void NetworkView::Awake() { ClientOf(*this).RegisterView(this); }

void NetworkView::OnDestroy() { ClientOf(*this).UnregisterView(this); }

Player* NetworkView::Owner() const { return ownerActor_ ? ClientOf(*this).GetPlayer(ownerActor_) : nullptr; }

bool NetworkView::IsMine() const {
  RoomClient& c = ClientOf(*this);
  if (ownerActor_ == 0) return c.IsMasterClient();
  // InRoom comes first, so LocalPlayer is dereferenced only while in a room.
  return c.InRoom() && c.LocalPlayer()->ActorNumber() == ownerActor_;
}

void NetworkView::RpcValues(const std::string& method, RpcTarget target, const std::vector<Value>& args) {
  ClientOf(*this).SendRpc(*this, method, target, args);
}

// A null player travels as actor -1.
Value NetworkView::ToValue(const Player* p) { return ActorRef{p ? p->ActorNumber() : -1}; }

}  // namespace tp::net
