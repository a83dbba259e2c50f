/*
 * Takes the player from the menu into a level, by quick play, offline or through a friends' room.
 * Quick play runs from Submit through StartConnecting to Connect; then the room callbacks carry it
 * on, OnConnectedToMaster asking for a room and OnJoinedRoom loading the next scene. Friends'
 * rooms use the same callbacks, and JoinOrCreatePanelOn tells the two paths apart. Of the shared
 * flags, tryConnecting blocks a second start, connectNow moves the loading bar and isConnecting
 * lets a new connection go on to a room.
 */
#include "match/connection_manager.h"

#include "framework/ad_manager.h"
#include "framework/audio_manager.h"
#include "framework/loading_screen_manager.h"
#include "framework/screen_fade_manager.h"
#include "game/global_info.h"
#include "platform/input/input_actions.h"
#include "platform/net/room_client.h"
#include "profile/catalogues.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(ConnectionManager);
TP_REGISTER_METHOD(ConnectionManager, Submit);
TP_REGISTER_METHOD(ConnectionManager, InstantConnect);
TP_REGISTER_METHOD(ConnectionManager, ToggleOnline);
TP_REGISTER_METHOD(ConnectionManager, ChangeRegion);
TP_REGISTER_METHOD(ConnectionManager, StepRegion);
TP_REGISTER_METHOD(ConnectionManager, TogglePlayButtons);
TP_REGISTER_METHOD(ConnectionManager, ToggleJoinOrCreatePanel);
TP_REGISTER_METHOD(ConnectionManager, ToggleCreatePanel);
TP_REGISTER_METHOD(ConnectionManager, ToggleJoinPanel);
TP_REGISTER_METHOD(ConnectionManager, CreateRoomOnClick);
TP_REGISTER_METHOD(ConnectionManager, CancelRoomOnClick);
TP_REGISTER_METHOD(ConnectionManager, CodeInput);
TP_REGISTER_METHOD(ConnectionManager, JoinRoomOnClick);
TP_REGISTER_METHOD(ConnectionManager, LeaveRoomOnClick);
TP_REGISTER_METHOD(ConnectionManager, MatchMakingCancelOnClick);
TP_REGISTER_METHOD(ConnectionManager, StartGameOnClick);

namespace {

// Room names this client tries before a failing creation is given up.
constexpr int kCreateAttempts = 8;

// A missing label is skipped, so callers need no check of their own.
void SetText(const Ref<Text>& t, const std::string& s) {
  if (Text* x = t.get()) x->text = s;
}

void SetUsable(const Ref<Button>& b, bool on) {
  if (Button* x = b.get()) x->interactable = on;
}

std::string PlayersText(int n) { return std::to_string(n) + " Players"; }

// Empty text is refused first, because the loop alone would accept it. Signs and spaces fail too:
// "12 3" is no number here.
bool IsDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

ConnectionManager::ConnectionManager() = default;
ConnectionManager::~ConnectionManager() = default;

// Null until a first Awake fills the slot, and again once that instance is destroyed.
ConnectionManager* ConnectionManager::Instance() { return Context::Current().Slot<ConnectionManager>().get(); }

// The profile stores a region as an index into this list and the dropdown passes one, so changing
// the order would turn saved choices into other regions.
const std::vector<std::string>& ConnectionManager::RegionCodes() {
  static const std::vector<std::string> codes{"", "asia", "au", "cae", "eu", "in", "ja", "ru", "sa", "kr", "us", "usw"};
  return codes;
}

// A gameVersion of 7 gives "7.2". ToggleOnline, ChangeRegion and Connect all pass this text, so
// the client states the same version whichever way it connects.
std::string ConnectionManager::MatchmakingVersion() const { return std::to_string(gameVersion) + ".2"; }

// Sets up the input actions and listeners once, before OnEnable switches the actions on. Each
// listener holds a reference and tests it, since it may be called after this menu is destroyed. A
// second instance leaves the slot to the first one.
void ConnectionManager::Awake() {
  Ref<ConnectionManager>& slot = Context::Current().Slot<ConnectionManager>();
  if (!slot) slot = this;
  controls_ = std::make_unique<InputActions>();
  Ref<ConnectionManager> self(this);
  controls_->UI.Submit->performed += [self](const InputActionCallbackContext&) {
    if (self) self->Submit();
  };
  controls_->UI.DebugOffline->performed += [self](const InputActionCallbackContext&) {
    if (self) self->InstantConnect();
  };
  if (Dropdown* d = dropdown.get())
    d->onValueChanged.AddListener([self](int v) {
      if (self) self->ChangeRegion(v);
    });
  if (InputField* f = codeInputField.get())
    f->onValueChanged.AddListener([self](std::string code) {
      if (self) self->CodeInput(std::move(code));
    });
  // Clients follow the level the room's master loads.
  Context::Current().Get<net::RoomClient>().SetAutomaticallySyncScene(true);
  // The loading screen follows the room's level loads.
  LevelLoadProgressSource& source = Context::Current().Get<LevelLoadProgressSource>();
  // The function captures nothing from this menu, so it still works after the menu has gone. One
  // that is already set is kept.
  if (!source.progress) source.progress = [] { return Context::Current().Get<net::RoomClient>().LevelLoadingProgress(); };
}

void ConnectionManager::OnEnable() {
  net::RoomBehaviour::OnEnable();
  // Input follows the component's state: a switched-off menu must not start a game.
  if (controls_) controls_->Enable();
}

void ConnectionManager::OnDisable() {
  net::RoomBehaviour::OnDisable();
  if (controls_) controls_->Disable();
}

void ConnectionManager::OnDestroy() {
  Ref<ConnectionManager>& slot = Context::Current().Slot<ConnectionManager>();
  // Only the owner empties the slot; otherwise a second instance going away would hide the first.
  if (slot.get() == this) slot = Ref<ConnectionManager>();
  // The menu is gone before the bar reached its end: nothing else would take
  // the loading screen away, so it goes after its usual second.
  if (connectNow) {
    // A hide that is already pending is enough, so no second one is asked for. Progress goes to 1
    // first, so that the update finds the bar at its end.
    if (LoadingScreenManager* screen = LoadingScreenManager::Instance(); screen && screen->pendingHides() == 0) {
      screen->progress = 1;
      screen->UpdateSyncProgress(true, false, false);
    }
  }
}

// Brings the menu to its first state: the match record is reset, the level chosen, the panels
// hidden and the labels filled. ToggleOnline comes last because it may start connecting and then
// writes its own text over the label.
void ConnectionManager::Start() {
  // A missing match record counts as a phone, as regards the version prefix.
  const bool phone = [] {
    tp::GlobalInfoData* g = GlobalInfo::GlobalInfoData();
    return !g || g->isMobile;
  }();
  if (version) version->text = std::string(phone ? "v.1.32:" : "v.1.02:") + std::to_string(gameVersion);
  // UpdateUI adds this to the service's player count: with 12 players the label reads 67.
  fakeOnlineCount = 55;
  bool openedBefore = false;
  if (tp::GlobalInfoData* g = GlobalInfo::GlobalInfoData()) {
    // The reset comes before the levels are read, so levelString is taken from the record as the
    // new match will use it. Its result tells ShowInterstitialAd whether this is the first menu.
    openedBefore = GlobalInfo::ResetForMenuStart(*g);
    levelString = g->Debugging ? std::string(GameLevelName(GameLevel::JumpChamp)) : g->roundGameLevel[0];
    debug::Log("Menu: levels " + g->roundGameLevel[0] + ", " + g->roundGameLevel[1] + ", " + g->roundGameLevel[2]);
  } else {
    debug::LogError("Menu: the match record is missing");
  }
  if (!emojiModel) emojiModel = Context::Current().resources().Load<EmojiModel>("EmojiModel");
  ShowInterstitialAd(openedBefore);
  Show(JoinOrCreatePanel, false);
  Show(CreatePanel, false);
  Show(JoinPanel, false);
  UpdateUI();
  // False applies the saved mode without flipping it.
  ToggleOnline(false);
}

// The first menu after start-up shows none; every later one does.
void ConnectionManager::ShowInterstitialAd(bool wasOpenedBefore) {
  if (!wasOpenedBefore) return;
  tp::GlobalInfoData* g = GlobalInfo::GlobalInfoData();
  if (!g) return;
  if (g->isMobile) {
    if (AdManager* ads = AdManager::Instance()) ads->ShowInterstitial();
  } else if (g->website == Website::Zappix) {
    debug::Log("Portal: ad break");
  }
}

void ConnectionManager::Update() {
  UpdateUI();
  if (connectNow) {
    GamePlayer* p = GamePlayer::Instance();
    if (LoadingScreenManager* screen = LoadingScreenManager::Instance())
      screen->UpdateSyncProgress(connectNow, isConnecting, p && p->offlineMode);
  }
}

// Runs every frame and reads the current values, so a change of coins, trophies, region or emojis
// shows without any notice to the menu. Without a profile both counters show 0.
void ConnectionManager::UpdateUI() {
  GamePlayer* p = GamePlayer::Instance();
  if (coinsText) coinsText->text = std::to_string(p ? p->coins : 0);
  if (trophiesText) trophiesText->text = std::to_string(p ? p->trophies : 0);
  if (Dropdown* d = dropdown.get(); d && p) d->SetValue(p->region, false);
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  // While offline or not ready the label is left alone, so texts set elsewhere, such as
  // "Connecting..." or the reason for a disconnect, stay visible.
  if (totalPlayers && room.IsConnectedAndReady() && !room.OfflineMode())
    totalPlayers->text = "Online: " + std::to_string(fakeOnlineCount + room.CountOfPlayers()) +
                         " Server: " + room.CloudRegion() + " Ping: " + std::to_string(room.GetPing()) + " ms";
  // At most four buttons are filled. The profile may hold fewer emojis, or an id outside the
  // model's list; such a button keeps the sprite it has.
  for (size_t i = 0; i < emojiButtons.size() && i < 4; ++i) {
    Image* img = emojiButtons[i].get();
    if (!img || !p || !emojiModel || i >= p->chosenEmojis.size()) continue;
    int id = p->chosenEmojis[i];
    if (id >= 0 && id < int(emojiModel->emojiSprite.size())) img->sprite = emojiModel->emojiSprite[size_t(id)];
  }
}

// Brings the buttons and the room client in line with the profile's mode, which is flipped first
// if change is true. Both branches end an earlier local room before the mode is set again at the
// bottom. The profile is saved even when nothing was flipped.
void ConnectionManager::ToggleOnline(bool change) {
  GamePlayer* p = GamePlayer::Instance();
  if (!p) {
    debug::LogError("ToggleOnline: no profile");
    return;
  }
  if (change) p->offlineMode = !p->offlineMode;
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  if (!p->offlineMode) {
    if (onlineToggle) onlineToggle->sprite = enabledButton;
    SetText(onlineToggleLabel, "ONLINE");
    Show(playWithFriendsButton, true);
    // Whatever an earlier match left behind: its local room, or a room of
    // the service this client is still in.
    if (room.OfflineMode()) room.SetOfflineMode(false);
    if (room.InRoom()) room.LeaveRoom();
    if (!room.IsConnected()) {
      const auto& codes = RegionCodes();
      // An index outside the list passes an empty code instead of reading past the end.
      room.SetFixedRegion(p->region >= 0 && size_t(p->region) < codes.size() ? codes[size_t(p->region)] : "");
      if (totalPlayers) totalPlayers->text = "Connecting...";
      room.ConnectUsingSettings(MatchmakingVersion());
    }
  } else {
    if (onlineToggle) onlineToggle->sprite = disabledButton;
    SetText(onlineToggleLabel, "OFFLINE");
    for (auto& b : leftRightButtons) Show(b, false);
    // Reset together with the button shown below, so that the next TogglePlayButtons hides it and
    // does not show it a second time.
    TogglePlay = false;
    Show(playButton, true);
    Show(playWithFriendsButton, false);
    // The call flips the panel, so without this test it would open a closed one.
    if (JoinOrCreatePanelOn) ToggleJoinOrCreatePanel();
    // Leave whatever the client was in (an earlier match's local room too),
    // marked disconnected at once.
    if (room.OfflineMode()) room.SetOfflineMode(false);
    else if (room.IsConnected()) room.Disconnect();
    if (totalPlayers) totalPlayers->text = "Offline Mode";
  }
  // Comes after the branches because offline mode may start only once the old room or connection
  // has been left. Online, the mode is already off by now.
  room.SetOfflineMode(p->offlineMode);
  p->SavePlayer();
}

// Remembers the region for later connections and moves a live one over at once. A bad index
// changes nothing.
void ConnectionManager::ChangeRegion(int val) {
  const auto& codes = RegionCodes();
  if (val < 0 || size_t(val) >= codes.size()) {
    debug::LogError("ChangeRegion: no region " + std::to_string(val));
    return;
  }
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  room.SetFixedRegion(codes[size_t(val)]);
  if (GamePlayer* p = GamePlayer::Instance()) {
    p->region = val;
    p->SavePlayer();
  }
  if (room.IsConnected() && !room.OfflineMode()) {
    // A live connection stays in its old region, so it has to be dropped and made anew.
    room.Disconnect();
    room.ConnectUsingSettings(MatchmakingVersion());
  }
}

// Steps round the list in both directions. The remainder of a negative number is negative in C++,
// hence the added n: with 12 regions, -1 from index 0 gives -1, then 11, and +1 from index 11
// gives 0.
void ConnectionManager::StepRegion(int delta) {
  int n = int(RegionCodes().size());
  GamePlayer* p = GamePlayer::Instance();
  int cur = p ? p->region : 0;
  ChangeRegion(((cur + delta) % n + n) % n);
}

// Copies the skin, the emojis and the name from the profile to the local player. It runs before a
// room is asked for, so the choices are in place on joining. A missing profile or emoji slot is
// sent as 0.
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
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  if (p) room.SetNickName(p->playerName);
  if (net::Player* local = room.LocalPlayer()) local->SetCustomProperties(MyPlayerProperties);
}

// --- quick play and offline play ------------------------------------------------

void ConnectionManager::Submit() {
  if (tryConnecting) return;
  if (AudioManager* a = AudioManager::Instance()) a->FadeBGM(2, 1, 0);
  SetCustomProperties();
  StartCoroutine(StartConnecting());
  tryConnecting = true;
}

// Starts a local game whatever mode the menu is in, except while the options or skins panel is
// open. The room and the connection are left before offline mode is set. The mode is saved in the
// profile, so the next menu opens offline too.
void ConnectionManager::InstantConnect() {
  if (Showing(optionsPanel) || Showing(skinsPanel)) return;
  // A start already under way keeps its own mode.
  if (tryConnecting) return;
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  // A local game has no other player's level load to follow. The next menu's Awake turns this on
  // again.
  room.SetAutomaticallySyncScene(false);
  if (room.InRoom() && !room.OfflineMode()) room.LeaveRoom();
  if (room.IsConnected() && !room.OfflineMode()) room.Disconnect();
  if (GamePlayer* p = GamePlayer::Instance()) {
    p->offlineMode = true;
    room.SetOfflineMode(true);
    p->SavePlayer();
  } else {
    room.SetOfflineMode(true);
  }
  Submit();
}

// Covers the screen before anything connects: loading screen, a quarter of a second, fade-out,
// then Connect. Without a fade manager Connect follows the wait directly.
Routine ConnectionManager::StartConnecting() {
  if (LoadingScreenManager* screen = LoadingScreenManager::Instance()) {
    screen->Show(true);
    screen->progress = 0;
  }
  co_await WaitForSeconds(0.25f);
  // Set after the wait, so Update starts moving the bar only when the screen has had time to
  // appear.
  connectNow = true;
  ScreenFadeManager* fade = ScreenFadeManager::Instance();
  if (!fade) {
    Connect();
    co_return;
  }
  Ref<ConnectionManager> self(this);
  // Set before FadeOut, so that even a fade that ends at once reaches Connect.
  fade->onFadeEndDelegate = [self] {
    if (self) self->Connect();
  };
  fade->FadeOut();
}

// Goes on from whatever state the client is in. Without a connection it makes one, and
// OnConnectedToMaster asks for the room; when ready and in no room it asks at once. isConnecting
// is set first, because that callback does nothing about a room without it.
void ConnectionManager::Connect() {
  isConnecting = true;
  createAttempts_ = 0;
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  if (!room.IsConnected()) {
    room.ConnectUsingSettings(MatchmakingVersion());
  } else if (room.IsConnectedAndReady() && !room.InRoom()) {
    QuickPlay();
  }
  // Still being greeted: OnConnectedToMaster asks for the room.
}

// Draws a random number as the room's name. Quick play gets five digits and a listed room, such as
// 47210; friends get six digits and an unlisted one, such as 472105, so the two kinds cannot take
// each other's names and random matching does not fill a friends' room.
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
  // The dashes stand until OnJoinedRoom knows the room's name.
  SetText(codeDisplay, "------");
  Context::Current().Get<net::RoomClient>().CreateRoom(std::to_string(randomRoomNumber), options);
}

// A random public room, else a new one, decided by the service in one step:
// players who press PLAY at the same moment meet in one room.
void ConnectionManager::QuickPlay() {
  net::RoomOptions options;
  options.maxPlayers = maxPlayersPerRoom;
  // This name counts only if a new room is made; a room that is joined keeps its own.
  randomRoomNumber = CurrentRandom().Range(10000, 99999);
  SetText(codeDisplay, "------");
  Context::Current().Get<net::RoomClient>().JoinRandomOrCreateRoom(std::to_string(randomRoomNumber), options);
}

// --- friends' rooms --------------------------------------------------------------

void ConnectionManager::ShowPanel(const Ref<GameObject>& panel, bool& flag) {
  // The flag is flipped first and then decides what is shown. A caller that wants a certain state
  // must test the flag before it calls.
  flag = !flag;
  Show(panel, flag);
}

void ConnectionManager::TogglePlayButtons() {
  // True means that the play button is hidden.
  TogglePlay = !TogglePlay;
  Show(playButton, !TogglePlay);
}

void ConnectionManager::ToggleJoinOrCreatePanel() { ShowPanel(JoinOrCreatePanel, JoinOrCreatePanelOn); }

void ConnectionManager::ToggleCreatePanel() {
  ShowPanel(CreatePanel, CreatePanelOn);
  // No room exists yet when the panel opens. OnJoinedRoom enables the button for the master.
  if (CreatePanelOn) SetUsable(startButton, false);
}

void ConnectionManager::ToggleJoinPanel() { ShowPanel(JoinPanel, JoinPanelOn); }

void ConnectionManager::CreateRoomOnClick() {
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  if (room.InRoom() || !room.IsConnectedAndReady() || room.OfflineMode()) {
    debug::Log("Create room: not connected to the service");
    return;
  }
  SetCustomProperties();
  // Both panels are opened before the room is asked for: CreateRoom reads JoinOrCreatePanelOn to
  // make an unlisted room, and OnJoinedRoom reads it to stay in the menu.
  if (!JoinOrCreatePanelOn) ToggleJoinOrCreatePanel();
  if (!CreatePanelOn) ToggleCreatePanel();
  createAttempts_ = 0;
  CreateRoom();
}

void ConnectionManager::CancelRoomOnClick() {
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  if (room.InRoom() && room.IsMasterClient()) {
    // The others are sent out before the master leaves; otherwise the room would live on with one
    // of them as its master.
    for (net::Player* other : room.PlayerListOthers()) room.CloseConnection(other);
    room.LeaveRoom();
  }
  if (CreatePanelOn) ToggleCreatePanel();
  SetText(playerCount1, PlayersText(0));
}

void ConnectionManager::CodeInput(std::string code) {
  joinCode = code;
  // Each edit frees the button, even for an empty code; JoinRoomOnClick does the checking.
  SetUsable(joinButton, true);
}

void ConnectionManager::JoinRoomOnClick() {
  if (joinCode.empty()) {
    SetText(playerCount2, "No code entered");
    return;
  }
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  // Room names are digits only: anything else names no room.
  if (!IsDigits(joinCode) || room.InRoom() || !room.IsConnectedAndReady() || room.OfflineMode()) {
    SetText(playerCount2, "Room not found");
    return;
  }
  // Disabled while the request runs, so it is not sent twice. A refusal, a failed join, leaving
  // the room or a new edit of the code enables it again.
  SetUsable(joinButton, false);
  SetCustomProperties();
  joiningByCode_ = true;
  // A request refused at once is undone here in the way OnJoinRoomFailed undoes a later failure.
  if (!room.JoinRoom(joinCode)) {
    joiningByCode_ = false;
    SetText(playerCount2, "Room not found");
    SetUsable(joinButton, true);
  }
}

// Also serves as the panel's way back when no room was joined: the toggle at the end runs in
// either case.
void ConnectionManager::LeaveRoomOnClick() {
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  if (room.InRoom()) {
    SetUsable(joinButton, true);
    joinCode.clear();
    if (InputField* f = codeInputField.get()) f->SetText("");
    room.LeaveRoom();
  }
  ToggleJoinPanel();
}

void ConnectionManager::MatchMakingCancelOnClick() {
  ToggleJoinOrCreatePanel();
  // Rooms are only looked for when asked, so there is no lobby to leave.
}

// Only the room's master gets past the checks. The levels are published and the room is closed
// before the fade, and the level is loaded after it. tryConnecting then holds off a second press
// and quick play alike.
void ConnectionManager::StartGameOnClick() {
  if (tryConnecting) return;
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  net::NetRoom* r = room.CurrentRoom();
  if (!r || !room.IsMasterClient()) return;
  // Everyone plays the creator's three levels, whoever holds the master role later.
  if (tp::GlobalInfoData* g = GlobalInfo::GlobalInfoData(); g && g->roundGameLevel.size() >= 3) {
    net::PropertyTable t;
    // The three names go out as one text, such as "A,B,C", which OnRoomPropertiesUpdate splits
    // again. A level name must therefore contain no comma.
    t.Set(kLevelsProperty, g->roundGameLevel[0] + "," + g->roundGameLevel[1] + "," + g->roundGameLevel[2]);
    r->SetCustomProperties(t);
  }
  // Closed before the load, so that nobody enters a match that is already starting.
  r->SetIsOpen(false);
  if (LoadingScreenManager* screen = LoadingScreenManager::Instance()) {
    screen->Show(true);
    screen->progress = 0;
  }
  connectNow = true;
  tryConnecting = true;
  // The level is copied because the fade may end after this menu has gone. The room is tested
  // again then, since it may have been left meanwhile.
  std::string level = levelString;
  auto load = [level] {
    net::RoomClient& rc = Context::Current().Get<net::RoomClient>();
    if (rc.InRoom()) rc.LoadLevel(level);
  };
  if (ScreenFadeManager* fade = ScreenFadeManager::Instance()) {
    fade->onFadeEndDelegate = load;
    fade->FadeOut();
  } else {
    load();
  }
}

// Writes the labels of both panels, since a creator and a joiner look at different ones. Without a
// room they read "0 Players".
void ConnectionManager::UpdatePlayerCounts() {
  net::NetRoom* r = Context::Current().Get<net::RoomClient>().CurrentRoom();
  int n = r ? r->PlayerCount() : 0;
  SetText(playerCount1, PlayersText(n));
  SetText(playerCount2, PlayersText(n));
}

// --- room callbacks ---------------------------------------------------------------

void ConnectionManager::OnConnectedToMaster() {
  Show(NoInternetSign, false);
  if (!Context::Current().Get<net::RoomClient>().OfflineMode())
    for (auto& b : leftRightButtons) Show(b, true);
  // Without a start under way the client just stays connected and waits in the menu.
  if (isConnecting) QuickPlay();
}

// No room could be joined, so one is made.
void ConnectionManager::OnJoinRandomFailed(net::RoomError, const std::string&) { CreateRoom(); }

// Tries again only for a name in use. The first such failure raises the count to 1 and draws a new
// number; the eighth raises it to 8 and ends the attempts, so eight names are tried in all.
void ConnectionManager::OnCreateRoomFailed(net::RoomError code, const std::string& message) {
  // A name already taken: another number. Anything else would fail again.
  if (code == net::RoomError::NameTaken && ++createAttempts_ < kCreateAttempts) {
    CreateRoom();
    return;
  }
  debug::LogError("Could not create a room: " + message);
  // A friends' room fails inside its own panel: the message takes the place of the player count,
  // and the connection stays.
  if (JoinOrCreatePanelOn) {
    SetText(codeDisplay, "------");
    SetText(playerCount1, message);
    return;
  }
  // A quick play that cannot go on: back to the menu's idle state.
  isConnecting = false;
  tryConnecting = false;
  connectNow = false;
  // Takes back what Submit and StartConnecting did to the music, the loading screen and the fade.
  if (AudioManager* a = AudioManager::Instance()) a->FadeBGM(1, 0, 1);
  if (LoadingScreenManager* screen = LoadingScreenManager::Instance()) screen->Hide(false);
  if (ScreenFadeManager* fade = ScreenFadeManager::Instance()) fade->FadeIn();
  SetText(totalPlayers, "Disconnected");
}

// The player reads the same text whatever the error was, and may try again at once.
void ConnectionManager::OnJoinRoomFailed(net::RoomError, const std::string&) {
  joiningByCode_ = false;
  SetText(playerCount2, "Room not found");
  SetUsable(joinButton, true);
}

// A friends' room stays in the menu, where only its master can press start. Quick play moves on at
// once, offline to the level itself and online to the waiting room.
void ConnectionManager::OnJoinedRoom() {
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  joiningByCode_ = false;
  if (JoinOrCreatePanelOn) {
    SetUsable(startButton, room.IsMasterClient());
    // The room's own name comes first: for a player who joined by code, randomRoomNumber is not
    // this room's number.
    SetText(codeDisplay, room.CurrentRoom() ? room.CurrentRoom()->Name() : std::to_string(randomRoomNumber));
    UpdatePlayerCounts();
    return;
  }
  const std::string& next = room.OfflineMode() ? levelString : waitingRoomScene;
  debug::Log("Joined room " + (room.CurrentRoom() ? room.CurrentRoom()->Name() : std::string()) + ": loading " + next);
  room.LoadLevel(next);
}

void ConnectionManager::OnLeftRoom() { SetText(playerCount1, PlayersText(0)); }

void ConnectionManager::OnPlayerEnteredRoom(net::Player&) { UpdatePlayerCounts(); }

void ConnectionManager::OnPlayerLeftRoom(net::Player&) { UpdatePlayerCounts(); }

// A friends' room plays its creator's levels.
void ConnectionManager::OnRoomPropertiesUpdate(const net::PropertyTable& changed) {
  // The master needs no copy, because it wrote the property from its own record.
  if (!changed.Has(kLevelsProperty) || Context::Current().Get<net::RoomClient>().IsMasterClient()) return;
  std::string text = changed.GetString(kLevelsProperty, "");
  std::vector<std::string> names;
  size_t start = 0;
  // Four parts are enough to see that there are too many. "A,B,C" gives three and is used; "A,B"
  // gives two and "A,B,C,D" four, and both are dropped below.
  while (names.size() < 4) {
    size_t comma = text.find(',', start);
    names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The number of names and each name are checked before anything is stored, so a bad text leaves
  // the record as it was.
  if (names.size() != 3) return;
  for (const std::string& n : names)
    if (!GameLevelFromName(n)) return;
  if (tp::GlobalInfoData* g = GlobalInfo::GlobalInfoData()) {
    if (g->roundGameLevel.size() < 3) g->roundGameLevel.resize(3);
    for (size_t i = 0; i < 3; ++i) g->roundGameLevel[i] = names[i];
    // The round goes back to the first together with levelString, so both point at the same level.
    g->gameRound = 0;
    levelString = names[0];
  }
}

// Causes without a text of their own share the plain one.
const char* ConnectionManager::DisconnectedText(net::DisconnectCause cause) {
  switch (cause) {
    case net::DisconnectCause::ServiceFull: return "Max players. Play in Offline mode.";
    // Dropped by the server for flooding it: told apart from a kick or a lost link.
    case net::DisconnectCause::OverRate: return "Disconnected: too many messages sent";
    default: return "Disconnected";
  }
}

void ConnectionManager::OnDisconnected(net::DisconnectCause cause) {
  // Read before the flags are cleared, because it decides below whether a start has to be taken
  // back.
  const bool starting = tryConnecting || connectNow;
  isConnecting = false;
  tryConnecting = false;
  joiningByCode_ = false;
  // Leaving an earlier local room on the way into offline mode again is no loss.
  if (Context::Current().Get<net::RoomClient>().OfflineMode()) return;
  Show(NoInternetSign, true);
  for (auto& b : leftRightButtons) Show(b, false);
  if (starting) {
    if (AudioManager* a = AudioManager::Instance()) a->FadeBGM(1, 0, 1);
    connectNow = false;
    if (LoadingScreenManager* screen = LoadingScreenManager::Instance()) screen->Hide(false);
    if (ScreenFadeManager* fade = ScreenFadeManager::Instance()) fade->FadeIn();
  }
  // With offline play chosen, the label keeps the text that ToggleOnline gave it.
  if (GamePlayer* p = GamePlayer::Instance(); p && p->offlineMode) return;
  if (totalPlayers) totalPlayers->text = DisconnectedText(cause);
}

}  // namespace tp
