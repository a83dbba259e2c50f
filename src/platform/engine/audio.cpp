/*
 * Plays clips for audio sources through a replaceable backend, and loads those clips from WAV
 * files. A source holds a voice index together with the generation of the backend that issued it;
 * AudioSystem raises the generation when the backend is swapped, which makes older indices
 * invalid. Sources push their settings when they play and again in LateUpdate if they changed, and
 * the system advances the backend at the end of the frame. The default silent backend only keeps
 * time, so playback state still progresses without sound.
 */
#include "platform/engine/audio.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/engine/context.h"
#include "platform/engine/registry.h"
#include "platform/engine/resources.h"

namespace tp {

TP_REGISTER_COMPONENT(AudioSource);
TP_REGISTER_COMPONENT(AudioListener);

// --- silent backend ------------------------------------------------------------------

int SilentAudioBackend::CreateVoice() {
  // A voice is an index into voices_, so freed slots are reused before the list grows.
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
  // The slot is reset rather than erased, since erasing would shift the indices other sources
  // hold.
  if (v >= 0 && v < int(voices_.size())) voices_[size_t(v)] = Voice{};
}
void SilentAudioBackend::Play(int v, const AudioClip* clip, float from) {
  if (v < 0 || v >= int(voices_.size())) return;
  Voice& x = voices_[size_t(v)];
  x.length = clip ? clip->length : 0;
  x.time = from;
  // A null clip leaves the voice stopped.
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
void SilentAudioBackend::SetPitch(int v, float p) {
  // Zero, negative and NaN pitches all become 0, which holds the playback time still.
  if (v >= 0 && v < int(voices_.size())) voices_[size_t(v)].pitch = p > 0 ? p : 0;
}
void SilentAudioBackend::SetLooping(int v, bool l) {
  if (v >= 0 && v < int(voices_.size())) voices_[size_t(v)].loop = l;
}
bool SilentAudioBackend::IsPlaying(int v) const {
  // A paused voice reports false although `playing` stays set, which is why AudioSource keeps its
  // own paused_ flag.
  return v >= 0 && v < int(voices_.size()) && voices_[size_t(v)].playing && !voices_[size_t(v)].paused;
}
float SilentAudioBackend::PlaybackTime(int v) const {
  return v >= 0 && v < int(voices_.size()) ? voices_[size_t(v)].time : 0;
}
float SilentAudioBackend::Gain(int v) const { return v >= 0 && v < int(voices_.size()) ? voices_[size_t(v)].gain : 0; }
void SilentAudioBackend::Update(double dt) {
  for (auto& x : voices_) {
    if (!x.used || !x.playing || x.paused) continue;
    // Pitch scales the time: 0.1 s at pitch 2 moves 0.2 s through the clip.
    x.time += float(dt) * x.pitch;
    if (x.time >= x.length) {
      // Looping keeps the remainder, so time 5.1 in a 2 s clip becomes 1.1. The length check
      // matters: subtracting a length of 0 would never end.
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

AudioSystem::AudioSystem(Context& ctx)
    : WorldSystem(SystemOrder::Audio), ctx_(&ctx), backend_(std::make_shared<SilentAudioBackend>()) {
  ctx.world.AddSystem(this);
}

AudioSystem::~AudioSystem() {
  // The world was given a bare pointer to this system, so it has to be taken out before the object
  // goes.
  if (ctx_) ctx_->world.RemoveSystem(this);
}

void AudioSystem::SetBackend(std::shared_ptr<IAudioBackend> b) {
  if (!b || b == backend_) return;
  backend_ = std::move(b);
  // Indices from the old backend could name unrelated voices in the new one. After this, LiveVoice
  // returns -1 until Voice creates a new one; sounds that were playing are not carried over.
  ++generation_;
}

// Uses unscaled frame time, so scaling game time does not change how fast clips run.
void AudioSystem::OnEndOfFrame() { backend_->Update(ctx_->time().unscaledDeltaTime); }

// --- source ----------------------------------------------------------------------

namespace {
AudioSystem& ClientAudio() { return Context::Current().Get<AudioSystem>(); }
}  // namespace

int AudioSource::Voice() {
  auto& sys = ClientAudio();
  // Creates a voice on first use and again after a backend swap. LiveVoice, by contrast, never
  // creates one, so queries and Stop do not allocate.
  if (voice_ < 0 || voiceGeneration_ != sys.generation()) {
    voice_ = sys.backend().CreateVoice();
    voiceGeneration_ = sys.generation();
  }
  return voice_;
}

int AudioSource::LiveVoice() const {
  return voice_ >= 0 && voiceGeneration_ == ClientAudio().generation() ? voice_ : -1;
}

void AudioSource::Apply() {
  int v = LiveVoice();
  if (v < 0) return;
  auto& b = ClientAudio().backend();
  // Mute only sets the gain to 0, so the clip's time runs on.
  b.SetGain(v, mute ? 0.f : volume);
  b.SetPitch(v, pitch);
  b.SetLooping(v, loop);
  // Remembered so that LateUpdate calls the backend only when a setting differs.
  applied_ = {volume, pitch, mute, loop};
}

void AudioSource::Play() {
  // Voice has to come before Apply, which does nothing without a live voice.
  int v = Voice();
  auto& b = ClientAudio().backend();
  Apply();
  b.SetPosition(v, transform()->position(), spatialBlend > 0.5f);
  b.Play(v, clip, 0);
  paused_ = false;
}

void AudioSource::PlayOneShot(AudioClip* c, float volumeScale) {
  // Play reads the clip and volume fields, so both are replaced for the call and then put back.
  AudioClip* keep = clip;
  float vol = volume;
  clip = c;
  volume = vol * volumeScale;
  Play();
  clip = keep;
  volume = vol;
}

void AudioSource::Stop() {
  if (int v = LiveVoice(); v >= 0) ClientAudio().backend().Stop(v);
  paused_ = false;
}

void AudioSource::Pause() {
  int v = LiveVoice();
  // paused_ is set only when something was playing, so UnPause cannot act on a voice that was
  // never paused.
  if (v >= 0 && isPlaying()) {
    ClientAudio().backend().Pause(v);
    paused_ = true;
  }
}

void AudioSource::UnPause() {
  int v = LiveVoice();
  if (v >= 0 && paused_) {
    ClientAudio().backend().Resume(v);
    paused_ = false;
  }
}

bool AudioSource::isPlaying() const {
  int v = LiveVoice();
  return v >= 0 && ClientAudio().backend().IsPlaying(v);
}
float AudioSource::time() const {
  int v = LiveVoice();
  return v >= 0 ? ClientAudio().backend().PlaybackTime(v) : 0;
}

void AudioSource::Awake() {
  Voice();
  Apply();
}
void AudioSource::OnEnable() {
  if (playOnAwake && clip) Play();
}
void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() {
  // Only a voice of the current backend is destroyed; a stale index might belong to another source
  // by now.
  if (int v = LiveVoice(); v >= 0) ClientAudio().backend().DestroyVoice(v);
  voice_ = -1;
}
void AudioSource::LateUpdate() {
  int v = LiveVoice();
  if (v < 0) return;
  if (volume != applied_.volume || pitch != applied_.pitch || mute != applied_.mute || loop != applied_.loop) Apply();
  // Spatial sources may move, so their position is sent every frame.
  if (spatialBlend > 0.5f) ClientAudio().backend().SetPosition(v, transform()->position(), true);
}

void AudioListener::LateUpdate() {
  ClientAudio().backend().SetListener(transform()->position(), transform()->rotation());
}

// --- clips -------------------------------------------------------------------------

namespace {
uint32_t U32(const char* p) {
  uint32_t v;
  // memcpy, because the bytes in the buffer need not be aligned for a 32-bit read.
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t U16(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
}  // namespace

// Reads a 16-bit PCM WAV file chunk by chunk; null when it is not one.
std::shared_ptr<AudioClip> ReadWavClip(const std::filesystem::path& file, const std::string& name, bool withSamples) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  in.seekg(0, std::ios::end);
  // A failed tellg gives -1, which must be clamped before it turns into a huge unsigned size.
  const auto fileSize = uint64_t(std::max<std::streamoff>(0, in.tellg()));
  in.seekg(0);
  char head[12];
  if (!in.read(head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return nullptr;
  uint64_t pos = 12;
  int channels = 0, rate = 0, bits = 0;
  bool haveFmt = false, haveData = false;
  uint64_t pcmAt = 0, pcmBytes = 0;
  while (pos + 8 <= fileSize) {
    char ch[8];
    in.seekg(std::streamoff(pos));
    if (!in.read(ch, 8)) break;
    uint64_t len = U32(ch + 4);
    // The loop condition guarantees pos + 8 <= fileSize, so this subtraction cannot wrap. A chunk
    // claiming more bytes than remain ends the scan; chunks found earlier still count.
    if (len > fileSize - pos - 8) break;
    if (std::memcmp(ch, "fmt ", 4) == 0 && len >= 16) {
      char body[16];
      if (!in.read(body, 16)) return nullptr;
      if (U16(body) != 1) return nullptr;  // PCM only
      channels = U16(body + 2);
      rate = int(U32(body + 4));
      bits = U16(body + 14);
      haveFmt = true;
    } else if (std::memcmp(ch, "data", 4) == 0) {
      pcmAt = pos + 8;
      pcmBytes = len;
      haveData = true;
    }
    // RIFF chunks are padded to an even size: a length of 5 advances 8 + 5 + 1 = 14 bytes.
    pos += 8 + len + (len & 1);
  }
  // Checked after the scan, so the order of the two chunks does not matter.
  if (!haveFmt || !haveData || bits != 16 || channels < 1 || channels > 2 || rate <= 0) return nullptr;
  auto clip = std::make_shared<AudioClip>();
  clip->name = name;
  clip->channels = channels;
  clip->frequency = rate;
  clip->file = file;
  const uint64_t count = pcmBytes / 2;
  // Length counts frames, not samples: 176400 bytes of stereo at 44100 Hz are 88200 samples, 44100
  // frames, so 1 s.
  clip->length = float(double(count / uint64_t(channels)) / double(rate));
  if (withSamples) {
    clip->samples.resize(size_t(count));
    // The scan may have ended on a failed read, and without clearing that state the next read
    // would fail too.
    in.clear();
    in.seekg(std::streamoff(pcmAt));
    if (!in.read(reinterpret_cast<char*>(clip->samples.data()), std::streamsize(count * 2))) return nullptr;
  }
  return clip;
}

namespace {
struct ClipSources {
  std::mutex m;
  std::vector<std::filesystem::path> folders;
  ClipMaker maker;
};
ClipSources& Sources() {
  // Built on first use, so it is ready even for callers that run during static initialisation. One
  // instance serves the whole process, hence the mutex.
  static ClipSources s;
  return s;
}
}  // namespace

void AddClipFolder(const std::filesystem::path& dir) {
  auto& s = Sources();
  std::lock_guard<std::mutex> l(s.m);
  // A folder added twice keeps its first place in the search order.
  if (std::find(s.folders.begin(), s.folders.end(), dir) == s.folders.end()) s.folders.push_back(dir);
}

void SetClipMaker(ClipMaker maker) {
  auto& s = Sources();
  std::lock_guard<std::mutex> l(s.m);
  s.maker = std::move(maker);
}

namespace {
// Clips are WAV files named after the clip under assets/audio, in the folders
// added by the audio module (the build's generated clips), or in the data
// folder's audio-cache; failing those the maker may make one. Headless
// clients never play samples, so they read headers only.
TP_REGISTER_ASSET_LOADER("AudioClip", [](Resources& r, const std::string& name) -> std::shared_ptr<Asset> {
  Context& ctx = Context::Current();
  const bool samples = !ctx.headless();
  const auto cache = ctx.dataDir() / "audio-cache";
  std::vector<std::filesystem::path> dirs{r.PathOf("audio")};
  ClipMaker maker;
  {
    auto& s = Sources();
    // Folders and maker are copied under the lock and used after it is released, so slow file
    // reads hold up nobody and the maker may itself call AddClipFolder without a deadlock.
    std::lock_guard<std::mutex> l(s.m);
    dirs.insert(dirs.end(), s.folders.begin(), s.folders.end());
    maker = s.maker;
  }
  dirs.push_back(cache);
  for (auto& dir : dirs) {
    // A missing or unreadable file just moves the search on; the first folder with a valid one
    // wins.
    auto c = ReadWavClip(dir / (name + ".wav"), name, samples);
    if (c) return c;
  }
  if (maker) {
    auto c = maker(name, cache);
    // Samples are dropped only if a file backs the clip; otherwise they would be the only copy.
    if (c && !samples && !c->file.empty()) c->samples.clear();
    return c;
  }
  return nullptr;
});
}  // namespace

}  // namespace tp
