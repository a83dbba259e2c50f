#include "match/connection_manager.h"

#include "framework/audio_manager.h"
#include "framework/loading_screen_manager.h"
#include "framework/screen_fade_manager.h"
#include "match/global_info.h"
#include "platform/input/input_actions.h"
#include "platform/net/room_client.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(ConnectionManager);
TP_REGISTER_METHOD(ConnectionManager, Submit);
TP_REGISTER_METHOD(ConnectionManager, InstantConnect);
TP_REGISTER_METHOD(ConnectionManager, ToggleOnline);

ConnectionManager::ConnectionManager() = default;
ConnectionManager::~ConnectionManager() = default;

ConnectionManager* ConnectionManager::Instance() { return Context::Current().Slot<ConnectionManager>().get(); }

void ConnectionManager::Awake() {
  Ref<ConnectionManager>& slot = Context::Current().Slot<ConnectionManager>();
  if (!slot) slot = this;
  controls_ = std::make_unique<InputActions>();
  Ref<ConnectionManager> self(this);
  // The "Submit" key would start online play, which this build does not
  // have yet; only the offline key is bound.
  controls_->UI.DebugOffline->performed += [self](const InputActionCallbackContext&) {
    if (self) self->InstantConnect();
  };
  // Clients follow the level the room's master loads.
  net::Room().SetAutomaticallySyncScene(true);
  // The loading screen follows the room's level loads.
  LevelLoadProgressSource& source = Context::Current().Get<LevelLoadProgressSource>();
  if (!source.progress) source.progress = [] { return net::Room().LevelLoadingProgress(); };
}

void ConnectionManager::OnEnable() {
  net::RoomBehaviour::OnEnable();
  if (controls_) controls_->Enable();
}

void ConnectionManager::OnDisable() {
  net::RoomBehaviour::OnDisable();
  if (controls_) controls_->Disable();
}

void ConnectionManager::OnDestroy() {
  Ref<ConnectionManager>& slot = Context::Current().Slot<ConnectionManager>();
  if (slot.get() == this) slot = Ref<ConnectionManager>();
  // The menu is gone before the bar reached its end: nothing else would take
  // the loading screen away, so it goes after its usual second.
  if (connectNow) {
    if (LoadingScreenManager* screen = LoadingScreenManager::Instance(); screen && screen->pendingHides() == 0) {
      screen->progress = 1;
      screen->UpdateSyncProgress(true, false, false);
    }
  }
}

void ConnectionManager::Start() {
  const bool phone = [] {
    tp::GlobalInfoData* g = GlobalInfo::GlobalInfoData();
    return !g || g->isMobile;
  }();
  if (version) version->text = std::string(phone ? "v.1.32:" : "v.1.02:") + std::to_string(gameVersion);
  fakeOnlineCount = 55;
  if (tp::GlobalInfoData* g = GlobalInfo::GlobalInfoData()) {
    GlobalInfo::ResetForMenuStart(*g);
    levelString = g->Debugging ? std::string("JumpChamp") : g->roundGameLevel[0];
    debug::Log("Menu: levels " + g->roundGameLevel[0] + ", " + g->roundGameLevel[1] + ", " + g->roundGameLevel[2]);
  } else {
    debug::LogError("Menu: the match record is missing");
  }
  UpdateUI();
  ToggleOnline(false);
}

void ConnectionManager::Update() {
  UpdateUI();
  if (connectNow) {
    GamePlayer* p = GamePlayer::Instance();
    if (LoadingScreenManager* screen = LoadingScreenManager::Instance())
      screen->UpdateSyncProgress(connectNow, isConnecting, p && p->offlineMode);
  }
}

void ConnectionManager::UpdateUI() {
  GamePlayer* p = GamePlayer::Instance();
  if (coinsText) coinsText->text = std::to_string(p ? p->coins : 0);
  if (trophiesText) trophiesText->text = std::to_string(p ? p->trophies : 0);
  net::RoomClient& room = net::Room();
  if (totalPlayers && room.IsConnected() && !room.OfflineMode())
    totalPlayers->text = "Online: " + std::to_string(fakeOnlineCount + room.CountOfPlayers()) +
                         " Server: " + room.CloudRegion() + " Ping: " + std::to_string(room.GetPing()) + " ms";
}

void ConnectionManager::ToggleOnline(bool change) {
  GamePlayer* p = GamePlayer::Instance();
  if (!p) {
    debug::LogError("ToggleOnline: no profile");
    return;
  }
  if (change) p->offlineMode = !p->offlineMode;
  net::RoomClient& room = net::Room();
  if (!p->offlineMode) {
    // Online play is not part of this build yet: the menu stays unconnected
    // and says so instead of pretending to look for players.
    if (onlineToggle) onlineToggle->sprite = enabledButton;
    if (totalPlayers) totalPlayers->text = "Disconnected";
  } else {
    if (onlineToggle) onlineToggle->sprite = disabledButton;
    for (auto& b : leftRightButtons) Show(b, false);
    TogglePlay = false;
    Show(playButton, true);
    Show(playWithFriendsButton, false);
    // Leave whatever the client was in (an earlier match's local room too),
    // marked disconnected at once.
    if (room.OfflineMode()) room.SetOfflineMode(false);
    else if (room.IsConnected()) room.Disconnect();
    if (totalPlayers) totalPlayers->text = "Offline Mode";
  }
  room.SetOfflineMode(p->offlineMode);
  p->SavePlayer();
}

void ConnectionManager::SetCustomProperties() {
  GamePlayer* p = GamePlayer::Instance();
  MyPlayerProperties = net::PropertyTable{};
  int32_t skin = p ? p->currentSkin : 0;
  MyPlayerProperties.Set("SkinSelected", skin);
  static const char* kEmojiKeys[4] = {"EmojiOneSelected", "EmojiTwoSelected", "EmojiThreeSelected",
                                      "EmojiFourSelected"};
  for (size_t i = 0; i < 4; ++i) {
    int32_t e = p && i < p->chosenEmojis.size() ? p->chosenEmojis[i] : 0;
    MyPlayerProperties.Set(kEmojiKeys[i], e);
  }
  net::RoomClient& room = net::Room();
  if (p) room.SetNickName(p->playerName);
  if (net::Player* local = room.LocalPlayer()) local->SetCustomProperties(MyPlayerProperties);
}

void ConnectionManager::Submit() {
  if (tryConnecting) return;
  if (AudioManager* a = AudioManager::Instance()) a->FadeBGM(2, 1, 0);
  SetCustomProperties();
  StartCoroutine(StartConnecting());
  tryConnecting = true;
}

void ConnectionManager::InstantConnect() {
  if (Showing(optionsPanel) || Showing(skinsPanel)) return;
  // A start already under way keeps its own mode.
  if (tryConnecting) return;
  net::RoomClient& room = net::Room();
  room.SetAutomaticallySyncScene(false);
  if (GamePlayer* p = GamePlayer::Instance()) {
    p->offlineMode = true;
    room.SetOfflineMode(true);
    p->SavePlayer();
  } else {
    room.SetOfflineMode(true);
  }
  Submit();
}

Routine ConnectionManager::StartConnecting() {
  if (LoadingScreenManager* screen = LoadingScreenManager::Instance()) {
    screen->Show(true);
    screen->progress = 0;
  }
  co_await WaitForSeconds(0.25f);
  connectNow = true;
  ScreenFadeManager* fade = ScreenFadeManager::Instance();
  if (!fade) {
    Connect();
    co_return;
  }
  Ref<ConnectionManager> self(this);
  fade->onFadeEndDelegate = [self] {
    if (self) self->Connect();
  };
  fade->FadeOut();
}

void ConnectionManager::Connect() {
  isConnecting = true;
  net::RoomClient& room = net::Room();
  if (!room.IsConnected()) {
    Scene* menu = Context::Current().scenes().GetActiveScene();
    int index = menu ? menu->buildIndex : 0;
    room.ConnectUsingSettings(std::to_string(gameVersion) + "." + std::to_string(index));
  } else if (!room.InRoom()) {
    room.JoinRandomRoom();
  }
}

void ConnectionManager::CreateRoom() {
  net::RoomOptions options;
  options.isOpen = true;
  options.maxPlayers = maxPlayersPerRoom;
  if (!JoinOrCreatePanelOn) {
    randomRoomNumber = CurrentRandom().Range(10000, 99999);
    options.isVisible = true;
  } else {
    randomRoomNumber = CurrentRandom().Range(100000, 999999);
    options.isVisible = false;
  }
  net::Room().CreateRoom(std::to_string(randomRoomNumber), options);
}

void ConnectionManager::OnConnectedToMaster() {
  Show(NoInternetSign, false);
  if (!net::Room().OfflineMode())
    for (auto& b : leftRightButtons) Show(b, true);
  if (isConnecting) net::Room().JoinRandomRoom();
}

void ConnectionManager::OnJoinRandomFailed(net::RoomError, const std::string&) { CreateRoom(); }

void ConnectionManager::OnCreateRoomFailed(net::RoomError, const std::string&) { CreateRoom(); }

void ConnectionManager::OnJoinedRoom() {
  if (JoinOrCreatePanelOn) return;
  net::RoomClient& room = net::Room();
  const std::string& next = room.OfflineMode() ? levelString : waitingRoomScene;
  debug::Log("Joined room " + (room.CurrentRoom() ? room.CurrentRoom()->Name() : std::string()) + ": loading " + next);
  room.LoadLevel(next);
}

void ConnectionManager::OnDisconnected(net::DisconnectCause cause) {
  const bool starting = tryConnecting || connectNow;
  isConnecting = false;
  tryConnecting = false;
  // Leaving an earlier local room on the way into offline mode again is no loss.
  if (net::Room().OfflineMode()) return;
  Show(NoInternetSign, true);
  if (starting) {
    if (AudioManager* a = AudioManager::Instance()) a->FadeBGM(1, 0, 1);
    connectNow = false;
    if (LoadingScreenManager* screen = LoadingScreenManager::Instance()) screen->Hide(false);
    if (ScreenFadeManager* fade = ScreenFadeManager::Instance()) fade->FadeIn();
  }
  if (totalPlayers)
    totalPlayers->text =
        cause == net::DisconnectCause::ServiceFull ? "Max players. Play in Offline mode." : "Disconnected";
}

}  // namespace tp
