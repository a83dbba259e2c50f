#include "match/watch_camera.h"

#include <algorithm>

#include "match/player_spawner.h"
#include "platform/camera/follow_camera.h"
#include "player/k_player.h"

namespace tp {

void WatchCamera::ShowNext(bool next) {
  // A player out of the round watches too, while the others play on.
  if (s_.gameState != GameState::GameEnd && !s_.rules_.LocalPlayerEnded()) return;
  FollowCamera* rig = s_.freeLookCamera.get();
  if (!rig)
    if (Camera* cam = Camera::main()) rig = cam->GetComponent<FollowCamera>();
  if (rig) rig->bindingMode = BindingMode::WorldSpace;
  if (!next) return;
  std::vector<GameObject*> players = s_.gameObject()->world().FindGameObjectsWithTag("Player");
  // Never one's own pod, out of the round (it may still be falling).
  players.erase(std::remove(players.begin(), players.end(), s_.localHumanPlayerObject.get()), players.end());
  if (players.empty()) return;
  GameObject* pick = players[size_t(Context::Current().random.Range(0, int(players.size())))];
  if (rig) {
    rig->Follow = pick->transform();
    rig->LookAt = pick->transform();
  }
  s_.playerFollowing = pick;
}

void WatchCamera::KeepWatching() {
  if (!s_.rules_.LocalPlayerEnded() || s_.LocalPlayerQualified || s_.RoundComplete) return;
  GameObject* f = s_.playerFollowing.get();
  if (f && f->activeInHierarchy()) {
    auto* k = f->GetComponent<KPlayer>();
    if (!k || (k->playerState != PlayerState::Qualified && k->playerState != PlayerState::Eliminated &&
               f->transform()->position().y >= k->bottomPit))
      return;
  }
  ShowNext(true);
}

}  // namespace tp
