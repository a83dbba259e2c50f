#include "match/player_spawner.h"

#include <algorithm>

#include "levels/camera_shake.h"
#include "player/k_player.h"

namespace tp {

TP_REGISTER_COMPONENT(PlayerSpawner);

void PlayerSpawner::Awake() { Context::Current().Slot<PlayerSpawner>() = Ref<PlayerSpawner>(this); }

void PlayerSpawner::OnDestroy() {
  auto& slot = Context::Current().Slot<PlayerSpawner>();
  if (slot.get() == this) slot = Ref<PlayerSpawner>();
}

void PlayerSpawner::CameraShake() { StartCoroutine(Shake()); }

Routine PlayerSpawner::Shake() {
  auto* shake = gameObject()->world().FindObjectOfType<tp::CameraShake>();
  if (shake) shake->toggleShake = true;
  co_await WaitForSeconds(shakeTime);
  shake = gameObject()->world().FindObjectOfType<tp::CameraShake>();
  if (shake) shake->toggleShake = false;
}

void PlayerSpawner::PlayerQualified(KPlayer* k) {
  if (!k || k->playerState == PlayerState::Qualified || k->playerState == PlayerState::Eliminated) return;
  qualified += 1;
  k->playerState = PlayerState::Qualified;
  GameObject* go = k->gameObject();
  playerObjects.erase(std::remove_if(playerObjects.begin(), playerObjects.end(),
                                     [go](const Ref<GameObject>& r) { return !r || r.get() == go; }),
                      playerObjects.end());
  if (k->playerControl == PlayerControl::Human) gameState = GameState::GameEnd;
}

void PlayerSpawner::PlayerEliminatedRound() { localPlayerEnded = true; }

void PlayerSpawner::CheckRemaining(bool) {}

}  // namespace tp
