#pragma once
// The round controller of a level, on the level's "GameManager" object. It
// holds the round's state and the scene's references, and hands each concern
// to a collaborator of its own:
//   RoundHud            the heads-up texts and panels
//   ParticipantSpawner  the start places and the creation of participants
//   RoundRules          the countdown, qualification, elimination, round end
//   RoundProgress       moving the match on: next level, winner, menu, loser
//   RoundRewards        the local player's round reward
//   AdOffers            the rewarded-advertisement offers after a round
//   WatchCamera           the camera that follows others once the player is out
//   RoundNet            the room: master, clock, remote calls, start time
#include <memory>
#include <string>
#include <vector>

#include "match/ad_offers.h"
#include "match/participant_spawner.h"
#include "match/round_hud.h"
#include "match/round_net.h"
#include "match/round_progress.h"
#include "match/round_rewards.h"
#include "match/round_rules.h"
#include "match/watch_camera.h"
#include "game/round_controller.h"
#include "game/types.h"
#include "platform/engine/engine.h"

namespace tp {

class InputActions;
class NameGenerator;
class FollowCamera;
class AngularVelocityAnimator;
namespace net {
class NetworkView;
}

class PlayerSpawner : public RoundController {
  TP_TYPE(PlayerSpawner)
 public:
  PlayerSpawner();
  ~PlayerSpawner() override;

  // The level's controller (the one created last on this client).
  static PlayerSpawner* Instance() { return static_cast<PlayerSpawner*>(RoundController::Instance()); }

  using SpawnPoint = ParticipantSpawner::SpawnPoint;

  // --- round state (gameState, RoundComplete, fakeDoorsStage: RoundController) ---
  bool LocalPlayerQualified = false;
  int roomPlayersCount = 0;
  int BotsNumber = 0;
  int playerCount = 30;
  int qualified = 0;
  int eliminated = 0;
  std::vector<Ref<GameObject>> playerObjects;  // the participants in play
  Ref<GameObject> localHumanPlayerObject;
  Ref<GameObject> playerFollowing;
  bool startTimer = false;
  double startTime = 0;
  double timerIncrementValue = 0;
  double countdownTimer = 0;
  double beepTimer = 0;
  int maxCountdownTimer = 5;
  float maxGameTimer = 60;
  double fullGameTimer = 0;
  GameLevel gameLevel = GameLevel::FakeDoors;
  bool connectNow = false, isConnecting = false;
  bool nextRoundPressed = false;
  bool checkGameStop = false;
  int coinsToGive = 0, crownsToGive = 0, EXPToGive = 0;
  int randomFreeSkin = 0;
  float shakeTime = 0.1f;  // seconds a camera shake lasts

  // --- spawning ---
  std::vector<std::string> PrefabsToInstantiate{"Players/Pod"};  // entry 0: this client's own player
  std::vector<ControlType> controlType{ControlType::Human};
  std::vector<Ref<Transform>> spawnPlaces;  // authored start places, copied into SpawnPoints
  std::vector<SpawnPoint> SpawnPoints;
  std::vector<Ref<GameObject>> SpawnedObjects;  // every participant made here, last on top
  SpawnSequence Sequence = SpawnSequence::Connection;
  int lastUsedSpawnPointIndex = -1;
  bool UseRandomOffset = false;
  float RandomOffset = 0;
  int rows = 2;
  float tileSize = 3;
  Ref<NameGenerator> namegen;

  // --- scene references ---
  Ref<net::NetworkView> pv;
  Ref<FollowCamera> freeLookCamera;
  Ref<GameObject> controlsPanel, winPanel, endPanel, exitConfirmPanel, disconnectedPanel, firstTrophy, spectateNext,
      homeButton, hideChat, chatPanel, joystickPad, diveButton, jumpButton, chatTextKey, danceTextKey,
      optionsButton, introCard;
  Ref<Text> gameStatus, countdownTimerText, roundTimerText, gameName, gameDescription;
  Ref<Text> crownRewards, coinRewards, EXPRewards, noThanks, freeOfferText;
  Ref<GameObject> offerButton, rewardButton, freeOfferCoins, freeSkinImage, coinParticles;
  Ref<GameObject> offerPanel;  // the free-gift offer, shown when the local player's round ends
  Ref<Text> endRewards;        // the consolation reward on the eliminated screen

  // --- level objects used by other parts (the participants': RoundController) ---
  std::vector<Ref<Transform>> safePos;
  std::vector<Ref<AngularVelocityAnimator>> spinners;

  void DeclareFields(Fields& f) override;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // --- what the participants report ---
  void AddParticipant(GameObject* go) override;
  void OwnFall(bool byBot) override;
  void OtherFall() override;
  void OtherReachedGoal() override;

  // --- heads-up and buttons ---
  void PlayerCountUpdate();
  void OpenExitConfirmPanel(bool val);
  void DisconnectPlayer();
  void CameraShake() override;
  void NoThanks();

  // --- spawning ---
  void SpawnPlayer();
  // The next spawn point by `Sequence`; -1 when there is none.
  int GetSpawnPoint();
  void GetSpawnPoint(Vector3& position, Quaternion& rotation);

  // --- qualification, elimination, progression ---
  void PlayerQualified(KPlayer* k) override;
  void PlayerEliminated(KPlayer* k);
  void OnPlayerEnd(KPlayer* k, PlayerState state);
  void CheckRemaining(bool senderIsOpponent);
  void PlayerQualifiedRound();
  void PlayerEliminatedRound();
  void ShowNextCamera(bool nextCam);
  void NextRound();
  void StartNextLevel();
  void StartGame();
  void GoToLoserScene();

  // --- rewards ---
  void ClaimFreeCoinsOrSkin();
  void GiveReward();
  void DoubleRewards();
  void GiveDoubleRewards();

  // --- remote calls on the scene's view ---
  void syncStartGame(std::string level, int round);
  void syncCallNextRound(int round);
  void syncAddQualifierSkinsNames(int skinIndex, std::string name);
  void syncPlayerQualified();
  void syncPlayerEliminated();
  void syncPlayersQualified();

  // --- room callbacks ---
  void OnConnectedToMaster() override;
  void OnDisconnected(net::DisconnectCause cause) override;
  void OnJoinedRoom() override;
  void OnPlayerEnteredRoom(net::Player& p) override;
  void OnPlayerLeftRoom(net::Player& p) override;
  void OnRoomPropertiesUpdate(const net::PropertyTable& changed) override;

  // What the local player's round ended with (empty while it runs).
  const std::string& localResult() const { return rules_.localResult(); }
  // The qualification threshold the round-end check uses: `qualifiedMax`,
  // lowered on race levels when departures leave too few to reach it.
  int QualifyTarget() const { return rules_.QualifyTarget(); }
  // The level's scene name (levels are told apart by it).
  std::string LevelName() const;
  LevelKind Kind() const { return LevelKindOf(LevelName()); }
  // The round was played in a room that this client has left since.
  bool LeftRoom() const;

 private:
  friend class RoundHud;
  friend class ParticipantSpawner;
  friend class RoundRules;
  friend class RoundProgress;
  friend class RoundRewards;
  friend class AdOffers;
  friend class WatchCamera;
  friend class RoundNet;

  Routine Shake();
  Routine PlayDrums();
  void BindControls();

  std::unique_ptr<InputActions> controls_;
  bool practice_ = false;
  bool playedInRoom_ = false;

  RoundNet net_{*this};
  RoundHud hud_{*this};
  ParticipantSpawner spawner_{*this};
  RoundRules rules_{*this};
  RoundProgress progress_{*this};
  RoundRewards rewards_{*this};
  AdOffers offers_{*this};
  WatchCamera watchCamera_{*this};
};

}  // namespace tp
