/*
 * Answers the round's questions about the room by asking the room client afresh at each call, with
 * an answer for play without a room as well. The start time is shared through the room's custom
 * properties: PublishStartTime writes it there, and AdoptStartTime reads it back once a change
 * names it.
 */
#include "match/round_net.h"

#include "match/player_spawner.h"
#include "platform/net/room_client.h"

namespace tp {

bool RoundNet::InRoom() { return Context::Current().Get<net::RoomClient>().InRoom(); }

// True without a room, so steps kept for the master also run in solo play.
bool RoundNet::IsMaster() { return !InRoom() || Context::Current().Get<net::RoomClient>().IsMasterClient(); }

int RoundNet::HumansInRoom() {
  if (net::NetRoom* room = Context::Current().Get<net::RoomClient>().CurrentRoom()) return room->PlayerCount();
  return 1;
}

// Start times must come from this same clock, since the round's elapsed time is RoomTime() minus
// the start.
double RoundNet::RoomTime() { return InRoom() ? Context::Current().Get<net::RoomClient>().Time() : CurrentTime().time; }

int RoundNet::OwnerActorOf(GameObject* go) {
  net::NetworkView* v = go ? go->GetComponent<net::NetworkView>() : nullptr;
  return v ? v->OwnerActorNr() : 0;
}

int RoundNet::SenderActor() {
  net::Player* from = Context::Current().Get<net::RoomClient>().MessageSender();
  return from ? from->ActorNumber() : 0;
}

// An actor the room client can't find counts as not the master.
bool RoundNet::IsMasterActor(int actor) {
  net::Player* p = Context::Current().Get<net::RoomClient>().GetPlayer(actor);
  return p && p->IsMasterClient();
}

bool RoundNet::PlaysAlone() { return !InRoom() || Context::Current().Get<net::RoomClient>().OfflineMode() || HumansInRoom() == 1; }

net::NetworkView* RoundNet::View() const { return s_.pv.get(); }

void RoundNet::PublishStartTime(double startTime) {
  if (!InRoom()) return;
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  room.SetAutomaticallySyncScene(true);
  net::PropertyTable t;
  t.Set("StartTime", startTime);
  room.CurrentRoom()->SetCustomProperties(t);
}

// Every client writes its own start at its start and adopts the room's value:
// all count down from the start of the client that started last.
bool RoundNet::AdoptStartTime(const net::PropertyTable& changed, double& startTime) {
  if (!changed.Has("StartTime")) return false;
  net::NetRoom* room = Context::Current().Get<net::RoomClient>().CurrentRoom();
  if (!room) return false;
  // The value comes from the room's table; `changed` only tells that it was written.
  startTime = room->CustomProperties().GetDouble("StartTime", startTime);
  return true;
}

}  // namespace tp
