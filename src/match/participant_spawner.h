#pragma once
// Where the round's participants stand at the start and how they are made:
// this client's own player everywhere, the bots on the master, each with its
// look, name and emojis in its creation data.
#include "platform/engine/engine.h"

namespace tp {

class PlayerSpawner;

class ParticipantSpawner {
 public:
  // A start place of the level.
  struct SpawnPoint {
    Vector3 position{0};
    Quaternion rotation{1, 0, 0, 0};
  };

  explicit ParticipantSpawner(PlayerSpawner& owner) : s_(owner) {}

  // The level's start places: the authored ones, then by the level's kind.
  void PrepareSpawnPoints();
  // One bot entry per place the humans leave free.
  void AddBots(int bots);
  // The next spawn point by the controller's `Sequence`; -1 when none.
  int NextSpawnPoint();
  void NextSpawnPoint(Vector3& position, Quaternion& rotation);
  void SpawnAll();

 private:
  PlayerSpawner& s_;
};

}  // namespace tp
