// A remote call from start to end: a component with a handler registered by
// name, an object with a network view, and a call through that view. The room
// is the client's own offline room, so the call comes back to the sender.
// Run it: build/bin/remote_call
#include <string>

#include <fmt/format.h>

#include "platform/engine/engine.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"

using namespace tp;
using namespace tp::net;

class Bell : public Behaviour {
  TP_TYPE(Bell)
 public:
  int rung = 0;

  void syncRing(int times, std::string tune, Vector3 where) {
    Player* from = gameObject()->world().context().Get<RoomClient>().MessageSender();
    rung += times;
    fmt::print("{} rang {} times, {} at ({}, {}, {})\n", from ? from->NickName() : "?", times, tune, where.x,
               where.y, where.z);
  }
};
TP_REGISTER_COMPONENT(Bell);
TP_REGISTER_RPC(Bell, syncRing, Master);   // Master, Owner or Anyone

int main() {
  ContextOptions options;
  options.name = "example";
  Context ctx(options);
  ContextScope scope(ctx);
  ctx.world.SetActiveScene(ctx.world.CreateScene("Example", 0, ""));

  // A room of our own: offline mode connects at once; joining makes the room.
  RoomClient& room = ctx.Get<RoomClient>();
  room.SetNickName("ann");
  room.SetOfflineMode(true);
  ctx.Step(1.0 / 30.0);
  room.JoinRandomRoom();
  for (int frame = 0; frame < 30 && !room.InRoom(); ++frame) ctx.Step(1.0 / 30.0);
  if (!room.InRoom()) return 1;

  // An object of the scene with the room's view 1 (a view wakes with its id).
  GameObject* tower = ctx.world.CreateObject("Tower");
  tower->SetActive(false);
  NetworkView* view = tower->AddComponent<NetworkView>();
  view->viewID = 1;
  Bell* bell = tower->AddComponent<Bell>();
  tower->SetActive(true);

  Vector3 top(0, 12, 0);
  view->RPC("syncRing", RpcTarget::All, 3, "the round is on", top);
  for (int frame = 0; frame < 30 && bell->rung < 3; ++frame) ctx.Step(1.0 / 30.0);
  return bell->rung == 3 ? 0 : 1;
}
