/*
 * Builds the sound clips from code alone and hands them out by name. A static table, filled on
 * first use, pairs a clip's entry with the function that makes its samples; Catalogue copies the
 * entries, FindClip searches them, and MakeClip runs the matching function. Effects are summed in
 * a mono Signal or a stereo Buffer and leave through MasterSfx, while music loops go from a Style
 * through Compose and Render to Master. A name outside the table that ends in LOOP gets a Style
 * drawn from its hash. Random parts use seeds set inside the functions, so makers share no random
 * state.
 */
#include "platform/audio/clips.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/audio/music.h"

namespace tp::synth {

namespace {

// --- little helpers for effects ----------------------------------------------------------

// A tone whose pitch and level follow functions of time.
Signal Tone(float seconds, const std::function<double(float)>& hz, Wave w, const std::function<float(float)>& amp,
            double phase = 0) {
  Signal s(Frames(seconds));
  Osc o(phase);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    s[i] = o.Next(hz(t), w) * amp(t);
  }
  return s;
}

// Exponential glide from f0 to f1 over `time`, then held.
double Glide(float t, double f0, double f1, float time) {
  // Testing the end first also covers a time of 0: t starts at 0, so f1 comes back before the
  // division below is reached.
  if (t >= time) return f1;
  // Equal times cover equal musical intervals, which needs f0 and f1 above zero. Halfway through
  // Jump's glide from 240 to 760 over 0.14, at t = 0.07, this gives 240 * sqrt(3.167), about 427
  // Hz, not the midpoint of 500.
  return f0 * std::pow(f1 / f0, double(t / time));
}

// Linear fade-in factor: 0 at the first sample, 1 from t = a on. With a of 0 or less the level is
// full at once, and the division is skipped.
float Attack(float t, float a) { return a > 0 && t < a ? t / a : 1.f; }

// Noise through a band-pass whose centre follows a function of time.
Signal NoiseBand(float seconds, uint32_t seed, const std::function<double(float)>& hz, double q,
                 const std::function<float(float)>& amp) {
  Signal s(Frames(seconds));
  Rng rng(seed);
  Svf f;
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    // The centre is moved only on every 16th sample, which saves calls to hz and Set. Since 0 % 16
    // is 0, the filter is tuned before its first sample goes through.
    if (i % 16 == 0) f.Set(hz(t), q);
    s[i] = f.Band(rng.Bipolar()) * amp(t);
  }
  return s;
}

Signal LowPass(Signal s, double hz, double q = 0.7) {
  Svf f;
  f.Set(hz, q);
  for (auto& x : s) x = f.Low(x);
  return s;
}
Signal HighPass(Signal s, double hz, double q = 0.7) {
  Svf f;
  f.Set(hz, q);
  for (auto& x : s) x = f.High(x);
  return s;
}

// Sum of decaying sine partials (struck wood and metal).
Signal Modes(float seconds, const std::vector<std::pair<double, float>>& partials, const std::vector<float>& taus) {
  Signal s(Frames(seconds));
  for (size_t p = 0; p < partials.size(); ++p) AddPartial(s, partials[p].first, partials[p].second, taus[p]);
  return s;
}

// Mixes b into a from sample `at`, scaled by g. a grows with silence when b would run past its end
// and never shrinks, so a short base sound can take a longer layer.
void Add(Signal& a, const Signal& b, float g = 1.f, size_t at = 0) {
  if (a.size() < at + b.size()) a.resize(at + b.size(), 0.f);
  for (size_t i = 0; i < b.size(); ++i) a[at + i] += b[i] * g;
}

Buffer Mono(const Signal& s) {
  Buffer b(s.size());
  b.Mix(s, 0, 1.f, 0.f);
  return b;
}

// Common end of the effects. The short ramps bring both ends to silence, so a clip that starts or
// stops mid-wave doesn't click; they are applied to a copy because the input is const. `channels`
// is 1 for effects built in a Signal and 2 for those placed in stereo.
Pcm MasterSfx(const Buffer& b, int channels) {
  Buffer c = b;
  Fade(c, 0.0005, 0.01);
  return Master(c, {channels, 0.89f, 0, 0.25f, false});
}
Pcm MasterSfx(const Signal& s) { return MasterSfx(Mono(s), 1); }

// --- effects ------------------------------------------------------------------------------

Pcm Jump() {
  // A springy "bwip" upwards with a puff of air.
  auto hz = [](float t) { return Glide(t, 240, 760, 0.14f); };
  auto amp = [](float t) { return Attack(t, 0.004f) * Decay(t, 0.08f); };
  Signal s = Tone(0.26f, hz, Wave::Triangle, amp);
  Add(s, Tone(0.26f, [&](float t) { return hz(t) * 2; }, Wave::Square, [&](float t) { return 0.12f * amp(t); }));
  s = LowPass(s, 5000);
  // Added after the low-pass, so the air keeps its highs while the square layer above loses its
  // harsh ones. Its centre climbs from 2500 to 3460 Hz over the 0.08 s.
  Add(s, NoiseBand(0.08f, 41, [](float t) { return 2500 + 12000 * t; }, 0.8, [](float t) { return 0.25f * Decay(t, 0.02f); }));
  return MasterSfx(s);
}

Pcm Land() {
  // A soft body thump with a puff of dust and a pat of feet.
  Signal s = Tone(0.3f, [](float t) { return Glide(t, 150, 46, 0.1f); }, Wave::Sine,
                  [](float t) { return Attack(t, 0.002f) * Decay(t, 0.07f); });
  Signal dust = LowPass(Noise(Frames(0.12), 44), 900);
  for (size_t i = 0; i < dust.size(); ++i) dust[i] *= Decay(float(i) / kRate, 0.03f);
  Add(s, dust, 0.9f);
  Add(s, NoiseBand(0.05f, 45, [](float) { return 1500.0; }, 1.5, [](float t) { return 0.6f * Decay(t, 0.01f); }));
  return MasterSfx(s);
}

Pcm Whoosh() {
  // A half sine over 0.42 s, silent at both ends, tilted so that the later part is weaker: at the
  // middle it is 1 * 0.85. Past the end it returns 0, since the sine would turn negative there.
  auto amp = [](float t) { float x = t / 0.42f; return x < 1 ? float(std::sin(kTau / 2 * x)) * (1.f - 0.3f * x) : 0.f; };
  Signal s = NoiseBand(0.42f, 47, [](float t) { return 300 + 1900 * std::sin(kTau / 2 * std::min(1.f, t / 0.42f)); }, 1.4, amp);
  Buffer b(s.size());
  b.MixSweep(s, 0, 1.f, -0.7f, 0.7f);
  return MasterSfx(b, 2);
}

Pcm Pop() {
  Signal s = Tone(0.12f, [](float t) { return Glide(t, 480, 1500, 0.03f); }, Wave::Sine,
                  [](float t) { return Attack(t, 0.002f) * Decay(t, 0.03f); });
  Add(s, NoiseBand(0.01f, 49, [](float) { return 4000.0; }, 1.0, [](float t) { return 0.5f * Decay(t, 0.002f); }));
  return MasterSfx(s);
}

// A gliding tone with a vibrato that dies away. The glide lasts the full length and ends at base *
// rise, so a rise below 1 makes the pitch fall, as in the last case of Hit: 300 to 165 Hz.
Signal Spring(float seconds, double base, double rise, float wobble, float wobTau) {
  return Tone(seconds,
              [=](float t) {
                // The wobble is in semitones, 17 swings a second, and turns into a frequency
                // factor below: 3.5 semitones is 2^(3.5/12), about 1.22 times the pitch at full
                // swing.
                double semis = wobble * Decay(t, wobTau) * std::sin(kTau * 17 * t);
                return Glide(t, base, base * rise, seconds) * std::pow(2.0, semis / 12);
              },
              Wave::Sine, [=](float t) { return Attack(t, 0.003f) * Decay(t, seconds * 0.4f); });
}

Pcm Boing() {
  Signal s = Spring(0.55f, 170, 1.35, 3.5f, 0.2f);
  Add(s, Spring(0.55f, 340, 1.35, 3.5f, 0.2f), 0.25f);
  return MasterSfx(s);
}

// Bell arpeggio with sparkle on top: the happy "you made it".
Pcm Qualified() {
  Buffer b(Frames(2.2));
  const char* notes[] = {"C6", "E6", "G6", "C7"};
  for (int k = 0; k < 4; ++k) {
    NoteSpec n{NoteHz(NoteNumber(notes[k])), 0.4f, 0.9f, uint32_t(k + 1)};
    long at = long(Frames(0.075 * k));
    b.Mix(Bell(n), at, 0.8f, -0.45f + 0.3f * float(k));
    n.hz /= 2;
    b.Mix(Marimba(n), at, 0.7f, 0.f);
  }
  Rng rng(53);
  for (int k = 0; k < 10; ++k) {
    NoteSpec n{NoteHz(NoteNumber("C7") + 2 * rng.Int(8)), 0.1f, 0.4f + 0.3f * rng.Uniform(), uint32_t(60 + k)};
    b.Mix(Bell(n), long(Frames(0.3 + 0.06 * k)), 0.3f, rng.Bipolar() * 0.8f);
  }
  // The reverb is made from the dry mix as it stands here, then added to it. Notes mixed in after
  // this line would stay dry, so it has to follow the last note, as in the other effects that use
  // Room.
  b.Mix(Room(b, 0.8f, 0.3f, false), 0, 0.25f);
  return MasterSfx(b, 2);
}

Pcm CountdownBeep() {
  // A clean, round A5 with a brighter octave: easy to hear over the music.
  auto amp = [](float t) { return Attack(t, 0.004f) * (t < 0.13f ? 1.f : Decay(t - 0.13f, 0.03f)); };
  Signal s = Tone(0.26f, [](float) { return 880.0; }, Wave::Sine, amp);
  // The square holds only odd multiples of 880 Hz, and the next, 2640, already lies above the
  // cutoff, so just a little edge is left. The missing octave, 1760, comes from the sine below.
  Add(s, LowPass(Tone(0.26f, [](float) { return 880.0; }, Wave::Square, amp), 2600), 0.22f);
  Add(s, Tone(0.26f, [](float) { return 1760.0; }, Wave::Sine, [&](float t) { return 0.2f * amp(t) * Decay(t, 0.06f); }));
  return MasterSfx(s);
}

Pcm StartHorn() {
  // "GO!": a bright brass chord that swells, over a kick, a snare and a crash.
  Buffer b(Frames(2.0));
  const char* chord[] = {"C4", "G4", "C5", "E5", "G5"};
  for (int k = 0; k < 5; ++k) {
    NoteSpec n{NoteHz(NoteNumber(chord[k])), 0.75f, 1.f, uint32_t(k + 3)};
    b.Mix(Brass(n), 0, 0.55f, -0.4f + 0.2f * float(k));
  }
  NoteSpec top{NoteHz(NoteNumber("C6")), 0.7f, 0.9f, 9};
  b.Mix(SawLead(top), long(Frames(0.02)), 0.25f, 0.2f);
  b.Mix(Kick(1.f), 0, 0.9f, 0);
  b.Mix(Snare(0.9f), 0, 0.5f, 0.1f);
  b.Mix(Crash(1.f), 0, 0.5f, -0.2f);
  b.Mix(Room(b, 0.82f, 0.3f, false), 0, 0.25f);
  return MasterSfx(b, 2);
}

Pcm Eliminated() {
  // The sad trombone: three falling steps and a long wobbling last note.
  Buffer b(Frames(2.6));
  const char* notes[] = {"G3", "F#3", "F3", "E3"};
  const float len[] = {0.32f, 0.32f, 0.32f, 1.1f};
  float at = 0;
  for (int k = 0; k < 4; ++k) {
    NoteSpec n{NoteHz(NoteNumber(notes[k])), len[k] * 0.9f, 0.85f, uint32_t(k + 5)};
    Signal s = Brass(n);
    if (k == 3) {
      // "wah-wah": a slow filter wobble over the held note.
      Svf f;
      for (size_t i = 0; i < s.size(); ++i) {
        float t = float(i) / kRate;
        if (i % 16 == 0) f.Set(300 + 900 * (0.5 + 0.5 * std::sin(kTau * 4.5 * t - 1.5)), 1.5);
        s[i] = f.Low(s[i]) * 1.6f * (1.f - 0.5f * std::min(1.f, t / 1.1f));
      }
    }
    b.Mix(s, long(Frames(at)), 0.8f, 0);
    at += len[k];
  }
  // 0.96 s is three steps of 0.32, so the tom lands with the last note; it has to move if the
  // lengths change.
  b.Mix(Tom(0.4f, 90), long(Frames(0.96)), 0.3f, 0);
  b.Mix(Room(b, 0.8f, 0.35f, false), 0, 0.2f);
  return MasterSfx(b, 2);
}

Pcm Button(bool press) {
  double f0 = press ? 1250 : 700, f1 = press ? 650 : 1350;
  Signal s = Tone(0.08f, [=](float t) { return Glide(t, f0, f1, 0.025f); }, Wave::Sine,
                  [=](float t) { return Attack(t, 0.001f) * Decay(t, press ? 0.022f : 0.016f); });
  Add(s, NoiseBand(0.008f, press ? 61 : 62, [](float) { return 5000.0; }, 1.2,
                   [=](float t) { return (press ? 0.5f : 0.3f) * Decay(t, 0.0015f); }));
  if (!press)
    for (auto& x : s) x *= 0.8f;
  return MasterSfx(s);
}

Pcm DoorHit() {
  // A panel giving way: a thud, a cracking burst and the panel's wooden ring.
  Signal s = Tone(0.6f, [](float t) { return Glide(t, 110, 48, 0.12f); }, Wave::Sine,
                  [](float t) { return Attack(t, 0.002f) * Decay(t, 0.09f); });
  Add(s, Modes(0.6f, {{210, 0.5f}, {487, 0.4f}, {833, 0.3f}, {1340, 0.2f}}, {0.14f, 0.09f, 0.06f, 0.04f}), 0.8f);
  Add(s, NoiseBand(0.3f, 67, [](float t) { return 900 - 600 * std::min(1.f, t / 0.3f); }, 0.9,
                   [](float t) { return 1.2f * Decay(t, 0.05f); }));
  // A short rattle as it settles.
  Signal rattle = NoiseBand(0.4f, 68, [](float) { return 2200.0; }, 2.0, [](float t) {
    // Silent for the first 80 ms, then decaying. fabs folds the 28 Hz sine so both halves count,
    // which gives 56 short bursts a second.
    return t < 0.08f ? 0.f : 0.35f * Decay(t - 0.08f, 0.08f) * float(std::fabs(std::sin(kTau * 28 * t)));
  });
  Add(s, rattle);
  return MasterSfx(s);
}

// Makers passes 0 to 8 in the order of its hit names, so cases and names must move together.
// Number 8 and any number without a case get the spring sound.
Pcm Hit(int kind) {
  Signal s;
  switch (kind) {
    case 0:  // bonk
      s = Tone(0.3f, [](float t) { return Glide(t, 620, 300, 0.02f); }, Wave::Sine,
               [](float t) { return Attack(t, 0.001f) * Decay(t, 0.09f); });
      Add(s, Modes(0.3f, {{300 * 2.76, 0.3f}}, {0.04f}));
      Add(s, NoiseBand(0.01f, 71, [](float) { return 3000.0; }, 1.0, [](float t) { return 0.6f * Decay(t, 0.002f); }));
      break;
    case 1:  // punch
      s = Tone(0.22f, [](float t) { return Glide(t, 140, 55, 0.06f); }, Wave::Sine,
               [](float t) { return Attack(t, 0.001f) * Decay(t, 0.06f); });
      Add(s, LowPass(Noise(Frames(0.08), 72), 2200), 0.9f);
      // Driving the mix by 2.5 into tanh flattens its peaks and thickens it: an input of 1 comes
      // out near 0.99. The decay is applied after, so the squashed sound still dies away.
      for (size_t i = 0; i < s.size(); ++i) s[i] = std::tanh(2.5f * s[i]) * Decay(float(i) / kRate, 0.08f);
      break;
    case 2:  // slap
      s = NoiseBand(0.16f, 73, [](float) { return 2800.0; }, 0.9, [](float t) {
        return std::max(Decay(t, 0.004f), t > 0.006f ? 0.6f * Decay(t - 0.006f, 0.03f) : 0.f);
      });
      Add(s, HighPass(Noise(Frames(0.02), 74), 1500), 0.3f);
      break;
    case 3:  // thud
      s = Tone(0.35f, [](float t) { return Glide(t, 95, 42, 0.1f); }, Wave::Sine,
               [](float t) { return Attack(t, 0.003f) * Decay(t, 0.1f); });
      Add(s, LowPass(Noise(Frames(0.1), 75), 350, 1.0), 1.2f);
      break;
    case 4:  // knock
      s = Modes(0.18f, {{720, 0.8f}, {1890, 0.4f}, {3050, 0.15f}}, {0.05f, 0.025f, 0.012f});
      Add(s, NoiseBand(0.01f, 76, [](float) { return 2500.0; }, 1.0, [](float t) { return 0.5f * Decay(t, 0.002f); }));
      break;
    case 5:  // clang
      s = Modes(0.8f, {{523, 0.6f}, {1131, 0.5f}, {1873, 0.4f}, {2647, 0.3f}, {3411, 0.2f}},
                {0.35f, 0.25f, 0.15f, 0.1f, 0.07f});
      Add(s, NoiseBand(0.02f, 77, [](float) { return 6000.0; }, 1.0, [](float t) { return 0.5f * Decay(t, 0.003f); }));
      break;
    case 6:  // thwack
      s = NoiseBand(0.22f, 78, [](float t) { return Glide(t, 4000, 900, 0.08f); }, 1.2, [](float t) { return Decay(t, 0.035f); });
      Add(s, Tone(0.12f, [](float t) { return Glide(t, 900, 280, 0.05f); }, Wave::Triangle,
                  [](float t) { return 0.6f * Decay(t, 0.03f); }));
      break;
    case 7:  // squeaky toy
      s = LowPass(Tone(0.22f,
                       [](float t) {
                         double base = t < 0.08f ? Glide(t, 1150, 1700, 0.08f) : Glide(t - 0.08f, 1700, 1250, 0.14f);
                         return base * std::pow(2.0, 0.25 * std::sin(kTau * 30 * t) / 12);
                       },
                       Wave::Square, [](float t) { return Attack(t, 0.01f) * (t < 0.16f ? 1.f : Decay(t - 0.16f, 0.02f)); }),
                  3000, 2.0);
      break;
    default:  // boing hit
      s = Spring(0.4f, 300, 0.55, 2.5f, 0.12f);
      Add(s, LowPass(Noise(Frames(0.03), 79), 1500), 0.4f);
      break;
  }
  return MasterSfx(s);
}

Pcm Refusal() {
  // "Uh-uh": two short low buzzes, the second lower.
  Signal s(Frames(0.4));
  const double hz[2] = {NoteHz(NoteNumber("E3")), NoteHz(NoteNumber("C3"))};
  for (int k = 0; k < 2; ++k) {
    Signal b = LowPass(Tone(0.15f, [=](float t) { return hz[k] * (1 - 0.04 * t / 0.15); }, Wave::Square,
                            [](float t) { return Attack(t, 0.005f) * (t < 0.11f ? 1.f : Decay(t - 0.11f, 0.015f)); }),
                       1400, 0.9);
    Add(s, b, 1.f, Frames(0.17 * k));
  }
  return MasterSfx(s);
}

Pcm Purchase() {
  // The coin: a quick B5 then a ringing E6, with shimmer.
  Buffer b(Frames(1.2));
  // One coin note: full level for len, then a ring that fades in the extra 0.6 s. The first coin
  // is held 0.07 s and the second starts at 0.075, so the second strikes just as the first begins
  // to fade.
  auto coin = [&](const char* note, double at, float len, float g) {
    double hz = NoteHz(NoteNumber(note));
    auto amp = [=](float t) { return Attack(t, 0.002f) * (t < len ? 1.f : Decay(t - len, 0.12f)); };
    Signal s = LowPass(Tone(len + 0.6f, [=](float) { return hz; }, Wave::Square, amp), 5000);
    Add(s, Tone(len + 0.6f, [=](float) { return hz * 2; }, Wave::Sine, [=](float t) { return 0.3f * amp(t); }));
    b.Mix(s, long(Frames(at)), g, 0);
  };
  coin("B5", 0, 0.07f, 0.35f);
  coin("E6", 0.075, 0.25f, 0.35f);
  Rng rng(81);
  for (int k = 0; k < 6; ++k) {
    NoteSpec n{NoteHz(NoteNumber("E7") + 2 * rng.Int(6)), 0.05f, 0.5f, uint32_t(90 + k)};
    b.Mix(Bell(n), long(Frames(0.1 + 0.05 * k)), 0.2f, rng.Bipolar() * 0.7f);
  }
  b.Mix(Room(b, 0.75f, 0.3f, false), 0, 0.15f);
  return MasterSfx(b, 2);
}

Pcm Sparkle() {
  Buffer b(Frames(1.6));
  Rng rng(83);
  const int penta[5] = {0, 2, 4, 7, 9};
  for (int k = 0; k < 12; ++k) {
    // Climbs the pentatonic scale and moves up an octave after five notes. For k = 7 that is
    // penta[2] + 12 = 16 semitones above C6, the E7.
    int note = NoteNumber("C6") + penta[k % 5] + 12 * (k / 5);
    NoteSpec n{NoteHz(note), 0.1f, 0.5f + 0.4f * rng.Uniform(), uint32_t(100 + k)};
    b.Mix(Bell(n), long(Frames(0.045 * k + 0.01 * rng.Uniform())), 0.5f, rng.Bipolar() * 0.8f);
  }
  b.Mix(Room(b, 0.85f, 0.2f, false), 0, 0.3f);
  return MasterSfx(b, 2);
}

Pcm DrumRoll() {
  // A snare roll that speeds up and swells, landing on kick, tom and crash.
  Buffer b(Frames(2.6));
  double t = 0;
  const double end = 1.1;
  Rng rng(85);
  while (t < end) {
    float x = float(t / end);
    b.Mix(Snare(0.3f + 0.6f * x * x), long(Frames(t)), 0.7f, 0.15f * rng.Bipolar());
    // The gap shrinks from 75 ms towards 35 ms as x goes from 0 to 1. It stays positive, so the
    // loop ends.
    t += 0.075 - 0.04 * x;
  }
  long hit = long(Frames(end + 0.03));
  b.Mix(Kick(1.f), hit, 1.f, 0);
  b.Mix(Tom(1.f, 110), hit, 0.7f, -0.2f);
  b.Mix(Crash(1.f), hit, 0.7f, 0.3f);
  b.Mix(Snare(1.f), hit, 0.5f, 0);
  b.Mix(Room(b, 0.8f, 0.3f, false), 0, 0.25f);
  return MasterSfx(b, 2);
}

// --- music ---------------------------------------------------------------------------------

Pcm MasterMusic(const Buffer& b, bool loop) { return Master(b, {2, 0.89f, 0.17f, 0, loop}); }

// Played as a one-shot, which lives three seconds: the jingle rings out within that.
constexpr double kOneShotSeconds = 2.9;

// Cuts before fading, so the 0.35 s fade falls on the new end. An empty buffer skips mastering and
// gives an empty Pcm.
Pcm FitOneShot(Buffer b) {
  if (b.frames() > Frames(kOneShotSeconds)) b.Resize(Frames(kOneShotSeconds));
  Fade(b, 0, 0.35);
  return b.frames() ? Master(b, {2, 0.89f, 0.17f, 0, false}) : Pcm{};
}

Pcm QualifiedJingle() {
  Song s;
  s.bpm = 140;
  s.bars = 2;
  s.loop = false;
  s.room = 0.3f;
  // A run up to the top C, held over a big C major from beat 3.
  const char* line = "G4/1 A4/1 B4/1 C5/1 E5/2 G5/2 E5/2 G5/2 C6/8!";
  s.Line(Inst::Brass, 0, line, 0.85f);
  s.Line(Inst::Marimba, 0, line, 0.8f, 12, 0.3f);
  s.Line(Inst::Pad, 3, "C4+E4+G4+C5/8", 0.7f);
  s.Line(Inst::Brass, 3, "C4+G4+E5/8", 0.7f, 0, -0.2f);
  s.Line(Inst::Bass, 0, "r/4 C2/2 r/2 G1/2 r/2 C2/8", 0.9f);
  for (int k = 0; k < 12; ++k) s.Add(Inst::Snare, k / 4.0, 0.25, 60, 0.35f + 0.05f * float(k));
  s.Add(Inst::Tom, 2.5, 0.25, 57, 0.8f);
  s.Add(Inst::Tom, 2.75, 0.25, 50, 0.9f);
  s.Add(Inst::Kick, 3, 0.25, 60, 1.f);
  s.Add(Inst::Crash, 3, 1, 60, 1.f, -0.2f);
  s.Line(Inst::Bell, 3.25, "C7/1 G6/1 E6/1 C6/1 E6/1 G6/1 C7/4", 0.5f, 0, 0.4f);
  // Two bars of four beats at 140 bpm last about 3.43 s, and Render doesn't trim below that, so
  // FitOneShot cuts the ring at 2.9 s. The last written note, the bell's, ends at beat 5.75, about
  // 2.46 s.
  return FitOneShot(Render(s));
}

Style MenuStyle() {
  Style st;
  st.bpm = 120;
  st.bars = 8;
  st.tonic = 60;
  st.chords = {"I", "V", "vi", "IV", "I", "V", "IV", "V"};
  st.groove = Groove::Backbeat;
  st.comp = Comp::Offbeat;
  st.bass = BassLine::Octaves;
  st.lead = Inst::Marimba;
  st.harmony = Inst::Pluck;
  st.counter = Inst::Bell;
  st.seed = 101;
  // Eight rows of 16 sixteenths, one bar each, which line up with the eight chords above. The
  // pitches are absolute, written for tonic 60; changing the tonic moves the chords and bass but
  // not this line.
  st.melody =
      "E5/2 G5/2 C6/4 B5/2 G5/2 E5/4 "
      "D5/2 G5/2 B5/4 A5/2 G5/2 D5/4 "
      "C5/2 E5/2 A5/4 G5/2 E5/2 C5/2 E5/2 "
      "F5/3 E5/3 D5/2 C5/4 A4/4 "
      "E5/2 G5/2 C6/4 D6/2 C6/2 G5/4 "
      "B5/2 A5/2 G5/4 D5/4 G5/4 "
      "A5/3 G5/3 F5/2 E5/2 F5/2 A5/4 "
      "G5/4 F5/2 E5/2 D5/4 B4/4";
  return st;
}

Style WaitingStyle() {
  Style st;
  st.bpm = 112;
  st.bars = 16;
  st.tonic = 57;
  st.minor = true;
  st.chords = {"i", "VI", "III", "VII", "i", "VI", "iv", "V"};
  st.groove = Groove::Bounce;
  st.comp = Comp::Arp;
  st.bass = BassLine::RootFifth;
  st.lead = Inst::Flute;
  st.harmony = Inst::Pluck;
  st.counter = Inst::Marimba;
  st.swing = 0.15f;
  st.seed = 202;
  return st;
}

Style WinStyle() {
  Style st;
  st.bpm = 126;
  st.bars = 16;
  st.tonic = 65;
  st.chords = {"I", "IV", "V", "I", "vi", "IV", "V", "I"};
  st.groove = Groove::FourOnFloor;
  st.comp = Comp::Stabs;
  st.bass = BassLine::Octaves;
  st.lead = Inst::Marimba;
  st.harmony = Inst::Brass;
  st.counter = Inst::Bell;
  st.cowbell = true;
  st.seed = 303;
  // These eight bars fill half of the 16, so Compose plays them twice, and the second time the
  // bell doubles them an octave higher.
  st.melody =
      "C5/2 F5/2 A5/2 C6/2 A5/4 F5/4 "
      "D5/2 F5/2 Bb5/4 A5/2 G5/2 F5/4 "
      "E5/2 G5/2 C6/4 Bb5/2 A5/2 G5/4 "
      "A5/4 G5/2 F5/2 C5/8 "
      "D5/2 F5/2 A5/2 D6/2 C6/4 A5/4 "
      "Bb5/2 A5/2 G5/2 F5/2 D5/4 F5/4 "
      "G5/2 A5/2 Bb5/2 C6/2 E6/4 G5/4 "
      "F6/6! C6/2 A5/4 F5/4";
  return st;
}

// One style per level, in level order.
Style LevelStyle(int level) {
  Style st;
  st.seed = uint32_t(1000 + 17 * level);
  // The cases follow the order of LevelMusic, whose index arrives here as level; an index past 5
  // lands on the default.
  switch (level) {
    case 0:  // FakeDoors: sunny G, four on the floor, cowbell
      st.bpm = 124; st.tonic = 67; st.chords = {"I", "vi", "IV", "V"};
      st.groove = Groove::FourOnFloor; st.comp = Comp::Offbeat; st.bass = BassLine::Octaves;
      st.lead = Inst::Marimba; st.harmony = Inst::Pluck; st.counter = Inst::Bell; st.cowbell = true;
      break;
    case 1:  // SlidingDoors: D, organ stabs, a funky bass
      st.bpm = 120; st.tonic = 62; st.chords = {"I", "iii", "IV", "V", "vi", "IV", "ii", "V"};
      st.groove = Groove::Backbeat; st.comp = Comp::Stabs; st.bass = BassLine::Syncopated;
      st.lead = Inst::Lead; st.harmony = Inst::Organ; st.counter = Inst::Bell; st.swing = 0.12f;
      break;
    case 2:  // JumpChamp: E minor, driving
      st.bpm = 128; st.tonic = 64; st.minor = true; st.chords = {"i", "VI", "III", "VII"};
      st.groove = Groove::Gallop; st.comp = Comp::Arp; st.bass = BassLine::Octaves;
      st.lead = Inst::SawLead; st.harmony = Inst::Pluck; st.counter = Inst::Bell;
      break;
    case 3:  // CrownRace: Bb, brass, the big one
      st.bpm = 130; st.tonic = 58; st.chords = {"I", "bVII", "IV", "I", "I", "bVII", "IV", "V"};
      st.groove = Groove::FourOnFloor; st.comp = Comp::Stabs; st.bass = BassLine::RootFifth;
      st.lead = Inst::SawLead; st.harmony = Inst::Brass; st.counter = Inst::Bell;
      break;
    case 4:  // HexTiles: D minor, nervous arpeggios
      st.bpm = 126; st.tonic = 62; st.minor = true; st.chords = {"i", "bVI", "bIII", "bVII", "i", "bVI", "iv", "V"};
      st.groove = Groove::Backbeat; st.comp = Comp::Arp; st.bass = BassLine::Syncopated;
      st.lead = Inst::Lead; st.harmony = Inst::Pluck; st.counter = Inst::Marimba;
      break;
    case 5:  // FakeFloors: A, bouncy organ and tuba, wood blocks
      st.bpm = 122; st.tonic = 57; st.chords = {"I", "IV", "vi", "V"};
      st.groove = Groove::Bounce; st.comp = Comp::Offbeat; st.bass = BassLine::Walk; st.bassInst = Inst::BouncyBass;
      st.lead = Inst::Marimba; st.harmony = Inst::Organ; st.counter = Inst::Flute; st.woodblocks = true; st.swing = 0.18f;
      break;
    default:  // BouncingBalls: Eb, swung and springy
      st.bpm = 118; st.tonic = 63; st.chords = {"I", "vi", "ii", "V"};
      st.groove = Groove::Bounce; st.comp = Comp::Offbeat; st.bass = BassLine::Walk; st.bassInst = Inst::BouncyBass;
      st.lead = Inst::Lead; st.harmony = Inst::Pluck; st.counter = Inst::Marimba; st.woodblocks = true; st.swing = 0.2f;
      break;
  }
  return st;
}

// A loop of its own for any other music name, drawn from the name.
Style StyleFromName(const std::string& name) {
  // One generator feeds the choices in a fixed sequence, so a name keeps its tune. Adding,
  // removing or reordering a draw changes the music of names already in use.
  Rng rng(HashName(name));
  Style st;
  st.seed = HashName(name);
  st.bpm = 116 + 2 * rng.Int(8);
  st.tonic = 57 + rng.Int(12);
  st.minor = rng.Int(3) == 0;
  static const std::vector<std::vector<std::string>> kMajor = {
      {"I", "V", "vi", "IV"}, {"I", "vi", "IV", "V"}, {"I", "IV", "V", "IV"}, {"vi", "IV", "I", "V"}, {"I", "iii", "IV", "V"}};
  static const std::vector<std::vector<std::string>> kMinor = {
      {"i", "VI", "III", "VII"}, {"i", "iv", "VII", "III"}, {"i", "VI", "iv", "V"}};
  st.chords = st.minor ? kMinor[size_t(rng.Int(3))] : kMajor[size_t(rng.Int(5))];
  st.groove = Groove(rng.Int(5));
  st.comp = Comp(rng.Int(3));
  st.bass = BassLine(rng.Int(4));
  if (st.bass == BassLine::Walk) st.bassInst = Inst::BouncyBass;
  const Inst leads[] = {Inst::Marimba, Inst::Lead, Inst::SawLead, Inst::Flute};
  st.lead = leads[rng.Int(4)];
  st.harmony = rng.Int(2) ? Inst::Pluck : Inst::Organ;
  // Never equal to the lead: Compose and Melody leave out the counter line when the two match.
  st.counter = st.lead == Inst::Marimba ? Inst::Bell : Inst::Marimba;
  st.cowbell = rng.Int(3) == 0;
  return st;
}

Pcm Loop(const Style& st) { return MasterMusic(Render(Compose(st)), true); }

Pcm Applause() {
  // A hall of clappers, each with its own hands and pace, and a murmur under them.
  const double seconds = 8.0;
  const size_t length = Frames(seconds);
  Buffer b(length + Frames(1.0));
  Rng rng(97);
  for (int who = 0; who < 28; ++who) {
    double rate = 3.2 + 2.0 * rng.Uniform();  // claps a second
    double centre = 800 + 1600 * rng.Uniform();
    float q = 1.0f + 1.2f * rng.Uniform();
    float tau = 0.008f + 0.014f * rng.Uniform();
    float pan = rng.Bipolar() * 0.9f;
    float level = 0.3f + 0.7f * rng.Uniform();
    // The first clap falls at a random point within one period, so the clappers don't start
    // together. Later gaps vary by 15% either way: at 4 claps a second, from 0.2125 to 0.2875 s.
    for (double t = rng.Uniform() / rate; t < seconds; t += (1.0 / rate) * (0.85 + 0.3 * rng.Uniform())) {
      uint32_t seed = rng.Next();
      Signal c = NoiseBand(tau * 6, seed, [=](float) { return centre; }, q, [=](float x) { return Attack(x, 0.0015f) * Decay(x, tau); });
      b.Mix(c, long(Frames(t)), level * (0.7f + 0.3f * rng.Uniform()), pan);
    }
  }
  Signal murmur = LowPass(Noise(length + Frames(1.0), 98), 600, 0.6);
  for (size_t i = 0; i < murmur.size(); ++i) murmur[i] *= 0.25f * (0.8f + 0.2f * float(std::sin(kTau * 0.37 * double(i) / kRate)));
  b.Mix(murmur, 0, 1.f, 0);
  // Folds the extra second back onto the start, so sounds cut by the loop point carry on. It comes
  // before Room, which then works on the loop itself.
  WrapTail(b, length);
  b.Mix(Room(b, 0.86f, 0.4f, true), 0, 0.35f);
  return Master(b, {2, 0.89f, 0.12f, 0, true});
}

// --- the list ----------------------------------------------------------------------------------

struct Maker {
  ClipEntry entry;
  std::function<Pcm()> make;
};

// Built once, on the first call, and const from then on, so references to it stay valid. Row order
// is the order of Catalogue and also sets the indexes.
const std::vector<Maker>& Makers() {
  static const std::vector<Maker> list = [] {
    std::vector<Maker> m;
    auto sfx = [&](const char* name, std::function<Pcm()> f) {
      int index = 0;
      // Counts the effects already in the table, adding a bool as 0 or 1, so the call order sets
      // the index. The number inside a name is typed by hand and must agree with it.
      for (auto& x : m) index += x.entry.kind == ClipKind::Sfx;
      m.push_back({{name, ClipKind::Sfx, index, false}, std::move(f)});
    };
    sfx("sfx_00_jump", Jump);
    sfx("sfx_01_land", Land);
    sfx("sfx_02_whoosh", Whoosh);
    sfx("sfx_03_pop", Pop);
    sfx("sfx_04_boing", Boing);
    sfx("sfx_05_qualified", Qualified);
    sfx("sfx_06_countdown_beep", CountdownBeep);
    sfx("sfx_07_start_horn", StartHorn);
    sfx("sfx_08_eliminated", Eliminated);
    sfx("sfx_09_button_press", [] { return Button(true); });
    sfx("sfx_10_button_release", [] { return Button(false); });
    sfx("sfx_11_door_hit", DoorHit);
    const char* hits[] = {"bonk", "punch", "slap", "thud", "knock", "clang", "thwack", "squeak", "boing"};
    for (int k = 0; k < 9; ++k) {
      std::string name = "sfx_" + std::to_string(12 + k) + "_hit_" + hits[k];
      // These nine take 12 to 20 because twelve effects stand above them. k is captured by value,
      // since the function runs after the loop is gone.
      m.push_back({{name, ClipKind::Sfx, 12 + k, false}, [k] { return Hit(k); }});
    }
    sfx("sfx_21_refusal", Refusal);
    sfx("sfx_22_purchase", Purchase);
    sfx("sfx_23_sparkle", Sparkle);
    sfx("sfx_24_drum_roll", DrumRoll);
    int bgm = 0;
    auto music = [&](const std::string& name, bool loop, std::function<Pcm()> f) {
      m.push_back({{name, ClipKind::Music, bgm++, loop}, std::move(f)});
    };
    music("Scores LOOP C", true, [] { return Loop(MenuStyle()); });
    music("Scores LOOP A LONG", true, [] { return Loop(WaitingStyle()); });
    music("bgm_02_qualified_jingle", false, QualifiedJingle);
    music("Marimba LONG WIN", true, [] { return Loop(WinStyle()); });
    // k is the level number for LevelStyle and, as four music clips come first, these get indexes
    // 4 to 10.
    for (size_t k = 0; k < LevelMusic().size(); ++k) music(LevelMusic()[k], true, [k] { return Loop(LevelStyle(int(k))); });
    m.push_back({{"AUDIENCE_Clapping_Hall_04_Crop1_stereo", ClipKind::Ambient, 0, true}, Applause});
    return m;
  }();
  return list;
}

}  // namespace

// The position in this list picks the case in LevelStyle, so both must keep one order. A name
// added at the end without its own case gets the default style with a seed of its own.
const std::vector<std::string>& LevelMusic() {
  static const std::vector<std::string> names = {
      "Level FakeDoors LOOP", "Level SlidingDoors LOOP", "Level JumpChamp LOOP", "Level CrownRace LOOP",
      "Level HexTiles LOOP",  "Level FakeFloors LOOP",   "Level BouncingBalls LOOP"};
  return names;
}

// A copy of the entries alone, made once. Being static and const, it lets FindClip return pointers
// that stay valid while the program runs.
const std::vector<ClipEntry>& Catalogue() {
  static const std::vector<ClipEntry> list = [] {
    std::vector<ClipEntry> v;
    for (auto& m : Makers()) v.push_back(m.entry);
    return v;
  }();
  return list;
}

const ClipEntry* FindClip(const std::string& name) {
  for (auto& e : Catalogue())
    if (e.name == name) return &e;
  return nullptr;
}

namespace {
// Looks at the last four characters only. The size test comes first because size() - 4 would wrap
// round for a shorter name. "Scores LOOP C" fails here and is known only through the table.
bool IsLoopName(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, "LOOP") == 0;
}
}  // namespace

bool CanMake(const std::string& name) { return FindClip(name) || IsLoopName(name); }

// The table is searched first, so a listed level loop gets its own style and not one drawn from
// its name. Nothing is cached: a second call synthesizes the clip again, so a caller that needs it
// twice should keep it.
std::optional<Pcm> MakeClip(const std::string& name) {
  for (auto& m : Makers())
    if (m.entry.name == name) return m.make();
  if (IsLoopName(name)) return Loop(StyleFromName(name));
  return std::nullopt;
}

}  // namespace tp::synth
