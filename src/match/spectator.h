#pragma once
// Watching the others once the local player's round is over: the camera rig
// is let loose and, on request, follows a participant still in play.
namespace tp {

class PlayerSpawner;

class Spectator {
 public:
  explicit Spectator(PlayerSpawner& owner) : s_(owner) {}

  // Only once the round is over here (`GameEnd`); `next`: follow someone new.
  void ShowNext(bool next);

 private:
  PlayerSpawner& s_;
};

}  // namespace tp
