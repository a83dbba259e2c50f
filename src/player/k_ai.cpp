#include "player/k_ai.h"

#include <cmath>

#include "levels/fake_doors.h"
#include "levels/hex_tiles.h"
#include "levels/kentity.h"
#include "levels/moving_obstacles.h"
#include "levels/layers.h"
#include "game/round_controller.h"
#include "platform/nav/navigation.h"
#include "platform/ragdoll/ragdoll.h"
#include "player/example_character_controller.h"
#include "player/k_player.h"

namespace tp {

TP_REGISTER_COMPONENT(KAI);
TP_REGISTER_COMPONENT(KActionTrigger);
TP_REGISTER_RPC(KAI, syncActionTriggetToggleUseNavmesh, Owner);

namespace {

constexpr float kTwoPi = 6.2831855f;
// Closer than this to its point, a bot steering by itself stops.
constexpr float kArrivedDistance = 0.5f;
// Without the agent, a circling bot whose chosen circle point is this close stays put.
constexpr float kStandBackHold = 4.f;
// Past this z a charging racer runs straight down the level to the goal line.
constexpr float kHomeStraightZ = 225.f;
// The agent stands still this slowly (at the end of a path that stops short).
constexpr float kStuckSpeed = 0.05f;
constexpr float kStuckTime = 0.5f;

double Now() { return CurrentTime().time; }

std::string ActiveLevel() {
  Scene* s = Context::Current().scenes().GetActiveScene();
  return s ? s->name : std::string();
}

float FlatLength(Vector3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }

}  // namespace

void KAI::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, kplayer, nav, movePoint, usingNavMesh, state, aiType, attackRadiusMax, attackRadiusMin,
            maxTimeUntilChooseNewAngle, minTimeUntilChooseNewAngle, maxTimeUntilCharge, minTimeUntilCharge,
            idleToStandBackTime, canSetAttackAngle);
}

bool KAI::Drives() const {
  KPlayer* k = kplayer.get();
  if (!k || !k->IsOwner()) return false;
  return k->playerControl == PlayerControl::Bot || Autopilot::Enabled();
}

void KAI::Awake() {
  if (!kplayer) kplayer = GetComponent<KPlayer>();
  if (!nav) nav = GetComponent<NavMeshAgent>();
  // The entity's untyped references to its brain and agent: the template
  // cannot tell them apart from its other behaviours.
  if (KPlayer* k = kplayer.get()) {
    if (!k->kai) k->kai = Ref<Behaviour>(this);
    if (!k->nav && nav) k->nav = Ref<Behaviour>(nav.get());
  }
}

void KAI::Start() {
  if (!kplayer) kplayer = GetComponent<KPlayer>();
  // A human's brain goes at the entity's start (unless the autopilot plays):
  // it draws nothing from the shared generator.
  if (KPlayer* k = kplayer.get(); k && k->playerControl == PlayerControl::Human && !Autopilot::Enabled()) return;
  if (!nav) nav = GetComponent<NavMeshAgent>();
  if (NavMeshAgent* a = nav.get()) agentAcceleration_ = a->acceleration;
  playerSpawner = RoundController::Instance();
  level_ = FindLevelTraits(ActiveLevel());
  if (level_) aiType = level_->kind == LevelKind::Race ? AIType::Race : AIType::Survive;
  if (OnHexTiles()) FindTile();
  timeUntilStartCharge = Now() + CurrentRandom().Range(minTimeUntilCharge, maxTimeUntilCharge);
  canSetAttackAngle = true;
}

void KAI::Update() {
  if (!Drives()) return;
  KPlayer* k = kplayer.get();
  if (!playerSpawner) playerSpawner = RoundController::Instance();

  SeekTarget();
  ActionTrigger();

  if (target) {
    if (aiType == AIType::None) {
      state = AIState::Idle;
    } else if (aiType == AIType::Survive) {
      if (Now() > timeUntilStartCharge || (level_ && level_->botsChargeAtOnce)) state = AIState::Charge;
      else state = idlingAfterAttack ? AIState::Idle : AIState::StandBack;
    } else {
      state = AIState::Charge;
    }
    switch (state) {
      case AIState::Idle: Idle(); break;
      case AIState::Charge: Charge(); break;
      case AIState::StandBack: StandBack(); break;
    }
  } else {
    movePoint = k->transform()->position();
  }
  Steer();
}

void KAI::SeekTarget() {
  KPlayer* k = kplayer.get();
  RoundController* sp = playerSpawner.get();
  if (aiType == AIType::Survive) {
    if (!level_ || !level_->botsAimAtArcs || !sp) return;
    ArcsFaller* arcs = sp->arcsFallers.get();
    if (!arcs || arcs->arcTransforms.empty()) return;
    int i = CurrentRandom().Range(0, int(arcs->arcTransforms.size()));
    Transform* arc = arcs->arcTransforms[size_t(i)].get();
    Transform* parent = arc ? arc->parent() : nullptr;
    target = Ref<Transform>(parent ? parent : arc);
    return;
  }
  if (aiType != AIType::Race) return;
  if (!goal) goal = Ref<GameObject>(gameObject()->world().Find("GoalCollider"));
  GameObject* g = goal.get();
  double leading = sp ? sp->fakeDoorsStage : 0;
  bool toGoal = k->fakeDoorsStage < leading || (level_ && level_->kind == LevelKind::Race && !level_->doorRows) ||
                leading >= 6;
  if (toGoal) {
    target = Ref<Transform>(g ? g->transform() : nullptr);
    return;
  }
  if (!level_ || !level_->doorRows || !sp) return;
  size_t stage = size_t(leading < 0 ? 0 : leading);
  DoorShuffler* row = stage < sp->doorShufflers.size() ? sp->doorShufflers[stage].get() : nullptr;
  if (!row || row->doorPositions.empty()) {
    // No row for this stage (a level with fewer rows): on to the goal.
    target = Ref<Transform>(g ? g->transform() : nullptr);
    return;
  }
  // The leading stage: one of the row's doors. A door drawn anew every frame
  // averages out to the middle of the row, where the bots then bounce off the
  // same fake door for good; so a bot keeps its door until the stage changes
  // or a door throws it back, and only then draws again.
  bool thrownBack = k->isInvincible && !wasThrownBack_;
  wasThrownBack_ = k->isInvincible;
  if (!door_ || doorStage_ != int(stage) || thrownBack) {
    CurrentRandom().InitState(Context::Current().clock().Now().millisecond);
    int i = CurrentRandom().Range(0, int(row->doorPositions.size()));
    door_ = row->doorPositions[size_t(i)];
    doorStage_ = int(stage);
  }
  target = door_;
}

void KAI::ActionTrigger() {
  KPlayer* k = kplayer.get();
  KActionTrigger* sensor = dynamic_cast<KActionTrigger*>(k->actTrigger.get());
  if (!sensor || !sensor->obsctacleObject) {
    k->Jump = false;
    return;
  }
  float z = k->transform()->position().z;
  if (level_ && z >= level_->botsLeaveAgentFromZ && z <= level_->botsLeaveAgentToZ) {
    k->ToggleUseNavmesh(false);
    k->SendOthers("syncActionTriggetToggleUseNavmesh");
  }
  k->JumpPressed();
}

bool KAI::AgentInUse() const {
  NavMeshAgent* a = nav.get();
  return a && a->isActiveAndEnabled() && usingNavMesh;
}

void KAI::ReleaseAgent() {
  NavMeshAgent* a = nav.get();
  if (!a || !AgentInUse()) return;
  a->isStopped = false;
  if (agentAcceleration_ > 0) a->acceleration = agentAcceleration_;
}

void KAI::Idle() {
  if (AgentInUse()) {
    NavMeshAgent* a = nav.get();
    a->acceleration = 0;
    a->isStopped = true;
  } else {
    movePoint = kplayer->transform()->position();
  }
}

void KAI::Charge() {
  ReleaseAgent();
  Vector3 own = kplayer->transform()->position();
  movePoint = target->position();
  GameObject* g = goal.get();
  if (g && (own.z >= kHomeStraightZ || (level_ && level_->botsRunForGoalLine))) {
    Vector3 gp = g->transform()->position();
    movePoint = Vector3(own.x, gp.y, gp.z);
  }
}

void KAI::StandBack() {
  ReleaseAgent();
  double now = Now();
  Random& rnd = CurrentRandom();
  if (now > timeUntilSetNewAngle) canSetAttackAngle = true;
  if (canSetAttackAngle) {
    attackRadius = rnd.Range(attackRadiusMin, attackRadiusMax);
    randAngle = rnd.Range(0.f, kTwoPi);
    timeUntilSetNewAngle = now + rnd.Range(minTimeUntilChooseNewAngle, maxTimeUntilChooseNewAngle);
    canSetAttackAngle = false;
  }
  ExampleCharacterController* c = kplayer->Character.get();
  float turn = (c ? c->MaxStableMoveSpeed : 4.f) * float(CurrentTime().deltaTime);
  attackAngle = math::MoveTowards(attackAngle, randAngle, turn);
  circlePosX = std::cos(attackAngle) * attackRadius;
  circlePosZ = std::sin(attackAngle) * attackRadius;
  Vector3 t = target->position();
  newAnglePos = Vector3(circlePosX, 0, circlePosZ) + Vector3(t.x, 0, t.z);
  if (AgentInUse()) {
    movePoint = newAnglePos;
    return;
  }
  Vector3 own = kplayer->transform()->position();
  Vector3 chosen = t + Vector3(std::cos(randAngle), 0, std::sin(randAngle)) * attackRadius;
  movePoint = glm::length(chosen - own) < kStandBackHold ? own : newAnglePos;
}

void KAI::Steer() {
  KPlayer* k = kplayer.get();
  Vector3 own = k->transform()->position();
  NavMeshAgent* a = nav.get();
  RagdollKit* ragdoll = k->bzragdoll.get();
  bool connected = !ragdoll || ragdoll->IsConnected();
  if (AgentInUse() && connected && a->isOnNavMesh()) {
    // A point off the mesh (straight down the level beside a narrow finish):
    // the way to the target itself.
    bool planned = a->SetDestination(movePoint) || (target && a->SetDestination(target->position()));
    if (movePoint == own) {
      k->MovementStickValue = Vector2(0);
      if (OnHexTiles()) FindTile();
      return;
    }
    Vector3 v = a->velocity();
    // The agent has nothing to follow (the point is off the mesh) or has
    // stood for a while at the end of a path that stops short of it: a new
    // tile in the hex arena, elsewhere straight at the point.
    bool slow = !a->isStopped && FlatLength(v) < kStuckSpeed && FlatLength(movePoint - own) > kArrivedDistance;
    slowFor_ = slow ? slowFor_ + float(CurrentTime().deltaTime) : 0;
    bool stuck = !a->isStopped && (!planned || slowFor_ > kStuckTime);
    if (!stuck) {
      k->MovementStickValue = Vector2(v.x, v.z);
      return;
    }
    if (OnHexTiles()) {
      FindTile();
      slowFor_ = 0;
      k->MovementStickValue = Vector2(0);
      return;
    }
  } else {
    slowFor_ = 0;
  }
  Vector3 d = movePoint - own;
  k->MovementStickValue = glm::length(d) < kArrivedDistance ? Vector2(0) : Vector2(d.x, d.z);
}

void KAI::FindTile() {
  KPlayer* k = kplayer ? kplayer.get() : GetComponent<KPlayer>();
  Transform* self = k ? k->transform() : transform();
  currentFloor = self->position().y / HexagonSpawner::kFloorHeight;
  RoundController* sp = playerSpawner ? playerSpawner.get() : RoundController::Instance();
  if (!sp) return;
  int floor = int(currentFloor);
  if (floor < 0 || floor >= int(sp->hexagonSpawner.size())) return;
  HexagonSpawner* spawner = sp->hexagonSpawner[size_t(floor)].get();
  if (!spawner || spawner->hexTiles.empty()) return;
  // A tile drawn at random, but not one that has already dropped out (its
  // part's collider is off): a bot that runs for a hole only falls through.
  // A few more draws, and the last one stands if the floor is nearly gone.
  for (int tries = 0; tries < 8; ++tries) {
    int i = CurrentRandom().Range(0, int(spawner->hexTiles.size()));
    target = spawner->hexTiles[size_t(i)];
    Transform* tile = target.get();
    Transform* part = tile && tile->childCount() > 0 ? tile->GetChild(0) : tile;
    Collider* c = part ? part->GetComponent<Collider>() : nullptr;
    if (!c || c->enabled) break;
  }
}

void KAI::OnFinishItem() {
  if (aiType != AIType::Survive) return;
  state = AIState::StandBack;
  timeUntilStartCharge = Now() + CurrentRandom().Range(minTimeUntilCharge, maxTimeUntilCharge);
  StartCoroutine(IdlePause());
}

Routine KAI::IdlePause() {
  idlingAfterAttack = true;
  co_await WaitForSeconds(idleToStandBackTime);
  idlingAfterAttack = false;
}

void KAI::syncActionTriggetToggleUseNavmesh() {
  if (KPlayer* k = kplayer.get()) k->ToggleUseNavmesh(false);
}

// --- the sensor -------------------------------------------------------------------

void KActionTrigger::Awake() {
  gameObject()->layer = Layers::Of(GameLayer::Sensor);
  if (KPlayer* k = GetComponentInParent<KPlayer>(); k && !k->actTrigger) k->actTrigger = Ref<Behaviour>(this);
}

void KActionTrigger::OnTriggerEnter(Collider* other) {
  if (!other || !other->CompareTag("ObstacleRemoveOnce")) return;
  // Only the first bot that meets it reacts.
  KEntity* e = other->GetComponentInParent<KEntity>();
  if (e && e->isChecked) return;
  obsctacleObject = Ref<GameObject>(other->gameObject());
  if (e) e->isChecked = true;
}

void KActionTrigger::OnTriggerStay(Collider* other) {
  if (other && other->CompareTag("Obstacle")) obsctacleObject = Ref<GameObject>(other->gameObject());
}

void KActionTrigger::OnTriggerExit(Collider* other) {
  if (other && (other->CompareTag("Obstacle") || other->CompareTag("ObstacleRemoveOnce"))) obsctacleObject.reset();
}

}  // namespace tp
