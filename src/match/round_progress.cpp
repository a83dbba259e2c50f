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
  nextRoundCalled_ = true;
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

// The eliminated player watches the rest of the round from the room, offline
// and online alike: the pods it owns (the bots, on the master) go on, and the
// others' states keep coming, so the world runs on. It is out of the match,
// though: the room's next level is not its own (it stops following the
// room's scene), and it leaves once the round is over here or the master has
// moved the match on, whichever comes first, a second later (the owners'
// last announcements of the round reach it meanwhile). The master's call
// comes seconds before any next level is loaded, so the next round never
// counts it.
Routine RoundProgress::DelayedDisconnectRoutine() {
  co_await WaitForSeconds(0.1);
  FadeMusicOut();
  net::RoomClient* room = &Context::Current().Get<net::RoomClient>();
  if (room->InRoom()) room->SetAutomaticallySyncScene(false);
  co_await WaitUntil([this, room] { return s_.RoundComplete || nextRoundCalled_ || !room->InRoom(); });
  if (room->InRoom()) co_await WaitForSeconds(1.0);
  room->Disconnect();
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
