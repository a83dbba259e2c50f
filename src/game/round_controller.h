#pragma once
// What the participants and their overlay see of their level's round
// controller: the round's state, the level objects they steer by, and the
// few things they report to it. The level's round controller (PlayerSpawner)
// is one; the participants need no more of it than this.
#include <vector>

#include "game/types.h"
#include "platform/engine/engine.h"
#include "platform/net/room_callbacks.h"

namespace tp {

class KPlayer;
class HexagonSpawner;
class FakeFloorsManager;
class ArcsFaller;
class DoorShuffler;

class RoundController : public net::RoomBehaviour {
 public:
  // The level's controller (the one created last on this client).
  static RoundController* Instance() { return Context::Current().Slot<RoundController>().get(); }

  GameState gameState = GameState::Waiting;
  bool RoundComplete = false;
  double fakeDoorsStage = 0;  // the farthest door row reached by a participant simulated here
  Ref<GameObject> namesPanel;  // the parent of the name overlays

  // Level objects the participants and the bots steer by.
  std::vector<Ref<HexagonSpawner>> hexagonSpawner;
  Ref<FakeFloorsManager> fakeFloorManager;
  Ref<ArcsFaller> arcsFallers;
  std::vector<Ref<DoorShuffler>> doorShufflers;

  // A participant starts: it joins the round's list.
  virtual void AddParticipant(GameObject* go) = 0;
  // A participant simulated here reached door row `stage`.
  void ReachDoorStage(double stage) {
    if (stage > fakeDoorsStage) fakeDoorsStage = stage;
  }
  // A participant simulated here fell out of a survival round (`byBot`: a
  // bot's, else this client's own player).
  virtual void OwnFall(bool byBot) = 0;
  // A participant of another client fell out of a survival round.
  virtual void OtherFall() = 0;
  // A participant simulated elsewhere reached the goal (its owner's
  // announcement, after the count): the round-end check runs with it ended.
  virtual void OtherReachedGoal() = 0;
  // A participant simulated here reached the goal.
  virtual void PlayerQualified(KPlayer* k) = 0;
  // A hard contact or the goal: the camera shakes for a moment.
  virtual void CameraShake() = 0;
};

}  // namespace tp
