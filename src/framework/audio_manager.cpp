/*
 * Plays music, effects, voice and ambient sound, each channel with its own source, clip list and
 * volume. A clip chosen by index plays on a copy from the one-shot pool, so several can sound
 * together. A clip chosen by name plays on the channel's own source, replaces what was there, and
 * is refused while an advertisement shows. Fades run as coroutines kept in a slot, through which a
 * newer fade or a stop cancels them.
 */
#include "framework/audio_manager.h"

namespace tp {

TP_REGISTER_COMPONENT(AudioManager);
TP_REGISTER_DATA_ASSET(AudioClipDatabase);

// May return null, as there is no fallback object here like the one in AdManager, so callers test
// the result.
AudioManager* AudioManager::Instance() {
  AudioManager* m = ManagerInstance<AudioManager>("Managers/_AudioManager");
  if (m) m->initialized = true;
  return m;
}

void AudioManager::Awake() { RegisterManager(this); }

bool AudioManager::Check(AudioSource* s) {
  if (!s) {
    debug::LogError("Audio Source is Null");
    return false;
  }
  return true;
}

void AudioManager::PlayAudio(AudioSource* source, const std::vector<AudioClip*>* clips, float volume, int index) {
  // The source is only tested here; the sound itself comes from the copy, so the source's own loop
  // and mute settings do not reach it.
  if (!Check(source)) return;
  if (!clips) {
    debug::LogError("Audio Clips is Null");
    return;
  }
  // Tested while still signed, since -1 would become a huge number as size_t. With 3 clips, 0 to 2
  // pass.
  if (index < 0 || index >= int(clips->size())) {
    debug::LogError("Index Out of Bounds");
    return;
  }
  AudioClip* clip = (*clips)[size_t(index)];
  if (!clip) {
    debug::LogError("Audio Clip is Null");
    return;
  }
  const OneShotAudioSources& pool = Context::Current().Get<OneShotAudioSources>();
  GameObject* copy = pool.take ? pool.take() : nullptr;
  if (!copy) {
    debug::LogError("No audio pool for a one-shot");
    return;
  }
  copy->transform()->SetPosition(transform()->position());
  copy->SetActive(true);
  auto* src = copy->GetComponent<AudioSource>();
  if (src) {
    src->clip = clip;
    src->volume = volume;
    src->Play();
  }
  // Runs even if the copy has no AudioSource, so that a copy taken from the pool still has its
  // life started.
  if (pool.startLife) pool.startLife(copy);
}

void AudioManager::PlayAudio(AudioSource* source, const std::vector<AudioClip*>* clips, float volume,
                             const std::string& name) {
  if (Context::Current().Get<AdvertisementState>().showing) return;
  if (!Check(source)) return;
  if (!clips) {
    debug::LogError("Audio Clips is Null");
    return;
  }
  // Null entries are skipped, and the first of several clips with the same name wins.
  for (AudioClip* c : *clips) {
    if (c && c->name == name) {
      source->clip = c;
      source->volume = volume;
      source->Play();
      return;
    }
  }
  debug::Log("Clip Not Found");
}

void AudioManager::PlayBGM(int index, bool) { PlayAudio(bgmAudioSource.get(), BgmClips(), bgmCurrentVolume, index); }
void AudioManager::PlayBGM(const std::string& clipName, bool loop) {
  // PlayAudio makes both checks too, but here they must come before SetLoop, which would use a
  // null source or change the loop of music that is then refused.
  if (Context::Current().Get<AdvertisementState>().showing) return;
  if (!Check(bgmAudioSource.get())) return;
  bgmAudioSource->SetLoop(loop);
  PlayAudio(bgmAudioSource.get(), BgmClips(), bgmCurrentVolume, clipName);
}
void AudioManager::PlaySFX(int index) { PlayAudio(sfxAudioSource.get(), &sfxAudioClip, sfxCurrentVolume, index); }
void AudioManager::PlaySFX(const std::string& n) { PlayAudio(sfxAudioSource.get(), &sfxAudioClip, sfxCurrentVolume, n); }
void AudioManager::PlayVoice(int index) { PlayAudio(voiceAudioSource.get(), &voiceAudioClip, voiceCurrentVolume, index); }
void AudioManager::PlayVoice(const std::string& n) { PlayAudio(voiceAudioSource.get(), &voiceAudioClip, voiceCurrentVolume, n); }
void AudioManager::PlayAmbient(int index) { PlayAudio(ambientAudioSource.get(), &ambientAudioClip, ambientCurrentVolume, index); }
void AudioManager::PlayAmbient(const std::string& n) { PlayAudio(ambientAudioSource.get(), &ambientAudioClip, ambientCurrentVolume, n); }

void AudioManager::Pause(AudioSource* s) {
  if (!Check(s)) return;
  if (s->isPlaying()) s->Pause();
}
void AudioManager::Unpause(AudioSource* s) {
  if (!Check(s)) return;
  s->UnPause();
}
void AudioManager::SetMute(AudioSource* s, bool m) {
  if (!Check(s)) return;
  s->SetMute(m);
}
void AudioManager::MuteSFX() {
  if (!Check(sfxAudioSource.get())) return;
  sfxAudioSource->SetMute(true);
  // The mute flag reaches only the channel's own source; the zero volume also silences effects
  // played by index on pooled copies.
  sfxCurrentVolume = 0;
}
void AudioManager::UnmuteSFX() {
  if (!Check(sfxAudioSource.get())) return;
  sfxAudioSource->SetMute(false);
  sfxCurrentVolume = 1;
}

void AudioManager::Fade(AudioSource* s, Coroutine& slot, float time, float from, float to) {
  if (!Check(s)) return;
  // The old fade is stopped first, or two routines would set the volume of one source in turn.
  if (slot) StopCoroutine(slot);
  slot = nullptr;
  slot = StartCoroutine(FadeRoutine(s, time, from, to, &slot));
}

void AudioManager::Stop(AudioSource* s, Coroutine& slot) {
  if (!Check(s)) return;
  // The fade is cancelled even when the source is not playing.
  if (slot) StopCoroutine(slot);
  slot = nullptr;
  if (s->isPlaying()) s->Stop();
}

Routine AudioManager::FadeRoutine(AudioSource* s, float time, float from, float to, Coroutine* slot) {
  // The source may be destroyed between frames; the Ref lets the loop notice and end.
  Ref<AudioSource> src(s);
  // Keeps a zero time out of the division below, and sets the volume even when the source is not
  // playing.
  if (time <= 0) {
    src->SetVolume(to);
    co_return;
  }
  float elapsed = 0;
  for (;;) {
    if (!src || !src->isPlaying()) co_return;
    bool last = false;
    // Clamps the last step so that the fade ends exactly on its target. From 0 to 1 in 1 second
    // with frames of 0.4, the volumes are 0, 0.4, 0.8 and then 1, not 1.2.
    if (elapsed >= time) {
      elapsed = time;
      last = true;
    }
    src->SetVolume(from + (to - from) * elapsed / time);
    elapsed += float(CurrentTime().deltaTime);
    co_await NextFrame();
    if (last) break;
  }
  (void)slot;
}

}  // namespace tp
