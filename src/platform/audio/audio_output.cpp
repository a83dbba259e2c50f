/*
 * Chooses the sound backend and supplies synthesised clips. CreateAudioOutput steps down from the
 * real device to OpenAL's null device and then to the silent backend, so its callers get a backend
 * on each path. Separately, a static object registers the generated clip folder and a maker that
 * synthesises clips by name and writes them to a cache.
 */
#include "platform/audio/audio_output.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/audio/clips.h"
#include "platform/audio/openal_backend.h"
#include "platform/audio/openal_driver.h"
#include "platform/engine/context.h"
#include "platform/engine/log.h"

namespace tp {

namespace {
void Say(const AudioOutputOptions& o, const std::string& line) {
  if (o.log) {
    o.log->Warning(line);
  } else if (Context* c = Context::TryCurrent()) {
    c->log.Warning(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

std::mutex& OpenLock() {
  static std::mutex m;
  return m;
}
}  // namespace

std::shared_ptr<IAudioBackend> CreateAudioOutput(bool headless) {
  AudioOutputOptions o;
  o.headless = headless;
  return CreateAudioOutput(o);
}

std::shared_ptr<IAudioBackend> CreateAudioOutput(const AudioOutputOptions& o) {
  // Tested before headless, so loopback wins when both are set.
  if (o.loopback) {
    std::string error;
    if (auto b = OpenALBackend::OpenLoopback(o.loopbackRate, &error)) return b;
    Say(o, "Audio loopback unavailable (" + error + "); sound is off");
    return std::make_shared<SilentAudioBackend>();
  }
  if (o.headless) return std::make_shared<SilentAudioBackend>();

  // Held across the probe, the environment change and the open, so clients starting on different
  // threads can't interleave these steps.
  std::lock_guard<std::mutex> lock(OpenLock());
  // The null driver must be chosen before OpenAL's first use in this process.
  bool toNull = false;
  // A driver list already in the environment is respected and skips the probe. That includes the
  // one set below, so later calls leave toNull false and don't repeat the fallback line.
  if (!audio_driver::Started() && !std::getenv("ALSOFT_DRIVERS")) {
    bool ok = o.probe ? o.probe() : audio_driver::ProbeDefaultDevice();
    if (!ok) {
      setenv("ALSOFT_DRIVERS", "null", 1);
      toNull = true;
    }
  }
  std::string error;
  if (auto b = OpenALBackend::OpenDevice(&error)) {
    if (toNull) Say(o, "No audio output device; sound goes to OpenAL's null device");
    return b;
  }
  Say(o, toNull ? "No audio output device, and OpenAL's null device failed too; sound is off"
                : "Audio output could not be opened (" + error + "); sound is off");
  return std::make_shared<SilentAudioBackend>();
}

std::shared_ptr<AudioClip> ClipFromPcm(const synth::Pcm& pcm, const std::string& name) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = name;
  clip->channels = pcm.channels;
  clip->frequency = pcm.rate;
  clip->samples = pcm.samples;
  clip->length = float(pcm.seconds());
  return clip;
}

std::string GeneratedClipFolder() {
#ifdef TP_GENERATED_AUDIO_DIR
  return TP_GENERATED_AUDIO_DIR;
#else
  return {};
#endif
}

namespace {
// A clip name becomes a file name in the cache: only plain names do.
bool PlainFileName(const std::string& n) {
  // The cap of 200 leaves room for the ".wav" suffix within the usual 255-byte limit on file
  // names.
  if (n.empty() || n == "." || n == ".." || n.size() > 200) return false;
  for (char c : n)
    if (c == '/' || c == '\\' || c == '\0' || c == ':') return false;
  return true;
}

// Clips the build did not make are synthesised on first use and kept in the
// data folder's cache, so the cost is paid once per machine.
std::shared_ptr<AudioClip> MakeCached(const std::string& name, const std::filesystem::path& cacheDir) {
  if (!synth::CanMake(name)) return nullptr;
  auto pcm = synth::MakeClip(name);
  if (!pcm) return nullptr;
  auto clip = ClipFromPcm(*pcm, name);
  // Caching is best effort: if the name isn't plain, or the folder or file can't be written, the
  // clip is still returned from memory, with `file` left unset.
  if (PlainFileName(name)) {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, and a folder that
    // already exists is no error.
    std::filesystem::create_directories(cacheDir, ec);
    auto file = cacheDir / (name + ".wav");
    if (!ec && synth::WriteWav(file, *pcm)) clip->file = file;
  }
  return clip;
}

// The constructor does its work during static initialisation, so no explicit setup call is needed.
// Without a build folder only the maker is registered.
struct Registrar {
  Registrar() {
    if (!GeneratedClipFolder().empty()) AddClipFolder(GeneratedClipFolder());
    SetClipMaker(MakeCached);
  }
} g_registrar;
}  // namespace

}  // namespace tp
