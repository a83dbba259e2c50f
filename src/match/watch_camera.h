#pragma once
// Watching the others once the local player's round is over: the camera rig
// is let loose and, on request, follows a participant still in play.
namespace tp {

class PlayerSpawner;

class WatchCamera {
 public:
  explicit WatchCamera(PlayerSpawner& owner) : s_(owner) {}

  // Only once the round is over here (`GameEnd`) or for the local player;
  // `next`: follow someone new.
  void ShowNext(bool next);
  // Each frame: a player out of the round moves on from a pod that has left
  // the play (reached the goal, fell, went away).
  void KeepWatching();

 private:
  PlayerSpawner& s_;
};

}  // namespace tp
