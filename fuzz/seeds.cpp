/*
 * Writes the starting corpus: single encoded messages for the wire decoder, and two longer scripts
 * for the room target. The helpers append steps to a byte buffer in the format that FuzzRoom
 * parses, so the two must change together. WriteSeeds makes the folders first, then writes the
 * files and gathers their results in one flag.
 */
#include <filesystem>
#include <fstream>

#include "fuzz_targets.h"
#include "platform/net/protocol.h"

namespace tp::fuzz {

namespace {
using namespace net;
using namespace net::proto;

// A file that cannot be opened leaves the stream failed, so nothing is written and the result is
// false.
bool Write(const std::filesystem::path& file, const Bytes& b) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return bool(out);
}

// A script step of the room target: a message from peer p.
void Message(Bytes& script, int p, const Request& r) {
  // The length has to be known before the body goes in, so the request is encoded first. It must
  // fit 16 bits, that is, at most 65535 bytes.
  Bytes m = Encode(r);
  // For peer 1 this is 13, which FuzzRoom reads back as peer 13 & 3 = 1 and step 13 >> 2 = 3, a
  // message. A peer above 3 would spill into the step bits.
  script.push_back(uint8_t((3 << 2) | p));
  // Low byte first: a body of 300 bytes gives 44, then 1.
  script.push_back(uint8_t(m.size() & 0xff));
  script.push_back(uint8_t(m.size() >> 8));
  script.insert(script.end(), m.begin(), m.end());
}
void Tick(Bytes& script, uint8_t sixteenths) {
  // The peer bits stay 0, because a clock step belongs to no peer.
  script.push_back(2 << 2);
  script.push_back(sixteenths);
}

// The view id comes from the creating actor, while the owner is given apart: Pod(1, 2, 0) is
// created by actor 1 but has owner 0.
ObjectRecord Pod(int actor, int seq, int owner) {
  ObjectRecord o;
  o.viewIds = {actor * kViewIdsPerActor + seq};
  o.templateName = "Players/Pod";
  o.data = {int32_t(1), int32_t(seq), int32_t(4), std::string("Zubbly"), int32_t(1), int32_t(2), int32_t(3), int32_t(4)};
  o.ownerActor = owner;
  o.creatorActor = actor;
  return o;
}
}  // namespace

bool WriteSeeds(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(dir) / "wire");
  fs::create_directories(fs::path(dir) / "room");
  bool ok = true;
  // One of each message, for the decoder.
  std::vector<Request> requests{
      Hello{"1.0", "ann"},
      JoinRandom{"ann", {{"SkinSelected", 4}}},
      CreateRoom{"12345", true, true, 24, "ann", {{"EmojiOneSelected", 3}}},
      JoinRoom{"12345", "bob", {}},
      LeaveRoom{},
      SetRoomProperties{{{"StartTime", 12.5}}},
      SetPlayerProperties{kSelf, {{"SkinSelected", 9}, {"gone", std::monostate{}}}},
      SetNickName{"Kai"},
      SetRoomOpen{false},
      SetRoomVisible{false},
      CloseConnection{2},
      SendRpc{1, "syncCallNextRound", RpcTarget::Others, {int32_t(1)}},
      SendRpc{100001, "syncOnDamage", RpcTarget::Others, {Vector3(1, 2, 3), Vector3(0, 1, 0), 2.5f}},
      SendRpc{1, "SendChat", RpcTarget::All, {ActorRef{1}, std::string("hi"), true}},
      CreateObject{Pod(1, 1, 1)},
      RemoveObject{100001},
      LoadLevel{"CrownRace"},
      SendState{100001, {1, 2, 3}, {1, 0, 0, 0}, 4.25},
      JoinRandomOrCreate{"54321", 24, "dan", {{"SkinSelected", 2}}},
  };
  int n = 0;
  // The names follow the list order, request-0 to request-18, so a request put in the middle
  // renames those after it. With &= a failed write is remembered and the rest are still written.
  for (auto& r : requests) ok &= Write(fs::path(dir) / "wire" / ("request-" + std::to_string(n++)), Encode(r));
  std::vector<Event> events{
      Welcome{3},
      Goodbye{DisconnectCause::ServiceFull},
      RoomJoined{"12345", true, true, 24, {{"StartTime", 1.0}}, 2, 1, {{1, "ann", {{"SkinSelected", 3}}}, {2, "bob", {}}},
                 "CrownRace", false},
      JoinFailed{JoinKind::ByName, RoomError::RoomMissing, "Room does not exist"},
      RpcCall{1, 1, "syncStartGame", {std::string("CrownRace"), int32_t(1)}},
      ObjectCreated{Pod(1, 2, 0)},
      StateUpdate{2, SendState{200001, {0, 1, 0}, {1, 0, 0, 0}, 3.0}},
  };
  // Events have their own prefix and count again from 0, up to event-6.
  n = 0;
  for (auto& e : events) ok &= Write(fs::path(dir) / "wire" / ("event-" + std::to_string(n++)), Encode(e));

  // Room scripts: a whole little session, and the rogue's favourite moves.
  Bytes session;
  // No connect steps are needed: FuzzRoom connects a peer when its first message comes. Three
  // peers just fill the limit of 3 set there.
  Message(session, 0, Hello{"1.0", "ann"});
  Message(session, 1, Hello{"1.0", "bob"});
  Message(session, 2, Hello{"1.0", "cat"});
  Message(session, 0, CreateRoom{"12345", true, true, 24, "ann", {{"SkinSelected", 4}}});
  Message(session, 1, JoinRandom{"bob", {}});
  Message(session, 2, JoinRandomOrCreate{"54321", 24, "cat", {}});
  Message(session, 0, CreateObject{Pod(1, 1, 1)});
  Message(session, 0, CreateObject{Pod(1, 2, 0)});
  Message(session, 1, CreateObject{Pod(2, 1, 2)});
  Message(session, 0, SetRoomProperties{{{"StartTime", 3.0}}});
  Message(session, 1, SendRpc{100001, "syncOnDamage", RpcTarget::Others, {Vector3(1, 2, 3), Vector3(0, 1, 0), 2.5f}});
  Message(session, 2, SendRpc{1, "syncPlayerEliminated", RpcTarget::Others, {}});
  Message(session, 0, SendState{100001, {1, 2, 3}, {1, 0, 0, 0}, 4.25});
  // Moves the clock by 20 / 16 = 1.25 seconds.
  Tick(session, 20);
  Message(session, 0, LoadLevel{"CrownRace"});
  Message(session, 0, CloseConnection{3});
  Message(session, 1, LeaveRoom{});
  // The byte 4 is peer 0 with step 1, a disconnect, which carries no payload.
  session.push_back(1 << 2);  // ann goes: the master role passes on
  ok &= Write(fs::path(dir) / "room" / "session", session);

  Bytes rogue;
  Message(rogue, 0, Hello{"1.0", "ann"});
  Message(rogue, 0, CreateRoom{"777", true, true, 0, "ann", {}});
  Message(rogue, 1, Hello{"1.0", "rog"});
  Message(rogue, 1, JoinRoom{"777", "rog\n\x1b", {}});
  ObjectRecord repeated = Pod(2, 1, 2);
  // One object that lists the same view id 40 times.
  repeated.viewIds = std::vector<int32_t>(40, 200001);
  Message(rogue, 1, CreateObject{repeated});
  // The record names actor 1 as its creator, though peer 1 sends it and peer 0 made the room.
  Message(rogue, 1, CreateObject{Pod(1, 9, 0)});
  Message(rogue, 1, SendRpc{1, "syncCallNextRound", RpcTarget::Others, {int32_t(7)}});
  Message(rogue, 1, SendRpc{1, "GoToLoserScene", RpcTarget::Others, {}});
  Message(rogue, 1, SetRoomProperties{{{std::string(80, 'k'), std::string(900, 'v')}}});
  // With no clock step in between, these 70 messages fall in the same instant and go past the 64
  // messages per second that FuzzRoom allows.
  for (int i = 0; i < 70; ++i) Message(rogue, 1, SendRpc{1, "SendChat", RpcTarget::Others, {ActorRef{2}, std::string("x")}});
  // 16 sixteenths make one full second, after the burst.
  Tick(rogue, 16);
  ok &= Write(fs::path(dir) / "room" / "rogue", rogue);
  return ok;
}

}  // namespace tp::fuzz
