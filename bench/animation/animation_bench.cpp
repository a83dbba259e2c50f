// What a full round of pods costs per frame: 24 animators on the player
// controller, and 24 connected ragdolls following them through the physics.
#include <benchmark/benchmark.h>

#include "platform/ragdoll/ragdoll.h"

using namespace tp;

namespace {

constexpr int kPods = 24;

// The member order matters: `scope` is built from `ctx`, so it must come after it, and is
// destroyed before it. Both exist before the constructor body creates objects.
struct Round {
  Context ctx;
  ContextScope scope{ctx};
  std::vector<Animator*> anims;
  explicit Round(bool ragdolls) : ctx(Options()) {
    GameObject* floor = ctx.world.CreateObject("Floor");
    floor->transform()->SetPosition(Vector3(0, -0.5f, 0));
    // One unit thick and centred at y = -0.5, so the top of the floor lies at y = 0, where the
    // pods are placed.
    floor->AddComponent<BoxCollider>()->size = Vector3(200, 1, 200);
    Avatar* pod = ctx.resources().Get<Avatar>("Pod");
    auto* controller = ctx.resources().Get<AnimatorController>("Player");
    for (int i = 0; i < kPods; ++i) {
      GameObject* root = ctx.world.CreateObject("Player");
      // Rows of six, two units apart; i / 6 is an integer division, so pod 13 stands at x = 2, z =
      // 4.
      root->transform()->SetPosition(Vector3(float(i % 6) * 2, 0, float(i / 6) * 2));
      GameObject* model = ctx.world.CreateObject("Model", root->transform());
      pod->BuildSkeleton(ctx.world, model->transform());
      auto* a = root->AddComponent<Animator>();
      a->avatar = pod;
      a->runtimeAnimatorController = controller;
      // Spreads the pods over different inputs: Movement cycles through 0 to 4, and every third
      // pod (8 of the 24) dances as well.
      a->SetFloat("Movement", float(i % 5));
      if (i % 3 == 0) {
        a->SetBool("Dancing", true);
        a->SetFloat("DanceNumber", float(i) / 38);
      }
      if (ragdolls) root->AddComponent<RagdollKit>()->Build();
      anims.push_back(a);
    }
  }
  static ContextOptions Options() {
    ContextOptions o;
    o.name = "bench";
    o.dataDir = std::filesystem::temp_directory_path() / "tumblepods-bench";
    return o;
  }
};

// Ticks the animators directly without stepping the context, so physics and the rest of the frame
// stay out of this figure.
void BM_AnimateRound(benchmark::State& state) {
  Round r(false);
  for (auto _ : state)
    for (Animator* a : r.anims) a->Tick(1.f / 30);
  state.SetItemsProcessed(state.iterations() * kPods);
}
BENCHMARK(BM_AnimateRound)->Unit(benchmark::kMicrosecond);

void BM_FrameWithRagdolls(benchmark::State& state) {
  Round r(true);
  // One step outside the timed loop keeps the cost of the very first frame out of the result.
  r.ctx.Step(1.0 / 30);
  for (auto _ : state) r.ctx.Step(1.0 / 30);
  // Counts pods rather than frames, as BM_AnimateRound does, so the two item rates can be
  // compared.
  state.SetItemsProcessed(state.iterations() * kPods);
}
BENCHMARK(BM_FrameWithRagdolls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
