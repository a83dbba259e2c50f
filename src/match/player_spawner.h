#pragma once
// The round controller of a level, on the level's "GameManager" object: it
// sizes the round, creates the participants (humans on their own clients, bots
// on the master), runs the shared countdown, keeps the heads-up texts, decides
// qualification and elimination with the same check on every client, grants
// the local player's round reward and moves the match on.
#include <string>
#include <vector>

#include "match/types.h"
#include "platform/engine/engine.h"
#include "platform/net/room_callbacks.h"

namespace tp {

class KPlayer;
class InputActions;
class NameGenerator;
class FollowCamera;
class AngularVelocityAnimator;
class HexagonSpawner;
class FakeFloorsManager;
class ArcsFaller;
class DoorShuffler;
namespace net {
class NetworkView;
}

class PlayerSpawner : public net::RoomBehaviour {
  TP_TYPE(PlayerSpawner)
 public:
  PlayerSpawner();
  ~PlayerSpawner() override;

  // The level's controller (the one created last on this client).
  static PlayerSpawner* instance() { return Context::Current().Slot<PlayerSpawner>().get(); }
  static PlayerSpawner* Instance() { return instance(); }

  // A start place of the level.
  struct SpawnPoint {
    Vector3 position{0};
    Quaternion rotation{1, 0, 0, 0};
  };

  // --- round state ---
  GameState gameState = GameState::Waiting;
  bool RoundComplete = false;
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
  double fakeDoorsStage = 0;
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
      homeButton, hideChat, chatPanel, namesPanel, joystickPad, diveButton, jumpButton, chatTextKey, danceTextKey,
      optionsButton, introCard;
  Ref<Text> gameStatus, countdownTimerText, roundTimerText, gameName, gameDescription;
  Ref<Text> crownRewards, coinRewards, EXPRewards, noThanks, freeOfferText;
  Ref<GameObject> offerButton, rewardButton, freeOfferCoins, freeSkinImage, coinParticles;
  Ref<GameObject> offerPanel;  // the free-gift offer, shown when the local player's round ends
  Ref<Text> endRewards;        // the consolation reward on the eliminated screen

  // --- level objects used by other parts ---
  std::vector<Ref<Transform>> safePos;
  std::vector<Ref<AngularVelocityAnimator>> spinners;
  std::vector<Ref<HexagonSpawner>> hexagonSpawner;
  Ref<FakeFloorsManager> fakeFloorManager;
  Ref<ArcsFaller> arcsFallers;
  std::vector<Ref<DoorShuffler>> doorShufflers;

  void DeclareFields(Fields& f) override;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // --- heads-up and buttons ---
  void PlayerCountUpdate();
  void OpenExitConfirmPanel(bool val);
  void DisconnectPlayer();
  void CameraShake();
  void NoThanks();

  // --- spawning ---
  void SpawnPlayer();
  // The next spawn point by `Sequence`; -1 when there is none.
  int GetSpawnPoint();
  void GetSpawnPoint(Vector3& position, Quaternion& rotation);

  // --- qualification, elimination, progression ---
  void PlayerQualified(KPlayer* k);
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
  const std::string& localResult() const { return localResult_; }
  // The qualification threshold the round-end check uses: `qualifiedMax`,
  // lowered on race levels when departures leave too few to reach it.
  int QualifyTarget() const;
  // The level's scene name (levels are told apart by it).
  std::string LevelName() const;

  bool localPlayerEnded = false;

 private:
  struct Departure {
    int ownerActor = 0;
    bool hidden = false;
  };
  Routine Shake();
  Routine PlayDrums();
  Routine AutoNextRound();
  Routine StartNextLevelRoutine();
  Routine AutoNextWinner();
  Routine DisconnectAndLoad(std::string scene);
  Routine DelayedDisconnect();
  Routine ShowRewardsThenNoThanks();
  void BindControls();
  void PrepareSpawnPoints();
  void UpdateCounterText();
  void EndRoundHere(bool senderIsOpponent);
  std::vector<KPlayer*> SweepOrder() const;
  void GrantRoundReward();
  void GrantFirstPlaceBonus();
  void LogLocalResult(bool qualifiedRound);
  void RemoveDeparted(int actor);
  void RememberOwners();
  template <class... A>
  void SendOthers(const std::string& method, A&&... args);
  bool IsMaster() const;

  std::unique_ptr<InputActions> controls_;
  std::string localResult_;
  std::vector<std::string> qualifiedNames_;
  int departed_ = 0;  // participants that left the room before they ended
  bool namesTaken_ = false;
  bool roundEnding_ = false;
  bool practice_ = false;
  int roundEndSender_ = 0;  // actor whose message is being handled in a round-end check
  int firstPlaceCoins_ = 0, firstPlaceXP_ = 0;
  bool firstPlace_ = false;
  // Owner actor and visibility of each entry of playerObjects (same index),
  // kept while they live so that a departure is still told apart after the
  // room service has removed its objects.
  std::vector<Departure> owners_;
  void EraseParticipant(GameObject* go);
  Coroutine disconnectRoutine_;
};

}  // namespace tp
