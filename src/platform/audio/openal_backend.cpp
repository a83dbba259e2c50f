/*
 * Plays clips through OpenAL, either on the default output device or on a loopback device that
 * mixes into memory as stereo floats. Callers hold a voice by its integer id, an index into a pool
 * of sources, and Play gives the voice a buffer made once for each clip and shared between voices.
 * Update must be called regularly: it pulls the loopback mix forward and, about once a second,
 * frees the buffers of dead clips. OpenAL works on whichever context is current, so the code binds
 * its own before touching sources, buffers or the listener.
 */
#include "platform/audio/openal_backend.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/audio/openal_driver.h"

namespace tp {

namespace {
constexpr size_t kMaxKeptSeconds = 120;  // render-on-update keeps at most this much
constexpr float kMaxClipSeconds = 600;   // a silent clip (length, no samples) gets at most this much silence
}  // namespace

struct OpenALBackend::Impl {
  struct Voice {
    ALuint src = 0;
    bool used = false;
    // Last values set, after cleaning. They are kept even when the voice has no source, so Gain()
    // still answers.
    float gain = 1, pitch = 1;
    bool loop = false;
    // Buffer now attached to src, 0 for none. Sweep relies on it to find the voices that hold a
    // buffer, so it must change together with AL_BUFFER.
    ALuint buf = 0;
  };
  struct ClipBuffer {
    ALuint buf = 0;
    // Weak, so caching a buffer doesn't keep its clip alive; expiry is what lets Sweep free it.
    std::weak_ptr<const Object> owner;
    bool tracked = false;  // false: the clip is not shared-owned, keep its buffer
  };

  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  bool isLoopback = false;
  int rate = 44100;
  LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
  std::vector<Voice> voices;
  // Keyed by the clip's InstanceId. Samples are uploaded at the first Play, so later edits to the
  // same clip are not heard.
  std::unordered_map<uint64_t, ClipBuffer> buffers;
  bool renderOnUpdate = true;
  // Fraction of a frame left over from earlier updates, always carried into the next one.
  double pendingFrames = 0;
  // Interleaved left and right floats, two per frame, waiting for TakeRendered.
  std::vector<float> rendered;
  double sinceSweep = 0;

  // Also runs when opening fails halfway: with a device but no context, only the device needs
  // closing.
  ~Impl() {
    if (!context) {
      if (device) alcCloseDevice(device);
      return;
    }
    Bind();
    // Sources go before buffers, because OpenAL refuses to delete a buffer that is still attached
    // to a source.
    for (auto& v : voices)
      if (v.src) {
        alSourceStop(v.src);
        alSourcei(v.src, AL_BUFFER, 0);
        alDeleteSources(1, &v.src);
      }
    for (auto& [id, b] : buffers) alDeleteBuffers(1, &b.buf);
    // A context has to stop being current before it is destroyed, and destroyed before its device
    // closes.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
  }

  // Several clients may each have a backend: make ours the current context.
  void Bind() const {
    if (alcGetCurrentContext() != context) alcMakeContextCurrent(context);
  }

  // Returns null for an id out of range or a destroyed voice. The pointer goes stale when
  // CreateVoice grows the vector, so don't keep it.
  Voice* Get(int v) {
    if (v < 0 || v >= int(voices.size()) || !voices[size_t(v)].used) return nullptr;
    return &voices[size_t(v)];
  }
  const Voice* Get(int v) const { return const_cast<Impl*>(this)->Get(v); }

  // A voice without a source counts as stopped. Otherwise this leaves our context bound, which
  // Pause and Resume depend on for the call that follows.
  ALint State(const Voice& v) const {
    if (!v.src) return AL_STOPPED;
    Bind();
    ALint s = AL_STOPPED;
    alGetSourcei(v.src, AL_SOURCE_STATE, &s);
    return s;
  }

  // Returns the clip's cached buffer or uploads a new one. Gives 0 if OpenAL fails; nothing is
  // cached then, so the next Play tries again.
  ALuint BufferFor(const AudioClip& clip) {
    auto it = buffers.find(clip.InstanceId());
    if (it != buffers.end()) return it->second.buf;
    const int channels = clip.channels == 2 ? 2 : 1;
    const int freq = clip.frequency > 0 ? clip.frequency : 44100;
    std::vector<int16_t> silence;
    const int16_t* data = clip.samples.data();
    size_t frames = clip.samples.size() / size_t(channels);
    // Declared out here, like silence, because data may point into it until alBufferData has
    // copied the samples.
    std::shared_ptr<AudioClip> full;
    if (frames == 0 && !clip.file.empty()) {
      // Read with its header only (a headless client): fetch the samples now.
      full = ReadWavClip(clip.file, clip.name, true);
      // The upload format comes from the header's channel count, so samples with another count are
      // not used and the clip falls through to silence.
      if (full && full->channels == channels) {
        data = full->samples.data();
        frames = full->samples.size() / size_t(channels);
      }
    }
    if (frames == 0) {
      // A clip with a length but no samples plays as silence of that length.
      frames = size_t(std::clamp(clip.length, 0.f, kMaxClipSeconds) * float(freq));
      // A zero or negative length still yields one frame, so the buffer is never empty. A length
      // of 0.5 at 44100 Hz gives 22050 frames.
      frames = std::max<size_t>(frames, 1);
      silence.assign(frames * size_t(channels), 0);
      data = silence.data();
    }
    Bind();
    // Clears any older error, so that the checks below report only on these calls.
    alGetError();
    ALuint b = 0;
    alGenBuffers(1, &b);
    if (alGetError() != AL_NO_ERROR) return 0;
    alBufferData(b, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, data,
                 ALsizei(frames * size_t(channels) * sizeof(int16_t)), freq);
    if (alGetError() != AL_NO_ERROR) {
      alDeleteBuffers(1, &b);
      return 0;
    }
    ClipBuffer cb;
    cb.buf = b;
    cb.owner = clip.weak_from_this();
    // A clip not held by a shared_ptr gives an already expired weak pointer. Without this flag
    // Sweep would take it for dead; its buffer stays until the backend is destroyed.
    cb.tracked = !cb.owner.expired();
    buffers.emplace(clip.InstanceId(), cb);
    return b;
  }

  // Frees the buffers of clips that no longer exist, once no voice plays them.
  void Sweep() {
    Bind();
    for (auto it = buffers.begin(); it != buffers.end();) {
      ClipBuffer& cb = it->second;
      if (!cb.tracked || !cb.owner.expired()) {
        ++it;
        continue;
      }
      bool busy = false;
      for (auto& v : voices) {
        if (v.buf != cb.buf) continue;
        ALint s = State(v);
        // A paused voice may resume, so it holds the buffer just as a playing one does. The others
        // are detached so the buffer can be deleted.
        if (s == AL_PLAYING || s == AL_PAUSED) {
          busy = true;
        } else {
          alSourcei(v.src, AL_BUFFER, 0);
          v.buf = 0;
        }
      }
      if (busy) {
        ++it;
        continue;
      }
      alDeleteBuffers(1, &cb.buf);
      it = buffers.erase(it);
    }
  }

  // Appends frames of stereo mix to out and moves the loopback mixer's time on by as much. Does
  // nothing on a real device.
  void RenderInto(std::vector<float>& out, int frames) {
    if (!isLoopback || frames <= 0) return;
    size_t at = out.size();
    out.resize(at + size_t(frames) * 2);
    renderSamples(device, out.data() + at, frames);
  }
};

OpenALBackend::OpenALBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OpenALBackend::~OpenALBackend() = default;

namespace {
bool MakeContext(OpenALBackend::Impl& im, const std::vector<ALCint>& attrs, std::string* error) {
  im.context = alcCreateContext(im.device, attrs.data());
  if (!im.context) {
    if (error) *error = "OpenAL context could not be created";
    return false;
  }
  im.Bind();
  // With reference distance 1 and maximum 500, set in CreateVoice, a spatial source 4 units away
  // plays at a quarter gain; beyond 500 it fades no further.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  return true;
}
// Room for every pooled and scene source of a busy level.
void SourceAttrs(std::vector<ALCint>& a) { a.insert(a.end(), {ALC_MONO_SOURCES, 480, ALC_STEREO_SOURCES, 32}); }
}  // namespace

std::shared_ptr<OpenALBackend> OpenALBackend::OpenDevice(std::string* error) {
  audio_driver::MarkStarted();
  auto im = std::make_unique<Impl>();
  im->device = alcOpenDevice(nullptr);
  if (!im->device) {
    if (error) *error = "no OpenAL output device opened";
    return nullptr;
  }
  std::vector<ALCint> attrs;
  SourceAttrs(attrs);
  // OpenAL reads the attribute list up to a terminating 0.
  attrs.push_back(0);
  if (!MakeContext(*im, attrs, error)) return nullptr;
  ALCint freq = 44100;
  // The device picks its own mixing rate, so it is read back once the context exists.
  alcGetIntegerv(im->device, ALC_FREQUENCY, 1, &freq);
  im->rate = freq;
  return std::shared_ptr<OpenALBackend>(new OpenALBackend(std::move(im)));
}

std::shared_ptr<OpenALBackend> OpenALBackend::OpenLoopback(int rate, std::string* error) {
  audio_driver::MarkStarted();
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
    if (error) *error = "OpenAL has no loopback devices";
    return nullptr;
  }
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto supported =
      reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
  auto im = std::make_unique<Impl>();
  im->renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!open || !supported || !im->renderSamples) {
    if (error) *error = "OpenAL loopback functions missing";
    return nullptr;
  }
  im->device = open(nullptr);
  if (!im->device) {
    if (error) *error = "OpenAL loopback device could not be opened";
    return nullptr;
  }
  // Asked before the context is made, since the attributes below demand exactly this format and
  // RenderInto assumes two floats per frame.
  if (!supported(im->device, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
    if (error) *error = "OpenAL loopback cannot render stereo float at this rate";
    return nullptr;
  }
  std::vector<ALCint> attrs = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, rate};
  SourceAttrs(attrs);
  attrs.push_back(0);
  im->isLoopback = true;
  im->rate = rate;
  if (!MakeContext(*im, attrs, error)) return nullptr;
  return std::shared_ptr<OpenALBackend>(new OpenALBackend(std::move(im)));
}

bool OpenALBackend::loopback() const { return impl_->isLoopback; }
int OpenALBackend::rate() const { return impl_->rate; }
size_t OpenALBackend::BufferCount() const { return impl_->buffers.size(); }

std::string OpenALBackend::deviceName() const {
  const ALCchar* s = alcGetString(impl_->device, ALC_DEVICE_SPECIFIER);
  return s ? s : "";
}

// Reuses the first free slot, so the id of a destroyed voice can later name a new one.
int OpenALBackend::CreateVoice() {
  auto& im = *impl_;
  size_t slot = im.voices.size();
  for (size_t i = 0; i < im.voices.size(); ++i)
    if (!im.voices[i].used) {
      slot = i;
      break;
    }
  if (slot == im.voices.size()) im.voices.emplace_back();
  Impl::Voice& v = im.voices[slot];
  // The source outlives the voice: resetting the slot must not lose it.
  ALuint keep = v.src;
  v = Impl::Voice{};
  v.used = true;
  v.src = keep;
  im.Bind();
  if (!v.src) {
    alGetError();
    alGenSources(1, &v.src);
    // Out of sources: the voice exists but stays silent.
    if (alGetError() != AL_NO_ERROR) v.src = 0;
  }
  // A reused source still has its last owner's settings, so each one is put back to match the
  // fresh Voice.
  if (v.src) {
    alSourcei(v.src, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(v.src, AL_POSITION, 0, 0, 0);
    alSourcef(v.src, AL_GAIN, 1);
    alSourcef(v.src, AL_PITCH, 1);
    alSourcei(v.src, AL_LOOPING, AL_FALSE);
    alSourcef(v.src, AL_REFERENCE_DISTANCE, 1);
    alSourcef(v.src, AL_MAX_DISTANCE, 500);
  }
  return int(slot);
}

void OpenALBackend::DestroyVoice(int id) {
  auto* v = impl_->Get(id);
  if (!v) return;
  if (v->src) {
    impl_->Bind();
    alSourceStop(v->src);
    alSourcei(v->src, AL_BUFFER, 0);
  }
  // The source stays in the slot for CreateVoice to reuse, detached so that it doesn't pin a
  // buffer.
  v->used = false;
  v->buf = 0;
}

void OpenALBackend::Play(int id, const AudioClip* clip, float from) {
  auto* v = impl_->Get(id);
  if (!v || !v->src) return;
  impl_->Bind();
  // A playing source won't accept another buffer, so it is stopped and emptied first. A null clip
  // therefore just silences the voice.
  alSourceStop(v->src);
  alSourcei(v->src, AL_BUFFER, 0);
  v->buf = 0;
  if (!clip) return;
  ALuint b = impl_->BufferFor(*clip);
  if (!b) return;
  alSourcei(v->src, AL_BUFFER, ALint(b));
  v->buf = b;
  // Set before playing so the sound begins there. An offset at or past the clip's end is ignored
  // and it starts from the beginning.
  if (from > 0 && from < clip->length) alSourcef(v->src, AL_SEC_OFFSET, from);
  alSourcePlay(v->src);
}

void OpenALBackend::Stop(int id) {
  auto* v = impl_->Get(id);
  if (!v || !v->src) return;
  impl_->Bind();
  alSourceStop(v->src);
}

void OpenALBackend::Pause(int id) {
  auto* v = impl_->Get(id);
  if (!v || impl_->State(*v) != AL_PLAYING) return;
  alSourcePause(v->src);
}

void OpenALBackend::Resume(int id) {
  auto* v = impl_->Get(id);
  if (!v || impl_->State(*v) != AL_PAUSED) return;
  alSourcePlay(v->src);
}

void OpenALBackend::SetGain(int id, float gain) {
  auto* v = impl_->Get(id);
  if (!v) return;
  v->gain = std::isfinite(gain) ? std::max(0.f, gain) : 0.f;
  if (!v->src) return;
  impl_->Bind();
  alSourcef(v->src, AL_GAIN, v->gain);
}

void OpenALBackend::SetPitch(int id, float pitch) {
  auto* v = impl_->Get(id);
  if (!v) return;
  // NaN or infinity falls back to normal speed, where SetGain falls back to silence.
  v->pitch = std::isfinite(pitch) ? std::clamp(pitch, 0.01f, 10.f) : 1.f;
  if (!v->src) return;
  impl_->Bind();
  alSourcef(v->src, AL_PITCH, v->pitch);
}

void OpenALBackend::SetLooping(int id, bool loop) {
  auto* v = impl_->Get(id);
  if (!v) return;
  v->loop = loop;
  if (!v->src) return;
  impl_->Bind();
  alSourcei(v->src, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

// The game's space has +z forward; OpenAL's listener looks down -z.
void OpenALBackend::SetPosition(int id, const Vector3& p, bool spatial) {
  auto* v = impl_->Get(id);
  if (!v || !v->src) return;
  impl_->Bind();
  // A non-spatial voice sits at the listener's own position, so distance and direction have no
  // effect on it.
  alSourcei(v->src, AL_SOURCE_RELATIVE, spatial ? AL_FALSE : AL_TRUE);
  if (spatial)
    alSource3f(v->src, AL_POSITION, p.x, p.y, -p.z);
  else
    alSource3f(v->src, AL_POSITION, 0, 0, 0);
}

void OpenALBackend::SetListener(const Vector3& p, const Quaternion& r) {
  impl_->Bind();
  Vector3 f = r * Vector3(0, 0, 1), u = r * Vector3(0, 1, 0);
  alListener3f(AL_POSITION, p.x, p.y, -p.z);
  // OpenAL takes six floats, forward then up, with z flipped on both to match the positions.
  ALfloat o[6] = {f.x, f.y, -f.z, u.x, u.y, -u.z};
  alListenerfv(AL_ORIENTATION, o);
}

bool OpenALBackend::IsPlaying(int id) const {
  auto* v = impl_->Get(id);
  return v && impl_->State(*v) == AL_PLAYING;
}

float OpenALBackend::PlaybackTime(int id) const {
  auto* v = impl_->Get(id);
  if (!v || !v->src) return 0;
  impl_->Bind();
  ALfloat t = 0;
  alGetSourcef(v->src, AL_SEC_OFFSET, &t);
  return t;
}

float OpenALBackend::Gain(int id) const {
  auto* v = impl_->Get(id);
  return v ? v->gain : 0;
}

void OpenALBackend::Update(double dt) {
  auto& im = *impl_;
  if (im.isLoopback && im.renderOnUpdate && dt > 0) {
    im.pendingFrames += dt * im.rate;
    // Only whole frames can be rendered. At 44100 Hz a dt of 1/128 s is 344.53 frames: 344 come
    // out now and 345 next time, so no time is lost.
    int frames = int(im.pendingFrames);
    im.pendingFrames -= frames;
    im.RenderInto(im.rendered, frames);
    size_t keep = kMaxKeptSeconds * size_t(im.rate) * 2;
    // Drops the oldest audio when nobody collects it; at 44100 Hz the cap is 10,584,000 floats.
    if (im.rendered.size() > keep) im.rendered.erase(im.rendered.begin(), im.rendered.end() - long(keep));
  }
  im.sinceSweep += dt;
  if (im.sinceSweep >= 1.0) {
    im.sinceSweep = 0;
    im.Sweep();
  }
}

// Returns its frames directly, outside the store TakeRendered empties, yet both advance the same
// mixer. Empty on a real device.
std::vector<float> OpenALBackend::Render(int frames) {
  std::vector<float> out;
  impl_->RenderInto(out, frames);
  return out;
}

std::vector<float> OpenALBackend::TakeRendered() {
  std::vector<float> out;
  // Swapping hands over everything gathered so far and leaves the store empty without copying.
  out.swap(impl_->rendered);
  return out;
}

// While off, Update adds no frames for the time that passes, so the caller moves the mix on
// through Render.
void OpenALBackend::SetRenderOnUpdate(bool on) { impl_->renderOnUpdate = on; }

}  // namespace tp
