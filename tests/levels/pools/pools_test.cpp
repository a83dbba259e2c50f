/*
 * Checks the pools of reusable effect and sound objects kept by the manager that a loaded scene
 * brings along. The fixture loads the menu scene, steps one frame and then takes the manager from
 * its instance. A copy counts as in use while it is active, so the tests switch copies on to empty
 * a pool and watch them go off again when an effect ends.
 */
#include <gtest/gtest.h>

#include "levels/kentity.h"
#include "levels/object_pool_manager.h"
#include "test_support.h"

using namespace tp;

namespace {

struct Pools : ::testing::Test {
  // Destroyed in reverse order: the scope ends before its context, and the context before the
  // folder its data is in.
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  ObjectPoolManager* pools = nullptr;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("pools", dir.path() / "data"));
    scope = std::make_unique<ContextScope>(*ctx);
    ctx->scenes().LoadScene("Menu");  // every scene holds the effect pools
    ctx->Step(1.0 / 30);
    pools = ObjectPoolManager::instance();
    ASSERT_NE(pools, nullptr);
  }
  // Counts the copies in use. Empty references are skipped.
  static int Busy(const std::vector<Ref<GameObject>>& pool) {
    int n = 0;
    for (auto& r : pool)
      if (r && r->activeSelf()) ++n;
    return n;
  }
};

TEST_F(Pools, FilledWithSwitchedOffCopiesUnderTheFolder) {
  EXPECT_EQ(pools->sparkObjectPool.size(), size_t(pools->numSparksToSpawn));
  EXPECT_EQ(pools->audioSourceObjectPool.size(), size_t(pools->audioSourceToSpawn));
  EXPECT_EQ(Busy(pools->sparkObjectPool), 0);
  for (auto& s : pools->sparkObjectPool) EXPECT_EQ(s->transform()->parent(), pools->pooledObjectFolder->transform());
}

TEST_F(Pools, AFullPoolGrowsByOneAndCopiesComeBackWhenDone) {
  size_t n = pools->starObjectPool.size();
  // Each copy is switched on before the next request; left off, it would still be free and could
  // be handed out again.
  for (size_t i = 0; i < n; ++i) pools->GetUsableStarParticle()->SetActive(true);
  GameObject* extra = pools->GetUsableStarParticle();
  ASSERT_NE(extra, nullptr);
  EXPECT_FALSE(extra->activeSelf());
  EXPECT_EQ(pools->starObjectPool.size(), n + 1);
  extra->SetActive(true);
  tp::testing::Run(*ctx, 60);  // a star burst is over within two seconds
  EXPECT_EQ(Busy(pools->starObjectPool), 0);
  EXPECT_EQ(pools->starObjectPool.size(), n + 1);  // never shrinks
}

TEST_F(Pools, ASecondPoolManagerRemovesItselfAndPoolsSurviveSceneChanges) {
  GameObject* first = pools->gameObject();
  ctx->scenes().LoadScene("Splash");
  tp::testing::Run(*ctx, 2);
  EXPECT_EQ(ObjectPoolManager::instance(), pools);
  EXPECT_FALSE(first->IsDestroyed());
  EXPECT_EQ(ctx->world.FindObjectsOfType<ObjectPoolManager>().size(), 1u);
  EXPECT_TRUE(pools->sparkObjectPool[0]);
}

TEST_F(Pools, EntityEffectsComeFromTheirPools) {
  GameObject* go = ctx->world.CreateObject("Obstacle");
  auto* e = go->AddComponent<KEntityObject>();
  struct Case {
    std::function<void(Vector3)> fx;
    std::vector<Ref<GameObject>>* pool;
  };
  for (auto& c : std::vector<Case>{{[&](Vector3 p) { e->OnHit(p); }, &pools->sparkObjectPool},
                                   {[&](Vector3 p) { e->HitStarEffect(p); }, &pools->starObjectPool},
                                   {[&](Vector3 p) { e->JumpSparkEffect(p); }, &pools->jumpSmokeObjectPool},
                                   {[&](Vector3 p) { e->LandSmokeEffect(p); }, &pools->landSmokeObjectPool},
                                   {[&](Vector3 p) { e->SilverBlastEffect(p); }, &pools->specialStarTrailObjectPool}}) {
    // Compared with the count before, so each effect must switch on exactly one copy of its own
    // pool.
    int before = Busy(*c.pool);
    c.fx(Vector3(1, 2, 3));
    EXPECT_EQ(Busy(*c.pool), before + 1);
    for (auto& r : *c.pool) {
      if (r->activeSelf()) {
        EXPECT_NEAR(glm::distance(r->transform()->position(), Vector3(1, 2, 3)), 0, 1e-4);
      }
    }
  }
}

TEST_F(Pools, AnEffectSwitchedOffByHandGoesBackToTheFolder) {
  GameObject* fx = pools->GetUsableSparkParticle();
  // Taken out of the folder first, so that finding it there at the end proves it was put back.
  fx->transform()->SetParent(nullptr);
  fx->SetActive(true);
  auto* auto_ = fx->GetComponent<ParticleSystemAutoDestruct>();
  ASSERT_TRUE(auto_->theParticleSystem);
  auto_->Deactivate();
  EXPECT_FALSE(fx->activeSelf());
  EXPECT_EQ(fx->transform()->parent(), pools->pooledObjectFolder->transform());
}

}  // namespace
