// What the game plays, heard through OpenAL's loopback device in step with
// the game's clock.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_test_support.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/openal_backend.h"
#include "platform/engine/engine.h"
#include "test_support.h"

using namespace tp;
using tp::audio_testing::ChannelRms;
using tp::audio_testing::Rms;
using tp::testing::TempDir;

namespace {

constexpr double kFrame = 1.0 / 30.0;
constexpr double kHeard = 0.05;     // RMS a playing test tone clearly exceeds
constexpr double kSilent = 1e-4;
// OpenAL ramps a gain change across the mix that follows it: one game frame.
constexpr size_t kRamp = 1470;

// A mono sine clip at half scale.
std::shared_ptr<AudioClip> ToneClip(float seconds, double hz = 440) {
  auto c = std::make_shared<AudioClip>();
  c->name = "tone";
  c->channels = 1;
  c->frequency = 44100;
  // The cast drops any fraction of a sample: 0.25 s gives 11025 samples, 2 s gives 88200. The clip
  // is mono, so samples and sample frames are the same count here.
  c->samples.resize(size_t(seconds * 44100));
  for (size_t i = 0; i < c->samples.size(); ++i)
    c->samples[i] = int16_t(16000 * std::sin(2 * M_PI * hz * double(i) / 44100));
  c->length = seconds;
  return c;
}

// One game client with its own data folder, context and loopback output. Members are destroyed in
// reverse order, so dir is declared first to outlive the context that was opened on a path inside
// it.
struct Client {
  TempDir dir;
  std::unique_ptr<Context> ctx;
  std::shared_ptr<OpenALBackend> out;

  explicit Client(const std::string& name = "audio") {
    ctx = std::make_unique<Context>(tp::testing::Options(name, dir.path() / "data"));
    AudioOutputOptions o;
    o.loopback = true;
    // The cast gives null when the chosen output is not an OpenAL one. The context then keeps the
    // backend it started with, and Run must not be called because it dereferences out;
    // LoopbackTest::SetUp checks for this before a test body starts.
    out = std::dynamic_pointer_cast<OpenALBackend>(CreateAudioOutput(o));
    if (out) ctx->Get<AudioSystem>().SetBackend(out);
  }
  // The source holds a plain pointer, so the caller must keep the clip alive for as long as the
  // source refers to it.
  AudioSource* Speaker(AudioClip* clip, Vector3 at = {}) {
    ContextScope s(*ctx);
    GameObject* go = ctx->world.CreateObject("speaker");
    go->transform()->SetPosition(at);
    auto* src = go->AddComponent<AudioSource>();
    src->clip = clip;
    return src;
  }
  // Steps the game for `seconds` and returns what was mixed meanwhile.
  std::vector<float> Run(double seconds) {
    // Rounding rather than truncating keeps a quotient such as 5.9999 from losing a frame: 0.2 s
    // is 6 steps, 0.5 s is 15.
    tp::testing::Run(*ctx, int(std::lround(seconds / kFrame)), kFrame);
    return out->TakeRendered();
  }
  // Makes this client's context the current one while f runs. Calls on sources and objects go
  // through here because several clients can exist in one test.
  template <class F>
  void Do(F f) {
    ContextScope s(*ctx);
    f();
  }
};

struct LoopbackTest : ::testing::Test {
  Client client;
  std::shared_ptr<AudioClip> tone = ToneClip(2.0f);
  // A fatal failure in SetUp makes gtest skip the test body, so the tests can use client.out
  // without checking it again.
  void SetUp() override { ASSERT_TRUE(client.out) << "OpenAL loopback device unavailable"; }
};

TEST_F(LoopbackTest, PlayedClipReachesTheOutputInStepWithTheGame) {
  AudioSource* src = client.Speaker(tone.get());
  auto before = client.Run(0.2);
  // Six steps of 1470 sample frames make 8820. The size is halved because left and right samples
  // are interleaved.
  EXPECT_NEAR(before.size() / 2.0, 0.2 * 44100, 2);  // the mix follows game time
  EXPECT_LT(Rms(before), kSilent);

  client.Do([&] { src->Play(); });
  auto during = client.Run(0.5);
  EXPECT_GT(Rms(during), kHeard);
  client.Do([&] { EXPECT_TRUE(src->isPlaying()); EXPECT_NEAR(src->time(), 0.5, 0.05); });
}

TEST_F(LoopbackTest, MuteSilencesAndUnmuteRestores) {
  AudioSource* src = client.Speaker(tone.get());
  client.Do([&] {
    src->SetMute(true);
    src->Play();
  });
  auto muted = client.Run(0.3);
  EXPECT_LT(Rms(muted), kSilent);
  client.Do([&] { EXPECT_TRUE(src->isPlaying()); });  // muted, still running

  client.Do([&] { src->SetMute(false); });
  auto heard = client.Run(0.3);
  // The second argument skips sample frames. A quarter of the interleaved size is half of the run,
  // so the ramp up from silence stays out of the measurement.
  EXPECT_GT(Rms(heard, heard.size() / 4), kHeard);
}

TEST_F(LoopbackTest, FieldsWrittenDirectlyReachTheOutputByTheEndOfTheFrame) {
  AudioSource* src = client.Speaker(tone.get());
  client.Do([&] { src->Play(); });
  EXPECT_GT(Rms(client.Run(0.2)), kHeard);
  // Assigns the field instead of calling SetVolume, so the output has to pick the value up during
  // the frame. Skipping kRamp leaves five of the six frames, which must be silent.
  client.Do([&] { src->volume = 0.f; });
  EXPECT_LT(Rms(client.Run(0.2), kRamp), kSilent);
  // Volume goes back to full in the same step as the mute, so the silence measured next can only
  // come from the mute field.
  client.Do([&] {
    src->volume = 1.f;
    src->mute = true;
  });
  EXPECT_LT(Rms(client.Run(0.2), kRamp), kSilent);
  client.Do([&] { src->mute = false; });
  EXPECT_GT(Rms(client.Run(0.2), kRamp), kHeard);
}

TEST_F(LoopbackTest, VolumeFadeLowersTheLevelToSilence) {
  AudioSource* src = client.Speaker(tone.get());
  client.Do([&] {
    src->SetLoop(true);
    src->Play();
  });
  // One second from full volume to nothing, a step per frame, as a fade routine does.
  const int steps = 30;
  std::vector<double> level;
  for (int k = 0; k <= steps; ++k) {
    // Entry k of level is the loudness of a single frame at volume 1 - k/30, so level[15] belongs
    // to volume 0.5.
    client.Do([&] { src->SetVolume(1.f - float(k) / steps); });
    level.push_back(Rms(client.Run(kFrame)));
  }
  EXPECT_GT(level[1], kHeard);
  // A frame holds about 14.7 cycles of the 440 Hz tone, not a whole number, so neighbouring
  // readings can wobble. Comparing readings four steps apart, a volume drop of 0.13, keeps the
  // trend clear of that.
  for (int k = 4; k <= steps; k += 4) EXPECT_LT(level[size_t(k)], level[size_t(k - 4)]) << "step " << k;
  // The reference level[1] was taken at volume 29/30, so the expected ratio is 0.5 / 0.967, about
  // 0.517.
  EXPECT_NEAR(level[15] / level[1], 0.5 / (1 - 1.0 / steps), 0.12);  // halfway: half the level
  EXPECT_LT(Rms(client.Run(0.2)), kSilent);
  client.Do([&] { EXPECT_TRUE(src->isPlaying()); });
}

TEST_F(LoopbackTest, PauseHoldsThePlaceAndStopEndsIt) {
  AudioSource* src = client.Speaker(tone.get());
  client.Do([&] { src->Play(); });
  client.Run(0.3);
  float at = 0;
  client.Do([&] {
    src->Pause();
    EXPECT_FALSE(src->isPlaying());
    at = src->time();
  });
  EXPECT_LT(Rms(client.Run(0.3), 200), kSilent);  // past the mixer's short de-click
  client.Do([&] {
    EXPECT_NEAR(src->time(), at, 1e-3);
    src->UnPause();
  });
  EXPECT_GT(Rms(client.Run(0.3)), kHeard);
  client.Do([&] {
    // About 0.3 s has played since UnPause; asking for 0.2 leaves room for timing slack while
    // still proving that the position moved on.
    EXPECT_GT(src->time(), at + 0.2f);
    src->Stop();
    EXPECT_FALSE(src->isPlaying());
  });
  EXPECT_LT(Rms(client.Run(0.3), 200), kSilent);
}

TEST_F(LoopbackTest, LoopingRepeatsAndAOneShotEnds) {
  auto shortTone = ToneClip(0.25f);
  struct Case {
    bool loop;
    bool playingAfter;
  };
  // The clip lasts a quarter of the one-second run: the looping source is in its later passes by
  // the end, while the one-shot has long finished.
  for (Case c : {Case{true, true}, Case{false, false}}) {
    AudioSource* src = client.Speaker(shortTone.get());
    client.Do([&] {
      src->SetLoop(c.loop);
      src->Play();
    });
    auto out = client.Run(1.0);
    // Counted in sample frames: 44100 - 4410 = 39690, so only the final 0.1 s is measured.
    const size_t lastTenth = out.size() / 2 - 4410;
    client.Do([&] { EXPECT_EQ(src->isPlaying(), c.playingAfter) << "loop " << c.loop; });
    if (c.loop)
      EXPECT_GT(Rms(out, lastTenth), kHeard);
    else
      EXPECT_LT(Rms(out, lastTenth), kSilent);
    // Without this the looping source of the first case would still sound while the second case
    // listens for silence.
    client.Do([&] { src->Stop(); });
  }
}

TEST_F(LoopbackTest, SourcesMadeBeforeTheOutputWasChosenStillPlay) {
  // Only the temporary folder of this client is used. It is declared before ctx so that the folder
  // outlives the context placed in it.
  Client late("late");
  // A fresh client starts on the silent backend; its manager objects are made first.
  auto ctx = std::make_unique<Context>(tp::testing::Options("early", late.dir.path() / "early"));
  AudioSource* src = nullptr;
  {
    ContextScope s(*ctx);
    GameObject* go = ctx->world.CreateObject("music");
    src = go->AddComponent<AudioSource>();
    src->clip = tone.get();
  }
  auto out = OpenALBackend::OpenLoopback();
  ASSERT_TRUE(out);
  ctx->Get<AudioSystem>().SetBackend(out);
  {
    ContextScope s(*ctx);
    src->Play();
  }
  tp::testing::Run(*ctx, 10, kFrame);
  EXPECT_GT(Rms(out->TakeRendered()), kHeard);
}

TEST_F(LoopbackTest, ListenerTurnsTheStereoImage) {
  auto mono = ToneClip(1.0f);
  struct Case {
    const char* facing;
    float yaw;
    bool rightLouder;
  };
  for (Case c : {Case{"+z", 0, true}, Case{"-z", 180, false}}) {
    // A new client for each facing keeps the listener and the sound of the previous case out of
    // this one.
    Client cl(c.facing);
    GameObject* ear = nullptr;
    cl.Do([&] {
      ear = cl.ctx->world.CreateObject("ear");
      ear->AddComponent<AudioListener>();
      // At yaw 0 the listener's right is +x, where the source stands; turned by 180 degrees its
      // right is -x, so the same source is heard on the left.
      ear->transform()->SetRotation(math::Euler(0, c.yaw, 0));
    });
    AudioSource* src = cl.Speaker(mono.get(), {4, 0, 0});  // to the world's right
    cl.Do([&] {
      src->spatialBlend = 1;
      src->Play();
    });
    auto out = cl.Run(0.3);
    double l = ChannelRms(out, 0), r = ChannelRms(out, 1);
    EXPECT_GT(l + r, kHeard) << c.facing;
    // Equal levels make both this comparison and the next one false, so an unpositioned sound
    // fails one of them whichever way the listener faces.
    EXPECT_EQ(r > l * 1.5, c.rightLouder) << c.facing << " left " << l << " right " << r;
    EXPECT_EQ(l > r * 1.5, !c.rightLouder) << c.facing << " left " << l << " right " << r;
  }
}

TEST_F(LoopbackTest, ClientsHearOnlyTheirOwnSounds) {
  Client other("other");
  ASSERT_TRUE(other.out);
  AudioSource* src = client.Speaker(tone.get());
  client.Do([&] { src->Play(); });
  for (int i = 0; i < 10; ++i) {  // interleaved frames, as a many-client test runs them
    client.ctx->Step(kFrame);
    other.ctx->Step(kFrame);
  }
  EXPECT_GT(Rms(client.out->TakeRendered()), kHeard);
  EXPECT_LT(Rms(other.out->TakeRendered()), kSilent);
}

TEST_F(LoopbackTest, BufferOfAGoneClipIsFreedOnceNothingPlaysIt) {
  // Three seconds outlast the 0.2 s and 1.5 s runs below, so the voice is still busy when the
  // buffer count is checked the second time.
  auto clip = ToneClip(3.0f);
  AudioSource* src = client.Speaker(clip.get());
  client.Do([&] { src->Play(); });
  client.Run(0.2);
  EXPECT_EQ(client.out->BufferCount(), 1u);
  // The field is cleared before the clip is released, since the source would otherwise be left
  // with a dangling pointer.
  client.Do([&] { src->clip = nullptr; });
  clip.reset();
  auto still = client.Run(1.5);  // the sweep runs, but the voice still plays it
  EXPECT_EQ(client.out->BufferCount(), 1u);
  EXPECT_GT(Rms(still, still.size() / 2 - 4410), kHeard);
  client.Do([&] { src->Stop(); });
  client.Run(1.5);
  EXPECT_EQ(client.out->BufferCount(), 0u);
}

TEST(SilentOutput, KeepsTimeWithPitch) {
  SilentAudioBackend b;
  AudioClip clip;
  clip.length = 1.0f;
  int v = b.CreateVoice();
  b.SetPitch(v, 2.0f);
  b.Play(v, &clip, 0);
  // The silent backend moves the position by elapsed time multiplied by pitch: 0.4 s gives 0.8.
  // The next 0.2 s would bring it to 1.2, past the clip's length of 1.0.
  b.Update(0.4);
  EXPECT_NEAR(b.PlaybackTime(v), 0.8f, 1e-5);
  b.Update(0.2);
  EXPECT_FALSE(b.IsPlaying(v));  // a one-second clip at double speed ends after half a second
}

}  // namespace
