/*
 * Runs the wait before a match, from the character on show to the load of the first level.
 * Arrivals and departures set the readiness flags, Update runs down the matching timer, and at
 * zero the master sends syncStartConnecting to all clients. Each client then fades out, and the
 * one that is master at that point closes the room and loads the level. ConnectPlayer and
 * DisconnectAndLoad both test startingGame and exitingGame, so a start under way blocks leaving
 * and the reverse.
 */
#include "match/waiting_room.h"

#include <algorithm>
#include <cmath>

#include "framework/audio_manager.h"
#include "framework/loading_screen_manager.h"
#include "framework/multi_function.h"
#include "framework/screen_fade_manager.h"
#include "match/character_display.h"
#include "game/global_info.h"
#include "game/types.h"
#include "platform/input/input_actions.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"

namespace tp {

TP_REGISTER_COMPONENT(DelayStartWaitingRoomController);
TP_REGISTER_RPC(DelayStartWaitingRoomController, syncTimer, Master);
TP_REGISTER_RPC(DelayStartWaitingRoomController, syncStartConnecting, Master);
TP_REGISTER_METHOD(DelayStartWaitingRoomController, ConnectPlayer);
TP_REGISTER_METHOD(DelayStartWaitingRoomController, DisconnectPlayer);

namespace {

// The room size the players are shown: a full room.
constexpr int kShownRoomSize = 30;

// A button's or key's handler runs for this client's own player only: a
// remote message never reaches it.
bool FromTheWire() { return Context::Current().Get<net::RoomClient>().CurrentMessage().view != nullptr; }

// Whether the message being handled comes from the room's master.
bool FromMaster(const char* call) {
  // A message without a sender is refused as well, and is logged as actor 0.
  net::Player* from = Context::Current().Get<net::RoomClient>().MessageSender();
  if (from && from->IsMasterClient()) return true;
  debug::LogWarning(std::string(call) + " refused: sent by actor " + std::to_string(from ? from->ActorNumber() : 0) +
                    ", who is not the master");
  return false;
}

}  // namespace

// Defined here because the header only forward-declares InputActions, and unique_ptr needs the
// complete type to delete it.
DelayStartWaitingRoomController::DelayStartWaitingRoomController() = default;
DelayStartWaitingRoomController::~DelayStartWaitingRoomController() = default;

void DelayStartWaitingRoomController::Awake() {
  if (!pv) pv = GetComponent<net::NetworkView>();
  // Set before the first messages are handled: the master's syncTimer for a
  // player who just came in can arrive before this scene's first Start.
  ResetTimer();
  controls_ = std::make_unique<InputActions>();
  // The handlers outlive this call, so they hold a Ref and test it: a key pressed after the
  // component is gone then does nothing.
  Ref<DelayStartWaitingRoomController> self(this);
  controls_->UI.Exit->performed += [self](const InputActionCallbackContext&) {
    if (self) self->StartCoroutine(self->DisconnectAndLoad());
  };
  controls_->UI.Submit->performed += [self](const InputActionCallbackContext&) {
    if (self) self->ConnectPlayer();
  };
}

void DelayStartWaitingRoomController::OnEnable() {
  net::RoomBehaviour::OnEnable();
  if (controls_) controls_->Enable();
}

void DelayStartWaitingRoomController::OnDisable() {
  net::RoomBehaviour::OnDisable();
  if (controls_) controls_->Disable();
}

void DelayStartWaitingRoomController::Start() {
  if (AudioManager* a = AudioManager::Instance()) a->PlayBGM(music, true);
  PlayerCountUpdate();
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  // Without a connection or a local player, skinIndex keeps its present value. It has to be
  // settled before SpawnSkin, which checks its range and picks the model.
  if (room.IsConnected())
    if (net::Player* local = room.LocalPlayer()) skinIndex = local->CustomProperties().GetInt("SkinSelected", 0);
  SpawnSkin();
}

void DelayStartWaitingRoomController::ResetTimer() {
  // Two clocks are kept, 20 seconds for a part-filled room and 5 for a full one by default.
  // timerToStartGame is a copy of whichever is running, used for the display and the start test.
  timerToStartGame = notFullGameTimer = maxWaitTime;
  fullGameTimer = maxFullGameWaitTime;
}

// The player's own character, turned towards the camera, standing idle.
void DelayStartWaitingRoomController::SpawnSkin() {
  if (!allCharacters || allCharacters->Count() == 0) {
    debug::LogError("Waiting room: no character catalogue");
    return;
  }
  // The index may come from a player property, so a number outside this catalogue falls back to
  // the first skin.
  if (skinIndex < 0 || skinIndex >= allCharacters->Count()) skinIndex = 0;
  GameObject* model = allCharacters->characterModels[size_t(skinIndex)].get();
  if (!model) {
    debug::LogError("Waiting room: the character template of skin " + std::to_string(skinIndex) + " is missing");
    return;
  }
  Animator* anim = ShowCharacter(gameObject()->world(), model, skinIndex >= CharacterPacks::kFirstEpicSkin, transform(),
                                 stickAvatar, knightAvatar, characterAnimator);
  character_ = anim->gameObject();
}

void DelayStartWaitingRoomController::PlayerCountUpdate() {
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  if (!room.IsConnected()) return;
  net::NetRoom* r = room.CurrentRoom();
  playerCount = r ? r->PlayerCount() : 0;
  roomSize = kShownRoomSize;
  // At 30 players the short clock takes over. A drop to 29 leaves readyToStart set, so that clock
  // keeps running; only a count below minPlayersToStart clears both flags.
  if (playerCount == roomSize) {
    readyToStart = true;
  } else if (playerCount < minPlayersToStart) {
    readyToCountdown = false;
    readyToStart = false;
  } else {
    readyToCountdown = true;
  }
}

void DelayStartWaitingRoomController::Update() {
  ShowPlayersWaiting();
  WaitingForMorePlayers();
  if (LoadingScreenManager* screen = LoadingScreenManager::Instance(); screen && connectNow)
    screen->UpdateSyncProgress(connectNow, isConnecting, false);
}

// Over the last five seconds the line fills up to a full room, whoever is
// really there: first quickly to about half, then slowly, then one a frame.
void DelayStartWaitingRoomController::ShowPlayersWaiting() {
  Text* line = playerCountText.get();
  if (timerToStartGame > 5) {
    if (line) line->text = "Waiting for opponents: " + std::to_string(playerCount) + "/" + std::to_string(roomSize);
    return;
  }
  Random& rnd = CurrentRandom();
  if (timerToStartGame > 3) {
    // startFaking notes which stage has drawn its numbers: 0 none, 1 the first, 2 the second. The
    // second stage draws a starting count itself if the first was skipped, as happens when
    // syncTimer drops the time straight to 2 seconds.
    if (startFaking == 0) {
      tempPlayerCount = rnd.Range(3, 7);
      startFaking = 1;
    }
    // The upper bound of Range is exclusive, so this adds 0 to 2. With 30 seats, 14 is still below
    // 16 and may grow, while 15 is not below 15 and stops.
    if (tempPlayerCount < roomSize - tempPlayerCount) tempPlayerCount += rnd.Range(0, 3);
  } else if (timerToStartGame > 1) {
    if (startFaking < 2) {
      if (startFaking == 0) tempPlayerCount = rnd.Range(3, 7);
      tempRemaining = rnd.Range(2, 5);
      startFaking = 2;
    }
    // Adds 0 or 1 a frame and leaves 2 to 4 seats open: with tempRemaining at 4 the count stops at
    // 26 until the last second.
    if (tempPlayerCount < roomSize - tempRemaining) tempPlayerCount += rnd.Range(0, 2);
  } else if (tempPlayerCount < roomSize) {
    tempPlayerCount += 1;
  }
  tempPlayerCount = std::min(tempPlayerCount, roomSize);
  if (line) line->text = "Waiting for opponents: " + std::to_string(tempPlayerCount) + "/" + std::to_string(roomSize);
}

void DelayStartWaitingRoomController::WaitingForMorePlayers() {
  float dt = float(CurrentTime().deltaTime);
  // The full-room clock wins when both flags are set. With neither set no time passes, and the
  // clocks resume later from where they stood.
  if (readyToStart) {
    fullGameTimer -= dt;
    timerToStartGame = fullGameTimer;
  } else if (readyToCountdown) {
    notFullGameTimer -= dt;
    timerToStartGame = notFullGameTimer;
  }
  if (Text* t = timerText.get()) t->text.clear();
  // True again on each frame after the time runs out. ConnectPlayer copes with that, since it
  // returns at once on a client that is not the master or has already begun the start.
  if (timerToStartGame <= 0) ConnectPlayer();
}

void DelayStartWaitingRoomController::ConnectPlayer() {
  if (FromTheWire()) return;
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  if (startingGame || exitingGame || !room.InRoom() || !room.IsMasterClient() || !pv) return;
  // Raised before the call goes out, so that another key press or the next frame's expired timer
  // does not send a second start.
  startingGame = true;
  pv->RPC("syncStartConnecting", net::RpcTarget::All);
}

void DelayStartWaitingRoomController::DisconnectPlayer() {
  if (FromTheWire()) return;
  StartCoroutine(DisconnectAndLoad());
}

Routine DelayStartWaitingRoomController::DisconnectAndLoad() {
  if (startingGame || exitingGame) co_return;
  // Leaving can take several frames, so the menu loads only after IsConnected turns false.
  // exitingGame is up during that wait and turns away a second exit request.
  Context::Current().Get<net::RoomClient>().Disconnect();
  exitingGame = true;
  while (Context::Current().Get<net::RoomClient>().IsConnected()) co_await NextFrame();
  MultiFunction::LoadScene(menuScene);
}

// --- remote calls -----------------------------------------------------------------

void DelayStartWaitingRoomController::syncTimer(float timeIn, std::string level0, std::string level1,
                                                std::string level2) {
  if (!FromMaster("syncTimer")) return;
  // All three names are checked before any is stored, so one unknown name leaves the levels and
  // the clocks as they were.
  for (const std::string* l : {&level0, &level1, &level2})
    if (!GameLevelFromName(*l)) {
      debug::LogWarning("syncTimer refused: \"" + *l + "\" is not a level");
      return;
    }
  // A NaN would slip through the clamp and never compare as less than or equal to 0, so the
  // countdown would never end.
  if (!std::isfinite(timeIn)) return;
  // With the default limits of 20 and 5, a time of 45 becomes 20 and -3 becomes 0.
  timeIn = std::clamp(timeIn, 0.f, std::max(maxWaitTime, maxFullGameWaitTime));
  if (GlobalInfoData* d = GlobalInfo::GlobalInfoData()) {
    if (d->roundGameLevel.size() < 3) d->roundGameLevel.resize(3);
    d->roundGameLevel[0] = level0;
    d->roundGameLevel[1] = level1;
    d->roundGameLevel[2] = level2;
    d->gameRound = 0;
  }
  timerToStartGame = notFullGameTimer = timeIn;
  // The full-room clock is only ever lowered here: from 5, a received 12 leaves it at 5 and a
  // received 3 makes it 3.
  if (timeIn < fullGameTimer) fullGameTimer = timeIn;
}

void DelayStartWaitingRoomController::syncStartConnecting() {
  if (!FromMaster("syncStartConnecting")) return;
  // connectNow is set a quarter of a second into StartConnecting; a start message handled after
  // that is ignored.
  if (connectNow) return;
  startingGame = true;
  StartCoroutine(StartConnecting());
}

Routine DelayStartWaitingRoomController::StartConnecting() {
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  // Incoming messages are held from here through the short wait and the start of the fade. The
  // last line of this routine must turn the queue on again, or no further message would be
  // handled.
  room.SetMessageQueueRunning(false);
  if (LoadingScreenManager* screen = LoadingScreenManager::Instance()) {
    screen->Show(true);
    screen->progress = 0;
  }
  co_await WaitForSeconds(0.25);
  connectNow = true;
  Ref<DelayStartWaitingRoomController> self(this);
  if (ScreenFadeManager* fade = ScreenFadeManager::Instance()) {
    // Set before FadeOut so that the handler is in place however soon the fade ends. Without a
    // fade manager StartGame runs directly, otherwise the match would never load.
    fade->onFadeEndDelegate = [self] {
      if (self) self->StartGame();
    };
    fade->FadeOut();
  } else {
    StartGame();
  }
  Context::Current().Get<net::RoomClient>().SetMessageQueueRunning(true);
}

// Whoever holds the master role when the fade ends loads the first level.
void DelayStartWaitingRoomController::StartGame() {
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  if (!room.InRoom() || !room.IsMasterClient()) return;
  GlobalInfoData* d = GlobalInfo::GlobalInfoData();
  if (!d || d->roundGameLevel.empty()) {
    debug::LogError("Waiting room: the match has no levels");
    return;
  }
  // Closed before the load so that nobody joins a match that has left the waiting room.
  if (net::NetRoom* r = room.CurrentRoom()) r->SetIsOpen(false);
  room.LoadLevel(d->Debugging ? std::string(GameLevelName(GameLevel::JumpChamp)) : d->roundGameLevel[0]);
  isConnecting = true;
}

// --- room callbacks ---------------------------------------------------------------

void DelayStartWaitingRoomController::OnPlayerEnteredRoom(net::Player&) {
  PlayerCountUpdate();
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  GlobalInfoData* d = GlobalInfo::GlobalInfoData();
  if (!room.IsMasterClient() || !pv || !d || d->roundGameLevel.size() < 3) return;
  // Sent to all the others and not just the newcomer, so each arrival also brings the clients
  // already waiting back to the master's remaining time.
  pv->RPC("syncTimer", net::RpcTarget::Others, timerToStartGame, d->roundGameLevel[0], d->roundGameLevel[1],
          d->roundGameLevel[2]);
}

void DelayStartWaitingRoomController::OnPlayerLeftRoom(net::Player&) { PlayerCountUpdate(); }

void DelayStartWaitingRoomController::OnJoinedRoom() {
  for (net::Player* p : Context::Current().Get<net::RoomClient>().PlayerListOthers()) debug::Log("In the room: " + p->NickName());
}

}  // namespace tp
