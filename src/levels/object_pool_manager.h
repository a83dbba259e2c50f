/*
 * Declares the pool and the two components that end the use of its copies. A caller gets a copy
 * from one of the GetUsable methods, places it and switches it on; the component on the copy later
 * switches it off, and that alone makes it available again. The manager is not told, so it keeps
 * no list of copies in use. Awake has to run first, since it registers the instance and fills the
 * stocks.
 */
#pragma once
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

// Stocks of switched-off copies of the short-lived effects and one-shot sound
// objects. A copy is free while it is off; it switches itself off when done.
class ObjectPoolManager : public Behaviour {
  TP_TYPE(ObjectPoolManager)
  static ObjectPoolManager* instance() { return RegisteredInstance<ObjectPoolManager>(); }

  // Optional parent of the copies. When it is empty, each copy is kept across level loads on its
  // own instead.
  Ref<GameObject> pooledObjectFolder;
  // An empty prefab leaves its stock empty, and the getter for that kind then returns null.
  Ref<GameObject> audioSourcePrefab, explosionPrefab, miniExplosionPrefab, runSmokePrefab, landSmokePrefab,
      slamSmokePrefab, sparkPrefab, starPrefab, jumpSmokePrefab, specialFirePrefab, specialStarPrefab,
      specialFireTrailPrefab, specialStarTrailPrefab;
  // Starting sizes, not limits. With 0 the first request makes the first copy; with 5 the sixth
  // copy in use at once is made on request.
  int audioSourceToSpawn = 0, numExplosionToSpawn = 0, numMiniExplosionToSpawn = 0, numRunSmokeToSpawn = 0,
      numLandSmokeToSpawn = 0, numSlamSmokeToSpawn = 0, numSparksToSpawn = 0, numStarToSpawn = 0,
      numJumpSmokeToSpawn = 0, numSpecialFireToSpawn = 0, numSpecialStarToSpawn = 0,
      numSpecialFireTrailToSpawn = 0, numSpecialStarTrailToSpawn = 0;
  // These hold the copies in use as well as the free ones. They are not declared as fields,
  // because Awake builds them anew.
  std::vector<Ref<GameObject>> audioSourceObjectPool, explosionObjectPool, miniExplosionObjectPool,
      runSmokeObjectPool, landSmokeObjectPool, slamSmokeObjectPool, sparkObjectPool, starObjectPool,
      jumpSmokeObjectPool, specialFireObjectPool, specialStarObjectPool, specialFireTrailObjectPool,
      specialStarTrailObjectPool;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, pooledObjectFolder, audioSourcePrefab, explosionPrefab, miniExplosionPrefab, runSmokePrefab,
              landSmokePrefab, slamSmokePrefab, sparkPrefab, starPrefab, jumpSmokePrefab, specialFirePrefab,
              specialStarPrefab, specialFireTrailPrefab, specialStarTrailPrefab, audioSourceToSpawn,
              numExplosionToSpawn, numMiniExplosionToSpawn, numRunSmokeToSpawn, numLandSmokeToSpawn,
              numSlamSmokeToSpawn, numSparksToSpawn, numStarToSpawn, numJumpSmokeToSpawn, numSpecialFireToSpawn,
              numSpecialStarToSpawn, numSpecialFireTrailToSpawn, numSpecialStarTrailToSpawn);
  }

  // Each getter pairs a stock with the prefab that extends it. The pair must match the row in
  // Awake, or a stock that runs out would take in copies of another kind. The result is switched
  // off, or null when no copy could be made.
  GameObject* GetUsableAudioSource() { return GetUsable(audioSourceObjectPool, audioSourcePrefab); }
  GameObject* GetUsableExplosion() { return GetUsable(explosionObjectPool, explosionPrefab); }
  GameObject* GetUsableMiniExplosion() { return GetUsable(miniExplosionObjectPool, miniExplosionPrefab); }
  GameObject* GetUsableRunSmokeParticle() { return GetUsable(runSmokeObjectPool, runSmokePrefab); }
  GameObject* GetUsableLandSmokeParticle() { return GetUsable(landSmokeObjectPool, landSmokePrefab); }
  GameObject* GetUsableSlamSmokeParticle() { return GetUsable(slamSmokeObjectPool, slamSmokePrefab); }
  GameObject* GetUsableSparkParticle() { return GetUsable(sparkObjectPool, sparkPrefab); }
  GameObject* GetUsableStarParticle() { return GetUsable(starObjectPool, starPrefab); }
  GameObject* GetUsableJumpSmokeParticle() { return GetUsable(jumpSmokeObjectPool, jumpSmokePrefab); }
  GameObject* GetUsableSpecialFire() { return GetUsable(specialFireObjectPool, specialFirePrefab); }
  GameObject* GetUsableSpecialStar() { return GetUsable(specialStarObjectPool, specialStarPrefab); }
  GameObject* GetUsableSpecialFireTrail() { return GetUsable(specialFireTrailObjectPool, specialFireTrailPrefab); }
  GameObject* GetUsableSpecialStarTrail() { return GetUsable(specialStarTrailObjectPool, specialStarTrailPrefab); }

  void Awake() override;

 private:
  // Starts the stock over, so it belongs in Awake only: copies in use at the time would drop out
  // of the stock and not be lent again.
  void Fill(std::vector<Ref<GameObject>>& pool, const Ref<GameObject>& prefab, int count);
  GameObject* MakeCopy(std::vector<Ref<GameObject>>& pool, const Ref<GameObject>& prefab);
  GameObject* GetUsable(std::vector<Ref<GameObject>>& pool, const Ref<GameObject>& prefab);
};

// On an effect copy: switches the copy off once its particles are done.
class ParticleSystemAutoDestruct : public Behaviour {
  TP_TYPE(ParticleSystemAutoDestruct)
  Ref<ParticleSystem> theParticleSystem;
  // Looked up at each switch-on, so the reference is there before the first Update. On a copy that
  // was never on it is still empty, and Deactivate then does nothing.
  void OnEnable() override { theParticleSystem = GetComponent<ParticleSystem>(); }
  void Update() override;
  // Ends the effect early, without waiting for the particles. Unlike Update it also moves the copy
  // back under the pool's folder.
  void Deactivate();
};

// On a one-shot sound copy: switches the copy off 3 s after its last start.
class audioPrefabAutoDestruct : public Behaviour {
  TP_TYPE(audioPrefabAutoDestruct)
  Ref<AudioSource> audioSource;
  // Seconds left. A value loaded through the fields lasts until the first WaitAndDeactivate, which
  // sets 3.
  float wait = 3;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, audioSource, wait);
  }
  // Restarts the countdown but does not switch the copy on. Called with 1 s left, it gives the
  // copy 3 s again.
  void WaitAndDeactivate() { wait = 3; }
  void Update() override;
};

}  // namespace tp
