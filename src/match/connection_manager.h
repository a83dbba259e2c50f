#pragma once
// The menu's link to the room service. At every menu start it resets the
// match record and applies the saved online/offline choice; PLAY OFFLINE
// (InstantConnect) puts the service in offline mode, joins a local room at
// once and goes straight into the match's first level against bots.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/net/properties.h"
#include "platform/net/room_callbacks.h"

namespace tp {

class InputActions;

class ConnectionManager : public net::RoomBehaviour {
  TP_TYPE(ConnectionManager)
 public:
  // The menu's manager, registered when it wakes (empty outside the menu).
  static ConnectionManager* Instance();

  int maxPlayersPerRoom = 4;
  Ref<GameObject> NoInternetSign;
  Ref<Text> version;
  Ref<Text> coinsText, trophiesText;
  Ref<Image> onlineToggle;
  Sprite* enabledButton = nullptr;
  Sprite* disabledButton = nullptr;
  Ref<GameObject> playButton, playWithFriendsButton;
  std::vector<Ref<GameObject>> leftRightButtons;  // the region arrows
  Ref<Text> totalPlayers;                         // the status line
  // While one of these panels is open, PLAY OFFLINE does nothing.
  Ref<GameObject> optionsPanel, skinsPanel;

  bool TogglePlay = false;
  bool JoinOrCreatePanelOn = false;
  int randomRoomNumber = 0;
  std::string waitingRoomScene = "Waiting";
  std::string levelString;
  net::PropertyTable MyPlayerProperties;
  bool isConnecting = false;  // a join is asked for as soon as the client is connected
  bool tryConnecting = false; // a match start is under way; further presses are ignored
  bool connectNow = false;    // the menu is fading out
  int gameVersion = 1;
  int fakeOnlineCount = 0;

  void DeclareFields(Fields& f) override {
    net::RoomBehaviour::DeclareFields(f);
    TP_FIELDS(f, maxPlayersPerRoom, NoInternetSign, version, coinsText, trophiesText, onlineToggle, enabledButton,
              disabledButton, playButton, playWithFriendsButton, leftRightButtons, totalPlayers, optionsPanel,
              skinsPanel, waitingRoomScene, gameVersion);
  }

  ConnectionManager();
  ~ConnectionManager() override;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // --- bound to the menu's buttons ---
  void Submit();
  void InstantConnect();
  void ToggleOnline(bool change);

  // The local player's properties from the profile: skin and emotes.
  void SetCustomProperties();
  void Connect();
  void CreateRoom();
  void UpdateUI();

  // --- room callbacks ---
  void OnConnectedToMaster() override;
  void OnJoinRandomFailed(net::RoomError code, const std::string& message) override;
  void OnCreateRoomFailed(net::RoomError code, const std::string& message) override;
  void OnJoinedRoom() override;
  void OnDisconnected(net::DisconnectCause cause) override;

 private:
  Routine StartConnecting();
  std::unique_ptr<InputActions> controls_;
};

}  // namespace tp
