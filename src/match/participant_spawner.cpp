/*
 * Builds the round's spawn points and creates its participants on them. PrepareSpawnPoints and
 * AddBots fill lists on the spawner behind s_, and SpawnAll walks those lists, asking
 * NextSpawnPoint for each entry's place. Points and bots must therefore be ready before SpawnAll
 * runs. In a room, a client creates its own human and the master creates the bots; without one,
 * participants are local copies.
 */
#include "match/participant_spawner.h"

#include "framework/multi_function.h"
#include "game/global_info.h"
#include "match/player_spawner.h"
#include "platform/motor/motor.h"
#include "platform/names/name_generator.h"
#include "platform/net/room_client.h"
#include "player/k_player.h"

namespace tp {

void ParticipantSpawner::PrepareSpawnPoints() {
  auto& points = s_.SpawnPoints;
  points.clear();
  for (const Ref<Transform>& t : s_.spawnPlaces)
    if (Transform* x = t.get()) points.push_back({x->position(), x->rotation()});
  switch (s_.Kind()) {
    case LevelKind::Survival:
      // The index wraps, so 10 participants over 8 safe places use the first two twice.
      if (!s_.safePos.empty())
        for (int i = 0; i < s_.roomPlayersCount; ++i)
          if (Transform* t = s_.safePos[size_t(i) % s_.safePos.size()].get())
            points.push_back({t->position(), t->rotation()});
      break;
    case LevelKind::Race: {
      int rows = s_.rows;
      float tileSize = s_.tileSize;
      int c = rows > 0 ? s_.roomPlayersCount / rows : 0;
      float h = tileSize / 2;
      for (int r = 0; r < rows; ++r)
        for (int k = 0; k < c; ++k) {
          // The second row is shifted half a tile against the others. With tileSize 2 and c = 4,
          // row 0 stands at x = -3, -1, 1, 3 and row 1 at -2, 0, 2, 4.
          float x = h * (r == 1 ? 2.f : 1.f) + tileSize * (float(k) - float(c / 2));
          points.push_back({Vector3(x, 0, tileSize * float(r)), Quaternion(1, 0, 0, 0)});
        }
      break;
    }
    // Returns before the shuffle, so the listed order of spawnPlaces is kept.
    case LevelKind::Timed: return;
  }
  // Online the order must stay fixed: each client indexes its own list by actor number, and
  // separate shuffles could put two players on one point.
  if (RoundNet::PlaysAlone()) MultiFunction::Shuffle(points);
}

void ParticipantSpawner::AddBots(int bots) {
  for (int i = 0; i < bots; ++i) {
    // Both lists grow together because SpawnAll pairs prefab and control type by index.
    s_.PrefabsToInstantiate.push_back(s_.PrefabsToInstantiate.empty() ? std::string("Players/Pod")
                                                                      : s_.PrefabsToInstantiate[0]);
    s_.controlType.push_back(ControlType::Bot);
  }
}

int ParticipantSpawner::NextSpawnPoint() {
  int n = int(s_.SpawnPoints.size());
  if (n == 0) return -1;
  switch (s_.Sequence) {
    case SpawnSequence::Connection: {
      int actor = RoundNet::InRoom() && Context::Current().Get<net::RoomClient>().LocalPlayer() ? Context::Current().Get<net::RoomClient>().LocalPlayer()->ActorNumber() : 0;
      if (actor <= 0) return 0;
      // Actor numbers start at 1 and wrap: with 4 points, actor 5 shares index 0 with actor 1.
      return (actor - 1) % n;
    }
    case SpawnSequence::Random: return Context::Current().random.Range(0, n);
    case SpawnSequence::RoundRobin: {
      int i = s_.lastUsedSpawnPointIndex + 1;
      if (i >= n || i < 0) i = 0;
      s_.lastUsedSpawnPointIndex = i;
      return i;
    }
  }
  return -1;
}

void ParticipantSpawner::NextSpawnPoint(Vector3& position, Quaternion& rotation) {
  int i = NextSpawnPoint();
  position = i >= 0 ? s_.SpawnPoints[size_t(i)].position : Vector3(0);
  rotation = i >= 0 ? s_.SpawnPoints[size_t(i)].rotation : Quaternion(1, 0, 0, 0);
  Context& ctx = Context::Current();
  Vector3 d = ctx.random.insideUnitSphere();
  d.y = 0;
  // A zero vector has no direction, so it is left alone rather than divided by its length.
  if (glm::length(d) > 0) d = glm::normalize(d);
  if (s_.UseRandomOffset) {
    // The direction is already drawn, so this seed affects only later draws, such as the skin and
    // emotes in SpawnAll.
    ctx.random.InitState(int32_t(CurrentTime().realtimeSinceStartup() * 10000));
    position += d * s_.RandomOffset;
  }
}

void ParticipantSpawner::SpawnAll() {
  Context& ctx = Context::Current();
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  GlobalInfoData* d = GlobalInfo::GlobalInfoData();
  bool inRoom = RoundNet::InRoom();
  // Moves round robin past the humans' points: from -1 with 3 humans it becomes 2, so the first
  // bot takes index 3 while actors 1 to 3 hold 0 to 2.
  s_.lastUsedSpawnPointIndex += RoundNet::HumansInRoom();
  // One draw per spawn: seeding once keeps the clock's variety between
  // matches while every bot of the round still gets its own look.
  ctx.random.InitState(ctx.clock().Now().millisecond);
  for (size_t a = 0; a < s_.PrefabsToInstantiate.size(); ++a) {
    ControlType ct = a < s_.controlType.size() ? s_.controlType[a] : ControlType::Bot;
    bool bot = ct == ControlType::Bot;
    s_.Sequence = bot ? SpawnSequence::RoundRobin : SpawnSequence::Connection;
    const std::string& name = s_.PrefabsToInstantiate[a];
    Vector3 p;
    Quaternion q;
    NextSpawnPoint(p, q);
    GameObject* tpl = ctx.resources().LoadTemplate(name);
    if (tpl) p += tpl->transform()->position();

    int skin = ctx.random.Range(0, kRegularSkinCount);
    std::string botName = s_.namegen ? s_.namegen->GetNextRandomName() : std::string();
    int e[4];
    for (int& x : e) x = ctx.random.Range(0, kEmojiCount);
    // After the first round, bots keep the qualifiers' names and skins: entry 1 takes qualifier 0.
    // Bots beyond either list keep their random look.
    if (d && d->gameRound > 0 && bot && a >= 1 && a - 1 < d->qualifierNames.size() && a - 1 < d->qualifierSkins.size()) {
      botName = d->qualifierNames[a - 1];
      skin = d->qualifierSkins[a - 1];
    }
    std::vector<Value> data{int32_t(ct), int32_t(a), int32_t(skin), botName, int32_t(e[0]), int32_t(e[1]),
                            int32_t(e[2]), int32_t(e[3])};
    // Without a room (a level opened on its own) participants are local copies.
    auto local = [&]() -> GameObject* {
      GameObject* go = tpl ? ctx.world.Instantiate(tpl, p, q) : nullptr;
      if (KPlayer* k = go ? go->GetComponent<KPlayer>() : nullptr) k->ReadInstantiationData(data);
      return go;
    };
    GameObject* go = nullptr;
    if (!bot) {
      go = inRoom ? room.Instantiate(name, p, q, data) : local();
      if (!go) continue;
      if (auto* m = go->GetComponent<KinematicCharacterMotor>()) m->SetRotation(q, true);
      s_.localHumanPlayerObject = go;
      s_.SpawnedObjects.push_back(go);
    } else if (RoundNet::IsMaster()) {
      // Only the master reaches this, so each bot exists once in the room; other clients still
      // advance the spawn index.
      go = inRoom ? room.InstantiateRoomObject(name, p, q, data) : local();
      if (go) s_.SpawnedObjects.push_back(go);
    }
  }
}

}  // namespace tp
