#include "match/round_net.h"

#include "match/player_spawner.h"
#include "platform/net/room_client.h"

namespace tp {

bool RoundNet::InRoom() { return net::Room().InRoom(); }

bool RoundNet::IsMaster() { return !InRoom() || net::Room().IsMasterClient(); }

int RoundNet::HumansInRoom() {
  if (net::NetRoom* room = net::Room().CurrentRoom()) return room->PlayerCount();
  return 1;
}

double RoundNet::RoomTime() { return InRoom() ? net::Room().Time() : CurrentTime().time; }

int RoundNet::OwnerActorOf(GameObject* go) {
  net::NetworkView* v = go ? go->GetComponent<net::NetworkView>() : nullptr;
  return v ? v->OwnerActorNr() : 0;
}

int RoundNet::SenderActor() {
  net::Player* from = net::Room().MessageSender();
  return from ? from->ActorNumber() : 0;
}

bool RoundNet::IsMasterActor(int actor) {
  net::Player* p = net::Room().GetPlayer(actor);
  return p && p->IsMasterClient();
}

bool RoundNet::PlaysAlone() { return !InRoom() || net::Room().OfflineMode() || HumansInRoom() == 1; }

net::NetworkView* RoundNet::View() const { return s_.pv.get(); }

void RoundNet::PublishStartTime(double startTime) {
  if (!InRoom()) return;
  net::RoomClient& room = net::Room();
  room.SetAutomaticallySyncScene(true);
  net::PropertyTable t;
  t.Set("StartTime", startTime);
  room.CurrentRoom()->SetCustomProperties(t);
}

// Every client writes its own start at its start and adopts the room's value:
// all count down from the start of the client that started last.
bool RoundNet::AdoptStartTime(const net::PropertyTable& changed, double& startTime) {
  if (!changed.Has("StartTime")) return false;
  net::NetRoom* room = net::Room().CurrentRoom();
  if (!room) return false;
  startTime = room->CustomProperties().GetDouble("StartTime", startTime);
  return true;
}

}  // namespace tp
