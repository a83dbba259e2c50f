#include "platform/engine/audio.h"

#include <cstring>
#include <fstream>

#include "platform/engine/context.h"
#include "platform/engine/registry.h"
#include "platform/engine/resources.h"

namespace tp {

TP_REGISTER_COMPONENT(AudioSource);
TP_REGISTER_COMPONENT(AudioListener);

// --- silent backend ------------------------------------------------------------------

int SilentAudioBackend::CreateVoice() {
  for (size_t i = 0; i < voices_.size(); ++i)
    if (!voices_[i].used) {
      voices_[i] = Voice{};
      voices_[i].used = true;
      return int(i);
    }
  voices_.push_back(Voice{});
  voices_.back().used = true;
  return int(voices_.size() - 1);
}
void SilentAudioBackend::DestroyVoice(int v) {
  if (v >= 0 && v < int(voices_.size())) voices_[size_t(v)] = Voice{};
}
void SilentAudioBackend::Play(int v, const AudioClip* clip, float from) {
  if (v < 0 || v >= int(voices_.size())) return;
  Voice& x = voices_[size_t(v)];
  x.length = clip ? clip->length : 0;
  x.time = from;
  x.playing = clip != nullptr;
  x.paused = false;
}
void SilentAudioBackend::Stop(int v) {
  if (v >= 0 && v < int(voices_.size())) {
    voices_[size_t(v)].playing = false;
    voices_[size_t(v)].paused = false;
    voices_[size_t(v)].time = 0;
  }
}
void SilentAudioBackend::Pause(int v) {
  if (v >= 0 && v < int(voices_.size()) && voices_[size_t(v)].playing) voices_[size_t(v)].paused = true;
}
void SilentAudioBackend::Resume(int v) {
  if (v >= 0 && v < int(voices_.size())) voices_[size_t(v)].paused = false;
}
void SilentAudioBackend::SetGain(int v, float g) {
  if (v >= 0 && v < int(voices_.size())) voices_[size_t(v)].gain = g;
}
void SilentAudioBackend::SetLooping(int v, bool l) {
  if (v >= 0 && v < int(voices_.size())) voices_[size_t(v)].loop = l;
}
bool SilentAudioBackend::IsPlaying(int v) const {
  return v >= 0 && v < int(voices_.size()) && voices_[size_t(v)].playing && !voices_[size_t(v)].paused;
}
float SilentAudioBackend::PlaybackTime(int v) const {
  return v >= 0 && v < int(voices_.size()) ? voices_[size_t(v)].time : 0;
}
float SilentAudioBackend::Gain(int v) const { return v >= 0 && v < int(voices_.size()) ? voices_[size_t(v)].gain : 0; }
void SilentAudioBackend::Update(double dt) {
  for (auto& x : voices_) {
    if (!x.used || !x.playing || x.paused) continue;
    x.time += float(dt);
    if (x.time >= x.length) {
      if (x.loop && x.length > 0) {
        while (x.time >= x.length) x.time -= x.length;
      } else {
        x.playing = false;
        x.time = 0;
      }
    }
  }
}

// --- system ----------------------------------------------------------------------

AudioSystem& AudioSystem::Of(Context& ctx) {
  AudioSystem* s = ctx.Find<AudioSystem>();
  if (!s) {
    s = &ctx.Get<AudioSystem>();
    s->ctx_ = &ctx;
    s->order = 50;
    s->backend_ = std::make_shared<SilentAudioBackend>();
    ctx.world.AddSystem(s);
  }
  return *s;
}

AudioSystem& AudioSystem::Current() { return Of(Context::Current()); }

AudioSystem::~AudioSystem() {
  if (ctx_) ctx_->world.RemoveSystem(this);
}

void AudioSystem::SetBackend(std::shared_ptr<IAudioBackend> b) { backend_ = std::move(b); }

void AudioSystem::OnEndOfFrame() { backend_->Update(ctx_->time().unscaledDeltaTime); }

// --- source ----------------------------------------------------------------------

int AudioSource::Voice() {
  if (voice_ < 0) voice_ = AudioSystem::Current().backend().CreateVoice();
  return voice_;
}

void AudioSource::Apply() {
  if (voice_ < 0) return;
  auto& b = AudioSystem::Current().backend();
  b.SetGain(voice_, mute ? 0.f : volume);
  b.SetLooping(voice_, loop);
}

void AudioSource::Play() {
  int v = Voice();
  auto& b = AudioSystem::Current().backend();
  Apply();
  b.SetPosition(v, transform()->position(), spatialBlend > 0.5f);
  b.Play(v, clip, 0);
  paused_ = false;
}

void AudioSource::PlayOneShot(AudioClip* c, float volumeScale) {
  AudioClip* keep = clip;
  float vol = volume;
  clip = c;
  volume = vol * volumeScale;
  Play();
  clip = keep;
  volume = vol;
}

void AudioSource::Stop() {
  if (voice_ >= 0) AudioSystem::Current().backend().Stop(voice_);
  paused_ = false;
}

void AudioSource::Pause() {
  if (voice_ >= 0 && isPlaying()) {
    AudioSystem::Current().backend().Pause(voice_);
    paused_ = true;
  }
}

void AudioSource::UnPause() {
  if (voice_ >= 0 && paused_) {
    AudioSystem::Current().backend().Resume(voice_);
    paused_ = false;
  }
}

bool AudioSource::isPlaying() const { return voice_ >= 0 && AudioSystem::Current().backend().IsPlaying(voice_); }
float AudioSource::time() const { return voice_ >= 0 ? AudioSystem::Current().backend().PlaybackTime(voice_) : 0; }

void AudioSource::Awake() {
  Voice();
  Apply();
}
void AudioSource::OnEnable() {
  if (playOnAwake && clip) Play();
}
void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() {
  if (voice_ >= 0) {
    AudioSystem::Current().backend().DestroyVoice(voice_);
    voice_ = -1;
  }
}
void AudioSource::LateUpdate() {
  if (voice_ >= 0 && spatialBlend > 0.5f)
    AudioSystem::Current().backend().SetPosition(voice_, transform()->position(), true);
}

void AudioListener::LateUpdate() {
  AudioSystem::Current().backend().SetListener(transform()->position(), transform()->rotation());
}

// --- clips -------------------------------------------------------------------------

namespace {
uint32_t U32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t U16(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
}  // namespace

// Reads a 16-bit PCM WAV file; null when it is not one.
std::shared_ptr<AudioClip> ReadWavClip(const std::filesystem::path& file, const std::string& name) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0) return nullptr;
  size_t pos = 12;
  int channels = 0, rate = 0, bits = 0;
  const char* pcm = nullptr;
  size_t pcmBytes = 0;
  while (pos + 8 <= data.size()) {
    uint32_t len = U32(&data[pos + 4]);
    if (len > data.size() - pos - 8) break;
    const char* body = &data[pos + 8];
    if (data.compare(pos, 4, "fmt ") == 0 && len >= 16) {
      if (U16(body) != 1) return nullptr;  // PCM only
      channels = U16(body + 2);
      rate = int(U32(body + 4));
      bits = U16(body + 14);
    } else if (data.compare(pos, 4, "data") == 0) {
      pcm = body;
      pcmBytes = len;
    }
    pos += 8 + len + (len & 1);
  }
  if (!pcm || bits != 16 || channels < 1 || channels > 2 || rate <= 0) return nullptr;
  auto clip = std::make_shared<AudioClip>();
  clip->name = name;
  clip->channels = channels;
  clip->frequency = rate;
  clip->samples.resize(pcmBytes / 2);
  std::memcpy(clip->samples.data(), pcm, clip->samples.size() * 2);
  clip->length = float(clip->samples.size() / size_t(channels)) / float(rate);
  return clip;
}

namespace {
// Clips are WAV files named after the clip under assets/audio, or in the
// generated-clip cache (the data folder's audio-cache).
struct ClipLoaderRegistrar {
  ClipLoaderRegistrar() {
    TypeRegistry::Get().AddAssetLoader("AudioClip", [](Resources& r, const std::string& name) -> std::shared_ptr<Asset> {
      for (auto dir : {r.PathOf("audio"), Context::Current().dataDir() / "audio-cache"}) {
        auto c = ReadWavClip(dir / (name + ".wav"), name);
        if (c) return c;
      }
      return nullptr;
    });
  }
} g_clipLoader;
}  // namespace

}  // namespace tp
