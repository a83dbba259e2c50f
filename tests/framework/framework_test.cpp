/*
 * Exercises screen fades, the loading screen, scene changes, sound, small helpers and animated
 * buttons inside a client that the tests step by hand. Time is advanced in fixed frames, so a
 * duration is checked by stepping a number of frames and comparing with a tolerance of about a
 * frame. One fixture runs on the game's own assets; the sound fixture and a few single tests write
 * tiny scenes and templates to a scratch folder first. A ContextScope is held while the managers
 * are looked up through their static accessors, and the fixtures release it before the Context it
 * was made from.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/audio_manager.h"
#include "framework/do_button.h"
#include "framework/loading_screen_manager.h"
#include "framework/multi_function.h"
#include "framework/scene_loader.h"
#include "framework/screen_fade_manager.h"
#include "framework/splash.h"
#include "levels/object_pool_manager.h"
#include "game/global_info.h"
#include "test_support.h"

using namespace tp;
using tp::testing::TempDir;

namespace {

// The step used throughout: 30 frames make one second, so a frame count divided by 30 gives the
// seconds simulated.
constexpr double kFrame = 1.0 / 30.0;

// A client on the game's own assets with a scratch data folder.
struct GameAssets : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("client", dir.path() / "data"));
    scope = std::make_unique<ContextScope>(*ctx);
  }
  void TearDown() override {
    // The scope was built on *ctx, so it has to go first.
    scope.reset();
    ctx.reset();
  }
  void Frames(int n) { tp::testing::Run(*ctx, n, kFrame); }
};

// --- fades -----------------------------------------------------------------------

TEST(FadeCurves, MatchTheirFormulas) {
  EXPECT_FLOAT_EQ(ScreenFadeManager::Curve(FadeType::Linear, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(ScreenFadeManager::Curve(FadeType::EaseInAndOut, 0.5f), 0.5f);
  // The eased values are those of a quarter sine wave: at the half-way point EaseIn gives 1 -
  // cos(45°) = 0.293 and EaseOut gives sin(45°) = 0.707.
  EXPECT_NEAR(ScreenFadeManager::Curve(FadeType::EaseIn, 0.5f), 0.293f, 1e-3);
  EXPECT_NEAR(ScreenFadeManager::Curve(FadeType::EaseOut, 0.5f), 0.707f, 1e-3);
  // Whatever its shape, a curve has to begin at 0 and end at 1; otherwise a fade would jump at its
  // start or stop short of its end value.
  for (FadeType t : {FadeType::Linear, FadeType::EaseIn, FadeType::EaseOut, FadeType::EaseInAndOut}) {
    EXPECT_NEAR(ScreenFadeManager::Curve(t, 0), 0, 1e-6);
    EXPECT_NEAR(ScreenFadeManager::Curve(t, 1), 1, 1e-6);
  }
}

TEST_F(GameAssets, FadeInLastsOneSecondAndCallsBackTheFrameAfter) {
  ScreenFadeManager* fade = ScreenFadeManager::Instance();
  ASSERT_NE(fade, nullptr);
  ASSERT_TRUE(fade->canvasGroup);
  int starts = 0, ends = 0;
  double endedAt = -1, opaqueUntil = -1;
  fade->onFadeStartDelegate = [&] { ++starts; };
  fade->onFadeEndDelegate = [&] {
    ++ends;
    endedAt = ctx->time().time;
  };
  double t0 = ctx->time().time;
  fade->FadeIn();
  EXPECT_EQ(starts, 1);
  // The start delegate is used once and then emptied, so a later fade does not call it again.
  EXPECT_FALSE(fade->onFadeStartDelegate);
  EXPECT_TRUE(fade->IsFading());
  EXPECT_FLOAT_EQ(fade->canvasGroup->alpha, 1.f);
  EXPECT_FALSE(fade->canvasGroup->blocksRaycasts);  // a fade-in lets input through at once
  // Forty frames are 1.33 seconds, enough for the one-second fade and the extra frame before the
  // callback. The time is noted the first time alpha reads 0, and the test against a negative
  // value keeps later frames from overwriting it.
  for (int i = 0; i < 40 && ends == 0; ++i) {
    ctx->Step(kFrame);
    if (fade->canvasGroup->alpha == 0.f && opaqueUntil < 0) opaqueUntil = ctx->time().time;
  }
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(fade->IsFading());
  EXPECT_NEAR(opaqueUntil - t0, 1.0, kFrame * 1.5);
  EXPECT_NEAR(endedAt - opaqueUntil, kFrame, 1e-6);  // one frame after the end value
}

TEST_F(GameAssets, ACutShortFadeKeepsItsEndCallbackForTheNextFade) {
  ScreenFadeManager* fade = ScreenFadeManager::Instance();
  int ends = 0;
  fade->onFadeEndDelegate = [&] { ++ends; };
  fade->FadeOut();
  Frames(3);
  // A fade of 0.2 seconds takes 6 frames, so the 12 stepped below also cover the callback. The
  // interrupted fade-out must not call the delegate itself; the delegate stays set and fires once,
  // when this fade ends.
  fade->FadeIn(0.2f);  // stops the fade-out
  EXPECT_EQ(ends, 0);
  Frames(12);
  EXPECT_EQ(ends, 1);
  EXPECT_FLOAT_EQ(fade->canvasGroup->alpha, 0.f);
  fade->FadeOut();
  Frames(30);
  EXPECT_FLOAT_EQ(fade->canvasGroup->alpha, 1.f);
  // Once faded out, the cover takes the pointer input, the opposite of a fade-in.
  EXPECT_TRUE(fade->canvasGroup->blocksRaycasts);
}

// --- loading screen ----------------------------------------------------------------

TEST_F(GameAssets, LoadingScreenShowsItsProgressAndStartsHidden) {
  LoadingScreenManager* ls = LoadingScreenManager::Instance();
  ASSERT_NE(ls, nullptr);
  EXPECT_TRUE(ls->initialized);
  EXPECT_FLOAT_EQ(ls->cg->alpha, 0.f);
  struct Case {
    float p;
    const char* text;
  };
  // The text is rounded to whole percents while the bar keeps the exact fraction: 0.456 shows as
  // 46, and 0.005, half a percent, goes up to 1.
  for (Case c : {Case{0.456f, "Loading 46%"}, Case{1.f, "Loading 100%"}, Case{0.f, "Loading 0%"}, Case{0.005f, "Loading 1%"}}) {
    ls->UpdateProgress(c.p);
    EXPECT_EQ(ls->percentage->text, c.text);
    EXPECT_FLOAT_EQ(ls->progressBar->fillAmount, c.p);
  }
  // No frame is stepped between these calls and their checks, so Show(false) and Hide(true) must
  // take effect at once. Hiding also sets the text back to 0% for the next use.
  ls->Show(false);
  EXPECT_FLOAT_EQ(ls->cg->alpha, 1.f);
  EXPECT_TRUE(ls->cg->blocksRaycasts);
  ls->Hide(true);
  EXPECT_FLOAT_EQ(ls->cg->alpha, 0.f);
  EXPECT_EQ(ls->percentage->text, "Loading 0%");
}

// The fade ends opaque and stays so while the scene loads: a loading screen
// drawn under it would never be seen.
TEST_F(GameAssets, TheLoadingScreenIsDrawnOverTheFadeCover) {
  LoadingScreenManager* ls = LoadingScreenManager::Instance();
  ScreenFadeManager* fade = ScreenFadeManager::Instance();
  ASSERT_TRUE(ls && fade && ls->cg && fade->canvasGroup);
  // Each group may sit somewhere below its canvas, so the canvas is looked up through the parents.
  // Of the two, the one with the higher sortingOrder is drawn on top.
  Canvas* screen = ls->cg->GetComponentInParent<Canvas>();
  Canvas* cover = fade->canvasGroup->GetComponentInParent<Canvas>();
  ASSERT_TRUE(screen && cover);
  EXPECT_GT(screen->sortingOrder, cover->sortingOrder);
}

TEST_F(GameAssets, SynchronisedProgressAlwaysMovesOnAndHidesAtTheEnd) {
  LoadingScreenManager* ls = LoadingScreenManager::Instance();
  float level = 0;
  // Replaces the source of the level's progress with the local variable, so the test decides what
  // is reported.
  ctx->Get<LevelLoadProgressSource>().progress = [&] { return level; };
  ls->progress = 0.3f;
  ls->UpdateSyncProgress(false, false, false);  // only redraws
  EXPECT_FLOAT_EQ(ls->progress, 0.3f);
  EXPECT_EQ(ls->percentage->text, "Loading 30%");
  ls->Show(false);
  // Six calls carry the bar from 0.3 to 0.9, on average 0.1 a call. The seventh adds nothing:
  // without a report from the source the bar stops short of full, so it cannot claim that the
  // level is loaded.
  for (int i = 0; i < 6; ++i) ls->UpdateSyncProgress(true, false, false);
  EXPECT_NEAR(ls->progress, 0.9f, 1e-4);  // creeps up to 90 % while the service reports nothing
  ls->UpdateSyncProgress(true, false, false);
  EXPECT_NEAR(ls->progress, 0.9f, 1e-4);
  level = 1;
  // With the source at 1 a single call fills the bar and queues the hide.
  ls->UpdateSyncProgress(true, false, false);
  EXPECT_FLOAT_EQ(ls->progress, 1.f);
  EXPECT_EQ(ls->pendingHides(), 1);
  for (int i = 0; i < 3; ++i) ls->UpdateSyncProgress(true, false, false);
  EXPECT_EQ(ls->pendingHides(), 1) << "a full bar hides the screen once, not once a frame";
  // A little over a second, which lets the queued hide run to its end. The next call still finds a
  // full bar, but the screen is already hidden, so nothing may be queued.
  Frames(35);
  EXPECT_FLOAT_EQ(ls->cg->alpha, 0.f);
  ls->UpdateSyncProgress(true, false, false);
  EXPECT_EQ(ls->pendingHides(), 0) << "a hidden screen is not hidden again";
}

TEST_F(GameAssets, TipsAreTheSixAndShowWithAPrefix) {
  LoadingScreenManager* ls = LoadingScreenManager::Instance();
  auto* tips = ls->GetComponentInChildren<LoadingScreenTips>(true);
  ASSERT_NE(tips, nullptr);
  ASSERT_EQ(tips->TipList.size(), 6u);
  EXPECT_EQ(tips->TipList[0], "While crouching, damage is reduced by 50% if hit from the front.");
  tips->ShowRandomTip();
  // The tip is picked at random, so only the start of the text can be checked; rfind with position
  // 0 matches at the very beginning or not at all.
  EXPECT_EQ(tips->tip->text.rfind("TIP:\n", 0), 0u);
}

// --- scene loading -----------------------------------------------------------------

TEST_F(GameAssets, SceneLoaderRisesNoFasterThanTimeAndWaitsASecondAtTheEnd) {
  SceneLoader* loader = SceneLoader::Instance();
  std::vector<float> progress;
  double startAt = -1, endAt = -1;
  float endValue = -1;
  loader->onLoadSceneStartDeletage = [&](float) { startAt = ctx->time().time; };
  loader->onLoadSceneProgressDeletage = [&](float p) { progress.push_back(p); };
  loader->onLoadSceneEndDeletage = [&](float p) {
    endAt = ctx->time().time;
    endValue = p;
  };
  double t0 = ctx->time().time;
  loader->LoadScene("Menu");
  ASSERT_TRUE(tp::testing::RunUntil(*ctx, [&] { return endAt >= 0; }, 5, kFrame));
  EXPECT_NEAR(startAt - t0, 0.25, kFrame * 1.5);
  ASSERT_FALSE(progress.empty());
  // The rise from one report to the next is limited to the frame's length, 0.033 at 30 frames a
  // second, however fast the scene really loads. A bar going from 0 to 1 therefore needs about 30
  // reports.
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i], progress[i - 1]);
    EXPECT_LE(progress[i] - progress[i - 1], kFrame + 1e-4);  // at most 100 % a second
  }
  EXPECT_FLOAT_EQ(progress.back(), 1.f);
  EXPECT_FLOAT_EQ(endValue, 1.f);
  // The 1.0 is the pause at the end and the 0.9 is the least time allowed for the rising bar.
  EXPECT_GE(endAt - startAt, 1.0 + 0.9 - 1e-3);  // a fast load still shows a rising bar and a pause
  EXPECT_EQ(ctx->scenes().GetActiveScene()->name, "Menu");
  // A completed load empties the progress delegate, so the next load does not report to this
  // test's listener.
  EXPECT_FALSE(loader->onLoadSceneProgressDeletage);
}

TEST_F(GameAssets, UnknownScenesAreRefusedAndLeaveTheCallbacksSet) {
  SceneLoader* loader = SceneLoader::Instance();
  loader->onLoadSceneEndDeletage = [](float) {};
  // Four refusals, by name, by index, when adding and when unloading, must give four log lines. A
  // refused load has not begun, so the end callback has to remain for the load that does.
  loader->LoadScene("Nowhere");
  loader->LoadScene(99);
  loader->AddScene("Nowhere");
  loader->UnloadScene("Nowhere");
  EXPECT_EQ(ctx->log.Count("Scene Doesn't Exist"), 4u);
  EXPECT_TRUE(loader->onLoadSceneEndDeletage);
  // Menu is a known scene that is not loaded at this point, so it gets a different message, and at
  // Info level.
  loader->UnloadScene("Menu");
  EXPECT_TRUE(ctx->log.Contains("Scene Not Loaded", LogLevel::Info));
}

TEST_F(GameAssets, SplashGoesToTheMenuThroughTheStandardSceneChange) {
  ctx->scenes().LoadScene("Splash");
  ctx->Step(kFrame);
  EXPECT_EQ(ctx->time().targetFrameRate, 30);
  EXPECT_FALSE(GlobalInfo::GlobalInfoData()->firstOpened || false);
  ScreenFadeManager* fade = ScreenFadeManager::Instance();
  LoadingScreenManager* ls = LoadingScreenManager::Instance();
  // The logo is on screen, uncovered, for a while before the change begins.
  Frames(45);
  EXPECT_EQ(ctx->scenes().GetActiveScene()->name, "Splash");
  EXPECT_FLOAT_EQ(fade->canvasGroup->alpha, 0.f);
  bool sawLoadingScreen = false, sawCoverClosed = false;
  float maxBar = 0;
  ASSERT_TRUE(tp::testing::RunUntil(
      *ctx,
      [&] {
        // The condition runs while frames are stepped, so it also records states that are gone by
        // the end: the closed cover, the visible loading screen and the fullest bar. It holds once
        // the menu is active and both the cover and the loading screen are clear again.
        if (fade->canvasGroup->alpha >= 1.f) sawCoverClosed = true;
        if (ls->cg->alpha >= 1.f) sawLoadingScreen = true;
        maxBar = std::max(maxBar, ls->progressBar->fillAmount);
        Scene* s = ctx->scenes().GetActiveScene();
        return s && s->name == "Menu" && !fade->IsFading() && ls->cg->alpha == 0.f && fade->canvasGroup->alpha == 0.f;
      },
      8, kFrame));
  EXPECT_TRUE(sawCoverClosed);
  EXPECT_TRUE(sawLoadingScreen);
  EXPECT_FLOAT_EQ(maxBar, 1.f);
  EXPECT_EQ(ctx->time().targetFrameRate, 30);  // stays for the rest of the run
  auto& lines = ctx->log.Lines();
  std::vector<std::string> order = {"Scene change to Menu: fade out", "Scene change to Menu: loading screen",
                                    "Loading 50%", "Scene opened: Menu", "Scene change to Menu: fade in"};
  size_t at = 0;
  // Moves on only when a line holds the step expected next, so other lines may stand between the
  // steps but the order must hold. If "Loading 50%" never came, at would stay at 2 and the message
  // would name that step.
  for (auto& l : lines)
    if (at < order.size() && l.text.find(order[at]) != std::string::npos) ++at;
  EXPECT_EQ(at, order.size()) << "missing step: " << (at < order.size() ? order[at] : "");
}

TEST(Splash, TheDelayedSplashWaitsThenOpensTheMenuAndF1Restarts) {
  TempDir dir;
  dir.Write("assets/scenes/build.json", R"(["Boot", "Menu"])");
  dir.Write("assets/scenes/Boot.json", R"({"objects": [
      {"name": "Boot", "components": [{"type": "LoadNextScene", "withDelay": 1.5}, {"type": "BuildManager"}]},
      {"name": "Spinner", "components": [{"type": "Image"}, {"type": "RotateImg", "speed": 90}]}]})");
  dir.Write("assets/scenes/Menu.json", R"({"objects": [{"name": "M", "components": [{"type": "BuildManager"}]}]})");
  Context ctx(tp::testing::Options("boot", dir.path() / "data", dir.path() / "assets"));
  ContextScope s(ctx);
  ctx.scenes().LoadScene("Boot");
  ctx.Step(kFrame);
  EXPECT_EQ(ctx.time().targetFrameRate, 30);
  GameObject* spinner = ctx.world.Find("Spinner");
  // About 1.03 seconds have passed after this run, less than the 1.5 of withDelay, so Boot must
  // still be active. The 20 frames further down bring it to 1.7 seconds, past the delay.
  tp::testing::Run(ctx, 30);  // one second
  // At 90 degrees a second one frame turns 3 degrees, so the tolerance is half a frame's turn.
  EXPECT_NEAR(spinner->transform()->localEulerAngles().z, 90, 1.5);
  EXPECT_EQ(ctx.scenes().GetActiveScene()->name, "Boot");
  tp::testing::Run(ctx, 20);
  // No fade managers in this build: the change goes straight to the menu.
  EXPECT_EQ(ctx.scenes().GetActiveScene()->name, "Menu");
  ctx.Get<DeveloperKeys>().restartPressed = true;  // the frame F1 went down
  tp::testing::Run(ctx, 2);
  EXPECT_EQ(ctx.scenes().GetActiveScene()->name, "Boot");
}

// --- managers ------------------------------------------------------------------------

TEST(Managers, TheFirstCopyWinsAcrossScenes) {
  TempDir dir;
  dir.Write("assets/scenes/build.json", R"(["A", "B"])");
  dir.Write("assets/resources/Managers/_SceneLoader.json", R"({"object": {"name": "L", "components": [{"type": "SceneLoader"}]}})");
  // Both scenes carry an AudioManager of their own, under different names, so the surviving object
  // shows which copy won.
  dir.Write("assets/scenes/A.json", R"({"objects": [{"name": "AudioA", "components": [{"type": "AudioManager"}]}]})");
  dir.Write("assets/scenes/B.json", R"({"objects": [{"name": "AudioB", "components": [{"type": "AudioManager"}]}]})");
  Context ctx(tp::testing::Options("m", dir.path() / "data", dir.path() / "assets"));
  ContextScope s(ctx);
  ctx.scenes().LoadScene("A");
  ctx.Step(kFrame);
  AudioManager* first = AudioManager::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->gameObject()->name, "AudioA");
  ctx.scenes().LoadScene("B");
  tp::testing::Run(ctx, 2);
  // The same pointer must come back: the first manager outlives its scene, and the copy in the
  // second scene is removed.
  EXPECT_EQ(AudioManager::Instance(), first);
  EXPECT_EQ(ctx.world.Find("AudioB"), nullptr);
  EXPECT_NE(ctx.world.Find("AudioA"), nullptr);
  // A manager whose template is missing is simply not there.
  EXPECT_EQ(ScreenFadeManager::Instance(), nullptr);
}

// --- audio manager -----------------------------------------------------------------

// Writes a silent 16-bit WAV of `seconds`.
void WriteWav(const TempDir& d, const std::string& name, float seconds) {
  // At 8000 samples a second a clip of 0.5 seconds has 4000 samples. Each takes 2 bytes, so the
  // data part is 8000 bytes long.
  int rate = 8000, n = int(seconds * float(rate));
  std::string data;
  auto u32 = [&](uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { data.append(reinterpret_cast<const char*>(&v), 2); };
  data += "RIFF";
  // The RIFF size counts what follows its own field: 36 bytes of headers plus the samples, so 8036
  // for the half-second clip.
  u32(uint32_t(36 + n * 2));
  data += "WAVEfmt ";
  // The format block is 16 bytes: PCM (1), one channel, the sample rate, the bytes per second
  // (16000), the bytes per sample frame (2) and the bits per sample (16). The rate fields must
  // agree with the data, since a clip's length follows from them.
  u32(16);
  u16(1);
  u16(1);
  u32(uint32_t(rate));
  u32(uint32_t(rate * 2));
  u16(2);
  u16(16);
  data += "data";
  u32(uint32_t(n * 2));
  data.append(size_t(n) * 2, '\0');
  d.Write("assets/audio/" + name + ".wav", data);
}

// A client on assets made for the test, with clip lengths chosen around the times being checked:
// 0.5 and 10 seconds for effects, 4 and 2 for music.
struct AudioFixture : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  AudioManager* audio = nullptr;
  ObjectPoolManager* pools = nullptr;
  void SetUp() override {
    WriteWav(dir, "short", 0.5f);
    WriteWav(dir, "long", 10.f);
    WriteWav(dir, "song", 4.f);
    WriteWav(dir, "jingle", 2.f);
    dir.Write("assets/scenes/build.json", R"(["S"])");
    // The order matters to the tests that play by index: song is 0, long is 1 and jingle is 2.
    dir.Write("assets/resources/Audio/Db.json", R"({"asset": "AudioClipDatabase", "fields": {"audioClips": ["song", "long", "jingle"]}})");
    dir.Write("assets/resources/OneShot.json", R"({"object": {"name": "OneShot", "active": false, "components": [{"type": "AudioSource"}, {"type": "audioPrefabAutoDestruct"}]}})");
    // The manager finds its sources through the ids of its children. The null effect at index 2
    // and the absence of a voice source are deliberate: the error cases below depend on them.
    dir.Write("assets/resources/Managers/_AudioManager.json", R"({"object": {"name": "_AudioManager",
      "components": [{"type": "AudioManager", "bgmAudioSource": "#bgm", "sfxAudioSource": "#sfx", "ambientAudioSource": "#amb",
        "bgmAudioDatabase": "Audio/Db", "sfxAudioClip": ["short", "long", null], "ambientAudioClip": ["song"]}],
      "children": [{"name": "BGM", "id": "bgm", "components": [{"type": "AudioSource"}]},
                   {"name": "SFX", "id": "sfx", "components": [{"type": "AudioSource"}]},
                   {"name": "Amb", "id": "amb", "components": [{"type": "AudioSource"}]}]}})");
    // The pool starts with two copies, so a third sound at the same moment has to make it grow.
    dir.Write("assets/scenes/S.json", R"({"objects": [{"name": "Pools", "components": [{"type": "ObjectPoolManager",
      "audioSourcePrefab": {"resource": "OneShot"}, "audioSourceToSpawn": 2}]}]})");
    ctx = std::make_unique<Context>(tp::testing::Options("audio", dir.path() / "data", dir.path() / "assets"));
    scope = std::make_unique<ContextScope>(*ctx);
    ctx->scenes().LoadScene("S");
    ctx->Step(kFrame);
    audio = AudioManager::Instance();
    pools = ObjectPoolManager::instance();
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(pools, nullptr);
  }
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }
  // An active pooled object is one in use, so counting the active ones gives the number of
  // one-shots not yet handed back.
  int BusyOneShots() {
    int n = 0;
    for (auto& r : pools->audioSourceObjectPool)
      if (r && r->activeSelf()) ++n;
    return n;
  }
};

TEST_F(AudioFixture, OneShotsKeepTheirPooledObjectForThreeSecondsWhateverTheClip) {
  audio->PlaySFX(0);  // 0.5 s clip
  audio->PlaySFX(1);  // 10 s clip
  EXPECT_EQ(BusyOneShots(), 2);
  audio->PlaySFX(0);  // every copy busy: the pool grows
  EXPECT_EQ(pools->audioSourceObjectPool.size(), 3u);
  // After 2 seconds the half-second clips are long over, yet their objects are still taken: the
  // hold does not depend on the clip.
  tp::testing::Run(*ctx, 60);  // 2 s
  EXPECT_EQ(BusyOneShots(), 3);
  auto* longOne = pools->audioSourceObjectPool[1]->GetComponent<AudioSource>();
  EXPECT_TRUE(longOne->isPlaying());
  // Ninety-two frames in all, about 3.07 seconds, just past the hold.
  tp::testing::Run(*ctx, 32);  // past 3 s
  EXPECT_EQ(BusyOneShots(), 0);
  EXPECT_FALSE(longOne->isPlaying());  // cut off
}

TEST_F(AudioFixture, MutingActsOnTheRightSounds) {
  audio->MuteSFX();
  EXPECT_FLOAT_EQ(audio->sfxCurrentVolume, 0.f);
  audio->PlaySFX(0);
  // The effect still plays and still takes a pooled object while muted; only its volume is 0.
  auto* shot = pools->audioSourceObjectPool[0]->GetComponent<AudioSource>();
  EXPECT_FLOAT_EQ(shot->volume, 0.f);
  audio->UnmuteSFX();
  EXPECT_FLOAT_EQ(audio->sfxCurrentVolume, 1.f);
  audio->MuteBGM();
  audio->PlayBGM(2, false);  // music by index is a one-shot: not silenced by the mute
  // No frame has been stepped since the muted effect, so that one still holds copy 0 and the
  // jingle lands in copy 1.
  auto* jingle = pools->audioSourceObjectPool[1]->GetComponent<AudioSource>();
  EXPECT_EQ(jingle->clip->name, "jingle");
  EXPECT_FLOAT_EQ(jingle->volume, 1.f);
  EXPECT_TRUE(audio->bgmAudioSource->mute);
}

TEST_F(AudioFixture, MusicByNameLoopsFadesAndStops) {
  audio->PlayBGM("song", true);
  EXPECT_TRUE(audio->bgmAudioSource->isPlaying());
  EXPECT_TRUE(audio->bgmAudioSource->loop);
  // These 150 frames are 5 seconds against a clip of 4.
  tp::testing::Run(*ctx, 150);  // longer than the clip: it loops
  EXPECT_TRUE(audio->bgmAudioSource->isPlaying());
  // The half-second fade is over within the 20 frames (0.67 seconds) stepped next. It changes the
  // volume of the source only, so playing the song again further down can restore the source to
  // the channel's 1.
  audio->FadeBGM(0.5f, 1, 0);
  tp::testing::Run(*ctx, 20);
  EXPECT_FLOAT_EQ(audio->bgmAudioSource->volume, 0.f);
  EXPECT_FLOAT_EQ(audio->bgmCurrentVolume, 1.f);  // the channel volume is untouched
  audio->PlayBGM("song", true);
  EXPECT_FLOAT_EQ(audio->bgmAudioSource->volume, 1.f);
  audio->FadeBGM(0, 1, 0);  // at once
  EXPECT_FLOAT_EQ(audio->bgmAudioSource->volume, 0.f);
  audio->StopBGM();
  EXPECT_FALSE(audio->bgmAudioSource->isPlaying());
  // The value 0.7 is neither end of the fade that follows, so a fade that ran after all would
  // show.
  audio->bgmAudioSource->SetVolume(0.7f);
  audio->FadeBGM(1, 1, 0);  // a stopped source: the fade does nothing
  tp::testing::Run(*ctx, 5);
  EXPECT_FLOAT_EQ(audio->bgmAudioSource->volume, 0.7f);
}

TEST_F(AudioFixture, AdvertisementsHoldOffMusicAndErrorsAreLogged) {
  ctx->Get<AdvertisementState>().showing = true;
  audio->PlayBGM("song", true);
  EXPECT_FALSE(audio->bgmAudioSource->isPlaying());
  ctx->Get<AdvertisementState>().showing = false;
  struct Case {
    std::function<void()> call;
    const char* says;
  };
  // Indices 7 and -1 lie outside the list, while 2 is a valid index whose entry is null, so the
  // range and the clip are told apart. The log is cleared before each call, so a message from an
  // earlier case cannot satisfy a later one.
  for (auto& c : std::vector<Case>{{[&] { audio->PlaySFX(7); }, "Index Out of Bounds"},
                                   {[&] { audio->PlaySFX(-1); }, "Index Out of Bounds"},
                                   {[&] { audio->PlaySFX(2); }, "Audio Clip is Null"},
                                   {[&] { audio->PlayVoice(0); }, "Audio Source is Null"},
                                   {[&] { audio->PauseVoice(); }, "Audio Source is Null"}}) {
    ctx->log.ClearLines();
    c.call();
    EXPECT_TRUE(ctx->log.Contains(c.says, LogLevel::Error)) << c.says;
  }
  ctx->log.ClearLines();
  // Unlike a bad index, an unknown clip name is logged as Info and not as an error.
  audio->PlaySFX("nothing");
  EXPECT_TRUE(ctx->log.Contains("Clip Not Found", LogLevel::Info));
  audio->PlayAmbient("song");
  audio->PauseAmbient();
  EXPECT_FALSE(audio->ambientAudioSource->isPlaying());
  audio->UnpauseAmbient();
  EXPECT_TRUE(audio->ambientAudioSource->isPlaying());
}

// --- utilities and animated buttons --------------------------------------------------

TEST_F(GameAssets, ShuffleReseedsFromTheClockMilliseconds) {
  auto clock = std::make_shared<FixedClock>(DateTime{2026, 12, 23, 10, 0, 0, 417});
  ctx->SetClock(clock);
  std::vector<int> a{1, 2}, b{1, 2};
  // Both shuffles see the clock at 417 milliseconds, so they start from the same seed and must
  // give the same order.
  MultiFunction::Shuffle(a);
  MultiFunction::Shuffle(b);
  EXPECT_EQ(a, b);
  // With two elements, different seeds would often agree by chance. Twenty elements have so many
  // orders that a match would mean the changed millisecond was ignored.
  std::vector<int> big(20), big2(20);
  for (int i = 0; i < 20; ++i) big[size_t(i)] = big2[size_t(i)] = i;
  MultiFunction::Shuffle(big);
  clock->Set(DateTime{2026, 12, 23, 10, 0, 0, 418});
  MultiFunction::Shuffle(big2);
  EXPECT_NE(big, big2);
  std::vector<int> one{5};
  MultiFunction::Shuffle(one);
  EXPECT_EQ(one, std::vector<int>{5});
}

TEST_F(GameAssets, WorldToCanvasPositionOfTheViewCentreIsZero) {
  GameObject* camGo = ctx->world.CreateObject("Cam");
  auto* cam = camGo->AddComponent<Camera>();
  GameObject* canvasGo = ctx->world.CreateObject("Canvas");
  canvasGo->AddComponent<Canvas>();
  auto* rt = canvasGo->AddComponent<RectTransform>();
  // The point lies 10 units ahead of the camera on its axis, so it falls in the middle of the
  // view. Canvas positions are measured from that middle, and a point further right must give a
  // positive x.
  Vector2 p = MultiFunction::WorldToCanvasPosition(rt, cam, camGo->transform()->position() + Vector3(0, 0, 10));
  EXPECT_NEAR(p.x, 0, 1e-3);
  EXPECT_NEAR(p.y, 0, 1e-3);
  Vector2 right = MultiFunction::WorldToCanvasPosition(rt, cam, Vector3(3, 0, 10));
  EXPECT_GT(right.x, 0);
}

TEST_F(GameAssets, VibrationFollowsTheGlobalSwitch) {
  auto& v = Context::Current().Get<VibrationService>();
  MultiFunction::DoVibrate(HapticTypes::Success);
  // The first vibration was recorded before the switch went off and the second is dropped, so the
  // history holds one entry.
  v.hapticsAllowed = false;
  MultiFunction::DoVibrate(HapticTypes::MediumImpact);
  ASSERT_EQ(v.history.size(), 1u);
  EXPECT_EQ(v.history[0], HapticTypes::Success);
  MultiFunction::CopyToClipboard("123456");
  EXPECT_EQ(ctx->Get<Clipboard>().text, "123456");
}

// Counts the calls to Do, so the button tests can tell an action that is waiting from one that has
// run.
struct CountingAction : Behaviour, IActionable {
  TP_TYPE(CountingAction)
  int done = 0;
  void Do(DoButton*) override { ++done; }
};

TEST_F(GameAssets, PulseRunsTheActionOnceTheReleaseHasBeenSeen) {
  GameObject* go = ctx->world.CreateObject("Button");
  auto* button = go->AddComponent<DoButton>();
  go->AddComponent<Pulse>();
  auto* action = go->AddComponent<CountingAction>();
  ctx->Step(kFrame);  // Start
  auto& vib = Context::Current().Get<VibrationService>();
  SendPointerEvent(go, PointerEventKind::Down);
  EXPECT_EQ(vib.history.back(), HapticTypes::MediumImpact);
  // The press shrinks the button to 0.9 of its size, and four frames are enough to get there.
  Frames(4);
  EXPECT_NEAR(go->transform()->localScale().x, 0.9f, 1e-3);
  SendPointerEvent(go, PointerEventKind::Up);
  SendPointerEvent(go, PointerEventKind::Click);
  EXPECT_EQ(action->done, 0);
  // A click only puts the action on the stack; it runs when the release animation has finished.
  EXPECT_EQ(button->_actionStack.size(), 1u);
  Frames(1);
  SendPointerEvent(go, PointerEventKind::Down);  // cut short: the action stays
  Frames(6);
  EXPECT_EQ(action->done, 0);
  EXPECT_EQ(button->_actionStack.size(), 1u);
  SendPointerEvent(go, PointerEventKind::Up);
  SendPointerEvent(go, PointerEventKind::Click);
  // The action from the interrupted release is still waiting, so the second click makes two. The
  // one release that completes takes off a single action and leaves the other on the stack.
  EXPECT_EQ(button->_actionStack.size(), 2u);
  Frames(10);
  EXPECT_EQ(action->done, 1);  // each completed release runs one action
  EXPECT_EQ(button->_actionStack.size(), 1u);
  EXPECT_NEAR(go->transform()->localScale().x, 1.f, 1e-3);
}

TEST_F(GameAssets, HiLiteGrowsAndColoursItsImages) {
  GameObject* go = ctx->world.CreateObject("Button");
  auto* img = go->AddComponent<Image>();
  auto* button = go->AddComponent<DoButton>();
  button->Images = {img};
  auto* hl = go->AddComponent<HiLite>();
  hl->Growth = 2;
  auto* action = go->AddComponent<CountingAction>();
  Frames(5);
  // At rest the image has an alpha of 0.3; while pressed it goes to 1 and the image grows.
  EXPECT_NEAR(img->color.a, 0.3f, 1e-3);
  SendPointerEvent(go, PointerEventKind::Down);
  Frames(8);
  EXPECT_NEAR(img->transform()->localScale().x, 1.2f, 1e-3);
  EXPECT_NEAR(img->color.a, 1.f, 1e-3);
  // Here the click arrives before the release, the reverse of the Pulse test, and the action must
  // still run exactly once.
  SendPointerEvent(go, PointerEventKind::Click);
  SendPointerEvent(go, PointerEventKind::Up);
  Frames(8);
  EXPECT_EQ(action->done, 1);
  EXPECT_NEAR(img->transform()->localScale().x, 1.f, 1e-3);
}

}  // namespace
// Stands outside the unnamed namespace but in the same source file, where CountingAction is still
// visible.
TP_REGISTER_COMPONENT(CountingAction);
