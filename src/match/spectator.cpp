/*
 * Once the state is GameEnd, frees the camera rig and, on request, aims it at a random object
 * tagged Player, taking the main camera's rig when the spawner has none.
 */
#include "match/spectator.h"

#include "match/player_spawner.h"
#include "platform/camera/follow_camera.h"

namespace tp {

void Spectator::ShowNext(bool next) {
  if (s_.gameState != GameState::GameEnd) return;
  FollowCamera* rig = s_.freeLookCamera.get();
  if (!rig)
    if (Camera* cam = Camera::main()) rig = cam->GetComponent<FollowCamera>();
  if (rig) rig->bindingMode = BindingMode::WorldSpace;
  if (!next) return;
  std::vector<GameObject*> players = s_.gameObject()->world().FindGameObjectsWithTag("Player");
  if (players.empty()) return;
  GameObject* pick = players[size_t(Context::Current().random.Range(0, int(players.size())))];
  if (rig) {
    rig->Follow = pick->transform();
    rig->LookAt = pick->transform();
  }
  // Recorded even when no rig was found.
  s_.playerFollowing = pick;
}

}  // namespace tp
