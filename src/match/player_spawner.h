#pragma once
// The round controller of a level, on the level's "GameManager" object.
//
// This is its first slice: only what the participants read and call while a
// round runs (the round state, the round-complete flag, the list of
// participants in play, the furthest door stage, the qualification and
// elimination counters, the names panel of the overlays and the camera
// shake). Countdown, spawning, round-end checks and progression come with
// the rest of the controller.
#include <vector>

#include "match/types.h"
#include "platform/engine/engine.h"

namespace tp {

class KPlayer;

class PlayerSpawner : public Behaviour {
  TP_TYPE(PlayerSpawner)
 public:
  // The level's controller (the one created last on this client).
  static PlayerSpawner* instance() { return Context::Current().Slot<PlayerSpawner>().get(); }

  GameState gameState = GameState::Waiting;
  bool RoundComplete = false;
  int qualified = 0;
  int eliminated = 0;
  double fakeDoorsStage = 0;
  std::vector<Ref<GameObject>> playerObjects;  // the participants in play
  Ref<GameObject> namesPanel;                  // parent of the name overlays
  float shakeTime = 0.1f;                      // seconds a camera shake lasts

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, gameState, namesPanel, shakeTime);
  }
  void Awake() override;
  void OnDestroy() override;

  // Shakes the level camera for a moment (hard contacts, the goal).
  void CameraShake();
  // A participant reached the goal: counted once, it leaves the round.
  void PlayerQualified(KPlayer* k);
  // The local player's own end of round by a fall (rewards come later).
  void PlayerEliminatedRound();
  // The round-end check (comes with the round controller's end-of-round rules).
  void CheckRemaining(bool senderIsOpponent);

  bool localPlayerEnded = false;

 private:
  Routine Shake();
};

}  // namespace tp
