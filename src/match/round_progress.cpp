#include "match/round_progress.h"

#include "framework/audio_manager.h"
#include "framework/loading_screen_manager.h"
#include "framework/multi_function.h"
#include "framework/screen_fade_manager.h"
#include "game/global_info.h"
#include "match/player_spawner.h"
#include "platform/net/room_client.h"

namespace tp {

namespace {
GlobalInfoData* Record() { return GlobalInfo::GlobalInfoData(); }

void FadeMusicOut() {
  if (AudioManager* a = AudioManager::Instance()) a->FadeBGM(0.5f, 1, 0);
}
}  // namespace

void RoundProgress::AutoNextRound() { s_.StartCoroutine(AutoNextRoundRoutine()); }

Routine RoundProgress::AutoNextRoundRoutine() {
  co_await WaitForSeconds(3);
  StartNextLevel();
}

void RoundProgress::NextRound() {
  GlobalInfoData* d = Record();
  if (!RoundNet::IsMaster() || !s_.RoundComplete || s_.nextRoundPressed || !d) return;
  d->gameRound += 1;
  StartNextLevel();
  s_.nextRoundPressed = true;
}

void RoundProgress::OnNextRoundCalled(int round) {
  if (GlobalInfoData* d = Record()) d->gameRound = round;
  if (s_.LocalPlayerQualified && round <= 2) AutoNextRound();
}

void RoundProgress::StartNextLevel() { s_.StartCoroutine(StartNextLevelRoutine()); }

Routine RoundProgress::StartNextLevelRoutine() {
  Context::Current().Get<net::RoomClient>().SetMessageQueueRunning(false);
  if (LoadingScreenManager* l = LoadingScreenManager::Instance()) l->Show(true);
  co_await WaitForSeconds(0.25);
  s_.connectNow = true;
  Ref<PlayerSpawner> self(&s_);
  if (ScreenFadeManager* f = ScreenFadeManager::Instance()) {
    f->onFadeEndDelegate = [self] {
      if (PlayerSpawner* s = self.get()) s->StartGame();
    };
    f->FadeOut();
  } else {
    StartGame();
  }
  Context::Current().Get<net::RoomClient>().SetMessageQueueRunning(true);
}

void RoundProgress::StartGame() {
  GlobalInfoData* d = Record();
  if (!d || levelAsked_) return;
  if (!RoundNet::IsMaster()) {
    // The master loads it for everyone; should it leave first, whoever
    // holds the role then does (Tick).
    levelDue_ = RoundNet::InRoom();
    return;
  }
  levelDue_ = false;
  levelAsked_ = true;
  if (d->gameRound < 0 || size_t(d->gameRound) >= d->roundGameLevel.size()) {
    debug::Log("Scene Doesn't Exist");
    return;
  }
  std::string n = d->roundGameLevel[size_t(d->gameRound)];
  s_.net_.SendOthers("syncStartGame", n, d->gameRound);
  if (RoundNet::InRoom()) Context::Current().Get<net::RoomClient>().LoadLevel(n);
  else MultiFunction::LoadScene(n);
  s_.isConnecting = true;
}

void RoundProgress::Tick() {
  if (levelDue_ && RoundNet::InRoom() && RoundNet::IsMaster()) {
    debug::Log("The master role came here with the next level due: loading it");
    StartGame();
  }
}

void RoundProgress::AutoNextWinner() { s_.StartCoroutine(AutoNextWinnerRoutine()); }

Routine RoundProgress::AutoNextWinnerRoutine() {
  Ref<PlayerSpawner> self(&s_);
  co_await WaitForSeconds(3);
  if (!self) co_return;
  if (!disconnectRoutine_) disconnectRoutine_ = s_.StartCoroutine(DisconnectAndLoad("Winner"));
}

void RoundProgress::DelayedDisconnect() { s_.StartCoroutine(DelayedDisconnectRoutine()); }

// Offline, the eliminated player stays in the room until the round is over,
// watching the bots finish: the room is this client's own, and leaving it
// would stand the world still (nobody would move the pods it owns). Online
// the player leaves at once, so the room moves on without it.
Routine RoundProgress::DelayedDisconnectRoutine() {
  co_await WaitForSeconds(0.1);
  FadeMusicOut();
  if (!Context::Current().Get<net::RoomClient>().OfflineMode()) {
    Context::Current().Get<net::RoomClient>().Disconnect();
    co_return;
  }
  co_await WaitUntil([this] { return s_.RoundComplete || !Context::Current().Get<net::RoomClient>().InRoom(); });
  if (!s_.RoundComplete) {
    Context::Current().Get<net::RoomClient>().Disconnect();
    co_return;
  }
  co_await WaitForSeconds(0.1);
  Context::Current().Get<net::RoomClient>().Disconnect();
}

void RoundProgress::DisconnectPlayer() {
  if (disconnectRoutine_) return;
  s_.checkGameStop = true;
  disconnectRoutine_ = s_.StartCoroutine(DisconnectAndLoad("Menu"));
}

void RoundProgress::GoToLoserScene() {
  if (disconnectRoutine_) return;
  disconnectRoutine_ = s_.StartCoroutine(DisconnectAndLoad("Loser"));
}

Routine RoundProgress::DisconnectAndLoad(std::string scene) {
  Context::Current().Get<net::RoomClient>().Disconnect();
  while (Context::Current().Get<net::RoomClient>().IsConnected()) co_await NextFrame();
  FadeMusicOut();
  debug::Log("Loading " + scene);
  MultiFunction::LoadScene(scene);
}

}  // namespace tp
