/*
 * Chooses between the room service and the local world by one test, whether this client is in a
 * room, so obstacle code can make the same calls in both cases.
 */
#include "levels/level_net.h"

#include "platform/net/network_view.h"
#include "platform/net/room_client.h"

namespace tp::levelnet {

bool Decides() {
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  return room.InRoom() ? room.IsMasterClient() : true;
}

std::string TemplateName(GameObject* tpl) {
  if (!tpl) return {};
  return tpl->templatePath().empty() ? tpl->name : tpl->templatePath();
}

GameObject* CreateShared(GameObject* tpl, const Vector3& position, const Quaternion& rotation) {
  if (!tpl) return nullptr;
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  if (room.InRoom()) return room.InstantiateRoomObject(TemplateName(tpl), position, rotation);
  return CurrentWorld().Instantiate(tpl, position, rotation);
}

void RemoveShared(GameObject* go) {
  if (!go) return;
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  auto* view = go->GetComponent<net::NetworkView>();
  // In a room, an object that was not instantiated over the network is left standing; outside one,
  // the local copy is destroyed directly.
  if (room.InRoom() && view && view->IsInstantiated()) room.Destroy(go);
  else if (!room.InRoom()) go->world().Destroy(go);
}

}  // namespace tp::levelnet
