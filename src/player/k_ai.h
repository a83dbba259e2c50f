#pragma once
// The bots' brain and their obstacle sensor.
//
// A bot is an ordinary participant whose brain, on the client that owns it
// (the master for bots), picks a target and a point to run to every frame and
// writes a world-space stick value into its entity, or presses its jump; the
// movement controller does the rest. A navigation agent on the pod plans the
// way across the level's mesh while it is switched on and on the mesh;
// otherwise the brain steers straight at its point.
//
// Races head for the goal (or, in the doors level at the leading stage, for
// one of the row's doors); survival levels circle and charge a target (an arc
// in the jump arena, a tile in the hex arena).
#include <string>

#include "game/round_controller.h"
#include "game/types.h"
#include "platform/engine/engine.h"
#include "platform/nav/navigation.h"
#include "platform/physics/physics.h"

namespace tp {

class KPlayer;

// Per-client switch: while on, the local human keeps its brain, agent and
// sensor, and the brain plays for it (headless test matches).
struct AutopilotState {
  bool enabled = false;
};

class Autopilot {
 public:
  static bool Enabled() {
    Context* c = Context::TryCurrent();
    return c && c->Get<AutopilotState>().enabled;
  }
  static void SetEnabled(bool on) { Context::Current().Get<AutopilotState>().enabled = on; }
};

class KAI : public Behaviour {
  TP_TYPE(KAI)
 public:
  Ref<KPlayer> kplayer;
  Ref<NavMeshAgent> nav;
  Ref<RoundController> playerSpawner;
  Vector3 movePoint{0};
  Ref<Transform> target;
  Ref<GameObject> goal;
  bool usingNavMesh = true;
  AIState state = AIState::Idle;
  AIType aiType = AIType::Race;
  Vector3 newAnglePos{0};
  float attackRadiusMax = 6;
  float attackRadiusMin = 3;
  float maxTimeUntilChooseNewAngle = 3;
  float minTimeUntilChooseNewAngle = 1;
  float maxTimeUntilCharge = 12;
  float minTimeUntilCharge = 4;
  float idleToStandBackTime = 1.5f;
  double timeUntilSetNewAngle = 0;
  double timeUntilStartCharge = 0;
  bool canSetAttackAngle = true;
  bool idlingAfterAttack = false;
  float circlePosX = 0;
  float circlePosZ = 0;
  float randAngle = 0;
  float attackAngle = 0;
  float attackRadius = 0;
  float currentFloor = 0;

  void DeclareFields(Fields& f) override;

  void Awake() override;
  void Start() override;
  void Update() override;

  // A new target tile on the floor the bot stands on (hex arena).
  void FindTile();
  // The end of an attack (an animation event through the entity).
  void OnFinishItem();
  // On the other clients: the owner stopped following its path.
  void syncActionTriggetToggleUseNavmesh();

  // Whether this client runs the brain: the entity's owner, and for a human
  // only while the autopilot plays for it.
  bool Drives() const;

 private:
  void SeekTarget();
  void ActionTrigger();
  void Idle();
  void Charge();
  void StandBack();
  void Steer();
  void ReleaseAgent();
  bool AgentInUse() const;
  Routine IdlePause();

  const LevelTraits* level_ = nullptr;  // the level played; none in other scenes
  bool OnHexTiles() const { return level_ && level_->floor == LevelFloor::HexTiles; }
  float agentAcceleration_ = -1;
  float slowFor_ = 0;  // seconds the agent has stood still short of its point  // the agent's own value, back after an idle stop
  // The doors level: the door this bot runs for at the leading stage, kept
  // until the stage changes or a door throws the bot back.
  Ref<Transform> door_;
  int doorStage_ = -1;
  bool wasThrownBack_ = false;
};

// The sensor in front of a bot: a trigger volume on a child of the pod that
// notices the level's marked obstacle volumes.
class KActionTrigger : public Behaviour, public ICollisionHandler {
  TP_TYPE(KActionTrigger)
 public:
  Ref<GameObject> obsctacleObject;

  void Awake() override;
  void OnTriggerEnter(Collider* other) override;
  void OnTriggerStay(Collider* other) override;
  void OnTriggerExit(Collider* other) override;
};

}  // namespace tp
