/*
 * Runs a level's round on this client and is the single entry point for everything that touches
 * it. Awake claims the shared controller slot and prepares clocks and start places; Start fills
 * free places with bots, spawns the participants and recounts heads. A matching head count sets
 * startTimer, which opens the main part of Update. Buttons, participants' reports, remote calls
 * and room callbacks arrive here and mostly pass straight to the collaborator that owns the
 * concern, while the round's shared state stays in this object's fields.
 */
#include "match/player_spawner.h"

#include "framework/audio_manager.h"
#include "framework/loading_screen_manager.h"
#include "levels/camera_shake.h"
#include "levels/fake_doors.h"
#include "levels/fake_floors.h"
#include "levels/hex_tiles.h"
#include "levels/moving_obstacles.h"
#include "game/global_info.h"
#include "platform/camera/follow_camera.h"
#include "platform/input/input_actions.h"
#include "platform/names/name_generator.h"
#include "platform/net/room_client.h"
#include "player/k_player.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(PlayerSpawner);
TP_REGISTER_RPC(PlayerSpawner, syncStartGame, Master);
TP_REGISTER_RPC(PlayerSpawner, syncCallNextRound, Master);
TP_REGISTER_RPC(PlayerSpawner, syncAddQualifierSkinsNames, Master);
TP_REGISTER_RPC(PlayerSpawner, syncPlayerQualified, Anyone);
TP_REGISTER_RPC(PlayerSpawner, syncPlayerEliminated, Anyone);
TP_REGISTER_RPC(PlayerSpawner, syncPlayersQualified, Master);
TP_REGISTER_METHOD(PlayerSpawner, OpenExitConfirmPanel);
TP_REGISTER_METHOD(PlayerSpawner, DisconnectPlayer);
TP_REGISTER_METHOD(PlayerSpawner, NextRound);
TP_REGISTER_METHOD(PlayerSpawner, ShowNextCamera);
TP_REGISTER_METHOD(PlayerSpawner, GoToLoserScene);
TP_REGISTER_METHOD(PlayerSpawner, ClaimFreeCoinsOrSkin);
TP_REGISTER_METHOD(PlayerSpawner, DoubleRewards);
TP_REGISTER_METHOD(PlayerSpawner, NoThanks);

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
  // The controller's own scene wins over the active one, because the two can differ while levels
  // change. A persistent scene does not name a level, so there the active scene's name is used.
  if (gameObject() && gameObject()->scene() && !gameObject()->scene()->persistent) s = gameObject()->scene();
  return s ? s->name : std::string();
}

// --- creation -------------------------------------------------------------------

void PlayerSpawner::Awake() {
  // The newest controller is the level's: the previous scene's may still be
  // on its way out while the next one is created.
  Context::Current().Slot<RoundController>() = Ref<RoundController>(this);
  // A reference already set in the scene is kept; only an empty one is looked up on this object.
  // The result for pv decides below whether there is a round at all.
  if (!pv) pv = GetComponent<net::NetworkView>();
  if (!namegen) namegen = GetComponent<NameGenerator>();
  // Bound ahead of the practice return, so the exit and spectate actions work in practice scenes
  // too.
  BindControls();
  // Without its scene view the controller runs no round: a practice scene
  // whose pods are placed by hand keeps its authored state.
  practice_ = !pv;
  if (practice_) {
    debug::Log("PlayerSpawner without a scene view: practice, no round");
    return;
  }
  gameState = GameState::Waiting;
  rules_.SizeRound();
  connectNow = false;
  // Both clocks are loaded from declared fields, so a scene can override the defaults of 60 and 5.
  fullGameTimer = maxGameTimer;
  countdownTimer = maxCountdownTimer;
  spawner_.PrepareSpawnPoints();
}

void PlayerSpawner::BindControls() {
  controls_ = std::make_unique<InputActions>();
  auto& ui = controls_->UI;
  Ref<PlayerSpawner> self(this);
  // Each handler keeps a Ref and resolves it when the action fires, so an action performed after
  // the controller is gone does nothing. The functions passed in capture nothing, which is what
  // lets them convert to plain function pointers.
  auto bind = [&self](InputAction* a, void (*fn)(PlayerSpawner&)) {
    if (a)
      a->performed += [self, fn](auto&) {
        if (PlayerSpawner* s = self.get()) fn(*s);
      };
  };
  bind(ui.DebugOffline, [](PlayerSpawner& s) { s.NextRound(); });
  bind(ui.Exit, [](PlayerSpawner& s) { s.OpenExitConfirmPanel(true); });
  bind(ui.Spectate, [](PlayerSpawner& s) { s.ShowNextCamera(true); });
}

void PlayerSpawner::OnEnable() {
  RoomBehaviour::OnEnable();
  if (controls_) controls_->Enable();
}

void PlayerSpawner::OnDisable() {
  RoomBehaviour::OnDisable();
  if (controls_) controls_->asset().Disable();
}

// Empties the slot only while it still holds this controller. When the next level's controller has
// already claimed it in Awake, clearing it would leave the new level without an Instance().
void PlayerSpawner::OnDestroy() {
  auto& slot = Context::Current().Slot<RoundController>();
  if (slot.get() == this) slot = Ref<RoundController>();
}

// --- start ----------------------------------------------------------------------

void PlayerSpawner::Start() {
  if (practice_) return;
  GlobalInfoData* d = GlobalInfo::GlobalInfoData();
  // Without match data the mobile controls are assumed.
  hud_.ShowEditionControls(d ? d->isMobile : true);
  if (GamePlayer* profile = GamePlayer::Instance()) Context::Current().Get<QualitySettings>().level = profile->quality;

  // Bots take the places humans leave: 30 places and 4 humans give 26. The number is fixed here
  // and must be set before PlayerCountUpdate, which adds it to the human count.
  BotsNumber = roomPlayersCount - RoundNet::HumansInRoom();
  spawner_.AddBots(BotsNumber);
  hud_.ShowIntro();

  // Offline play has a room of its own; a level opened on its own (a
  // developer's direct start) plays with local copies.
  playedInRoom_ = RoundNet::InRoom();
  SpawnPlayer();
  PlayerCountUpdate();
  // Must follow PlayerCountUpdate, which takes startTime from the room's clock when the head count
  // matches; published earlier, it would still be 0.
  net_.PublishStartTime(startTime);
  // syncAddQualifierSkinsNames only appends, so without this the previous round's qualifiers would
  // stay in the lists.
  if (d) {
    d->qualifierSkins.clear();
    d->qualifierNames.clear();
  }
  StartCoroutine(PlayDrums());
}

Routine PlayerSpawner::PlayDrums() {
  co_await WaitForSeconds(0.5);
  if (AudioManager* a = AudioManager::Instance()) a->PlaySFX(sfx::Drums);
}

// Recounts heads and starts the countdown when the room is full. Start derives BotsNumber from the
// human count, so its own call matches unless that count changes in between: 26 bots and 4 humans
// make 30. A fifth human would make 31, which matches nothing and leaves the running countdown
// alone.
void PlayerSpawner::PlayerCountUpdate() {
  int humans = RoundNet::HumansInRoom();
  playerCount = BotsNumber + humans;
  if (playerCount == roomPlayersCount && !RoundNet::IsMaster()) hud_.RevealLevel();
  if (humans == roomPlayersCount - BotsNumber) {
    // The countdown and its beeps start from the same instant of the room's clock, not from local
    // time, so clients can share one start.
    startTime = RoundNet::RoomTime();
    beepTimer = startTime;
    startTimer = true;
    gameState = GameState::Countdown;
    if (AudioManager* a = AudioManager::Instance()) a->StopBGM();
  }
}

// --- per frame ------------------------------------------------------------------

void PlayerSpawner::Update() {
  // These three run every frame, also in practice and before the countdown; everything below the
  // return waits for startTimer.
  rules_.RememberOwners();
  progress_.Tick();
  watchCamera_.KeepWatching();
  if (!startTimer || practice_) return;
  if (connectNow)
    if (LoadingScreenManager* l = LoadingScreenManager::Instance()) {
      GamePlayer* profile = GamePlayer::Instance();
      l->UpdateSyncProgress(connectNow, isConnecting, profile ? profile->offlineMode : false);
    }
  // The rules advance first, so the counter drawn after them shows this frame's numbers.
  rules_.Tick();
  hud_.UpdateCounter();
  hud_.UpdateChat();
}

// A level opened without a room never counts as left, because playedInRoom_ is recorded in Start.
bool PlayerSpawner::LeftRoom() const { return playedInRoom_ && !RoundNet::InRoom(); }

// --- what the participants report -----------------------------------------------

void PlayerSpawner::AddParticipant(GameObject* go) { playerObjects.push_back(go); }

// Counts the fall before the remaining participants are checked. Only the human's fall ends the
// local player's round; a bot's fall is handed on as an opponent's, even though this client runs
// the bot.
void PlayerSpawner::OwnFall(bool byBot) {
  eliminated += 1;
  if (!byBot) rules_.LocalEliminated();
  rules_.CheckRemaining(byBot);
}

void PlayerSpawner::OtherReachedGoal() { rules_.CheckRemaining(true); }

// The report carries no argument for who fell, so the sender's actor number identifies them.
void PlayerSpawner::OtherFall() { rules_.OtherFell(RoundNet::SenderActor()); }

// --- buttons and the camera -----------------------------------------------------

void PlayerSpawner::OpenExitConfirmPanel(bool val) { Show(exitConfirmPanel, val); }
void PlayerSpawner::NoThanks() { offers_.NoThanks(); }
void PlayerSpawner::DisconnectPlayer() { progress_.DisconnectPlayer(); }
void PlayerSpawner::GoToLoserScene() { progress_.GoToLoserScene(); }
void PlayerSpawner::ShowNextCamera(bool nextCam) { watchCamera_.ShowNext(nextCam); }
void PlayerSpawner::CameraShake() { StartCoroutine(Shake()); }

// Switches the shake on for shakeTime seconds. The component is looked up again after the wait,
// since it may have been destroyed meanwhile and the old pointer would dangle.
Routine PlayerSpawner::Shake() {
  auto* shake = gameObject()->world().FindObjectOfType<tp::CameraShake>();
  if (shake) shake->toggleShake = true;
  co_await WaitForSeconds(shakeTime);
  shake = gameObject()->world().FindObjectOfType<tp::CameraShake>();
  if (shake) shake->toggleShake = false;
}

// --- spawning -------------------------------------------------------------------

void PlayerSpawner::SpawnPlayer() { spawner_.SpawnAll(); }
int PlayerSpawner::GetSpawnPoint() { return spawner_.NextSpawnPoint(); }
void PlayerSpawner::GetSpawnPoint(Vector3& position, Quaternion& rotation) { spawner_.NextSpawnPoint(position, rotation); }

// --- the round's rules and moving on --------------------------------------------

void PlayerSpawner::PlayerQualified(KPlayer* k) { rules_.PlayerQualified(k); }
void PlayerSpawner::PlayerEliminated(KPlayer* k) { rules_.PlayerEliminated(k); }
void PlayerSpawner::OnPlayerEnd(KPlayer* k, PlayerState state) { rules_.OnPlayerEnd(k, state); }
void PlayerSpawner::CheckRemaining(bool senderIsOpponent) { rules_.CheckRemaining(senderIsOpponent); }
void PlayerSpawner::PlayerQualifiedRound() { rules_.LocalQualified(); }
void PlayerSpawner::PlayerEliminatedRound() { rules_.LocalEliminated(); }
void PlayerSpawner::NextRound() { progress_.NextRound(); }
void PlayerSpawner::StartNextLevel() { progress_.StartNextLevel(); }
void PlayerSpawner::StartGame() { progress_.StartGame(); }

// --- rewards --------------------------------------------------------------------

void PlayerSpawner::ClaimFreeCoinsOrSkin() { offers_.ClaimFreeGift(); }
void PlayerSpawner::GiveReward() { rewards_.GiveFreeGift(); }
void PlayerSpawner::DoubleRewards() { offers_.ClaimDouble(); }
void PlayerSpawner::GiveDoubleRewards() { rewards_.GiveDouble(); }

// --- remote calls ---------------------------------------------------------------

void PlayerSpawner::syncStartGame(std::string level, int round) {
  // The name serves only as a check and is not stored: a level this client does not know leaves
  // gameRound as it was.
  if (!GameLevelFromName(level)) return;
  if (GlobalInfoData* d = GlobalInfo::GlobalInfoData()) d->gameRound = round;
}

void PlayerSpawner::syncCallNextRound(int round) { progress_.OnNextRoundCalled(round); }

// Both lists grow together, so the same index in each describes the same qualifier.
void PlayerSpawner::syncAddQualifierSkinsNames(int skinIndex, std::string name) {
  if (GlobalInfoData* d = GlobalInfo::GlobalInfoData()) {
    d->qualifierSkins.push_back(skinIndex);
    d->qualifierNames.push_back(name);
  }
}

void PlayerSpawner::syncPlayerQualified() { rules_.OtherQualified(); }
void PlayerSpawner::syncPlayerEliminated() { rules_.OtherEliminated(RoundNet::SenderActor()); }
void PlayerSpawner::syncPlayersQualified() { rules_.GroupQualified(); }

// --- room callbacks -------------------------------------------------------------

void PlayerSpawner::OnConnectedToMaster() { Context::Current().Get<net::RoomClient>().SetAutomaticallySyncScene(true); }

void PlayerSpawner::OnDisconnected(net::DisconnectCause) {
  // The notice is for a round cut short. Once the end panel is up or the round is complete, a lost
  // connection leaves the screen as it is.
  if (Showing(endPanel)) return;
  if (!RoundComplete) Show(disconnectedPanel, true);
}

void PlayerSpawner::OnJoinedRoom() { SpawnPlayer(); }

void PlayerSpawner::OnPlayerEnteredRoom(net::Player&) { PlayerCountUpdate(); }

// Passes the departure to the rules by actor number and does not recount: PlayerCountUpdate would
// restart the countdown if the human count happened to match again.
void PlayerSpawner::OnPlayerLeftRoom(net::Player& p) {
  debug::Log("player.NickName " + p.NickName());
  rules_.RemoveDeparted(p.ActorNumber());
}

void PlayerSpawner::OnRoomPropertiesUpdate(const net::PropertyTable& changed) {
  // Clients other than the master also uncover the level once they adopt a start time from the
  // room's properties.
  if (net_.AdoptStartTime(changed, startTime) && !RoundNet::IsMaster()) hud_.RevealLevel();
}

}  // namespace tp
