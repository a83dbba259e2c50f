#include "platform/net/room_core.h"

#include <algorithm>
#include <chrono>

namespace tp::net {

using namespace proto;

RoomCore::RoomCore(RoomCoreSettings settings) : settings_(std::move(settings)), log_(settings_.name) {
  SetClock(settings_.clock);
}

RoomCore::~RoomCore() {
  for (auto& [id, p] : peers_)
    if (p.link) p.link->Closed(DisconnectCause::ConnectionLost);
}

double RoomCore::Now() const { return clock_(); }

void RoomCore::SetClock(std::function<double()> clock) {
  if (clock) {
    clock_ = std::move(clock);
  } else {
    auto start = std::chrono::steady_clock::now();
    clock_ = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  }
}

// --- peers ---------------------------------------------------------------------

RoomCore::PeerId RoomCore::AddPeer(PeerLink* link) {
  PeerId id = nextPeer_++;
  peers_[id].link = link;
  return id;
}

void RoomCore::RemovePeer(PeerId id) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  bool greeted = it->second.greeted;
  if (it->second.room) Leave(id, it->second);
  peers_.erase(it);
  if (greeted) BroadcastStats();
}

void RoomCore::Drop(PeerId id, DisconnectCause cause) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Send(id, Goodbye{cause});
  PeerLink* link = it->second.link;
  RemovePeer(id);
  if (link) link->Closed(cause);
}

int RoomCore::PeerCount() const {
  int n = 0;
  for (auto& [id, p] : peers_)
    if (p.greeted) ++n;
  return n;
}

void RoomCore::Send(PeerId id, const Event& e) {
  auto it = peers_.find(id);
  if (it != peers_.end() && it->second.link) it->second.link->Deliver(Encode(e));
}

void RoomCore::SendToRoom(Room& r, const Event& e, PeerId except) {
  Bytes b = Encode(e);
  for (auto& pl : r.players) {
    if (pl.peer == except) continue;
    auto it = peers_.find(pl.peer);
    if (it != peers_.end() && it->second.link) it->second.link->Deliver(b);
  }
}

void RoomCore::BroadcastStats() {
  Bytes b = Encode(Event{ServiceStats{PeerCount()}});
  for (auto& [id, p] : peers_)
    if (p.greeted && p.link) p.link->Deliver(b);
}

// --- messages ------------------------------------------------------------------

void RoomCore::Receive(PeerId id, const Bytes& message) {
  Request r;
  std::string error;
  if (!Decode(message, r, &error)) {
    log_.Warning("Dropped a malformed message from peer " + std::to_string(id) + ": " + error);
    return;
  }
  Handle(id, r);
}

void RoomCore::Handle(PeerId id, const Request& request) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer& p = it->second;
  if (auto* h = std::get_if<Hello>(&request)) {
    OnHello(id, p, *h);
    return;
  }
  if (!p.greeted) {
    log_.Warning("Ignored a message from peer " + std::to_string(id) + " before its greeting");
    return;
  }
  if (auto* m = std::get_if<JoinRandom>(&request)) OnJoinRandom(id, p, *m);
  else if (auto* c = std::get_if<proto::CreateRoom>(&request)) OnCreate(id, p, *c);
  else if (auto* j = std::get_if<proto::JoinRoom>(&request)) OnJoin(id, p, *j);
  else if (auto* n = std::get_if<SetNickName>(&request); n && !p.room) p.nickname = n->nickname;
  else if (!p.room) log_.Warning("Ignored a room message from peer " + std::to_string(id) + ", which is in no room");
  else OnInRoom(id, p, request);
}

void RoomCore::OnHello(PeerId id, Peer& p, const Hello& m) {
  if (p.greeted) return;
  if (settings_.maxPeers > 0 && PeerCount() >= settings_.maxPeers) {
    log_.Info("Refused peer " + std::to_string(id) + ": the service is full");
    Drop(id, DisconnectCause::ServiceFull);
    return;
  }
  p.greeted = true;
  p.version = m.version;
  p.nickname = m.nickname;
  Send(id, Welcome{PeerCount()});
  BroadcastStats();
}

RoomCore::Room* RoomCore::FindRoomPtr(const std::string& version, const std::string& name) {
  for (auto& r : rooms_)
    if (r->version == version && r->name == name) return r.get();
  return nullptr;
}

RoomCore::Player* RoomCore::FindPlayer(Room& r, int32_t actor) {
  for (auto& pl : r.players)
    if (pl.actor == actor) return &pl;
  return nullptr;
}

ObjectRecord* RoomCore::FindObject(Room& r, int32_t viewId) {
  for (auto& o : r.objects)
    for (int32_t v : o.viewIds)
      if (v == viewId) return &o;
  return nullptr;
}


void RoomCore::OnJoinRandom(PeerId id, Peer& p, const JoinRandom& m) {
  if (p.room) {
    Send(id, JoinFailed{JoinKind::Random, RoomError::BadRequest, "Already in a room"});
    return;
  }
  Room* best = nullptr;
  for (auto& r : rooms_) {
    bool full = r->maxPlayers > 0 && int(r->players.size()) >= r->maxPlayers;
    if (r->version != p.version || !r->visible || !r->open || full) continue;
    if (!best || r->order < best->order) best = r.get();
  }
  if (!best && settings_.createRoomOnRandomMiss) {
    Room* r = CreateRoomFor(p, "", true, true, 0);
    Enter(id, p, *r, m.nickname, m.props, true);
    return;
  }
  if (!best) {
    Send(id, JoinFailed{JoinKind::Random, RoomError::NoMatchFound, RoomErrorText(RoomError::NoMatchFound)});
    return;
  }
  Enter(id, p, *best, m.nickname, m.props, false);
}

RoomCore::Room* RoomCore::CreateRoomFor(Peer& p, std::string name, bool visible, bool open, int32_t maxPlayers) {
  while (name.empty()) {
    std::string n = "room-" + std::to_string(nextGeneratedName_++);
    if (!FindRoomPtr(p.version, n)) name = n;
  }
  auto r = std::make_unique<Room>();
  r->name = std::move(name);
  r->version = p.version;
  r->visible = visible;
  r->open = open;
  r->maxPlayers = std::max<int32_t>(0, maxPlayers);
  r->order = nextRoomOrder_++;
  rooms_.push_back(std::move(r));
  return rooms_.back().get();
}

void RoomCore::OnCreate(PeerId id, Peer& p, const proto::CreateRoom& m) {
  if (p.room) {
    Send(id, JoinFailed{JoinKind::Create, RoomError::BadRequest, "Already in a room"});
    return;
  }
  if (!m.name.empty() && FindRoomPtr(p.version, m.name)) {
    Send(id, JoinFailed{JoinKind::Create, RoomError::NameTaken, RoomErrorText(RoomError::NameTaken)});
    return;
  }
  Room* r = CreateRoomFor(p, m.name, m.visible, m.open, m.maxPlayers);
  Enter(id, p, *r, m.nickname, m.props, true);
}

void RoomCore::OnJoin(PeerId id, Peer& p, const proto::JoinRoom& m) {
  RoomError err = RoomError::None;
  Room* r = FindRoomPtr(p.version, m.name);
  if (p.room) err = RoomError::BadRequest;
  else if (!r) err = RoomError::RoomMissing;
  else if (!r->open) err = RoomError::RoomClosed;
  else if (r->maxPlayers > 0 && int(r->players.size()) >= r->maxPlayers) err = RoomError::RoomFull;
  if (err != RoomError::None) {
    Send(id, JoinFailed{JoinKind::ByName, err, p.room ? "Already in a room" : RoomErrorText(err)});
    return;
  }
  Enter(id, p, *r, m.nickname, m.props, false);
}

void RoomCore::Enter(PeerId id, Peer& p, Room& r, const std::string& nickname, const PropertyTable& props,
                     bool created) {
  Player pl;
  pl.actor = r.nextActor++;
  pl.peer = id;
  pl.nickname = nickname;
  pl.props.Merge(props);
  p.nickname = nickname;
  p.room = &r;
  p.actor = pl.actor;
  if (r.players.empty()) r.masterActor = pl.actor;
  r.players.push_back(pl);

  RoomJoined j;
  j.name = r.name;
  j.visible = r.visible;
  j.open = r.open;
  j.maxPlayers = r.maxPlayers;
  j.props = r.props;
  j.localActor = pl.actor;
  j.masterActor = r.masterActor;
  j.level = r.level;
  j.created = created;
  for (auto& o : r.players) j.players.push_back({o.actor, o.nickname, o.props});
  Send(id, j);
  // A late joiner gets every live object, in the order they were made.
  for (auto& o : r.objects) Send(id, ObjectCreated{o});
  SendToRoom(r, PlayerJoined{{pl.actor, pl.nickname, pl.props}}, id);
}

void RoomCore::Leave(PeerId id, Peer& p) {
  Room* r = p.room;
  if (!r) return;
  int32_t actor = p.actor;
  p.room = nullptr;
  p.actor = 0;
  r->players.erase(std::remove_if(r->players.begin(), r->players.end(), [&](auto& pl) { return pl.actor == actor; }),
                   r->players.end());
  if (r->players.empty()) {
    rooms_.erase(std::remove_if(rooms_.begin(), rooms_.end(), [&](auto& x) { return x.get() == r; }), rooms_.end());
    return;
  }
  // The leaver's own objects go with it; room objects stay.
  std::vector<int32_t> gone;
  for (auto& o : r->objects)
    if (o.ownerActor == actor) gone.push_back(o.viewIds.front());
  r->objects.erase(std::remove_if(r->objects.begin(), r->objects.end(), [&](auto& o) { return o.ownerActor == actor; }),
                   r->objects.end());
  for (int32_t v : gone) SendToRoom(*r, ObjectRemoved{v});
  SendToRoom(*r, PlayerGone{actor});
  if (r->masterActor == actor) {
    int32_t next = r->players.front().actor;
    for (auto& pl : r->players) next = std::min(next, pl.actor);
    r->masterActor = next;
    SendToRoom(*r, MasterChanged{next});
  }
}

void RoomCore::OnInRoom(PeerId id, Peer& p, const Request& request) {
  Room& r = *p.room;
  const int32_t me = p.actor;
  const bool master = r.masterActor == me;
  auto refuse = [&](const std::string& what) {
    log_.Warning("Refused " + what + " from actor " + std::to_string(me) + " in room " + r.name);
  };

  if (std::holds_alternative<LeaveRoom>(request)) {
    Leave(id, p);
    Send(id, RoomLeft{});
  } else if (std::holds_alternative<JoinRandom>(request) || std::holds_alternative<proto::CreateRoom>(request) ||
             std::holds_alternative<proto::JoinRoom>(request)) {
    // handled before; unreachable
  } else if (auto* m = std::get_if<SetRoomProperties>(&request)) {
    r.props.Merge(m->changes);
    SendToRoom(r, RoomPropertiesChanged{m->changes});
  } else if (auto* m = std::get_if<SetPlayerProperties>(&request)) {
    if (m->actor != me && m->actor != kSelf) return refuse("a change of another player's properties");
    FindPlayer(r, me)->props.Merge(m->changes);
    SendToRoom(r, PlayerPropertiesChanged{me, m->changes});
  } else if (auto* m = std::get_if<SetNickName>(&request)) {
    p.nickname = m->nickname;
    FindPlayer(r, me)->nickname = m->nickname;
    SendToRoom(r, NickNameChanged{me, m->nickname});
  } else if (auto* m = std::get_if<SetRoomOpen>(&request)) {
    if (!master) return refuse("opening or closing the room");
    r.open = m->open;
    SendToRoom(r, RoomFlagsChanged{r.open, r.visible});
  } else if (auto* m = std::get_if<SetRoomVisible>(&request)) {
    if (!master) return refuse("showing or hiding the room");
    r.visible = m->visible;
    SendToRoom(r, RoomFlagsChanged{r.open, r.visible});
  } else if (auto* m = std::get_if<CloseConnection>(&request)) {
    if (!master) return refuse("dropping a player");
    if (m->actor == me) return refuse("dropping itself");
    Player* target = FindPlayer(r, m->actor);
    if (!target) return refuse("dropping an actor that is not in the room");
    Drop(target->peer, DisconnectCause::DisconnectByServerLogic);
  } else if (auto* m = std::get_if<SendRpc>(&request)) {
    if (m->method.empty()) return refuse("a remote call without a name");
    // The sender ran a call to All itself; the room gets it either way.
    SendToRoom(r, RpcCall{me, m->viewId, m->method, m->args}, id);
  } else if (auto* m = std::get_if<CreateObject>(&request)) {
    ObjectRecord o = m->object;
    if (o.viewIds.empty()) return refuse("an object without views");
    for (int32_t v : o.viewIds)
      if (v / kViewIdsPerActor != me || v % kViewIdsPerActor == 0 || FindObject(r, v))
        return refuse("an object with view id " + std::to_string(v));
    if (!IsSafeResourceName(o.templateName)) return refuse("an object of template \"" + o.templateName + "\"");
    if (o.ownerActor != me && o.ownerActor != 0) return refuse("an object owned by someone else");
    if (o.ownerActor == 0 && !master) return refuse("a room object");
    o.creatorActor = me;
    r.objects.push_back(o);
    SendToRoom(r, ObjectCreated{o}, id);
  } else if (auto* m = std::get_if<RemoveObject>(&request)) {
    ObjectRecord* o = FindObject(r, m->viewId);
    if (!o) return refuse("removing unknown view " + std::to_string(m->viewId));
    if (!(o->ownerActor == me || master)) return refuse("removing an object it does not own");
    int32_t root = o->viewIds.front();
    r.objects.erase(r.objects.begin() + (o - r.objects.data()));
    SendToRoom(r, ObjectRemoved{root}, id);
  } else if (auto* m = std::get_if<proto::LoadLevel>(&request)) {
    if (!master) return refuse("a level change");
    if (!IsSafeResourceName(m->scene)) return refuse("level \"" + m->scene + "\"");
    // Networked objects belong to the level they were made in.
    r.level = m->scene;
    r.objects.clear();
    SendToRoom(r, LevelChanged{m->scene}, id);
  } else if (auto* m = std::get_if<SendState>(&request)) {
    ObjectRecord* o = FindObject(r, m->viewId);
    bool allowed = o ? (o->ownerActor == me || (o->ownerActor == 0 && master))
                     : (m->viewId > 0 && m->viewId < kViewIdsPerActor && master);
    if (!allowed) return refuse("movement of view " + std::to_string(m->viewId));
    SendToRoom(r, StateUpdate{me, *m}, id);
  }
}

// --- looking in ----------------------------------------------------------------

std::vector<RoomCore::RoomSummary> RoomCore::Rooms() const {
  std::vector<RoomSummary> out;
  for (auto& r : rooms_) {
    RoomSummary s;
    s.name = r->name;
    s.version = r->version;
    s.level = r->level;
    s.players = int(r->players.size());
    s.maxPlayers = r->maxPlayers;
    s.masterActor = r->masterActor;
    s.open = r->open;
    s.visible = r->visible;
    s.objects = r->objects.size();
    s.properties = r->props;
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<RoomCore::RoomSummary> RoomCore::FindRoom(const std::string& name, const std::string& version) const {
  for (auto& s : Rooms())
    if (s.name == name && (version.empty() || s.version == version)) return s;
  return std::nullopt;
}

}  // namespace tp::net
