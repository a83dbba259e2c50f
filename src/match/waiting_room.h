#pragma once
// The waiting room ("Waiting"): a player lands here after joining a public
// room from the menu. It shows the player's own character and a count of
// players, waits a set time once enough humans are present (shorter once the
// room is full), makes every client adopt the master's three levels and
// remaining time (syncTimer), and then the master starts the match for
// everyone (syncStartConnecting): the room closes and the first level loads.
#include <string>

#include "platform/animation/animator.h"
#include "platform/engine/engine.h"
#include "platform/net/network_view.h"
#include "platform/net/room_callbacks.h"
#include "game/character_packs.h"

namespace tp {

class InputActions;

class DelayStartWaitingRoomController : public net::RoomBehaviour {
  TP_TYPE(DelayStartWaitingRoomController)
 public:
  CharacterPacks* allCharacters = nullptr;
  Avatar* stickAvatar = nullptr;
  Avatar* knightAvatar = nullptr;
  AnimatorController* characterAnimator = nullptr;
  Ref<Text> playerCountText, timerText;
  Ref<net::NetworkView> pv;
  int minPlayersToStart = 1;
  float maxWaitTime = 20;
  float maxFullGameWaitTime = 5;
  std::string menuScene = "Menu";
  std::string music = "Scores LOOP A LONG";

  int playerCount = 0;
  int roomSize = 30;
  bool startingGame = false;
  bool readyToCountdown = false;
  bool readyToStart = false;
  float timerToStartGame = 0;
  float notFullGameTimer = 0;
  float fullGameTimer = 0;
  bool connectNow = false, isConnecting = false;
  bool exitingGame = false;
  int skinIndex = 0;
  int tempPlayerCount = 0;
  int startFaking = 0;
  int tempRemaining = 0;

  void DeclareFields(Fields& f) override {
    net::RoomBehaviour::DeclareFields(f);
    TP_FIELDS(f, allCharacters, stickAvatar, knightAvatar, characterAnimator, playerCountText, timerText, pv,
              minPlayersToStart, maxWaitTime, maxFullGameWaitTime, menuScene, music);
  }

  DelayStartWaitingRoomController();
  ~DelayStartWaitingRoomController() override;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnEnable() override;
  void OnDisable() override;

  // --- bound to the scene's buttons and keys ---
  void ConnectPlayer();
  void DisconnectPlayer();
  void ResetTimer();

  // --- remote calls on the scene's view ---
  void syncTimer(float timeIn, std::string level0, std::string level1, std::string level2);
  void syncStartConnecting();

  // --- room callbacks ---
  void OnPlayerEnteredRoom(net::Player& p) override;
  void OnPlayerLeftRoom(net::Player& p) override;
  void OnJoinedRoom() override;

  GameObject* character() const { return character_.get(); }

 private:
  void PlayerCountUpdate();
  void ShowPlayersWaiting();
  void WaitingForMorePlayers();
  void SpawnSkin();
  void StartGame();
  Routine StartConnecting();
  Routine DisconnectAndLoad();
  std::unique_ptr<InputActions> controls_;
  Ref<GameObject> character_;
};

}  // namespace tp
