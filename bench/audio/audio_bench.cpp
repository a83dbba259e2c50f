// What sound costs: making clips (at build time or on first use), reading
// them, and mixing voices.
//
//   audio_bench                     everything
//   audio_bench --benchmark_filter=Make
#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/audio/audio_output.h"
#include "platform/audio/clips.h"
#include "platform/audio/openal_backend.h"

using namespace tp;

namespace {

// First-use cost of one clip of each kind (what a player waits for when the
// build's clips are missing).
void BM_MakeClip(benchmark::State& state, const char* name) {
  for (auto _ : state) benchmark::DoNotOptimize(synth::MakeClip(name));
}
BENCHMARK_CAPTURE(BM_MakeClip, jump, "sfx_00_jump")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MakeClip, qualified, "sfx_05_qualified")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MakeClip, jingle, "bgm_02_qualified_jingle")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MakeClip, level_loop, "Level CrownRace LOOP")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MakeClip, long_loop, "Marimba LONG WIN")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MakeClip, applause, "AUDIENCE_Clapping_Hall_04_Crop1_stereo")->Unit(benchmark::kMillisecond);

// Every clip on one thread: the whole first-start cost.
void BM_MakeAllClips(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (auto& e : synth::Catalogue()) bytes += synth::MakeClip(e.name)->samples.size() * 2;
  }
  state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_MakeAllClips)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reading the build's clips: a windowed client reads samples, a headless one headers.
void BM_ReadAllClips(benchmark::State& state) {
  const bool samples = state.range(0) != 0;
  auto dir = std::filesystem::path(GeneratedClipFolder());
  for (auto _ : state)
    for (auto& e : synth::Catalogue()) benchmark::DoNotOptimize(ReadWavClip(dir / (e.name + ".wav"), e.name, samples));
  if (GeneratedClipFolder().empty()) state.SkipWithError("built without generated clips");
}
BENCHMARK(BM_ReadAllClips)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Mixing a second of sound with N voices playing (loopback: the mixer's own cost).
void BM_MixVoices(benchmark::State& state) {
  auto out = OpenALBackend::OpenLoopback();
  if (!out) {
    state.SkipWithError("no loopback device");
    return;
  }
  out->SetRenderOnUpdate(false);
  auto clip = ClipFromPcm(*synth::MakeClip("Level FakeDoors LOOP"), "music");
  auto hit = ClipFromPcm(*synth::MakeClip("sfx_12_hit_bonk"), "hit");
  for (int i = 0; i < state.range(0); ++i) {
    int v = out->CreateVoice();
    out->SetLooping(v, true);
    out->SetPosition(v, Vector3(float(i % 7) - 3, 0, float(i % 5)), i % 2 == 1);
    out->Play(v, i == 0 ? clip.get() : hit.get(), 0);
  }
  for (auto _ : state) benchmark::DoNotOptimize(out->Render(44100));
  state.counters["realtime_x"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MixVoices)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
