#pragma once
// Sound output through OpenAL Soft. Each voice is an OpenAL source; each clip
// becomes one OpenAL buffer the first time it plays and is kept while the clip
// lives. A loopback backend mixes into memory on demand instead of a device,
// in step with the game's clock, so tests can listen to what was played.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/audio.h"

namespace tp {

class OpenALBackend : public IAudioBackend {
 public:
  // The system's default output device; null when it does not open.
  // (CreateAudioOutput wraps this with the fallback to the null device.)
  static std::shared_ptr<OpenALBackend> OpenDevice(std::string* error = nullptr);
  // A loopback device: stereo float at `rate`, mixed only when asked.
  static std::shared_ptr<OpenALBackend> OpenLoopback(int rate = 44100, std::string* error = nullptr);
  ~OpenALBackend() override;

  int CreateVoice() override;
  void DestroyVoice(int v) override;
  void Play(int v, const AudioClip* clip, float fromSeconds) override;
  void Stop(int v) override;
  void Pause(int v) override;
  void Resume(int v) override;
  void SetGain(int v, float gain) override;
  void SetPitch(int v, float pitch) override;
  void SetLooping(int v, bool loop) override;
  void SetPosition(int v, const Vector3& p, bool spatial) override;
  bool IsPlaying(int v) const override;
  float PlaybackTime(int v) const override;
  float Gain(int v) const override;
  void SetListener(const Vector3& p, const Quaternion& r) override;
  void Update(double dt) override;
  const char* Name() const override { return loopback() ? "openal-loopback" : "openal"; }

  bool loopback() const;
  int rate() const;
  std::string deviceName() const;
  // Clips currently held as OpenAL buffers.
  size_t BufferCount() const;

  // Loopback only. Render mixes `frames` frames now and returns them
  // interleaved left/right. With render-on-update (the default) every
  // Update(dt) mixes dt worth of sound and keeps it until TakeRendered.
  std::vector<float> Render(int frames);
  std::vector<float> TakeRendered();
  void SetRenderOnUpdate(bool on);

  struct Impl;

 private:
  explicit OpenALBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tp
