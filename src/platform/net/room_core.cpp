/*
 * Runs the rooms of a service: it takes encoded messages from peers, checks them against the
 * configured limits and the sender's role, changes the room and sends the resulting events to its
 * players. A message goes through Receive, Admit for the rates, Decode and Handle, which serves
 * greetings and joins itself and passes the rest to OnInRoom. A peer must greet before anything
 * else is heard. Enter and Leave keep a peer's room pointer and the room's player list in step.
 * What breaks a rule is logged, and only failed joins and creations are answered.
 */
#include "platform/net/room_core.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <unordered_set>

#include "platform/engine/methods.h"

namespace tp::net {

using namespace proto;

// Reads everything into local tables first and writes to `into` only at the end, so a file that
// fails at any point leaves the settings as they were. `error` may be null.
bool LoadRoomRules(const std::string& path, RoomCoreSettings& into, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  std::ifstream in(path);
  if (!in) return fail("cannot open it");
  // The last argument turns exceptions off: bad JSON comes back as a discarded value, which the
  // next line tests.
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  if (!j.contains("templates") || !j["templates"].is_array()) return fail("no \"templates\" list");
  if (!j.contains("remoteCalls") || !j["remoteCalls"].is_object()) return fail("no \"remoteCalls\" table");
  std::set<std::string> templates;
  for (auto& t : j["templates"]) {
    if (!t.is_string() || !IsSafeResourceName(t.get<std::string>()))
      return fail("a template that is no resource name: " + t.dump());
    templates.insert(t.get<std::string>());
  }
  auto calls = std::make_shared<std::map<std::string, unsigned>>();
  for (auto& [name, senders] : j["remoteCalls"].items()) {
    if (!senders.is_array() || senders.empty()) return fail("remote call " + name + " names no sender");
    // One bit for each allowed sender, so a call listing both "master" and "owner" has two bits
    // set. An empty list is refused above because zero has to keep meaning "not a remote call".
    unsigned bits = 0;
    for (auto& who : senders) {
      std::string w = who.is_string() ? who.get<std::string>() : "";
      if (w == "master") bits |= 1u << unsigned(RpcSender::Master);
      else if (w == "owner") bits |= 1u << unsigned(RpcSender::Owner);
      else if (w == "anyone") bits |= 1u << unsigned(RpcSender::Anyone);
      else return fail("remote call " + name + ": unknown sender " + who.dump());
    }
    (*calls)[name] = bits;
  }
  into.networkedTemplates = std::move(templates);
  // The table is held by a shared pointer, so copies of the settings share it and it lives as long
  // as the function does. A name that is not listed gives 0, which MaySendRpc refuses.
  into.remoteSenders = [calls](const std::string& name) {
    auto it = calls->find(name);
    return it == calls->end() ? 0u : it->second;
  };
  return true;
}

// Drops control characters, then cuts to maxBytes without splitting a UTF-8 character; 0 means no
// limit. With a limit of 4, "abcé" is 5 bytes: out[4] is the second byte of é, so n steps back to
// 3 and "abc" is left. The loop reads unsigned chars because signed ones would make the bytes of é
// negative and lose them.
std::string CleanNickname(const std::string& nickname, size_t maxBytes) {
  std::string out;
  for (unsigned char c : nickname)
    if (c >= 0x20 && c != 0x7f) out.push_back(char(c));
  if (maxBytes && out.size() > maxBytes) {
    size_t n = maxBytes;
    // Back off to the start of a UTF-8 character.
    while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
    out.resize(n);
  }
  return out;
}

// An empty name is no room name here; callers that let the core pick a name test for empty before
// they ask. A maxDigits of 0 allows any length.
bool IsRoomName(const std::string& name, size_t maxDigits) {
  if (name.empty() || (maxDigits && name.size() > maxDigits)) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {
// What one entry of a property table costs: its key and its encoded value.
size_t EntryBytes(const std::string& key, const PropertyValue& v) {
  // Key "team" with the string "red" costs 4 + 5 + 4 + 3 = 16; key "hp" with a number costs 2 + 5
  // + 8 = 15.
  size_t n = key.size() + 5;
  if (auto* s = std::get_if<std::string>(&v)) n += 4 + s->size();
  else n += 8;
  return n;
}

// The same kind of count for a creation value, which has no key: the string "red" costs 8, a value
// of any other type a flat 13.
size_t ValueBytes(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return 5 + s->size();
  return 13;
}
}  // namespace

// The log name is read from settings_, not from the parameter, which has been moved from by then;
// settings_ must therefore stay declared before log_.
RoomCore::RoomCore(RoomCoreSettings settings) : settings_(std::move(settings)), log_(settings_.name) {
  SetClock(settings_.clock);
}

// Links still attached are told that they are closed, without a Goodbye and without the room
// events a leaving peer would cause.
RoomCore::~RoomCore() {
  for (auto& [id, p] : peers_)
    if (p.link) p.link->Closed(DisconnectCause::ConnectionLost);
}

double RoomCore::Now() const { return clock_(); }

// An empty function selects a steady clock that counts seconds from this call, so it starts near 0
// and is not moved by changes to the system time.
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
  // The peer exists from here on but is not greeted: it counts in no total and gets no stats until
  // its Hello is accepted. The core calls the link until the peer is removed, so the link has to
  // live that long.
  PeerId id = nextPeer_++;
  peers_[id].link = link;
  return id;
}

void RoomCore::RemovePeer(PeerId id) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  bool greeted = it->second.greeted;
  // Leave comes before the erase because it works on the peer's entry and tells the rest of the
  // room. The greeted flag was copied for the same reason: it is needed after the entry is gone.
  if (it->second.room) Leave(id, it->second);
  peers_.erase(it);
  if (greeted) --greetedPeers_;
  if (greeted) BroadcastStats();
}

// The order matters: the Goodbye goes out while the peer can still be found, the link pointer is
// copied before RemovePeer erases the entry holding it, and Closed comes last. Callers must not
// touch the Peer after this returns.
void RoomCore::Drop(PeerId id, DisconnectCause cause) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Send(id, Goodbye{cause});
  PeerLink* link = it->second.link;
  RemovePeer(id);
  if (link) link->Closed(cause);
}

int RoomCore::PeerCount() const { return greetedPeers_; }

void RoomCore::Send(PeerId id, const Event& e) { Send(id, Encode(e)); }

void RoomCore::Send(PeerId id, Bytes message) {
  auto it = peers_.find(id);
  if (it != peers_.end() && it->second.link) it->second.link->Deliver(message);
}

void RoomCore::SendToRoom(Room& r, const Event& e, PeerId except) {
  // Encoded once, and the same bytes go to every receiver.
  Bytes b = Encode(e);
  for (auto& pl : r.players) {
    if (pl.peer == except) continue;
    auto it = peers_.find(pl.peer);
    if (it != peers_.end() && it->second.link) it->second.link->Deliver(b);
  }
}

void RoomCore::BroadcastStats() {
  // Peers that have not greeted are skipped, both in the count and as receivers.
  Bytes b = Encode(Event{ServiceStats{PeerCount()}});
  for (auto& [id, p] : peers_)
    if (p.greeted && p.link) p.link->Deliver(b);
}

// --- messages ------------------------------------------------------------------

void RoomCore::Receive(PeerId id, const Bytes& message) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  // The rate is checked before size and content, so oversized and malformed messages use up the
  // allowance too. Admit may have dropped the peer when it returns false, which leaves `it`
  // dangling; nothing may use it after that.
  if (!Admit(id, it->second, message.size())) return;
  const RoomLimits& lim = settings_.limits;
  if (lim.maxMessageBytes && message.size() > lim.maxMessageBytes) {
    log_.Warning("Refused a message of " + std::to_string(message.size()) + " bytes from peer " + std::to_string(id) +
                 " (at most " + std::to_string(lim.maxMessageBytes) + ")");
    return;
  }
  Request r;
  std::string error;
  if (!Decode(message, r, &error)) {
    log_.Warning("Dropped a malformed message from peer " + std::to_string(id) + ": " + error);
    return;
  }
  Handle(id, r);
}

// Counts messages and bytes in windows of at least one second and says whether this message may go
// on. A limit of 0 is not checked. Each window that goes over adds one strike, however many
// messages are dropped in it. With strikesToDrop at 3, a peer over its rate in three windows
// running is dropped at the first excess message of the third.
bool RoomCore::Admit(PeerId id, Peer& p, size_t bytes) {
  const RoomLimits& lim = settings_.limits;
  if (!lim.maxMessagesPerSecond && !lim.maxBytesPerSecond) return true;
  double now = Now();
  // The second test restarts the window when the clock reads earlier than its start, as it can
  // after SetClock; otherwise the old window would last until the new clock caught up.
  if (now - p.windowStart >= 1.0 || now < p.windowStart) {
    // A new second: one over its rates counts a strike, one within clears them.
    bool lastWasOver = p.windowOver;
    // Windows open with a message, not on a fixed beat. After an over-rate window opened at 0, a
    // message at 1.5 keeps the strikes, while one at 2.3 clears them because the second from 1 to
    // 2 had no message.
    bool skipped = now - p.windowStart >= 2.0;  // a whole quiet second lay between
    p.strikes = lastWasOver && !skipped ? p.strikes : 0;
    p.windowStart = now;
    p.windowMessages = p.windowBytes = 0;
    p.windowOver = false;
  }
  p.windowMessages += 1;
  p.windowBytes += bytes;
  bool over = (lim.maxMessagesPerSecond && p.windowMessages > lim.maxMessagesPerSecond) ||
              (lim.maxBytesPerSecond && p.windowBytes > lim.maxBytesPerSecond);
  if (!over) return true;
  if (!p.windowOver) {
    p.windowOver = true;
    p.strikes += 1;
    log_.Warning("Peer " + std::to_string(id) + " is over its rate (" + std::to_string(lim.maxMessagesPerSecond) +
                 " messages, " + std::to_string(lim.maxBytesPerSecond) + " bytes a second); dropping the excess");
    if (lim.strikesToDrop > 0 && p.strikes >= lim.strikesToDrop) {
      log_.Warning("Dropped peer " + std::to_string(id) + ": over its message rate for " + std::to_string(p.strikes) +
                   " seconds in a row");
      // This erases the entry behind `p`, so only the return may follow.
      Drop(id, DisconnectCause::OverRate);
    }
  }
  return false;
}

void RoomCore::Handle(PeerId id, const Request& request) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer& p = it->second;
  // A greeting is the one request served before `greeted` is set; everything below this block may
  // rely on the peer having a version and a nickname.
  if (auto* h = std::get_if<Hello>(&request)) {
    OnHello(id, p, *h);
    return;
  }
  if (!p.greeted) {
    log_.Warning("Ignored a message from peer " + std::to_string(id) + " before its greeting");
    return;
  }
  // Join and create requests go to their handlers even when the peer is in a room, because those
  // handlers answer with a JoinFailed. A nickname is only stored here while the peer is in no
  // room; inside one it falls through to OnInRoom, which also tells the others.
  if (auto* m = std::get_if<JoinRandom>(&request)) OnJoinRandom(id, p, *m);
  else if (auto* c = std::get_if<proto::CreateRoom>(&request)) OnCreate(id, p, *c);
  else if (auto* j = std::get_if<proto::JoinRoom>(&request)) OnJoin(id, p, *j);
  else if (auto* q = std::get_if<proto::JoinRandomOrCreate>(&request)) OnJoinOrCreate(id, p, *q);
  else if (auto* n = std::get_if<SetNickName>(&request); n && !p.room)
    p.nickname = CleanNickname(n->nickname, settings_.limits.maxNicknameBytes);
  else if (!p.room) log_.Warning("Ignored a room message from peer " + std::to_string(id) + ", which is in no room");
  else OnInRoom(id, p, request);
}

void RoomCore::OnHello(PeerId id, Peer& p, const Hello& m) {
  // A second greeting is ignored, so greetedPeers_ counts a peer once and its version cannot
  // change while it is in a room.
  if (p.greeted) return;
  // PeerCount does not include this peer yet: with maxPeers at 100, the hundredth greeting sees 99
  // and passes, the next sees 100 and is refused.
  if (settings_.maxPeers > 0 && PeerCount() >= settings_.maxPeers) {
    log_.Info("Refused peer " + std::to_string(id) + ": the service is full");
    Drop(id, DisconnectCause::ServiceFull);
    return;
  }
  if (settings_.limits.maxVersionBytes && m.version.size() > settings_.limits.maxVersionBytes) {
    log_.Info("Refused peer " + std::to_string(id) + ": a version string of " + std::to_string(m.version.size()) +
              " bytes");
    Drop(id, DisconnectCause::ServerUnreachable);
    return;
  }
  p.greeted = true;
  // Raised before the Welcome so that the number sent includes the newcomer. RemovePeer lowers it
  // again for greeted peers only.
  ++greetedPeers_;
  p.version = m.version;
  p.nickname = CleanNickname(m.nickname, settings_.limits.maxNicknameBytes);
  Send(id, Welcome{PeerCount()});
  BroadcastStats();
}

// A room is known by version and name together, so clients of different versions can use the same
// name without meeting.
RoomCore::Room* RoomCore::FindRoomPtr(const std::string& version, const std::string& name) {
  for (auto& r : rooms_)
    if (r->version == version && r->name == name) return r.get();
  return nullptr;
}

RoomCore::Player* RoomCore::FindPlayer(Room& r, int32_t actor) {
  // The binary search needs the players sorted by actor number. Enter keeps them so by appending
  // with a growing number, and Leave removes without reordering.
  auto it = std::lower_bound(r.players.begin(), r.players.end(), actor,
                             [](const Player& pl, int32_t a) { return pl.actor < a; });
  return it != r.players.end() && it->actor == actor ? &*it : nullptr;
}

ObjectRecord* RoomCore::FindObject(Room& r, int32_t viewId) {
  auto it = r.views.find(viewId);
  return it == r.views.end() ? nullptr : &*it->second;
}

// The one place that takes a single object out, keeping three things in step: the list, the index
// from each view id to its list entry, and the count per creator. The index goes first since the
// ids are read from the record. List iterators to other objects stay valid.
void RoomCore::RemoveObjectRecord(Room& r, std::list<ObjectRecord>::iterator it) {
  for (int32_t v : it->viewIds) r.views.erase(v);
  auto c = r.createdBy.find(it->creatorActor);
  if (c != r.createdBy.end() && --c->second == 0) r.createdBy.erase(c);
  r.objects.erase(it);
}

// Says whether `table` would still be within its limits after `changes`, without changing it.
// `why` is written only on failure; MayMakeRoom and OnJoin rely on that and take an empty `why` as
// success.
bool RoomCore::FitsTable(const PropertyTable& table, const PropertyTable& changes, size_t maxKeys, size_t maxBytes,
                         std::string& why) const {
  const RoomLimits& lim = settings_.limits;
  for (auto& [k, v] : changes)
    if (k.empty() || (lim.maxKeyBytes && k.size() > lim.maxKeyBytes)) {
      why = "a property key of " + std::to_string(k.size()) + " bytes";
      return false;
    }
  // The merged copy is measured, not the sum of both tables, so a new value for an existing key is
  // not counted twice: 9 keys with one replaced and one added make 10.
  PropertyTable merged = table;
  merged.Merge(changes);
  size_t bytes = 0;
  for (auto& [k, v] : merged) bytes += EntryBytes(k, v);
  if (maxKeys && merged.size() > maxKeys) {
    why = std::to_string(merged.size()) + " property keys (at most " + std::to_string(maxKeys) + ")";
    return false;
  }
  if (maxBytes && bytes > maxBytes) {
    why = std::to_string(bytes) + " bytes of properties (at most " + std::to_string(maxBytes) + ")";
    return false;
  }
  return true;
}


void RoomCore::OnJoinRandom(PeerId id, Peer& p, const JoinRandom& m) {
  if (p.room) {
    Send(id, JoinFailed{JoinKind::Random, RoomError::BadRequest, "Already in a room"});
    return;
  }
  std::string why;
  if (!FitsTable({}, m.props, settings_.limits.maxPlayerKeys, settings_.limits.maxPlayerPropertyBytes, why)) {
    log_.Warning("Refused a join from peer " + std::to_string(id) + ": " + why);
    Send(id, JoinFailed{JoinKind::Random, RoomError::BadRequest, RoomErrorText(RoomError::BadRequest)});
    return;
  }
  Room* best = FindRandomRoom(p);
  if (!best && settings_.createRoomOnRandomMiss) {
    // The empty name makes the core choose one, and 0 sets no player limit. When no room can be
    // made, CreateRoomFor has already sent the failure, so nothing is sent here.
    if (Room* r = CreateRoomFor(id, p, "", true, true, 0)) Enter(id, p, *r, m.nickname, m.props, true);
    return;
  }
  if (!best) {
    Send(id, JoinFailed{JoinKind::Random, RoomError::NoMatchFound, RoomErrorText(RoomError::NoMatchFound)});
    return;
  }
  Enter(id, p, *best, m.nickname, m.props, false);
}

// Picks the oldest room that fits, by creation order and not by chance, so players fill one room
// before the next. It must have the peer's version and be visible, open and not full.
RoomCore::Room* RoomCore::FindRandomRoom(const Peer& p) {
  Room* best = nullptr;
  for (auto& r : rooms_) {
    bool full = r->maxPlayers > 0 && int(r->players.size()) >= r->maxPlayers;
    if (r->version != p.version || !r->visible || !r->open || full) continue;
    if (!best || r->order < best->order) best = r.get();
  }
  return best;
}

// The checks that quick play and room creation share. On false the peer has already been answered,
// so callers just return. An empty name passes, since CreateRoomFor makes one up.
bool RoomCore::MayMakeRoom(PeerId id, Peer& p, const std::string& name, const PropertyTable& props,
                           const char* what) {
  if (p.room) {
    Send(id, JoinFailed{JoinKind::Create, RoomError::BadRequest, "Already in a room"});
    return false;
  }
  std::string why;
  if (!name.empty() && !IsRoomName(name, settings_.limits.maxRoomNameDigits)) why = "a room name that is not digits";
  else FitsTable({}, props, settings_.limits.maxPlayerKeys, settings_.limits.maxPlayerPropertyBytes, why);
  if (why.empty()) return true;
  log_.Warning(std::string("Refused ") + what + " from peer " + std::to_string(id) + ": " + why);
  Send(id, JoinFailed{JoinKind::Create, RoomError::BadRequest, RoomErrorText(RoomError::BadRequest)});
  return false;
}

void RoomCore::OnJoinOrCreate(PeerId id, Peer& p, const proto::JoinRandomOrCreate& m) {
  if (!MayMakeRoom(id, p, m.name, m.props, "a quick play")) return;
  // Searching and creating happen within one call: a second player of the same version finds the
  // room the first one made, provided it has a place left.
  if (Room* r = FindRandomRoom(p)) {
    Enter(id, p, *r, m.nickname, m.props, false);
    return;
  }
  // A name someone holds (a friends' room, another quick play's) is not
  // taken from them: the core names the room itself then.
  std::string name = m.name.empty() || FindRoomPtr(p.version, m.name) ? std::string() : m.name;
  if (Room* r = CreateRoomFor(id, p, name, true, true, m.maxPlayers)) Enter(id, p, *r, m.nickname, m.props, true);
}

// Adds an empty room, or answers the peer and returns null when the service is full. The caller
// must Enter the peer at once, because empty rooms are removed only when a last player leaves.
RoomCore::Room* RoomCore::CreateRoomFor(PeerId id, Peer& p, std::string name, bool visible, bool open,
                                        int32_t maxPlayers) {
  if (settings_.maxRooms > 0 && int(rooms_.size()) >= settings_.maxRooms) {
    log_.Info("Refused a room for peer " + std::to_string(id) + ": the service holds " + std::to_string(rooms_.size()) +
              " rooms");
    Send(id, JoinFailed{JoinKind::Create, RoomError::NotAllowed, "The server holds no more rooms"});
    return nullptr;
  }
  // Names the core makes have more digits than the menu's, so they never meet.
  while (name.empty()) {
    // With the counter at 7 the name is "100000007". The loop goes on to the next number when a
    // room of this version already has that name.
    std::string n = std::to_string(100000000 + nextGeneratedName_++);
    if (!FindRoomPtr(p.version, n)) name = n;
  }
  auto r = std::make_unique<Room>();
  r->name = std::move(name);
  r->version = p.version;
  r->visible = visible;
  r->open = open;
  // A negative limit becomes 0, which means no limit.
  r->maxPlayers = std::max<int32_t>(0, maxPlayers);
  r->order = nextRoomOrder_++;
  // Rooms are held by pointer, so the Room pointers kept in peers stay valid when the list grows
  // or other rooms are removed.
  rooms_.push_back(std::move(r));
  return rooms_.back().get();
}

void RoomCore::OnCreate(PeerId id, Peer& p, const proto::CreateRoom& m) {
  if (!MayMakeRoom(id, p, m.name, m.props, "a room creation")) return;
  if (!m.name.empty() && FindRoomPtr(p.version, m.name)) {
    Send(id, JoinFailed{JoinKind::Create, RoomError::NameTaken, RoomErrorText(RoomError::NameTaken)});
    return;
  }
  if (Room* r = CreateRoomFor(id, p, m.name, m.visible, m.open, m.maxPlayers)) Enter(id, p, *r, m.nickname, m.props, true);
}

void RoomCore::OnJoin(PeerId id, Peer& p, const proto::JoinRoom& m) {
  RoomError err = RoomError::None;
  std::string why;
  if (!IsRoomName(m.name, settings_.limits.maxRoomNameDigits)) why = "a room name that is not digits";
  else FitsTable({}, m.props, settings_.limits.maxPlayerKeys, settings_.limits.maxPlayerPropertyBytes, why);
  if (!why.empty()) log_.Warning("Refused a join from peer " + std::to_string(id) + ": " + why);
  // The lookup is skipped for a refused request. The chain below then sets an error whenever `r`
  // is null, which makes `*r` at the end valid. A hidden room can be joined by name, as visibility
  // is not tested.
  Room* r = why.empty() ? FindRoomPtr(p.version, m.name) : nullptr;
  if (p.room || !why.empty()) err = RoomError::BadRequest;
  else if (!r) err = RoomError::RoomMissing;
  else if (!r->open) err = RoomError::RoomClosed;
  else if (r->maxPlayers > 0 && int(r->players.size()) >= r->maxPlayers) err = RoomError::RoomFull;
  if (err != RoomError::None) {
    Send(id, JoinFailed{JoinKind::ByName, err, p.room ? "Already in a room" : RoomErrorText(err)});
    return;
  }
  Enter(id, p, *r, m.nickname, m.props, false);
}

// Puts the peer into the room and tells everyone. The caller has already checked that the peer is
// in no room and that this one has space.
void RoomCore::Enter(PeerId id, Peer& p, Room& r, const std::string& nickname, const PropertyTable& props,
                     bool created) {
  Player pl;
  pl.actor = r.nextActor++;
  pl.peer = id;
  pl.nickname = CleanNickname(nickname, settings_.limits.maxNicknameBytes);
  pl.props.Merge(props);
  p.nickname = pl.nickname;
  p.room = &r;
  p.actor = pl.actor;
  // The first to enter becomes master. Leave passes the role on, so a room with players has a
  // master among them.
  if (r.players.empty()) r.masterActor = pl.actor;
  r.players.push_back(pl);

  // The joiner gets the room's state first, with itself in the player list, then the objects that
  // refer to those players. The others hear of the newcomer last, and the joiner is left out of
  // that event.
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
  Send(id, EncodeRoomJoined(j));
  // A late joiner gets every live object, in the order they were made.
  for (auto& o : r.objects) Send(id, ObjectCreated{o});
  SendToRoom(r, PlayerJoined{{pl.actor, pl.nickname, pl.props}}, id);
}

// Takes the peer out of its room; without a room it does nothing. The leaver is off the player
// list before any event goes out, so it receives none of them.
void RoomCore::Leave(PeerId id, Peer& p) {
  Room* r = p.room;
  if (!r) return;
  int32_t actor = p.actor;
  p.room = nullptr;
  p.actor = 0;
  r->players.erase(std::remove_if(r->players.begin(), r->players.end(), [&](auto& pl) { return pl.actor == actor; }),
                   r->players.end());
  if (r->players.empty()) {
    // Destroys the room, so `r` must not be used after this line. No event is needed, since nobody
    // is left to hear it.
    rooms_.erase(std::remove_if(rooms_.begin(), rooms_.end(), [&](auto& x) { return x.get() == r; }), rooms_.end());
    return;
  }
  // The leaver's own objects go with it; room objects stay.
  std::vector<int32_t> gone;
  // The next position is taken before the erase makes `it` invalid. The test is on the owner, not
  // the creator, so a room object made by the leaver stays.
  for (auto it = r->objects.begin(); it != r->objects.end();) {
    auto next = std::next(it);
    if (it->ownerActor == actor) {
      gone.push_back(it->viewIds.front());
      RemoveObjectRecord(*r, it);
    }
    it = next;
  }
  for (int32_t v : gone) SendToRoom(*r, ObjectRemoved{v});
  SendToRoom(*r, PlayerGone{actor});
  if (r->masterActor == actor) {
    // The lowest remaining actor number takes over: if master 1 leaves players 2, 5 and 7, the new
    // master is 2.
    int32_t next = r->players.front().actor;
    for (auto& pl : r->players) next = std::min(next, pl.actor);
    r->masterActor = next;
    SendToRoom(*r, MasterChanged{next});
  }
}

// Handles requests from a peer that is in a room; `p.room` must not be null. A refused request
// changes nothing and is only logged, without an answer to the sender. Changes of properties,
// names and room flags go back to the sender too, while remote calls, objects, levels and states
// go to the others only.
void RoomCore::OnInRoom(PeerId id, Peer& p, const Request& request) {
  Room& r = *p.room;
  const int32_t me = p.actor;
  const bool master = r.masterActor == me;
  const RoomLimits& lim = settings_.limits;
  auto refuse = [&](const std::string& what) { Refuse(r, me, what); };
  std::string why;

  if (std::holds_alternative<LeaveRoom>(request)) {
    Leave(id, p);
    Send(id, RoomLeft{});
  } else if (std::holds_alternative<JoinRandom>(request) || std::holds_alternative<proto::CreateRoom>(request) ||
             std::holds_alternative<proto::JoinRoom>(request) ||
             std::holds_alternative<proto::JoinRandomOrCreate>(request)) {
    // handled before; unreachable
  } else if (auto* m = std::get_if<SetRoomProperties>(&request)) {
    if (!FitsTable(r.props, m->changes, lim.maxRoomKeys, lim.maxRoomPropertyBytes, why))
      return refuse("room properties with " + why);
    r.props.Merge(m->changes);
    SendToRoom(r, RoomPropertiesChanged{m->changes});
  } else if (auto* m = std::get_if<SetPlayerProperties>(&request)) {
    // kSelf lets a client name itself without its actor number. The change is applied and sent out
    // under the peer's real number either way.
    if (m->actor != me && m->actor != kSelf) return refuse("a change of another player's properties");
    Player* pl = FindPlayer(r, me);
    if (!FitsTable(pl->props, m->changes, lim.maxPlayerKeys, lim.maxPlayerPropertyBytes, why))
      return refuse("player properties with " + why);
    pl->props.Merge(m->changes);
    SendToRoom(r, PlayerPropertiesChanged{me, m->changes});
  } else if (auto* m = std::get_if<SetNickName>(&request)) {
    std::string nick = CleanNickname(m->nickname, lim.maxNicknameBytes);
    p.nickname = nick;
    FindPlayer(r, me)->nickname = nick;
    SendToRoom(r, NickNameChanged{me, nick});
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
    // Logged before the drop, because Drop runs Leave for the target and the `target` pointer is
    // dead afterwards. The room itself survives, since the master cannot name itself and is still
    // in it.
    log_.Info("Actor " + std::to_string(m->actor) + " dropped by the master of room " + r.name);
    Drop(target->peer, DisconnectCause::DisconnectByServerLogic);
  } else if (auto* m = std::get_if<SendRpc>(&request)) {
    if (!MaySendRpc(r, me, *m, why)) return refuse("remote call " + m->method.substr(0, 64) + ": " + why);
    // The sender ran a call to All itself; the room gets it either way.
    SendToRoom(r, RpcCall{me, m->viewId, m->method, m->args}, id);
  } else if (auto* m = std::get_if<CreateObject>(&request)) {
    OnCreateObject(id, p, m->object);
  } else if (auto* m = std::get_if<RemoveObject>(&request)) {
    auto v = r.views.find(m->viewId);
    if (v == r.views.end()) return refuse("removing unknown view " + std::to_string(m->viewId));
    ObjectRecord& o = *v->second;
    if (!(o.ownerActor == me || master)) return refuse("removing an object it does not own");
    // Copied out before the record is erased. The request may name any view of the object, but the
    // others are told its first view id, as Leave does too.
    int32_t root = o.viewIds.front();
    RemoveObjectRecord(r, v->second);
    SendToRoom(r, ObjectRemoved{root}, id);
  } else if (auto* m = std::get_if<proto::LoadLevel>(&request)) {
    if (!master) return refuse("a level change");
    if (!IsSafeResourceName(m->scene)) return refuse("level \"" + m->scene.substr(0, 64) + "\"");
    // Networked objects belong to the level they were made in.
    r.level = m->scene;
    // All three are cleared together: the view index holds iterators into the object list, and the
    // counts per creator would otherwise hold players to objects that no longer exist.
    r.objects.clear();
    r.views.clear();
    r.createdBy.clear();
    SendToRoom(r, LevelChanged{m->scene}, id);
  } else if (auto* m = std::get_if<SendState>(&request)) {
    // An object's owner moves it, and the master moves those of the room (owner 0). Ids from 1 to
    // kViewIdsPerActor - 1 have no record here and belong to the scene, so they are the master's
    // as well.
    ObjectRecord* o = FindObject(r, m->viewId);
    bool allowed = o ? (o->ownerActor == me || (o->ownerActor == 0 && master))
                     : (m->viewId > 0 && m->viewId < kViewIdsPerActor && master);
    if (!allowed) return refuse("movement of view " + std::to_string(m->viewId));
    SendToRoom(r, StateUpdate{me, *m}, id);
  }
}

void RoomCore::Refuse(const Room& r, int32_t actor, const std::string& what) {
  // A peer that keeps sending what it may not (or a burst of states that
  // overtook their object's creation) must not flood the log: a few lines a
  // second, and the next line says how many were left out.
  double now = Now();
  if (now - refusalWindow_ >= 1.0 || now < refusalWindow_) {
    refusalWindow_ = now;
    refusalLines_ = 0;
  }
  if (refusalLines_ >= kRefusalLinesPerSecond) {
    ++refusalsUnlogged_;
    return;
  }
  ++refusalLines_;
  // The left-out refusals are reported by the next line that is logged, which may come much later;
  // until then they are just counted.
  std::string left = refusalsUnlogged_ ? " (" + std::to_string(refusalsUnlogged_) + " refusals before it not logged)" : "";
  refusalsUnlogged_ = 0;
  log_.Warning("Refused " + what + " from actor " + std::to_string(actor) + " in room " + r.name + left);
}

// Decides whether this actor may make this call on this view, and puts the reason into `why` when
// not. It checks the name, then that it is a remote call at all, then the view, and the sender's
// role last.
bool RoomCore::MaySendRpc(Room& r, int32_t actor, const SendRpc& m, std::string& why) {
  const RoomLimits& lim = settings_.limits;
  if (m.method.empty() || (lim.maxMethodBytes && m.method.size() > lim.maxMethodBytes)) {
    why = "no remote call name";
    return false;
  }
  unsigned senders = settings_.remoteSenders ? settings_.remoteSenders(m.method)
                                             : MethodRegistry::Get().RemoteSenders(m.method);
  if (!senders) {
    why = "not a remote call";
    return false;
  }
  // Scene views belong to the room; an object view must be a live one.
  int32_t owner = 0;
  if (m.viewId <= 0) {
    why = "no such view";
    return false;
  }
  if (m.viewId >= kViewIdsPerActor) {
    ObjectRecord* o = FindObject(r, m.viewId);
    if (!o) {
      why = "no such view";
      return false;
    }
    owner = o->ownerActor;
  }
  auto allows = [senders](RpcSender s) { return (senders & (1u << static_cast<unsigned>(s))) != 0; };
  if (allows(RpcSender::Anyone)) return true;
  if (allows(RpcSender::Master) && actor == r.masterActor) return true;
  // An owner of 0 stands for the room, for scene views and room objects alike, and the master then
  // counts as owner. With owner 3, only actor 3 passes this line.
  if (allows(RpcSender::Owner) && actor == (owner ? owner : r.masterActor)) return true;
  why = "not a sender it allows";
  return false;
}

// Every check comes before the first change, so a refused object leaves no trace in the list, the
// view index or the counts.
void RoomCore::OnCreateObject(PeerId id, Peer& p, const ObjectRecord& in) {
  Room& r = *p.room;
  const int32_t me = p.actor;
  const bool master = r.masterActor == me;
  const RoomLimits& lim = settings_.limits;
  auto refuse = [&](const std::string& what) { Refuse(r, me, what); };
  if (in.viewIds.empty()) return refuse("an object without views");
  if (lim.maxViewsPerObject && in.viewIds.size() > lim.maxViewsPerObject)
    return refuse("an object with " + std::to_string(in.viewIds.size()) + " views (at most " +
                  std::to_string(lim.maxViewsPerObject) + ")");
  std::unordered_set<int32_t> seen;
  for (int32_t v : in.viewIds) {
    // Each actor has its own block of ids: actor 3 may use 3 * kViewIdsPerActor + 1 up to 4 *
    // kViewIdsPerActor - 1. Clients can thus number their objects without asking and never clash
    // with one another.
    if (v / kViewIdsPerActor != me || v % kViewIdsPerActor == 0 || v < 0)
      return refuse("an object with view id " + std::to_string(v) + ", outside its range");
    // A repeat within one object has to be caught here, as its ids are not in the room's index
    // until the object is accepted.
    if (!seen.insert(v).second) return refuse("an object with view id " + std::to_string(v) + " twice");
    if (r.views.count(v)) return refuse("an object with view id " + std::to_string(v) + ", which is in use");
  }
  if (!IsSafeResourceName(in.templateName)) return refuse("an object of template \"" + in.templateName.substr(0, 64) + "\"");
  // An empty template list switches this check off, and any well-formed resource name passes.
  if (!settings_.networkedTemplates.empty() && !settings_.networkedTemplates.count(in.templateName))
    return refuse("an object of template \"" + in.templateName + "\", which is not networked");
  if (in.ownerActor != me && in.ownerActor != 0) return refuse("an object owned by someone else");
  if (in.ownerActor == 0 && !master) return refuse("a room object");
  if (lim.maxCreationValues && in.data.size() > lim.maxCreationValues)
    return refuse("an object with " + std::to_string(in.data.size()) + " creation values");
  size_t dataBytes = 0;
  for (auto& v : in.data) dataBytes += ValueBytes(v);
  if (lim.maxCreationBytes && dataBytes > lim.maxCreationBytes)
    return refuse("an object with " + std::to_string(dataBytes) + " bytes of creation values");
  // Tested with count first, because reading a missing entry with [] would add a zero one. Room
  // objects count for the master who made them. With 10 made and a limit of 10, the next is
  // refused as object 11.
  size_t mine = r.createdBy.count(me) ? r.createdBy[me] : 0;
  if (lim.maxObjectsPerPlayer && mine >= lim.maxObjectsPerPlayer)
    return refuse("object " + std::to_string(mine + 1) + " of one player (at most " +
                  std::to_string(lim.maxObjectsPerPlayer) + ")");
  if (lim.maxObjectsPerRoom && r.objects.size() >= lim.maxObjectsPerRoom)
    return refuse("object " + std::to_string(r.objects.size() + 1) + " of the room");
  ObjectRecord o = in;
  // Set here whatever the client sent, because RemoveObjectRecord lowers the count of this actor
  // when the object goes.
  o.creatorActor = me;
  r.objects.push_back(std::move(o));
  auto it = std::prev(r.objects.end());
  for (int32_t v : it->viewIds) r.views.emplace(v, it);
  r.createdBy[me] += 1;
  SendToRoom(r, ObjectCreated{*it}, id);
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

// An empty version matches any, and the first room in the list's order wins when several versions
// use the name. Each call builds the summaries of all rooms.
std::optional<RoomCore::RoomSummary> RoomCore::FindRoom(const std::string& name, const std::string& version) const {
  for (auto& s : Rooms())
    if (s.name == name && (version.empty() || s.version == version)) return s;
  return std::nullopt;
}

}  // namespace tp::net
