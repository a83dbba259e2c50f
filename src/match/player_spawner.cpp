#include "match/player_spawner.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "framework/ad_manager.h"
#include "framework/audio_manager.h"
#include "framework/loading_screen_manager.h"
#include "framework/multi_function.h"
#include "framework/screen_fade_manager.h"
#include "levels/camera_shake.h"
#include "levels/fake_doors.h"
#include "levels/fake_floors.h"
#include "levels/hex_tiles.h"
#include "levels/moving_obstacles.h"
#include "match/global_info.h"
#include "platform/camera/follow_camera.h"
#include "platform/input/input_actions.h"
#include "platform/motor/motor.h"
#include "platform/names/name_generator.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "player/example_character_controller.h"
#include "player/k_player.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(PlayerSpawner);
TP_REGISTER_METHOD(PlayerSpawner, syncStartGame);
TP_REGISTER_METHOD(PlayerSpawner, syncCallNextRound);
TP_REGISTER_METHOD(PlayerSpawner, syncAddQualifierSkinsNames);
TP_REGISTER_METHOD(PlayerSpawner, syncPlayerQualified);
TP_REGISTER_METHOD(PlayerSpawner, syncPlayerEliminated);
TP_REGISTER_METHOD(PlayerSpawner, syncPlayersQualified);
TP_REGISTER_METHOD(PlayerSpawner, OpenExitConfirmPanel);
TP_REGISTER_METHOD(PlayerSpawner, DisconnectPlayer);
TP_REGISTER_METHOD(PlayerSpawner, NextRound);
TP_REGISTER_METHOD(PlayerSpawner, ShowNextCamera);
TP_REGISTER_METHOD(PlayerSpawner, GoToLoserScene);
TP_REGISTER_METHOD(PlayerSpawner, ClaimFreeCoinsOrSkin);
TP_REGISTER_METHOD(PlayerSpawner, DoubleRewards);
TP_REGISTER_METHOD(PlayerSpawner, NoThanks);

namespace {

GlobalInfoData* Record() { return GlobalInfo::GlobalInfoData(); }

void SetText(const Ref<Text>& t, const std::string& s) {
  if (Text* x = t.get()) x->text = s;
}

AudioManager* Audio() { return AudioManager::Instance(); }
void PlaySFX(int i) {
  if (AudioManager* a = Audio()) a->PlaySFX(i);
}
void StopBGM() {
  if (AudioManager* a = Audio()) a->StopBGM();
}

bool InRoom() { return net::Room().InRoom(); }

int HumansInRoom() {
  net::RoomClient& r = net::Room();
  if (net::NetRoom* room = r.CurrentRoom()) return room->PlayerCount();
  return 1;
}

// The room clock while in a room; the client's own clock otherwise.
double RoomTime() { return InRoom() ? net::Room().Time() : CurrentTime().time; }

KPlayer* AsPlayer(const Ref<GameObject>& r) {
  GameObject* g = r.get();
  return g ? g->GetComponent<KPlayer>() : nullptr;
}

bool Ended(const KPlayer* k) { return k->playerState == PlayerState::Qualified || k->playerState == PlayerState::Eliminated; }

int OwnerActorOf(GameObject* go) {
  net::NetworkView* v = go ? go->GetComponent<net::NetworkView>() : nullptr;
  return v ? v->OwnerActorNr() : 0;
}

bool IsSurvival(const std::string& level) { return level == "JumpChamp" || level == "HexTiles"; }
bool IsRace(const std::string& level) {
  return level == "FakeFloors" || level == "FakeDoors" || level == "BouncingBalls" || level == "SlidingDoors" ||
         level == "CrownRace";
}

}  // namespace

PlayerSpawner::PlayerSpawner() = default;
PlayerSpawner::~PlayerSpawner() = default;

void PlayerSpawner::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, gameState, maxCountdownTimer, maxGameTimer, gameLevel, randomFreeSkin, shakeTime);
  TP_FIELDS(f, PrefabsToInstantiate, spawnPlaces, UseRandomOffset, RandomOffset, rows, tileSize, namegen, pv);
  TP_FIELDS(f, freeLookCamera, controlsPanel, winPanel, endPanel, exitConfirmPanel, disconnectedPanel, firstTrophy);
  TP_FIELDS(f, spectateNext, homeButton, hideChat, chatPanel, namesPanel, joystickPad, diveButton, jumpButton);
  TP_FIELDS(f, chatTextKey, danceTextKey, optionsButton, introCard, gameStatus, countdownTimerText, roundTimerText);
  TP_FIELDS(f, gameName, gameDescription, crownRewards, coinRewards, EXPRewards, noThanks, freeOfferText);
  TP_FIELDS(f, offerButton, rewardButton, freeOfferCoins, freeSkinImage, coinParticles, offerPanel, endRewards);
  TP_FIELDS(f, safePos, spinners, hexagonSpawner, fakeFloorManager, arcsFallers, doorShufflers);
}

std::string PlayerSpawner::LevelName() const {
  Scene* s = Context::Current().scenes().GetActiveScene();
  if (gameObject() && gameObject()->scene() && !gameObject()->scene()->persistent) s = gameObject()->scene();
  return s ? s->name : std::string();
}

bool PlayerSpawner::IsMaster() const { return !InRoom() || net::Room().IsMasterClient(); }

template <class... A>
void PlayerSpawner::SendOthers(const std::string& method, A&&... args) {
  net::NetworkView* v = pv.get();
  if (v && InRoom()) v->RPC(method, net::RpcTarget::Others, std::forward<A>(args)...);
}

// --- creation -------------------------------------------------------------------

void PlayerSpawner::Awake() {
  // The newest controller is the level's: the previous scene's may still be
  // on its way out while the next one is created.
  Context::Current().Slot<PlayerSpawner>() = Ref<PlayerSpawner>(this);
  if (!pv) pv = GetComponent<net::NetworkView>();
  if (!namegen) namegen = GetComponent<NameGenerator>();
  BindControls();
  // Without its scene view the controller runs no round: a practice scene
  // whose pods are placed by hand keeps its authored state.
  practice_ = !pv;
  if (practice_) {
    debug::Log("PlayerSpawner without a scene view: practice, no round");
    return;
  }
  gameState = GameState::Waiting;

  GlobalInfoData* d = Record();
  if (d) {
    switch (d->gameRound) {
      case 0: d->roomPlayersCount = 24, d->qualifiedMax = 18; break;
      case 1: d->roomPlayersCount = 18, d->qualifiedMax = 9; break;
      case 2: d->roomPlayersCount = 9, d->qualifiedMax = 1; break;
      default: break;
    }
    if (d->Debugging) d->roomPlayersCount = 9, d->qualifiedMax = 1;
    playerCount = d->roomPlayersCount;
    roomPlayersCount = d->roomPlayersCount;
  }
  connectNow = false;
  fullGameTimer = maxGameTimer;
  countdownTimer = maxCountdownTimer;
  PrepareSpawnPoints();
}

void PlayerSpawner::BindControls() {
  controls_ = std::make_unique<InputActions>();
  auto& ui = controls_->UI;
  Ref<PlayerSpawner> self(this);
  if (ui.DebugOffline)
    ui.DebugOffline->performed += [self](auto&) {
      if (PlayerSpawner* s = self.get()) s->NextRound();
    };
  if (ui.Exit)
    ui.Exit->performed += [self](auto&) {
      if (PlayerSpawner* s = self.get()) s->OpenExitConfirmPanel(true);
    };
  if (ui.Spectate)
    ui.Spectate->performed += [self](auto&) {
      if (PlayerSpawner* s = self.get()) s->ShowNextCamera(true);
    };
}

void PlayerSpawner::OnEnable() {
  RoomBehaviour::OnEnable();
  if (controls_) controls_->Enable();
}

void PlayerSpawner::OnDisable() {
  RoomBehaviour::OnDisable();
  if (controls_) controls_->asset().Disable();
}

void PlayerSpawner::OnDestroy() {
  auto& slot = Context::Current().Slot<PlayerSpawner>();
  if (slot.get() == this) slot = Ref<PlayerSpawner>();
}

void PlayerSpawner::PrepareSpawnPoints() {
  SpawnPoints.clear();
  for (const Ref<Transform>& t : spawnPlaces)
    if (Transform* x = t.get()) SpawnPoints.push_back({x->position(), x->rotation()});
  std::string level = LevelName();
  if (IsSurvival(level)) {
    if (!safePos.empty())
      for (int i = 0; i < roomPlayersCount; ++i)
        if (Transform* t = safePos[size_t(i) % safePos.size()].get()) SpawnPoints.push_back({t->position(), t->rotation()});
  } else if (IsRace(level)) {
    int c = rows > 0 ? roomPlayersCount / rows : 0;
    float h = tileSize / 2;
    for (int r = 0; r < rows; ++r)
      for (int k = 0; k < c; ++k) {
        float x = h * (r == 1 ? 2.f : 1.f) + tileSize * (float(k) - float(c / 2));
        SpawnPoints.push_back({Vector3(x, 0, tileSize * float(r)), Quaternion(1, 0, 0, 0)});
      }
  } else {
    return;
  }
  if (!InRoom() || net::Room().OfflineMode() || HumansInRoom() == 1) MultiFunction::Shuffle(SpawnPoints);
}

// --- start ----------------------------------------------------------------------

void PlayerSpawner::Start() {
  if (practice_) return;
  GlobalInfoData* d = Record();
  bool mobile = d ? d->isMobile : true;
  if (mobile) {
    Show(chatTextKey, false);
    Show(danceTextKey, false);
  } else {
    Show(joystickPad, false);
    Show(diveButton, false);
    Show(jumpButton, false);
  }
  if (GamePlayer* profile = GamePlayer::Instance()) Context::Current().Get<QualitySettings>().level = profile->quality;

  int humans = HumansInRoom();
  BotsNumber = roomPlayersCount - humans;
  for (int i = 0; i < BotsNumber; ++i) {
    PrefabsToInstantiate.push_back(PrefabsToInstantiate.empty() ? std::string("Players/Pod") : PrefabsToInstantiate[0]);
    controlType.push_back(ControlType::Bot);
  }

  if (d) {
    // The match's level of this round; the scene's own level when the scene
    // was opened outside a match.
    GameLevel v = gameLevel;
    if (d->gameRound >= 0 && size_t(d->gameRound) < d->roundGameLevel.size())
      if (auto l = GameLevelFromName(d->roundGameLevel[size_t(d->gameRound)])) v = *l;
    size_t i = size_t(v);
    if (i < d->levelName.size()) SetText(gameName, d->levelName[i]);
    if (i < d->levelDescription.size()) SetText(gameDescription, d->levelDescription[i]);
  }

  net::RoomClient& room = net::Room();
  // Offline play has a room of its own; a level opened on its own (a
  // developer's direct start) plays with local copies.
  SpawnPlayer();
  PlayerCountUpdate();
  if (InRoom()) {
    room.SetAutomaticallySyncScene(true);
    net::PropertyTable t;
    t.Set("StartTime", startTime);
    room.CurrentRoom()->SetCustomProperties(t);
  }
  if (d) {
    d->qualifierSkins.clear();
    d->qualifierNames.clear();
  }
  StartCoroutine(PlayDrums());
}

Routine PlayerSpawner::PlayDrums() {
  co_await WaitForSeconds(0.5);
  PlaySFX(24);
}

void PlayerSpawner::PlayerCountUpdate() {
  int humans = HumansInRoom();
  playerCount = BotsNumber + humans;
  if (playerCount == roomPlayersCount && !IsMaster()) {
    if (LoadingScreenManager* l = LoadingScreenManager::Instance()) l->Hide(false);
    if (ScreenFadeManager* f = ScreenFadeManager::Instance()) f->FadeIn();
  }
  if (humans == roomPlayersCount - BotsNumber) {
    startTime = RoomTime();
    beepTimer = startTime;
    startTimer = true;
    gameState = GameState::Countdown;
    StopBGM();
  }
}

// --- spawning -------------------------------------------------------------------

int PlayerSpawner::GetSpawnPoint() {
  int n = int(SpawnPoints.size());
  if (n == 0) return -1;
  switch (Sequence) {
    case SpawnSequence::Connection: {
      int actor = InRoom() && net::Room().LocalPlayer() ? net::Room().LocalPlayer()->ActorNumber() : 0;
      if (actor <= 0) return 0;
      return (actor - 1) % n;
    }
    case SpawnSequence::Random: return Context::Current().random.Range(0, n);
    case SpawnSequence::RoundRobin: {
      int i = lastUsedSpawnPointIndex + 1;
      if (i >= n || i < 0) i = 0;
      lastUsedSpawnPointIndex = i;
      return i;
    }
  }
  return -1;
}

void PlayerSpawner::GetSpawnPoint(Vector3& position, Quaternion& rotation) {
  int i = GetSpawnPoint();
  position = i >= 0 ? SpawnPoints[size_t(i)].position : Vector3(0);
  rotation = i >= 0 ? SpawnPoints[size_t(i)].rotation : Quaternion(1, 0, 0, 0);
  Context& ctx = Context::Current();
  Vector3 d = ctx.random.insideUnitSphere();
  d.y = 0;
  if (glm::length(d) > 0) d = glm::normalize(d);
  if (UseRandomOffset) {
    ctx.random.InitState(int32_t(CurrentTime().realtimeSinceStartup() * 10000));
    position += d * RandomOffset;
  }
}

void PlayerSpawner::SpawnPlayer() {
  Context& ctx = Context::Current();
  net::RoomClient& room = net::Room();
  GlobalInfoData* d = Record();
  lastUsedSpawnPointIndex += HumansInRoom();
  // One draw per spawn: seeding once keeps the clock's variety between
  // matches while every bot of the round still gets its own look.
  ctx.random.InitState(ctx.clock().Now().millisecond);
  for (size_t a = 0; a < PrefabsToInstantiate.size(); ++a) {
    ControlType ct = a < controlType.size() ? controlType[a] : ControlType::Bot;
    bool bot = ct == ControlType::Bot;
    Sequence = bot ? SpawnSequence::RoundRobin : SpawnSequence::Connection;
    const std::string& name = PrefabsToInstantiate[a];
    Vector3 p;
    Quaternion q;
    GetSpawnPoint(p, q);
    GameObject* tpl = ctx.resources().LoadTemplate(name);
    if (tpl) p += tpl->transform()->position();

    int skin = ctx.random.Range(0, kRegularSkinCount);
    std::string botName = namegen ? namegen->GetNextRandomName() : std::string();
    int e[4];
    for (int& x : e) x = ctx.random.Range(0, kEmojiCount);
    if (d && d->gameRound > 0 && bot && a >= 1 && a - 1 < d->qualifierNames.size() && a - 1 < d->qualifierSkins.size()) {
      botName = d->qualifierNames[a - 1];
      skin = d->qualifierSkins[a - 1];
    }
    std::vector<Value> data{int32_t(ct), int32_t(a), int32_t(skin), botName, int32_t(e[0]), int32_t(e[1]),
                            int32_t(e[2]), int32_t(e[3])};
    GameObject* go = nullptr;
    if (!bot) {
      if (InRoom()) {
        go = room.Instantiate(name, p, q, data);
      } else if (tpl) {
        go = ctx.world.Instantiate(tpl, p, q);
        if (KPlayer* k = go ? go->GetComponent<KPlayer>() : nullptr) k->ReadInstantiationData(data);
      }
      if (!go) continue;
      if (auto* m = go->GetComponent<KinematicCharacterMotor>()) m->SetRotation(q, true);
      localHumanPlayerObject = go;
      SpawnedObjects.push_back(go);
    } else if (IsMaster()) {
      if (InRoom()) {
        go = room.InstantiateRoomObject(name, p, q, data);
      } else if (tpl) {
        go = ctx.world.Instantiate(tpl, p, q);
        if (KPlayer* k = go ? go->GetComponent<KPlayer>() : nullptr) k->ReadInstantiationData(data);
      }
      if (go) SpawnedObjects.push_back(go);
    }
  }
}

// --- per frame ------------------------------------------------------------------

void PlayerSpawner::Update() {
  RememberOwners();
  if (!startTimer || practice_) return;
  GlobalInfoData* d = Record();
  if (connectNow)
    if (LoadingScreenManager* l = LoadingScreenManager::Instance()) {
      GamePlayer* profile = GamePlayer::Instance();
      l->UpdateSyncProgress(connectNow, isConnecting, profile ? profile->offlineMode : false);
    }
  timerIncrementValue = RoomTime() - startTime;
  countdownTimer = double(maxCountdownTimer) - timerIncrementValue;
  std::string t = fmt::format("{:.0f}", std::ceil(countdownTimer));
  if (countdownTimer < -1)
    if (Text* ct = countdownTimerText.get()) ct->gameObject()->SetActive(false);
  std::string level = LevelName();

  if (gameState == GameState::Countdown) {
    if (countdownTimer <= 0) {
      if (countdownTimer >= -1) SetText(countdownTimerText, "GO!");
      if (level == "JumpChamp")
        for (auto& s : spinners)
          if (AngularVelocityAnimator* a = s.get()) a->SetEnabled(true);
      if (level == "HexTiles" && !safePos.empty()) {
        std::vector<Ref<GameObject>> list = playerObjects;
        for (size_t k = 0; k < list.size(); ++k) {
          KPlayer* p = AsPlayer(list[k]);
          Transform* place = safePos[k % safePos.size()].get();
          if (p && place && place->childCount() > 0) p->StartRemoveTile(place->GetChild(0), 1.0f);
        }
      }
      if (AudioManager* a = Audio(); a && d) {
        size_t i = size_t(gameLevel);
        if (i < d->gameMusic.size()) a->PlayBGM(d->gameMusic[i], true);
        a->FadeBGM(1, 0, 1);
      }
      PlaySFX(7);
      Show(introCard, false);
      gameState = GameState::Start;
    } else {
      beepTimer += CurrentTime().deltaTime;
      if (beepTimer > startTime + 1 && countdownTimer <= 3) {
        MultiFunction::DoVibrate(HapticTypes::MediumImpact);
        PlaySFX(6);
        beepTimer = startTime;
      }
      SetText(countdownTimerText, countdownTimer <= 3 ? t : std::string());
    }
  }

  if (level == "JumpChamp") {
    float dt = float(CurrentTime().deltaTime);
    if (spinners.size() > 0)
      if (AngularVelocityAnimator* a = spinners[0].get()) a->angularVelocity.y += 0.0025f * dt;
    if (spinners.size() > 1)
      if (AngularVelocityAnimator* a = spinners[1].get()) a->angularVelocity.y += 0.005f * dt;
  }
  if (!IsSurvival(level) && !IsRace(level) && gameState == GameState::Start) {
    fullGameTimer = double(maxGameTimer) + double(maxCountdownTimer) - timerIncrementValue;
    if (fullGameTimer <= 0) {
      fullGameTimer = 0;
      gameState = GameState::GameEnd;
    }
  }
  UpdateCounterText();

  GamePlayer* profile = GamePlayer::Instance();
  bool viewChat = profile && profile->viewChat;
  Show(hideChat, !viewChat);
  Show(chatPanel, viewChat);
}

void PlayerSpawner::UpdateCounterText() {
  GlobalInfoData* d = Record();
  std::string level = LevelName();
  if (IsSurvival(level)) {
    int cap = roomPlayersCount - (d ? d->qualifiedMax : 0);
    SetText(roundTimerText, "Eliminated:\n" + std::to_string(std::min(eliminated, cap)) + "/" + std::to_string(playerCount));
  } else if (IsRace(level)) {
    SetText(roundTimerText, "Qualified:\n" + std::to_string(qualified) + "/" + std::to_string(d ? d->qualifiedMax : 0));
  } else {
    SetText(roundTimerText, fmt::format("{:05.2f}", fullGameTimer));
  }
}

// --- buttons --------------------------------------------------------------------

void PlayerSpawner::OpenExitConfirmPanel(bool val) { Show(exitConfirmPanel, val); }

void PlayerSpawner::NoThanks() { Show(winPanel, false); }

void PlayerSpawner::DisconnectPlayer() {
  if (disconnectRoutine_) return;
  checkGameStop = true;
  disconnectRoutine_ = StartCoroutine(DisconnectAndLoad("Menu"));
}

void PlayerSpawner::GoToLoserScene() {
  if (disconnectRoutine_) return;
  disconnectRoutine_ = StartCoroutine(DisconnectAndLoad("Loser"));
}

Routine PlayerSpawner::DisconnectAndLoad(std::string scene) {
  net::Room().Disconnect();
  while (net::Room().IsConnected()) co_await NextFrame();
  if (AudioManager* a = Audio()) a->FadeBGM(0.5f, 1, 0);
  debug::Log("Loading " + scene);
  MultiFunction::LoadScene(scene);
}

void PlayerSpawner::CameraShake() { StartCoroutine(Shake()); }

Routine PlayerSpawner::Shake() {
  auto* shake = gameObject()->world().FindObjectOfType<tp::CameraShake>();
  if (shake) shake->toggleShake = true;
  co_await WaitForSeconds(shakeTime);
  shake = gameObject()->world().FindObjectOfType<tp::CameraShake>();
  if (shake) shake->toggleShake = false;
}

// --- qualification and elimination ---------------------------------------------

void PlayerSpawner::EraseParticipant(GameObject* go) {
  for (size_t i = 0; i < playerObjects.size();) {
    GameObject* g = playerObjects[i].get();
    if (g == go && g) {
      playerObjects.erase(playerObjects.begin() + long(i));
      if (i < owners_.size()) owners_.erase(owners_.begin() + long(i));
    } else {
      ++i;
    }
  }
}

void PlayerSpawner::RememberOwners() {
  if (owners_.size() > playerObjects.size()) owners_.resize(playerObjects.size());
  while (owners_.size() < playerObjects.size()) owners_.push_back({-1, false});
  for (size_t i = 0; i < playerObjects.size(); ++i)
    if (GameObject* g = playerObjects[i].get()) owners_[i] = {OwnerActorOf(g), !g->activeSelf()};
}

int PlayerSpawner::QualifyTarget() const {
  GlobalInfoData* d = Record();
  int target = d ? d->qualifiedMax : 0;
  // Nobody falls out of a race: whoever left before reaching the goal is all
  // that can keep the round from its full count.
  if (departed_ > 0 && IsRace(LevelName())) target = std::min(target, roomPlayersCount - departed_);
  return target;
}

void PlayerSpawner::PlayerQualified(KPlayer* k) {
  if (!k || Ended(k)) return;
  qualified += 1;
  SendOthers("syncPlayerQualified");
  OnPlayerEnd(k, PlayerState::Qualified);
}

void PlayerSpawner::PlayerEliminated(KPlayer* k) {
  if (!k || Ended(k)) return;
  eliminated += 1;
  SendOthers("syncPlayerEliminated");
  OnPlayerEnd(k, PlayerState::Eliminated);
  GlobalInfoData* d = Record();
  if (d && int(playerObjects.size()) == d->qualifiedMax && !playerObjects.empty()) {
    std::vector<Ref<GameObject>> group = playerObjects;
    for (auto& r : group)
      if (KPlayer* p = AsPlayer(r)) PlayerQualified(p);
    if (IsMaster()) SendOthers("syncPlayersQualified");
  }
}

void PlayerSpawner::OnPlayerEnd(KPlayer* k, PlayerState state) {
  if (!k) return;
  GlobalInfoData* d = Record();
  k->playerState = state;
  GameObject* go = k->gameObject();
  if (state == PlayerState::Qualified) qualifiedNames_.push_back(k->Name);
  go->SetActive(false);
  EraseParticipant(go);
  if (k->playerControl == PlayerControl::Human) {
    gameState = GameState::GameEnd;
    if (state == PlayerState::Eliminated && !LocalPlayerQualified) PlayerEliminatedRound();
    if (state == PlayerState::Qualified) PlayerQualifiedRound();
    if (IsMaster() && LocalPlayerQualified) ShowNextCamera(true);
  } else if (state == PlayerState::Qualified) {
    if (LocalPlayerQualified) ShowNextCamera(playerFollowing.get() == go);
    // The master keeps the room's list of bot qualifiers; the others take
    // it from its announcements only, so each pair is recorded once.
    if (IsMaster()) {
      if (d) {
        d->qualifierSkins.push_back(k->skinIndex);
        d->qualifierNames.push_back(k->Name);
      }
      SendOthers("syncAddQualifierSkinsNames", k->skinIndex, k->Name);
    }
  }
  CheckRemaining(true);
}

void PlayerSpawner::CheckRemaining(bool senderIsOpponent) {
  GlobalInfoData* d = Record();
  if (IsSurvival(LevelName())) qualified = roomPlayersCount - eliminated;
  if (!d || RoundComplete || qualified != QualifyTarget()) return;
  EndRoundHere(senderIsOpponent);
}

// Survival levels: the fallen first (hidden, or below the pit while their
// fall is being handled), then those of the client whose message ended the
// round here, then the rest, so the standing ones are the ones left for the
// group qualification. Race levels: in list order.
std::vector<KPlayer*> PlayerSpawner::SweepOrder() const {
  std::vector<KPlayer*> all;
  for (auto& r : playerObjects)
    if (KPlayer* k = AsPlayer(r)) all.push_back(k);
  if (!IsSurvival(LevelName())) return all;
  auto rank = [this](KPlayer* k) {
    GameObject* g = k->gameObject();
    if (!g->activeSelf() || g->transform()->position().y < k->bottomPit) return 0;
    if (roundEndSender_ != 0 && OwnerActorOf(g) == roundEndSender_) return 1;
    if (roundEndSender_ != 0 && OwnerActorOf(g) == 0 && net::Room().GetPlayer(roundEndSender_) &&
        net::Room().GetPlayer(roundEndSender_)->IsMasterClient())
      return 1;
    return 2;
  };
  std::stable_sort(all.begin(), all.end(), [&](KPlayer* a, KPlayer* b) { return rank(a) < rank(b); });
  return all;
}

void PlayerSpawner::EndRoundHere(bool senderIsOpponent) {
  GlobalInfoData* d = Record();
  std::string level = LevelName();
  checkGameStop = true;
  // A race's nested checks run this again for the participants left; the
  // heads-up keeps the local player's outcome shown meanwhile.
  bool first = !roundEnding_;
  roundEnding_ = true;
  if (first) {
    StopBGM();
    SetText(gameStatus, "ROUND END!");
    Show(spectateNext, false);
  }
  if (IsSurvival(level) && senderIsOpponent) PlayerQualifiedRound();
  // Race levels: participants already hidden here reached the goal on their
  // owner's client.
  if (IsRace(level) && !namesTaken_)
    for (auto& r : playerObjects)
      if (GameObject* g = r.get(); g && !g->activeSelf())
        if (KPlayer* k = g->GetComponent<KPlayer>()) qualifiedNames_.push_back(k->Name);

  namesTaken_ = true;
  for (KPlayer* k : SweepOrder()) {
    Ref<KPlayer> keep(k);
    if (keep) PlayerEliminated(keep.get());
  }
  if (RoundComplete) return;  // a nested check finished the round
  if (LocalPlayerQualified)
    if (AudioManager* a = Audio()) a->PlayBGM(2, true);
  if (IsMaster() && !nextRoundPressed && d) {
    d->gameRound += 1;
    // After the final there is no next level: its winner goes to the winner
    // scene on its own.
    if (LocalPlayerQualified && d->gameRound <= 2) StartCoroutine(AutoNextRound());
    SendOthers("syncCallNextRound", d->gameRound);
    nextRoundPressed = true;
  }
  RoundComplete = true;
  std::string names;
  for (size_t i = 0; i < qualifiedNames_.size(); ++i) names += (i ? ", " : "") + qualifiedNames_[i];
  debug::Log("Round end " + level + ": " + names);
}

void PlayerSpawner::PlayerQualifiedRound() {
  if (localPlayerEnded) return;
  localPlayerEnded = true;
  GlobalInfoData* d = Record();
  int round = d ? d->gameRound : 0;
  Show(homeButton, false);
  Show(controlsPanel, false);
  Show(introCard, false);
  PlaySFX(5);
  LocalPlayerQualified = true;
  if (KPlayer* k = AsPlayer(localHumanPlayerObject)) {
    if (k->playerState != PlayerState::Qualified) qualifiedNames_.push_back(k->Name);
    k->playerState = PlayerState::Qualified;
    k->gameObject()->SetActive(false);
  }
  for (auto& s : spinners)
    if (AngularVelocityAnimator* a = s.get()) a->SetEnabled(false);

  switch (round) {
    case 0: coinsToGive = 15, EXPToGive = 15, crownsToGive = 0; break;
    case 1: coinsToGive = 20, EXPToGive = 20, crownsToGive = 0; break;
    default: coinsToGive = 50, EXPToGive = 50, crownsToGive = 1; break;
  }
  SetText(crownRewards, std::to_string(crownsToGive));
  SetText(coinRewards, std::to_string(coinsToGive));
  SetText(EXPRewards, std::to_string(EXPToGive) + "XP");
  GrantRoundReward();
  if (round == 2) StartCoroutine(AutoNextWinner());
  SetText(gameStatus, "QUALIFIED!");
  // While the others still play, the qualified can watch them.
  if (!roundEnding_) Show(spectateNext, true);
  ShowNextCamera(false);
  if (round == 0 || round == 1) StartCoroutine(ShowRewardsThenNoThanks());
  Show(winPanel, true);
  Show(offerPanel, true);
  if (qualified == 1 && (round == 0 || round == 1)) GrantFirstPlaceBonus();
  LogLocalResult(true);
}

void PlayerSpawner::PlayerEliminatedRound() {
  if (localPlayerEnded) return;
  localPlayerEnded = true;
  GlobalInfoData* d = Record();
  Show(homeButton, false);
  Show(controlsPanel, false);
  Show(introCard, false);
  StopBGM();
  PlaySFX(8);
  SetText(gameStatus, "ELIMINATED!");
  Show(endPanel, true);
  coinsToGive = 5, EXPToGive = 5, crownsToGive = 0;
  SetText(endRewards, fmt::format("+{} coins   +{}XP", coinsToGive, EXPToGive));
  GrantRoundReward();
  Show(optionsButton, false);
  Show(offerPanel, true);
  if (!(d && d->isMobile)) {
    Show(offerButton, false);
    Show(freeOfferCoins, false);
    Show(freeSkinImage, false);
    SetText(freeOfferText, "TRY AGAIN!");
  }
  StartCoroutine(DelayedDisconnect());
  LogLocalResult(false);
}

void PlayerSpawner::LogLocalResult(bool won) {
  GlobalInfoData* d = Record();
  localResult_ = won ? "QUALIFIED" : "ELIMINATED";
  debug::Log(fmt::format("Round {} {}: {}, reward {} coins {} XP {} crowns, qualified {}/{}", d ? d->gameRound : 0,
                         LevelName(), localResult_, coinsToGive + firstPlaceCoins_, EXPToGive + firstPlaceXP_,
                         crownsToGive, qualified, d ? d->qualifiedMax : 0));
}

Routine PlayerSpawner::DelayedDisconnect() {
  co_await WaitForSeconds(0.1);
  net::Room().Disconnect();
  if (AudioManager* a = Audio()) a->FadeBGM(0.5f, 1, 0);
}

void PlayerSpawner::ShowNextCamera(bool nextCam) {
  if (gameState != GameState::GameEnd) return;
  FollowCamera* rig = freeLookCamera.get();
  if (!rig)
    if (Camera* cam = Camera::main()) rig = cam->GetComponent<FollowCamera>();
  if (rig) rig->bindingMode = BindingMode::WorldSpace;
  if (!nextCam) return;
  std::vector<GameObject*> players = gameObject()->world().FindGameObjectsWithTag("Player");
  if (players.empty()) return;
  GameObject* pick = players[size_t(Context::Current().random.Range(0, int(players.size())))];
  if (rig) {
    rig->Follow = pick->transform();
    rig->LookAt = pick->transform();
  }
  playerFollowing = pick;
}

// --- moving on ------------------------------------------------------------------

Routine PlayerSpawner::AutoNextRound() {
  co_await WaitForSeconds(3);
  StartNextLevel();
}

void PlayerSpawner::NextRound() {
  GlobalInfoData* d = Record();
  if (!IsMaster() || !RoundComplete || nextRoundPressed || !d) return;
  d->gameRound += 1;
  StartNextLevel();
  nextRoundPressed = true;
}

void PlayerSpawner::StartNextLevel() { StartCoroutine(StartNextLevelRoutine()); }

Routine PlayerSpawner::StartNextLevelRoutine() {
  net::Room().SetMessageQueueRunning(false);
  if (LoadingScreenManager* l = LoadingScreenManager::Instance()) l->Show(true);
  co_await WaitForSeconds(0.25);
  connectNow = true;
  Ref<PlayerSpawner> self(this);
  if (ScreenFadeManager* f = ScreenFadeManager::Instance()) {
    f->onFadeEndDelegate = [self] {
      if (PlayerSpawner* s = self.get()) s->StartGame();
    };
    f->FadeOut();
  } else {
    StartGame();
  }
  net::Room().SetMessageQueueRunning(true);
}

void PlayerSpawner::StartGame() {
  GlobalInfoData* d = Record();
  if (!IsMaster() || !d) return;
  if (d->gameRound < 0 || size_t(d->gameRound) >= d->roundGameLevel.size()) {
    debug::Log("Scene Doesn't Exist");
    return;
  }
  std::string n = d->roundGameLevel[size_t(d->gameRound)];
  SendOthers("syncStartGame", n, d->gameRound);
  if (InRoom()) net::Room().LoadLevel(n);
  else MultiFunction::LoadScene(n);
  isConnecting = true;
}

Routine PlayerSpawner::AutoNextWinner() {
  Ref<PlayerSpawner> self(this);
  co_await WaitForSeconds(3);
  if (!self) co_return;
  if (!disconnectRoutine_) disconnectRoutine_ = StartCoroutine(DisconnectAndLoad("Winner"));
}

Routine PlayerSpawner::ShowRewardsThenNoThanks() {
  co_await WaitForSeconds(2);
  co_await WaitForSeconds(2);
  GlobalInfoData* d = Record();
  if (d && d->gameRound == 2) SetText(noThanks, "EXIT");
}

// --- rewards --------------------------------------------------------------------

void PlayerSpawner::GrantRoundReward() {
  GlobalInfoData* d = Record();
  GamePlayer* profile = GamePlayer::Instance();
  if (profile) {
    profile->coins += coinsToGive;
    profile->EXP += EXPToGive;
    profile->trophies += crownsToGive;
  }
  if (d && d->gameRound >= 0) {
    size_t r = size_t(d->gameRound);
    if (r < d->roundCoinWinnings.size()) d->roundCoinWinnings[r] += coinsToGive;
    if (r < d->roundEXPWinnings.size()) d->roundEXPWinnings[r] += EXPToGive;
  }
  if (profile) profile->SavePlayer();
}

void PlayerSpawner::GrantFirstPlaceBonus() {
  GlobalInfoData* d = Record();
  GamePlayer* profile = GamePlayer::Instance();
  firstPlace_ = true;
  firstPlaceCoins_ = 15;
  firstPlaceXP_ = 10;
  if (profile) {
    profile->coins += 15;
    profile->EXP += 10;
  }
  if (d && d->gameRound >= 0 && size_t(d->gameRound) < d->roundCoinWinnings.size())
    d->roundCoinWinnings[size_t(d->gameRound)] += 15;
  if (profile) profile->SavePlayer();
  Show(firstTrophy, true);
}

void PlayerSpawner::ClaimFreeCoinsOrSkin() {
  Show(offerButton, false);
  Ref<PlayerSpawner> self(this);
  if (AdManager* ads = AdManager::Instance())
    ads->ShowRewarded(0, [self] {
      if (PlayerSpawner* s = self.get()) s->GiveReward();
    });
}

void PlayerSpawner::GiveReward() {
  GlobalInfoData* d = Record();
  GamePlayer* profile = GamePlayer::Instance();
  PlaySFX(22);
  int every = d && d->ShowAdsEvery != 0 ? d->ShowAdsEvery : 1;
  if (d && d->PlayCount % every != 0) {
    Show(coinParticles, true);
    if (profile) {
      profile->coins += 15;
      profile->SavePlayer();
    }
  } else {
    if (GameObject* img = freeSkinImage.get()) img->transform()->SetLocalPosition(Vector3(0, -170, 0));
    if (profile) {
      if (randomFreeSkin >= 0 && size_t(randomFreeSkin) < profile->skinsUnlocked.size())
        profile->skinsUnlocked[size_t(randomFreeSkin)] = 1;
      else
        debug::Log("Free skin " + std::to_string(randomFreeSkin) + " is not in the catalogue");
      profile->SavePlayer();
    }
  }
}

void PlayerSpawner::DoubleRewards() {
  Show(rewardButton, false);
  Ref<PlayerSpawner> self(this);
  if (AdManager* ads = AdManager::Instance())
    ads->ShowRewarded(1, [self] {
      if (PlayerSpawner* s = self.get()) s->GiveDoubleRewards();
    });
}

void PlayerSpawner::GiveDoubleRewards() {
  GlobalInfoData* d = Record();
  GamePlayer* profile = GamePlayer::Instance();
  Show(coinParticles, true);
  PlaySFX(22);
  if (qualified == 1 && d && (d->gameRound == 0 || d->gameRound == 1)) {
    if (profile) {
      profile->coins += 15;
      profile->EXP += 15;
    }
    if (size_t(d->gameRound) < d->roundCoinWinnings.size()) d->roundCoinWinnings[size_t(d->gameRound)] += 15;
  }
  GrantRoundReward();
}

// --- remote calls ---------------------------------------------------------------

void PlayerSpawner::syncStartGame(std::string level, int round) {
  if (!GameLevelFromName(level)) return;
  if (GlobalInfoData* d = Record()) d->gameRound = round;
}

void PlayerSpawner::syncCallNextRound(int round) {
  if (GlobalInfoData* d = Record()) d->gameRound = round;
  if (LocalPlayerQualified && round <= 2) StartCoroutine(AutoNextRound());
}

void PlayerSpawner::syncAddQualifierSkinsNames(int skinIndex, std::string name) {
  if (GlobalInfoData* d = Record()) {
    d->qualifierSkins.push_back(skinIndex);
    d->qualifierNames.push_back(name);
  }
}

void PlayerSpawner::syncPlayerQualified() { qualified += 1; }

void PlayerSpawner::syncPlayerEliminated() {
  eliminated += 1;
  net::Player* from = net::Room().MessageSender();
  roundEndSender_ = from ? from->ActorNumber() : 0;
  CheckRemaining(true);
  roundEndSender_ = 0;
}

void PlayerSpawner::syncPlayersQualified() {
  std::vector<Ref<GameObject>> list = playerObjects;
  for (auto& r : list)
    if (KPlayer* k = AsPlayer(r)) PlayerQualified(k);
}

// --- room callbacks -------------------------------------------------------------

void PlayerSpawner::OnConnectedToMaster() { net::Room().SetAutomaticallySyncScene(true); }

void PlayerSpawner::OnDisconnected(net::DisconnectCause) {
  if (Showing(endPanel)) return;
  if (!RoundComplete) Show(disconnectedPanel, true);
}

void PlayerSpawner::OnJoinedRoom() { SpawnPlayer(); }

void PlayerSpawner::OnPlayerEnteredRoom(net::Player&) { PlayerCountUpdate(); }

void PlayerSpawner::OnPlayerLeftRoom(net::Player& p) {
  debug::Log("player.NickName " + p.NickName());
  RemoveDeparted(p.ActorNumber());
}

// The participants of a player who left are out of the round on every
// client, the same way: those still standing count as eliminated (those
// already hidden were counted when they fell or reached the goal), and the
// round-end check runs after each. The room service may already have removed
// their objects when this runs, or may remove them later.
void PlayerSpawner::RemoveDeparted(int actor) {
  RememberOwners();
  for (size_t i = 0; i < playerObjects.size();) {
    GameObject* g = playerObjects[i].get();
    Departure info = i < owners_.size() ? owners_[i] : Departure{-1, false};
    bool gone = g ? OwnerActorOf(g) == actor : (info.ownerActor == actor || info.ownerActor == -1);
    if (!gone) {
      ++i;
      continue;
    }
    KPlayer* k = g ? g->GetComponent<KPlayer>() : nullptr;
    bool counted = g ? !g->activeSelf() : info.hidden;
    playerObjects.erase(playerObjects.begin() + long(i));
    if (i < owners_.size()) owners_.erase(owners_.begin() + long(i));
    if (k && !Ended(k)) k->playerState = PlayerState::Eliminated;
    if (!counted) {
      eliminated += 1;
      departed_ += 1;
    }
    CheckRemaining(true);
  }
}

}  // namespace tp

namespace tp {

// Every client writes its own start at its start and adopts the room's value:
// all count down from the start of the client that started last.
void PlayerSpawner::OnRoomPropertiesUpdate(const net::PropertyTable& changed) {
  if (!changed.Has("StartTime")) return;
  net::NetRoom* room = net::Room().CurrentRoom();
  if (!room) return;
  startTime = room->CustomProperties().GetDouble("StartTime", startTime);
  if (!IsMaster()) {
    if (LoadingScreenManager* l = LoadingScreenManager::Instance()) l->Hide(false);
    if (ScreenFadeManager* f = ScreenFadeManager::Instance()) f->FadeIn();
  }
}

}  // namespace tp
