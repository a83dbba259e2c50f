/*
 * Answers hits, jumps and landings with effect objects taken from the shared pool, placed at the
 * given point and switched on. Without a pool, or when it hands back null, nothing is shown.
 */
#include "levels/kentity.h"

#include "framework/audio_manager.h"
#include "levels/object_pool_manager.h"

namespace tp {

TP_REGISTER_COMPONENT(KEntityObject);
TP_REGISTER_COMPONENT(KPickup);

void KEntity::OnHit(Vector3 pos) {
  Random& r = CurrentRandom();
  int sound = r.Range(sfx::FirstHit, sfx::LastHit + 1);
  // The draw runs from 0 to 99, so about 5 hits in 100 make a sound, while sparks are asked for on
  // every hit.
  if (r.Range(0, 100) <= 4) {
    if (auto* audio = AudioManager::Instance()) audio->PlaySFX(sound);
  }
  HitSparkEffect(pos);
}

namespace {
void Place(GameObject* fx, const Vector3& pos) {
  if (!fx) return;
  // Moved before it is switched on, so that it does not show at its last place first.
  fx->transform()->SetPosition(pos);
  fx->SetActive(true);
}
ObjectPoolManager* Pools() { return ObjectPoolManager::instance(); }
}  // namespace

void KEntity::HitSparkEffect(Vector3 pos) {
  if (auto* p = Pools()) Place(p->GetUsableSparkParticle(), pos);
}
void KEntity::HitStarEffect(Vector3 pos) {
  if (auto* p = Pools()) Place(p->GetUsableStarParticle(), pos);
}
void KEntity::JumpSparkEffect(Vector3 pos) {
  if (auto* p = Pools()) Place(p->GetUsableJumpSmokeParticle(), pos);
}
void KEntity::LandSmokeEffect(Vector3 pos) {
  if (auto* p = Pools()) Place(p->GetUsableLandSmokeParticle(), pos);
}
void KEntity::SilverBlastEffect(Vector3 pos) {
  if (auto* p = Pools()) Place(p->GetUsableSpecialStarTrail(), pos);
}

}  // namespace tp
