#pragma once
// Sound: clips (assets), sources and a listener (components), over a backend
// per client. Headless clients use the silent backend, which keeps time so
// that playing state and clip ends behave as with real output.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/asset.h"
#include "platform/engine/gameobject.h"
#include "platform/engine/world.h"

namespace tp {

class Context;

class AudioClip : public Asset {
  TP_TYPE(AudioClip)
  float length = 0;          // seconds
  int frequency = 44100;
  int channels = 1;
  std::vector<int16_t> samples;  // interleaved; may be empty for a silent clip
  // The WAV file it came from. Headless clients read only the header; an
  // output that needs the samples of such a clip reads them from here.
  std::filesystem::path file;
  void DeclareFields(Fields& f) override { TP_FIELDS(f, length, frequency, channels); }
};

// What an audio output does. Voices are numbered by the backend.
class IAudioBackend {
 public:
  virtual ~IAudioBackend() = default;
  virtual int CreateVoice() = 0;
  virtual void DestroyVoice(int v) = 0;
  virtual void Play(int v, const AudioClip* clip, float fromSeconds) = 0;
  virtual void Stop(int v) = 0;
  virtual void Pause(int v) = 0;
  virtual void Resume(int v) = 0;
  virtual void SetGain(int v, float gain) = 0;
  virtual void SetPitch(int v, float pitch) {}
  virtual void SetLooping(int v, bool loop) = 0;
  virtual void SetPosition(int v, const Vector3& p, bool spatial) = 0;
  virtual bool IsPlaying(int v) const = 0;  // playing and not paused
  virtual float PlaybackTime(int v) const = 0;
  virtual float Gain(int v) const = 0;
  virtual void SetListener(const Vector3& p, const Quaternion& r) = 0;
  virtual void Update(double dt) = 0;
  virtual const char* Name() const = 0;
};

// Keeps time for every voice; plays nothing.
class SilentAudioBackend : public IAudioBackend {
 public:
  int CreateVoice() override;
  void DestroyVoice(int v) override;
  void Play(int v, const AudioClip* clip, float fromSeconds) override;
  void Stop(int v) override;
  void Pause(int v) override;
  void Resume(int v) override;
  void SetGain(int v, float gain) override;
  void SetPitch(int v, float pitch) override;
  void SetLooping(int v, bool loop) override;
  void SetPosition(int, const Vector3&, bool) override {}
  bool IsPlaying(int v) const override;
  float PlaybackTime(int v) const override;
  float Gain(int v) const override;
  void SetListener(const Vector3&, const Quaternion&) override {}
  void Update(double dt) override;
  const char* Name() const override { return "silent"; }

 private:
  struct Voice {
    bool used = false, playing = false, paused = false, loop = false;
    float time = 0, length = 0, gain = 1, pitch = 1;
  };
  std::vector<Voice> voices_;
};

// The client's audio: its backend, stepped once per frame.
class AudioSystem : public WorldSystem {
 public:
  // A client's sound: ctx.Get<AudioSystem>(), silent until a backend is set.
  explicit AudioSystem(Context& ctx);
  IAudioBackend& backend() { return *backend_; }
  // Voices belong to one backend: sources made before a change get new ones.
  void SetBackend(std::shared_ptr<IAudioBackend> b);
  int generation() const { return generation_; }
  void OnEndOfFrame() override;
  ~AudioSystem() override;

 private:
  Context* ctx_ = nullptr;
  std::shared_ptr<IAudioBackend> backend_;
  int generation_ = 0;
};

class AudioSource : public Behaviour {
  TP_TYPE(AudioSource)
  AudioClip* clip = nullptr;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  bool mute = false;
  bool playOnAwake = false;
  float spatialBlend = 0;  // 0: 2D, 1: 3D
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, clip, volume, pitch, loop, mute, playOnAwake, spatialBlend);
  }

  void Play();
  void PlayOneShot(AudioClip* c, float volumeScale = 1);
  void Stop();
  void Pause();
  void UnPause();
  bool isPlaying() const;
  float time() const;
  // Call after changing volume, mute, pitch or loop so the output follows at
  // once; fields written directly are picked up at the end of the frame.
  void Apply();
  void SetVolume(float v) { volume = v; Apply(); }
  void SetMute(bool m) { mute = m; Apply(); }
  void SetLoop(bool l) { loop = l; Apply(); }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void LateUpdate() override;

 private:
  int Voice();
  // The voice, if it belongs to the current backend; else -1.
  int LiveVoice() const;
  int voice_ = -1;
  int voiceGeneration_ = 0;
  bool paused_ = false;
  struct Applied {
    float volume = -1, pitch = -1;
    bool mute = false, loop = false;
  } applied_;
};

// Reads a 16-bit PCM WAV file into a clip; null when it is not one. Without
// samples only the header is read (length, rate, channels; `file` is set).
std::shared_ptr<AudioClip> ReadWavClip(const std::filesystem::path& file, const std::string& name,
                                       bool withSamples = true);

// Where the "AudioClip" loader looks, in order: assets/audio/<name>.wav, the
// folders added here, <data folder>/audio-cache/<name>.wav, then the maker,
// which may make the clip (and keep it in that cache folder).
using ClipMaker = std::function<std::shared_ptr<AudioClip>(const std::string& name, const std::filesystem::path& cacheDir)>;
void AddClipFolder(const std::filesystem::path& dir);
void SetClipMaker(ClipMaker maker);

class AudioListener : public Behaviour {
  TP_TYPE(AudioListener)
  void LateUpdate() override;
};

}  // namespace tp
