#pragma once
// The game's sound output, chosen once per client at start:
//
//   ctx.Get<AudioSystem>().SetBackend(CreateAudioOutput(ctx.headless()));
//
// Headless clients get the silent backend (it keeps time, plays nothing).
// Others get OpenAL on the default device; with no device they get OpenAL's
// null device (one log line) and keep running. Tests can ask for a loopback
// device to hear what was played.
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/synth.h"
#include "platform/engine/audio.h"

namespace tp {

class Log;

struct AudioOutputOptions {
  bool headless = false;
  bool loopback = false;   // an OpenAL loopback device, mixed in step with the game
  int loopbackRate = 44100;
  // Whether a real output device opens; empty: tried in a child process.
  // (Tests force the answer to walk the fallback.)
  std::function<bool()> probe;
  // Where the fallback line goes; null: the current context's log, if any.
  Log* log = nullptr;
};

std::shared_ptr<IAudioBackend> CreateAudioOutput(bool headless);
std::shared_ptr<IAudioBackend> CreateAudioOutput(const AudioOutputOptions& options);

// A synthesised clip as a clip asset.
std::shared_ptr<AudioClip> ClipFromPcm(const synth::Pcm& pcm, const std::string& name);

// The folder the build writes its clips into (empty when not built with one).
std::string GeneratedClipFolder();

}  // namespace tp
