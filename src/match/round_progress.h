#pragma once
// Moving the match on from a level: the master's next level for the whole
// room, the winner's way to "Winner", and the ways out to "Menu" and "Loser".
#include <string>

#include "platform/engine/engine.h"

namespace tp {

class PlayerSpawner;

class RoundProgress {
 public:
  explicit RoundProgress(PlayerSpawner& owner) : s_(owner) {}

  // The master's button: the next level once the round is complete.
  void NextRound();
  void StartNextLevel();
  // The master loads the round's level for everyone.
  void StartGame();
  // The next level 3 s after the round ended with the local player qualified.
  void AutoNextRound();
  // The final's winner goes to "Winner" 3 s after qualifying.
  void AutoNextWinner();
  // An eliminated player stays in the room as a watcher until the round is
  // over (or the master has moved on), then leaves it.
  void DelayedDisconnect();
  void DisconnectPlayer();
  void GoToLoserScene();
  // A remote announcement of the next round.
  void OnNextRoundCalled(int round);
  // Per frame: a next level that was due while another client held the
  // master role is loaded by this one once the role has come to it.
  void Tick();

 private:
  Routine AutoNextRoundRoutine();
  Routine StartNextLevelRoutine();
  Routine AutoNextWinnerRoutine();
  Routine DisconnectAndLoad(std::string scene);
  Routine DelayedDisconnectRoutine();

  PlayerSpawner& s_;
  Coroutine disconnectRoutine_;
  bool levelDue_ = false;   // this client's fade ended while it was not the master
  bool levelAsked_ = false; // this client has loaded the next level for the room
  bool nextRoundCalled_ = false;  // the master announced the next round
};

}  // namespace tp
