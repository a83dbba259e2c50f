/*
 * Fills the stocks at Awake and lends their copies out afterwards. A request goes through
 * GetUsable, which returns the first copy that is off, or has MakeCopy add one when none is. No
 * call hands a copy back: the active flag is the only mark of use, so whoever takes a copy must
 * switch it on before the next request for that kind, or that request gets the same copy. The two
 * auto-destruct components free a copy by switching it off.
 */
#include "levels/object_pool_manager.h"

#include "framework/audio_manager.h"

namespace tp {

TP_REGISTER_COMPONENT(ObjectPoolManager);
TP_REGISTER_COMPONENT(ParticleSystemAutoDestruct);
TP_REGISTER_COMPONENT(audioPrefabAutoDestruct);

// An instance that RegisterManager refuses stops here, so it neither fills stocks nor replaces the
// audio hooks.
void ObjectPoolManager::Awake() {
  if (!RegisterManager(this)) return;
  // The audio manager's one-shots play through the audio copies.
  auto& audio = Context::Current().Get<OneShotAudioSources>();
  // The manager is looked up on each call and not captured, so the hook gives null when there is
  // none.
  audio.take = [] {
    ObjectPoolManager* pool = ObjectPoolManager::instance();
    return pool ? pool->GetUsableAudioSource() : nullptr;
  };
  // A reused copy may still have a wait below zero from its last run; without the reset its next
  // Update would switch it off again.
  audio.startLife = [](GameObject* copy) {
    if (auto* life = copy->GetComponent<audioPrefabAutoDestruct>()) life->WaitAndDeactivate();
  };
  // The kinds, in the order their stocks are made.
  using Pool = std::vector<Ref<GameObject>> ObjectPoolManager::*;
  using Prefab = Ref<GameObject> ObjectPoolManager::*;
  using Count = int ObjectPoolManager::*;
  // Pointers to members tie each stock to its prefab and count, so one loop serves them all. A
  // kind without a row here would start empty and grow only on request.
  static const struct {
    Pool pool;
    Prefab prefab;
    Count count;
  } kKinds[] = {
      {&ObjectPoolManager::audioSourceObjectPool, &ObjectPoolManager::audioSourcePrefab, &ObjectPoolManager::audioSourceToSpawn},
      {&ObjectPoolManager::explosionObjectPool, &ObjectPoolManager::explosionPrefab, &ObjectPoolManager::numExplosionToSpawn},
      {&ObjectPoolManager::miniExplosionObjectPool, &ObjectPoolManager::miniExplosionPrefab, &ObjectPoolManager::numMiniExplosionToSpawn},
      {&ObjectPoolManager::runSmokeObjectPool, &ObjectPoolManager::runSmokePrefab, &ObjectPoolManager::numRunSmokeToSpawn},
      {&ObjectPoolManager::landSmokeObjectPool, &ObjectPoolManager::landSmokePrefab, &ObjectPoolManager::numLandSmokeToSpawn},
      {&ObjectPoolManager::slamSmokeObjectPool, &ObjectPoolManager::slamSmokePrefab, &ObjectPoolManager::numSlamSmokeToSpawn},
      {&ObjectPoolManager::sparkObjectPool, &ObjectPoolManager::sparkPrefab, &ObjectPoolManager::numSparksToSpawn},
      {&ObjectPoolManager::starObjectPool, &ObjectPoolManager::starPrefab, &ObjectPoolManager::numStarToSpawn},
      {&ObjectPoolManager::jumpSmokeObjectPool, &ObjectPoolManager::jumpSmokePrefab, &ObjectPoolManager::numJumpSmokeToSpawn},
      {&ObjectPoolManager::specialFireObjectPool, &ObjectPoolManager::specialFirePrefab, &ObjectPoolManager::numSpecialFireToSpawn},
      {&ObjectPoolManager::specialStarObjectPool, &ObjectPoolManager::specialStarPrefab, &ObjectPoolManager::numSpecialStarToSpawn},
      {&ObjectPoolManager::specialFireTrailObjectPool, &ObjectPoolManager::specialFireTrailPrefab, &ObjectPoolManager::numSpecialFireTrailToSpawn},
      {&ObjectPoolManager::specialStarTrailObjectPool, &ObjectPoolManager::specialStarTrailPrefab, &ObjectPoolManager::numSpecialStarTrailToSpawn},
  };
  for (const auto& k : kKinds) Fill(this->*k.pool, this->*k.prefab, this->*k.count);
}

// Adds one copy to the stock and returns it still switched off. Null means no prefab or a failed
// copy, and the stock is then unchanged.
GameObject* ObjectPoolManager::MakeCopy(std::vector<Ref<GameObject>>& pool, const Ref<GameObject>& prefab) {
  if (!prefab) return nullptr;
  // Copies start switched off: make the copy from an off original so that no
  // effect plays while the stock is filled.
  GameObject* src = prefab.get();
  bool wasActive = src->activeSelf();
  src->SetActive(false);
  Transform* folder = pooledObjectFolder ? pooledObjectFolder->transform() : nullptr;
  GameObject* copy = CurrentWorld().Instantiate(src, folder);
  // The original gets its own state back; the copy stays off.
  src->SetActive(wasActive);
  if (!copy) return nullptr;
  // Without a folder the copy would go with the current level while the stock still listed it.
  if (!folder) CurrentWorld().DontDestroyOnLoad(copy);
  pool.push_back(copy);
  return copy;
}

// Drops the old references without destroying their objects. A count of zero or less, or an empty
// prefab, leaves the stock empty.
void ObjectPoolManager::Fill(std::vector<Ref<GameObject>>& pool, const Ref<GameObject>& prefab, int count) {
  pool.clear();
  for (int i = 0; i < count; ++i) MakeCopy(pool, prefab);
}

// With three copies of which the first two are on, the third is returned; with all three on, a
// fourth is made. Empty references are passed over but stay in the list.
GameObject* ObjectPoolManager::GetUsable(std::vector<Ref<GameObject>>& pool, const Ref<GameObject>& prefab) {
  for (auto& r : pool)
    if (r && !r->activeSelf()) return r.get();
  return MakeCopy(pool, prefab);
}

void ParticleSystemAutoDestruct::Update() {
  if (theParticleSystem && !theParticleSystem->IsAlive()) gameObject()->SetActive(false);
}

// A copy may have been put under another object, so it goes back to the folder before it is
// switched off.
void ParticleSystemAutoDestruct::Deactivate() {
  if (!theParticleSystem) return;
  if (auto* pool = ObjectPoolManager::instance(); pool && pool->pooledObjectFolder)
    transform()->SetParent(pool->pooledObjectFolder->transform());
  gameObject()->SetActive(false);
}

// Update does not run while the copy is off, so a free copy does not count down.
void audioPrefabAutoDestruct::Update() {
  wait -= float(CurrentTime().deltaTime);
  if (wait < 0) gameObject()->SetActive(false);
}

}  // namespace tp
