#pragma once
// The menu's link to the room service. At every menu start it resets the
// match record, shows the connection status and applies the saved
// online/offline choice. PLAY joins a random public room (or creates one)
// and goes to the waiting room; PLAY OFFLINE (InstantConnect) puts the
// service in offline mode, joins a local room at once and goes straight into
// the match's first level against bots; PLAY WITH FRIENDS opens the panels of
// a private room named by a six-digit code that the players pass on.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/net/properties.h"
#include "platform/net/room_callbacks.h"
#include "profile/catalogues.h"

namespace tp {

class InputActions;


class ConnectionManager : public net::RoomBehaviour {
  TP_TYPE(ConnectionManager)
 public:
  // The menu's manager, registered when it wakes (empty outside the menu).
  static ConnectionManager* Instance();

  // The region codes of the drop-down, by its value ("" is the best region).
  static const std::vector<std::string>& RegionCodes();
  // The status line after a disconnection with `cause`.
  static const char* DisconnectedText(net::DisconnectCause cause);
  // The room property that carries a friends' room creator's three levels to
  // the others (the waiting room does the same for public rooms with syncTimer).
  static constexpr const char* kLevelsProperty = "Levels";

  int maxPlayersPerRoom = 4;
  Ref<GameObject> NoInternetSign;
  Ref<Text> version;
  Ref<Text> coinsText, trophiesText;
  Ref<Image> onlineToggle;
  Ref<Text> onlineToggleLabel;  // "ONLINE" or "OFFLINE" on the switch
  Sprite* enabledButton = nullptr;
  Sprite* disabledButton = nullptr;
  Ref<GameObject> playButton, playWithFriendsButton;
  std::vector<Ref<GameObject>> leftRightButtons;  // the region arrows
  Ref<GameObject> JoinOrCreatePanel, CreatePanel, JoinPanel;
  Ref<Button> joinButton, startButton;
  Ref<Text> codeDisplay;
  Ref<InputField> codeInputField;
  Ref<Text> playerCount1, playerCount2;
  Ref<Text> totalPlayers;  // the status line
  Ref<Dropdown> dropdown;  // the region choice
  EmojiModel* emojiModel = nullptr;
  std::vector<Ref<Image>> emojiButtons;
  // While one of these panels is open, PLAY OFFLINE does nothing.
  Ref<GameObject> optionsPanel, skinsPanel;

  bool TogglePlay = false;
  bool JoinOrCreatePanelOn = false;
  bool JoinPanelOn = false;
  bool CreatePanelOn = false;
  int randomRoomNumber = 0;
  std::string waitingRoomScene = "Waiting";
  std::string joinCode;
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
    TP_FIELDS(f, JoinOrCreatePanel, CreatePanel, JoinPanel, joinButton, startButton, codeDisplay, codeInputField,
              playerCount1, playerCount2, dropdown, emojiModel, emojiButtons, onlineToggleLabel);
  }

  ConnectionManager();
  ~ConnectionManager() override;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // --- bound to the menu's buttons and fields ---
  void Submit();
  void InstantConnect();
  void ToggleOnline(bool change);
  void ChangeRegion(int val);
  // The region arrows: the next or previous entry of the drop-down.
  void StepRegion(int delta);
  void TogglePlayButtons();
  void ToggleJoinOrCreatePanel();
  void ToggleCreatePanel();
  void ToggleJoinPanel();
  void CreateRoomOnClick();
  void CancelRoomOnClick();
  void CodeInput(std::string code);
  void JoinRoomOnClick();
  void LeaveRoomOnClick();
  void MatchMakingCancelOnClick();
  void StartGameOnClick();

  // The string that keeps clients of different builds apart on the service.
  std::string MatchmakingVersion() const;
  // The local player's properties from the profile: skin and emotes.
  void SetCustomProperties();
  void Connect();
  void CreateRoom();
  void QuickPlay();
  void UpdateUI();

  // --- room callbacks ---
  void OnConnectedToMaster() override;
  void OnJoinRandomFailed(net::RoomError code, const std::string& message) override;
  void OnCreateRoomFailed(net::RoomError code, const std::string& message) override;
  void OnJoinRoomFailed(net::RoomError code, const std::string& message) override;
  void OnJoinedRoom() override;
  void OnLeftRoom() override;
  void OnPlayerEnteredRoom(net::Player& p) override;
  void OnPlayerLeftRoom(net::Player& p) override;
  void OnRoomPropertiesUpdate(const net::PropertyTable& changed) override;
  void OnDisconnected(net::DisconnectCause cause) override;

 private:
  Routine StartConnecting();
  void ShowInterstitialAd(bool wasOpenedBefore);
  void UpdatePlayerCounts();
  void ShowPanel(const Ref<GameObject>& panel, bool& flag);
  std::unique_ptr<InputActions> controls_;
  // A friends' room asked for by code: its failure says "Room not found".
  bool joiningByCode_ = false;
  int createAttempts_ = 0;  // room names tried for this creation
};

}  // namespace tp
