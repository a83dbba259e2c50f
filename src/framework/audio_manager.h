#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

// The effect clips the game's code plays by number: their places in the
// authored effects list (the audio manager's sfxAudioClip).
namespace sfx {
enum : int {
  Jump = 0,
  Landing = 1,
  Qualified = 5,      // the local player qualified for the next round
  CountdownBeep = 6,  // each of the countdown's last three seconds
  RoundStart = 7,
  Eliminated = 8,  // the local player was eliminated
  ButtonDown = 9,
  ButtonUp = 10,
  ObstacleHit = 11,  // a fake door or a spinning log
  FirstHit = 12,     // hit sounds: one of FirstHit..LastHit is drawn
  LastHit = 20,
  Refusal = 21,  // a locked item that cannot be had
  Reward = 22,   // a purchase or a reward
  Drums = 24,    // half a second after a level scene starts
};
}  // namespace sfx

// The music clips played by number.
namespace bgm {
enum : int {
  QualifiedJingle = 2,  // the round ended with the local player qualified
};
}  // namespace bgm

// Where the audio manager's one-shots come from: the effect pools, which set
// these when they are made. `take` hands out a free switched-off copy with an
// audio source (null when none); `startLife` starts the copy's life, after
// which it switches itself off and goes back.
struct OneShotAudioSources {
  std::function<GameObject*()> take;
  std::function<void(GameObject*)> startLife;
};

// Whether an advertisement is on screen (the ad layer sets it).
struct AdvertisementState {
  bool showing = false;
};

class AudioClipDatabase : public Asset {
  TP_TYPE(AudioClipDatabase)
  std::vector<AudioClip*> audioClips;
  const std::vector<AudioClip*>& AudioClips() const { return audioClips; }
  void DeclareFields(Fields& f) override { TP_FIELDS(f, audioClips); }
};

// The one place the game plays sound through: music, effects, voice and
// ambient channels, each with its own source, clips and volume.
class AudioManager : public Behaviour {
  TP_TYPE(AudioManager)
  static AudioManager* Instance();

  Ref<AudioSource> bgmAudioSource, sfxAudioSource, voiceAudioSource, ambientAudioSource;
  AudioClipDatabase* bgmAudioDatabase = nullptr;
  std::vector<AudioClip*> sfxAudioClip, voiceAudioClip, ambientAudioClip;
  float bgmCurrentVolume = 1, sfxCurrentVolume = 1, voiceCurrentVolume = 1, ambientCurrentVolume = 1;
  Coroutine fadeBGMCoroutine, fadeSFXCoroutine, fadeVoiceCoroutine, fadeAmbientCoroutine;
  bool initialized = false;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, bgmAudioSource, sfxAudioSource, voiceAudioSource, ambientAudioSource, bgmAudioDatabase,
              sfxAudioClip, voiceAudioClip, ambientAudioClip);
  }

  void PlayBGM(int index, bool loop);
  void PlayBGM(const std::string& clipName, bool loop);
  void PlaySFX(int index);
  void PlaySFX(const std::string& clipName);
  void PlayVoice(int index);
  void PlayVoice(const std::string& clipName);
  void PlayAmbient(int index);
  void PlayAmbient(const std::string& clipName);

  void PauseBGM() { Pause(bgmAudioSource.get()); }
  void PauseSFX() { Pause(sfxAudioSource.get()); }
  void PauseVoice() { Pause(voiceAudioSource.get()); }
  void PauseAmbient() { Pause(ambientAudioSource.get()); }
  void UnpauseBGM() { Unpause(bgmAudioSource.get()); }
  void UnpauseSFX() { Unpause(sfxAudioSource.get()); }
  void UnpauseVoice() { Unpause(voiceAudioSource.get()); }
  void UnpauseAmbient() { Unpause(ambientAudioSource.get()); }
  void MuteBGM() { SetMute(bgmAudioSource.get(), true); }
  void UnmuteBGM() { SetMute(bgmAudioSource.get(), false); }
  void MuteSFX();
  void UnmuteSFX();
  void MuteVoice() { SetMute(voiceAudioSource.get(), true); }
  void UnmuteVoice() { SetMute(voiceAudioSource.get(), false); }
  void MuteAmbient() { SetMute(ambientAudioSource.get(), true); }
  void UnmuteAmbient() { SetMute(ambientAudioSource.get(), false); }
  void FadeBGM(float fadeTime, float startVolume, float endVolume) { Fade(bgmAudioSource.get(), fadeBGMCoroutine, fadeTime, startVolume, endVolume); }
  void FadeSFX(float fadeTime, float startVolume, float endVolume) { Fade(sfxAudioSource.get(), fadeSFXCoroutine, fadeTime, startVolume, endVolume); }
  void FadeVoice(float fadeTime, float startVolume, float endVolume) { Fade(voiceAudioSource.get(), fadeVoiceCoroutine, fadeTime, startVolume, endVolume); }
  void FadeAmbient(float fadeTime, float startVolume, float endVolume) { Fade(ambientAudioSource.get(), fadeAmbientCoroutine, fadeTime, startVolume, endVolume); }
  void StopBGM() { Stop(bgmAudioSource.get(), fadeBGMCoroutine); }
  void StopSFX() { Stop(sfxAudioSource.get(), fadeSFXCoroutine); }
  void StopVoice() { Stop(voiceAudioSource.get(), fadeVoiceCoroutine); }
  void StopAmbient() { Stop(ambientAudioSource.get(), fadeAmbientCoroutine); }

  void Awake() override;
  void Start() override { initialized = true; }

 private:
  void PlayAudio(AudioSource* source, const std::vector<AudioClip*>* clips, float volume, int index);
  void PlayAudio(AudioSource* source, const std::vector<AudioClip*>* clips, float volume, const std::string& name);
  bool Check(AudioSource* s);
  void Pause(AudioSource* s);
  void Unpause(AudioSource* s);
  void SetMute(AudioSource* s, bool m);
  void Fade(AudioSource* s, Coroutine& slot, float time, float from, float to);
  void Stop(AudioSource* s, Coroutine& slot);
  Routine FadeRoutine(AudioSource* s, float time, float from, float to, Coroutine* slot);
  const std::vector<AudioClip*>* BgmClips() const { return bgmAudioDatabase ? &bgmAudioDatabase->audioClips : nullptr; }
};

}  // namespace tp
