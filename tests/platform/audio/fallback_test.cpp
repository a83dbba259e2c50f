// With no sound card the game falls back to OpenAL's null device and keeps
// running. OpenAL settles its drivers once per process, so these tests live
// in a binary of their own and never touch OpenAL before the fallback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/audio/audio_output.h"
#include "platform/audio/openal_backend.h"
#include "platform/audio/openal_driver.h"
#include "platform/engine/engine.h"
#include "test_support.h"

using namespace tp;

namespace {

TEST(AudioFallback, NoDeviceMeansTheNullDeviceWithOneLogLine) {
  if (audio_driver::Started()) GTEST_SKIP() << "OpenAL already in use in this process";
  unsetenv("ALSOFT_DRIVERS");
  Log log("fallback");
  AudioOutputOptions o;
  o.probe = [] { return false; };  // as on a machine without a sound card
  o.log = &log;
  auto out = CreateAudioOutput(o);
  auto* al = dynamic_cast<OpenALBackend*>(out.get());
  ASSERT_TRUE(al) << "fell back to " << out->Name();
  EXPECT_FALSE(al->loopback());
  ASSERT_TRUE(std::getenv("ALSOFT_DRIVERS"));
  EXPECT_STREQ(std::getenv("ALSOFT_DRIVERS"), "null");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].text, "No audio output device; sound goes to OpenAL's null device");

  // The game keeps running on it: voices play and report their state.
  AudioClip clip;
  clip.length = 2;
  int v = out->CreateVoice();
  out->SetLooping(v, true);
  out->Play(v, &clip, 0);
  EXPECT_TRUE(out->IsPlaying(v));
  out->Pause(v);
  EXPECT_FALSE(out->IsPlaying(v));
  out->Stop(v);
  out->DestroyVoice(v);

  // A second client opens the same way, quietly.
  auto second = CreateAudioOutput(o);
  EXPECT_TRUE(dynamic_cast<OpenALBackend*>(second.get()));
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(AudioFallback, HeadlessClientsStaySilentWithoutProbing) {
  bool probed = false;
  Log log("headless");
  AudioOutputOptions o;
  o.headless = true;
  o.probe = [&] { return probed = true; };
  o.log = &log;
  auto out = CreateAudioOutput(o);
  EXPECT_STREQ(out->Name(), "silent");
  EXPECT_FALSE(probed);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(AudioFallback, ProbeAnswersWithinItsTimeLimit) {
  // Whatever this machine has, the probe runs in a child and comes back.
  auto t0 = std::chrono::steady_clock::now();
  bool before = audio_driver::Started();
  (void)audio_driver::ProbeDefaultDevice(5.0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
  EXPECT_EQ(audio_driver::Started(), before);  // OpenAL here is untouched
}

}  // namespace
