#include "player/k_player.h"

#include <algorithm>
#include <cmath>

#include "framework/audio_manager.h"
#include "framework/multi_function.h"
#include "game/global_info.h"
#include "game/round_controller.h"
#include "game/round_stats.h"
#include "levels/fake_floors.h"
#include "levels/hex_tiles.h"
#include "levels/layers.h"
#include "platform/animation/animator.h"
#include "platform/camera/follow_camera.h"
#include "platform/engine/render_data.h"
#include "platform/engine/scene_manager.h"
#include "platform/nav/navigation.h"
#include "player/example_character_controller.h"
#include "player/input/free_look_add_on.h"
#include "player/get_up_animation_behaviour.h"
#include "player/k_ai.h"
#include "player/player_ui.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(KPlayer);
TP_REGISTER_RPC(KPlayer, SyncEmoji, Owner);
TP_REGISTER_RPC(KPlayer, syncOnDamage, Owner);
TP_REGISTER_RPC(KPlayer, syncPlayerQualified, Owner);
TP_REGISTER_RPC(KPlayer, syncPlayerEliminated, Owner);
TP_REGISTER_RPC(KPlayer, syncStartRemoveTile, Owner);
TP_REGISTER_RPC(KPlayer, syncStartRemoveHex, Anyone);
TP_REGISTER_RPC(KPlayer, syncStartTintTile, Owner);
TP_REGISTER_COMPONENT(TileRemoval);

void KPlayer::DeclareFields(Fields& f) {
  KEntity::DeclareFields(f);
  TP_FIELDS(f, knightAvatar, heroPack, playerUIPrefab, Character, pv, kai, actTrigger, nav, smoothsync, Name,
            playerControl, SceneObjectID, skinIndex, botSkinIndex, botName, spawnPosition, timeToInvincible,
            timeToGrabbed, impactSpeed, bottomPit, waitTime);
}

namespace {
double Now() { return CurrentTime().time; }

FollowCamera* MainRig() {
  Camera* cam = Camera::main();
  return cam ? cam->GetComponent<FollowCamera>() : nullptr;
}
}  // namespace

void KPlayer::OnNetworkInstantiate(const net::MessageInfo&) {
  if (net::NetworkView* v = pv ? pv.get() : GetComponent<net::NetworkView>()) ReadInstantiationData(v->InstantiationData());
}

void KPlayer::ReadInstantiationData(const std::vector<Value>& data) {
  if (data.size() != 8) return;
  auto asInt = [](const Value& v, int def) {
    if (auto* i = std::get_if<int32_t>(&v)) return int(*i);
    return def;
  };
  playerControl = asInt(data[0], 1) == 0 ? PlayerControl::Human : PlayerControl::Bot;
  SceneObjectID = asInt(data[1], SceneObjectID);
  botSkinIndex = asInt(data[2], botSkinIndex);
  if (auto* s = std::get_if<std::string>(&data[3])) botName = *s;
  for (int i = 0; i < 4; ++i) botEmojisChosen[size_t(i)] = asInt(data[size_t(4 + i)], botEmojisChosen[size_t(i)]);
}

void KPlayer::Awake() {
  if (!Character) Character = GetComponent<ExampleCharacterController>();
  if (!pv) pv = GetComponent<net::NetworkView>();
  if (!smoothsync) smoothsync = GetComponent<net::NetworkTransform>();
  controls = std::make_unique<InputActions>();
  playerSpawner = RoundController::Instance();
  spawnPosition = transform()->position();
  // The capsule has a layer of its own: its limbs pass through it, and its
  // motor never stands on them.
  gameObject()->layer = Layers::Of(GameLayer::Player);
  Layers::ApplyCollisionRules();
  if (KinematicCharacterMotor* m = GetComponent<KinematicCharacterMotor>())
    m->CollidableLayers &= Layers::CollidingWith(GameLayer::Player);
}

void KPlayer::OnEnable() {
  // Only the local player listens to the controls: bots simulated here are
  // owned too, and two dozen idle input maps cost every frame.
  if (controls && IsOwner() && playerControl == PlayerControl::Human) controls->Enable();
}

void KPlayer::OnDisable() {
  if (controls && IsOwner()) controls->asset().Disable();
}

// Out of a room only the client's own local copies are simulated here: the
// pods of a room it has left belong to that room.
bool KPlayer::IsOwner() const {
  net::NetworkView* v = pv.get();
  return !v || v->IsMine() || (!gameObject()->world().context().Get<net::RoomClient>().InRoom() && !v->IsInstantiated());
}

Animator* KPlayer::animator() const { return GetComponent<Animator>(); }
KinematicCharacterMotor* KPlayer::motor() const {
  ExampleCharacterController* c = Character.get();
  return c ? c->Motor.get() : GetComponent<KinematicCharacterMotor>();
}

std::string KPlayer::LevelName() const {
  Scene* s = Context::Current().scenes().GetActiveScene();
  return s ? s->name : std::string();
}

bool KPlayer::InSurvivalLevel() const { return LevelKindOf(LevelName()) == LevelKind::Survival; }

void KPlayer::Start() {
  if (!Character) Character = GetComponent<ExampleCharacterController>();
  if (!pv) pv = GetComponent<net::NetworkView>();
  if (!smoothsync) smoothsync = GetComponent<net::NetworkTransform>();
  net::Player* owner = pv ? pv->Owner() : nullptr;
  if (playerControl == PlayerControl::Human) {
    // Under the autopilot the brain plays for the human: it keeps it.
    if (!Autopilot::Enabled()) {
      if (Behaviour* k = kai.get()) gameObject()->world().Destroy(k);
      if (Behaviour* n = nav.get()) gameObject()->world().Destroy(n);
    }
    if (owner) {
      const auto& props = owner->CustomProperties();
      skinIndex = props.GetInt("SkinSelected", skinIndex);
      emojisChosen[0] = props.GetInt("EmojiOneSelected", emojisChosen[0]);
      emojisChosen[1] = props.GetInt("EmojiTwoSelected", emojisChosen[1]);
      emojisChosen[2] = props.GetInt("EmojiThreeSelected", emojisChosen[2]);
      emojisChosen[3] = props.GetInt("EmojiFourSelected", emojisChosen[3]);
      Name = owner->NickName();
    }
    if (Camera* cam = Camera::main()) OrbitCamera = cam->gameObject();
    if (IsOwner()) {
      if (FollowCamera* rig = MainRig()) {
        rig->bindingMode = BindingMode::WorldSpace;
        rig->Follow = transform();
        rig->LookAt = transform();
        // The crowd of pods (and their loose limbs) never pulls the camera
        // in: it would end up inside one of them.
        rig->obstacleLayers = ~(Layers::Bit(GameLayer::Player) | Layers::Bit(GameLayer::Ragdoll));
        // Looking around by touch, pad or mouse.
        if (!rig->GetComponent<FreeLookAddOn>()) rig->gameObject()->AddComponent<FreeLookAddOn>();
      }
      BindControls();
    }
  } else {
    if (controls) controls->asset().Disable();  // enabled before the creation data said "bot"
    skinIndex = botSkinIndex;
    Name = botName;
    emojisChosen = botEmojisChosen;
  }
  Animator* anim = animator();
  if (skinIndex >= kFirstEpicSkin && knightAvatar && anim) anim->avatar = knightAvatar;
  if (RoundController* sp = playerSpawner.get()) sp->AddParticipant(gameObject());

  BuildSkin();

  if (GameObject* tpl = playerUIPrefab.get()) {
    GameObject* ui = gameObject()->world().Instantiate(tpl);
    playerUIPrefab = ui;
    if (PlayerUI* r = ui ? ui->GetComponent<PlayerUI>() : nullptr) r->SetTarget(this);
    else debug::LogError("SendMessage SetTarget has no receiver!");
  }

  if (RagdollKit* r = bzragdoll.get()) {
    // Full pull: a pod that has not fallen yet stands and runs with its
    // animation (0 would leave it limp until its first get-up, which ramps
    // the springs from 0 on its own).
    r->springRate = 1;
    r->velocityCorrection = 10;
    r->springVelocity = 100;
  }
  if (GetUpAnimationBehaviour* g = bzanimation.get()) {
    g->_transitionTime = 1;
    if (GlobalInfoData* d = GlobalInfo::GlobalInfoData()) g->velocityToGetUp = d->velocityToGetUp;
  }
  if (InSurvivalLevel()) bottomPit = -5;

  if (!IsOwner()) {
    if (Rigidbody* body = rb.get()) gameObject()->world().Destroy(body);
    if (Component* j = fixedJoint.get()) gameObject()->world().Destroy(j);
  }
}

void KPlayer::BindControls() {
  if (!controls) return;
  auto& p = controls->Player;
  auto& ui = controls->UI;
  if (p.Jump) {
    p.Jump->performed += [this](auto&) { JumpPressed(); };
    p.Jump->cancelled += [this](auto&) { Jump = false; };
  }
  if (p.Dive) {
    p.Dive->performed += [this](auto&) { DivePressed(); };
    p.Dive->cancelled += [this](auto&) { Jump = false, Dive = false; };
  }
  if (p.Grab) {
    p.Grab->performed += [this](auto&) { GrabPressed(); };
    p.Grab->cancelled += [this](auto&) { GrabReleased(); };
  }
  if (p.Dance) p.Dance->started += [this](auto&) { DancePressed(); };
  // The emoji slots: keys 1 to 4, and on a pad the d-pad's four directions
  // (up, right, down, left), each on release.
  InputAction* keys[4] = {ui.Key1, ui.Key2, ui.Key3, ui.Key4};
  for (int i = 0; i < 4; ++i) {
    if (keys[i]) keys[i]->performed += [this, i](auto&) { EmojiPressed(i); };
    if (InputAction* pad = p.map ? p.map->FindAction("PadEmoji" + std::to_string(i + 1)) : nullptr)
      pad->performed += [this, i](auto&) { EmojiPressed(i); };
  }
  controls->Enable();
}

// The skin: the catalogue's model when there is one, else the bare rig of
// the animator. The active ragdoll is built on the model's bones; its hips
// body is the ragdoll's root.
void KPlayer::BuildSkin() {
  World& world = gameObject()->world();
  GameObject* model = nullptr;
  if (heroPack && skinIndex >= 0 && skinIndex < heroPack->Count())
    if (GameObject* tpl = heroPack->characterModels[size_t(skinIndex)].get())
      model = world.Instantiate(tpl, transform(), false);
  if (!model) {
    model = world.CreateObject("Skin");
    model->transform()->SetParent(transform(), false);
  }
  skinPrefab = model;
  Animator* anim = animator();
  if (anim && anim->avatar && !FindDeep(model->transform(), "Hips")) anim->avatar->BuildSkeleton(world, model->transform());
  if (KPickup* pickup = model->GetComponent<KPickup>()) pickup->kplayer = Ref<Behaviour>(this);

  auto* kit = GetComponent<RagdollKit>();
  if (!kit) {
    kit = gameObject()->AddComponent<RagdollKit>();
    kit->modelRoot = model->transform();
    kit->layer = Layers::Of(GameLayer::Ragdoll);
    kit->ignoreLayer = Layers::Of(GameLayer::Player);
    // A standing pod shows its animation; its limbs are simulated only from
    // the moment it goes loose until it is back on its feet.
    kit->simulateWhileConnected = false;
  }
  bzragdoll = kit;
  if (anim && anim->avatar) kit->Build();
  if (Rigidbody* body = kit->RootBody()) hips = body->transform();
  if (ExampleCharacterController* c = Character.get())
    for (Collider* col : kit->Colliders()) c->IgnoredColliders.push_back(Ref<Collider>(col));
  auto* getUp = GetComponent<GetUpAnimationBehaviour>();
  if (!getUp) getUp = gameObject()->AddComponent<GetUpAnimationBehaviour>();
  bzanimation = getUp;
}

void KPlayer::Update() {
  double now = Now();
  fakeDoorsStage = std::nearbyint(double(transform()->position().z / 40.0f));
  if (RoundController* sp = playerSpawner.get()) sp->ReachDoorStage(fakeDoorsStage);
  if (isInvincible && now >= invincibleTime) isInvincible = false;
  if (isGrabbed && now >= grabbedTime) isGrabbed = false;

  if (IsOwner() && playerControl == PlayerControl::Human) {
    if (Autopilot::Enabled() && kai) {
      CameraRotation = Quaternion(0, 0, 0, 0);  // the brain's stick is a world direction
    } else {
      if (controls && controls->Player.Move) MovementStickValue = controls->Player.Move->ReadValue<Vector2>();
      if (Camera* cam = Camera::main()) CameraRotation = cam->transform()->rotation();
    }
    if (glm::length(MovementStickValue) > 0)
      if (FollowCamera* rig = MainRig()) rig->bindingMode = BindingMode::SimpleFollowWithWorldUp;
  }
  if (transform()->position().y < bottomPit) FallenBelowPit();
}

void KPlayer::FallenBelowPit() {
  if (!IsOwner()) return;
  if (!InSurvivalLevel()) {
    RoundStats::Count(&RoundStats::falls);
    KinematicCharacterMotor* m = motor();
    if (m) m->BaseVelocity = Vector3(0);
    OnDamage(transform()->position(), Vector3(0));
    if (m) m->SetPositionAndRotation(spawnPosition, Quaternion(1, 0, 0, 0));
    else transform()->SetPositionAndRotation(spawnPosition, Quaternion(1, 0, 0, 0));
    // A pod that went over the edge as a ragdoll comes back whole: left loose,
    // its limbs would go on falling for ever and it would never get up again.
    if (RagdollKit* r = bzragdoll.get(); r && !r->IsConnected()) r->ResetToSkeleton();
    if (playerControl == PlayerControl::Human)
      if (FollowCamera* rig = MainRig()) rig->bindingMode = BindingMode::WorldSpace;
    return;
  }
  if (playerState == PlayerState::Qualified || playerState == PlayerState::Eliminated) return;
  RoundStats::Count(&RoundStats::falls);
  RoundStats::End();
  bool senderIsOpponent = playerControl == PlayerControl::Bot;
  // The others hear of the fall before this client's round-end check runs:
  // if it ends the round, each of them ends it on this same fall, knowing
  // who fell, before any of the sweep's messages arrive.
  AnnounceFall();
  if (RoundController* sp = playerSpawner.get()) sp->OwnFall(senderIsOpponent);
  gameObject()->SetActive(false);
}

void KPlayer::AnnounceFall() {
  if (fallAnnounced_ || !IsOwner()) return;
  fallAnnounced_ = true;
  SendOthers("syncPlayerEliminated", playerControl == PlayerControl::Bot);
}

bool KPlayer::BelowPit() const { return transform()->position().y < bottomPit; }

void KPlayer::syncPlayerEliminated(bool) {
  // Its owner saw it fall, and the owner's word counts: a fall that crossed
  // another one on its way here (both deciding the round, each on its own
  // client) may have found it standing at this client's round end, and
  // qualified with the ones left standing.
  if (playerState == PlayerState::Qualified) playerState = PlayerState::Eliminated;
  // Hidden first: the round-end check that may follow sweeps the fallen first.
  gameObject()->SetActive(false);
  if (RoundController* sp = playerSpawner.get()) sp->OtherFall();
}

void KPlayer::syncPlayerQualified(Vector3 p) {
  SilverBlastEffect(p);
  // Its owner decided: every client records the same outcome (the round-end
  // sweep passes over participants that have ended).
  if (playerState != PlayerState::Eliminated) playerState = PlayerState::Qualified;
  gameObject()->SetActive(false);
  if (RoundController* sp = playerSpawner.get()) sp->OtherReachedGoal();
}

bool KPlayer::IsGettingUp() const {
  GetUpAnimationBehaviour* g = bzanimation.get();
  return g && g->IsGettingUp();
}

bool KPlayer::gameStateDisabled() const {
  RoundController* sp = playerSpawner.get();
  if (sp && sp->RoundComplete) return true;
  if (playerState == PlayerState::Ragdolled) return true;
  if (sp && (sp->gameState == GameState::Waiting || sp->gameState == GameState::Countdown)) return true;
  return false;
}

void KPlayer::JumpPressed() {
  if (IsGettingUp() || gameStateDisabled()) return;
  Jump = true;
  if (Animator* a = animator()) a->SetBool("Dancing", false);
}

void KPlayer::DivePressed() {
  if (IsGettingUp() || gameStateDisabled()) return;
  Jump = true;
  Dive = true;
  if (Animator* a = animator()) a->SetBool("Dancing", false);
}

void KPlayer::GrabPressed() {
  if (IsGettingUp() || gameStateDisabled()) return;
  KinematicCharacterMotor* m = motor();
  if (!m || !m->GroundingStatus.IsStableOnGround) return;
  Grab = true;
  if (Animator* a = animator()) {
    a->SetLayerWeight(1, 1);
    a->SetBool("Grab", true);
  }
}

void KPlayer::GrabReleased() {
  Grab = false;
  if (Animator* a = animator()) {
    a->SetLayerWeight(1, 0);
    a->SetBool("Grab", false);
  }
}

void KPlayer::DancePressed() {
  if (Animator* a = animator()) {
    GamePlayer* profile = GamePlayer::Instance();
    int dance = profile ? profile->chosenDance : 0;
    a->SetFloat("DanceNumber", float(dance) / kDanceNumberScale);
    a->SetBool("Dancing", true);
  }
}

void KPlayer::EmojiPressed(int slot) {
  emojiPressed = slot;
  SendOthers("SyncEmoji", slot);
}

void KPlayer::OnDamage(Vector3 pos, Vector3 hit) {
  invincibleTime = Now() + timeToInvincible;
  publicOnDamage(pos, hit, float(invincibleTime));
  SendOthers("syncOnDamage", pos, hit, float(invincibleTime));
}

void KPlayer::publicOnDamage(Vector3 pos, Vector3 hit, float invincibleUntil) {
  HitStarEffect(pos);
  ToggleUseNavmesh(false);
  if (ExampleCharacterController* c = Character.get()) {
    c->hasDived = true;
    if (c->Motor) c->Motor->ForceUnground(0.1f);
    c->AddVelocity(hit);
  }
  invincibleTime = invincibleUntil;
  isInvincible = true;
  if (Animator* a = animator()) a->SetBool("Dancing", false);
}

void KPlayer::ToggleUseNavmesh(bool on) {
  if (playerControl != PlayerControl::Bot && !Autopilot::Enabled()) return;
  if (Behaviour* n = nav.get()) n->SetEnabled(on);
  if (KAI* brain = dynamic_cast<KAI*>(kai.get())) brain->usingNavMesh = on;
}

void KPlayer::OnFinishItem() {
  if (playerControl != PlayerControl::Bot && !Autopilot::Enabled()) return;
  if (KAI* brain = dynamic_cast<KAI*>(kai.get())) brain->OnFinishItem();
}

// --- tile removal ----------------------------------------------------------------

namespace {
constexpr int kRemovalIndex = 6;

// The level's fake-floor manager and hex layers as the round controller
// lists them; a level without those lists falls back to what the scene holds.
FakeFloorsManager* FloorManager() {
  if (RoundController* sp = RoundController::Instance())
    if (FakeFloorsManager* m = sp->fakeFloorManager.get()) return m;
  return CurrentWorld().FindObjectOfType<FakeFloorsManager>();
}

// The hex layers, lowest first.
std::vector<HexagonSpawner*> HexSpawners() {
  std::vector<HexagonSpawner*> s;
  if (RoundController* sp = RoundController::Instance(); sp && !sp->hexagonSpawner.empty()) {
    for (const auto& h : sp->hexagonSpawner) s.push_back(h.get());  // entry k is layer k, even if missing
    return s;
  }
  s = CurrentWorld().FindObjectsOfType<HexagonSpawner>();
  std::stable_sort(s.begin(), s.end(), [](HexagonSpawner* a, HexagonSpawner* b) {
    return a->transform()->position().y < b->transform()->position().y;
  });
  return s;
}

Material* WarningMaterial() {
  std::vector<HexagonSpawner*> s = HexSpawners();
  if (s.size() <= size_t(HexagonSpawner::kWarningSpawner) || !s[size_t(HexagonSpawner::kWarningSpawner)]) return nullptr;
  const auto& looks = s[size_t(HexagonSpawner::kWarningSpawner)]->color;
  return looks.size() > size_t(HexagonSpawner::kWarningMaterial) ? looks[size_t(HexagonSpawner::kWarningMaterial)]
                                                                 : nullptr;
}

std::string ActiveLevel() {
  Scene* s = Context::Current().scenes().GetActiveScene();
  return s ? s->name : std::string();
}
}  // namespace

Behaviour* TileRemoval::For(Behaviour* fallback) {
  RoundController* sp = RoundController::Instance();
  if (!sp) return fallback;
  auto* runner = sp->GetComponent<TileRemoval>();
  if (!runner) runner = sp->gameObject()->AddComponent<TileRemoval>();
  return runner;
}

void KPlayer::StartRemoveTile(Transform* tile, float wait) {
  if (!tile) return;
  StartCoroutine(RemoveTileRoutine(tile, Ref<KPlayer>(this), kRemovalIndex, wait));
  LevelFloor floor = LevelFloorOf(LevelName());
  if (floor == LevelFloor::FakeFloors) {
    SendOthers("syncStartRemoveTile", tile->GetSiblingIndex(), wait);
  } else if (floor == LevelFloor::HexTiles) {
    int floor = HexagonSpawner::FloorIndex(transform()->position().y);
    Transform* tileObject = tile->parent();
    SendOthers("syncStartRemoveHex", floor, tileObject ? tileObject->GetSiblingIndex() : 0, wait);
  }
}

Routine KPlayer::RemoveTileRoutine(Ref<Transform> tile, Ref<KPlayer> entity, int index, float wait) {
  (void)index;
  LevelFloor floor = LevelFloorOf(ActiveLevel());
  if (floor == LevelFloor::HexTiles) {
    if (Transform* t = tile.get())
      if (Material* warning = WarningMaterial())
        if (auto* r = t->gameObject()->GetComponent<Renderer>()) r->sharedMaterials = {warning};
  } else if (floor == LevelFloor::FakeFloors) {
    if (FakeFloorsManager* m = FloorManager()) m->RemoveFromRemaining(tile.get());
  }
  co_await WaitForSeconds(wait * 0.5);
  if (KPlayer* k = entity.get(); k && k->playerControl == PlayerControl::Bot)
    if (Context::Current().random.Range(0, 10) < 3) k->JumpPressed();
  co_await WaitForSeconds(wait);
  Transform* t = tile.get();
  if (!t) co_return;
  GameObject* go = t->gameObject();
  if (auto* obstacle = go->GetComponent<NavMeshObstacle>()) obstacle->SetEnabled(true);
  if (auto* r = go->GetComponent<Renderer>()) r->SetEnabled(false);
  for (BoxCollider* box : go->GetComponents<BoxCollider>())
    if (!box->isTrigger) box->SetEnabled(false);
}

void KPlayer::syncStartRemoveTile(int siblingIndex, float wait) {
  FakeFloorsManager* m = FloorManager();
  Transform* root = m ? m->transform() : nullptr;
  if (!root || siblingIndex < 0 || siblingIndex >= root->childCount()) {
    debug::LogError("syncStartRemoveTile: no fake tile " + std::to_string(siblingIndex));
    return;
  }
  StartCoroutine(RemoveTileRoutine(root->GetChild(siblingIndex), Ref<KPlayer>(this), kRemovalIndex, wait));
}

void KPlayer::syncStartRemoveHex(int floorIndex, int siblingIndex, float wait) {
  std::vector<HexagonSpawner*> floors = HexSpawners();
  HexagonSpawner* floor = floorIndex >= 0 && size_t(floorIndex) < floors.size() ? floors[size_t(floorIndex)] : nullptr;
  Transform* part = floor ? floor->TilePart(siblingIndex) : nullptr;
  if (!part) {
    debug::LogError("syncStartRemoveHex: no hex tile " + std::to_string(siblingIndex) + " on floor " +
                    std::to_string(floorIndex));
    return;
  }
  TileRemoval::For(floor)->StartCoroutine(RemoveTileRoutine(part, Ref<KPlayer>(), kRemovalIndex, wait));
}

void KPlayer::syncStartTintTile(int siblingIndex) {
  GameObject* root = FindRealFloorPathRoot();
  Transform* t = root ? root->transform() : nullptr;
  RealFloorController* piece = t && siblingIndex >= 0 && siblingIndex < t->childCount()
                                   ? t->GetChild(siblingIndex)->gameObject()->GetComponent<RealFloorController>()
                                   : nullptr;
  if (!piece) {
    debug::LogError("syncStartTintTile: no real floor piece " + std::to_string(siblingIndex));
    return;
  }
  piece->StartColor();
}

void KPlayer::TouchRealFloor(GameObject* piece) {
  if (auto* c = piece->GetComponent<RealFloorController>()) c->StartColor();
  SendOthers("syncStartTintTile", piece->transform()->GetSiblingIndex());
}

void KPlayer::OnCollisionEnter(const Collision& c) {
  if (!IsOwner() || isInvincible || !c.gameObject) return;
  GameObject* other = c.gameObject;
  if (other->GetComponent<KEntity>() && !c.contacts.empty()) {
    const ContactPoint& cp = c.contacts.front();
    KinematicCharacterMotor* m = motor();
    // The velocity the pod ran in with: the motor has already taken out what
    // the obstacle stopped by the time the touch is reported.
    ExampleCharacterController* ctrl = Character.get();
    Vector3 v = ctrl ? ctrl->moveVelocity : (m ? m->BaseVelocity : Vector3(0));
    Vector3 n = glm::length(cp.normal) > 0 ? glm::normalize(cp.normal) : Vector3(0);
    Vector3 hit = (v - 2.f * glm::dot(v, n) * n) * impactSpeed;
    OnHit(cp.point);
    bool human = playerControl == PlayerControl::Human;
    RoundController* sp = playerSpawner.get();
    if (other->CompareTag("FakeDoor")) {
      Vector3 d = transform()->position() - cp.point;
      float vv = glm::dot(v, v);
      Vector3 p = vv > 0 ? v * (glm::dot(d, v) / vv) : Vector3(0);
      if (glm::length(p) > 0.06f) {
        if (human && sp) sp->CameraShake();
        RoundStats::Count(&RoundStats::hits);
        OnDamage(cp.point, hit);
      }
    } else if (other->CompareTag("SpinningLog")) {
      if (human) {
        MultiFunction::DoVibrate(HapticTypes::MediumImpact);
        if (sp) sp->CameraShake();
      }
      Vector3 d = cp.point - transform()->position();
      RoundStats::Count(&RoundStats::hits);
      OnDamage(cp.point, Vector3(d.x, 0, d.z));
    }
    if (other->CompareTag("FakeDoor") || other->CompareTag("SpinningLog"))
      if (AudioManager* a = AudioManager::Instance()) a->PlaySFX(sfx::ObstacleHit);
  }
  RoundController* sp = playerSpawner.get();
  if (other->CompareTag("HexTile") && sp && sp->gameState == GameState::Start) StartRemoveTile(other->transform(), waitTime);
  else if (other->CompareTag("RealFloor") && (!sp || !sp->RoundComplete)) TouchRealFloor(other);
}

void KPlayer::OnTriggerEnter(Collider* other) {
  if (!IsOwner() || !other) return;
  RoundController* sp = playerSpawner.get();
  if (other->CompareTag("FloorTile")) {
    if (!sp || !sp->RoundComplete) StartRemoveTile(other->transform(), 0);
  } else if (other->CompareTag("Goal")) {
    if (playerControl == PlayerControl::Human) {
      if (sp) sp->CameraShake();
      MultiFunction::DoVibrate(HapticTypes::Success);
    }
    Vector3 p = transform()->position() + Vector3(0, 0.5f, 0);
    SilverBlastEffect(p);
    if (playerState != PlayerState::Qualified) RoundStats::End();
    // The others know who went through before this client's count and
    // round-end sweep reach them, so none of them sweeps this one out.
    SendOthers("syncPlayerQualified", p);
    if (sp) sp->PlayerQualified(this);
  } else if (other->CompareTag("Checkpoint")) {
    Vector3 pos = transform()->position();
    spawnPosition = Vector3(pos.x, 0.5f, pos.z);
  } else if (other->CompareTag("Dive")) {
    if (kai) DivePressed();
  }
}

}  // namespace tp
