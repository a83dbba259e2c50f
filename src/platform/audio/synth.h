#pragma once
// The game's own synthesizer: oscillators, envelopes, noise, filters, a drum
// kit and a handful of instruments. Everything renders offline into float
// buffers; `Master` turns a buffer into 16-bit PCM. No engine types here, so
// the clip tool links this alone.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tp::synth {

constexpr int kRate = 44100;
constexpr double kTau = 6.283185307179586;

using Signal = std::vector<float>;  // mono, kRate

// Stereo float buffer.
struct Buffer {
  std::vector<float> l, r;
  Buffer() = default;
  explicit Buffer(size_t frames) : l(frames, 0.f), r(frames, 0.f) {}
  size_t frames() const { return l.size(); }
  void Resize(size_t frames) {
    l.resize(frames, 0.f);
    r.resize(frames, 0.f);
  }
  // Adds a mono signal at a frame offset, panned (-1 left .. 1 right, equal power).
  void Mix(const Signal& s, long at, float gain, float pan = 0);
  // Adds another buffer at a frame offset.
  void Mix(const Buffer& b, long at, float gain);
  // Adds a mono signal with a different pan at its start and its end.
  void MixSweep(const Signal& s, long at, float gain, float pan0, float pan1);
  void Scale(float g);
};

inline size_t Frames(double seconds) { return size_t(seconds * kRate + 0.5); }

// Pitch: MIDI note numbers (A4 = 69 = 440 Hz); fractional notes bend.
double NoteHz(double midi);
// "C4" → 60, "F#3" → 54, "Bb2" → 46; -1 when it is not a note name.
int NoteNumber(const std::string& name);

// Small deterministic random numbers (every clip renders the same every time).
class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed ? seed : 0x9e3779b9u) {}
  uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  float Uniform() { return float(Next() >> 8) / 16777216.f; }  // [0, 1)
  float Bipolar() { return Uniform() * 2.f - 1.f; }
  float Range(float a, float b) { return a + (b - a) * Uniform(); }
  int Int(int n) { return n > 0 ? int(Next() % uint32_t(n)) : 0; }

 private:
  uint32_t s_;
};
uint32_t HashName(const std::string& s);

// Attack-decay-sustain-release over a gate of `gate` seconds.
struct Adsr {
  float a = 0.005f, d = 0.1f, s = 0.7f, r = 0.1f;
  float At(float t, float gate) const;
  float Length(float gate) const { return gate + r; }
};

// Exponential decay curve: 1 at 0, 1/e at tau.
inline float Decay(float t, float tau) { return t < 0 ? 0.f : __builtin_expf(-t / tau); }

enum class Wave { Sine, Triangle, Saw, Square };

// Band-limited oscillator (polyBLEP edges).
class Osc {
 public:
  explicit Osc(double phase = 0) : phase_(phase) {}
  float Next(double hz, Wave w, float pulseWidth = 0.5f);
  double phase() const { return phase_; }

 private:
  double phase_;
};

// Zero-delay state-variable filter; stays stable while its cutoff moves.
class Svf {
 public:
  void Set(double hz, double q);
  float Low(float x);
  float High(float x);
  float Band(float x);
  void Reset() { ic1_ = ic2_ = 0; }

 private:
  void Tick(float x);
  double a1_ = 0, a2_ = 0, a3_ = 0, k_ = 1;
  double ic1_ = 0, ic2_ = 0, low_ = 0, band_ = 0, high_ = 0;
};

// A note for an instrument: pitch, how long the key is held, how hard.
struct NoteSpec {
  double hz = 440;
  float gate = 0.25f;  // seconds
  float vel = 1.f;     // 0..1
  uint32_t seed = 1;
};

// Pitched instruments.
Signal Marimba(const NoteSpec& n);
Signal Bell(const NoteSpec& n);      // glockenspiel-like
Signal Pluck(const NoteSpec& n);     // bright synth pluck
Signal Lead(const NoteSpec& n);      // square lead with vibrato
Signal SawLead(const NoteSpec& n);   // brighter, detuned saws
Signal Bass(const NoteSpec& n);      // filtered saw bass
Signal BouncyBass(const NoteSpec& n);  // round, tuba-like
Signal Pad(const NoteSpec& n);
Signal Brass(const NoteSpec& n);
Signal Organ(const NoteSpec& n);
Signal Flute(const NoteSpec& n);

// Drum kit (vel 0..1; `tune` scales the pitch of pitched drums).
Signal Kick(float vel, float tune = 1);
Signal Snare(float vel, float tune = 1);
Signal Clap(float vel, uint32_t seed = 7);
Signal HatClosed(float vel);
Signal HatOpen(float vel);
Signal Shaker(float vel, uint32_t seed = 11);
Signal Tom(float vel, double hz);
Signal Crash(float vel);
Signal Rim(float vel);
Signal Cowbell(float vel);
Signal WoodBlock(float vel, double hz);

// Adds a sine partial that starts at `amp` and decays with `tau` (seconds);
// stops once it is inaudible. Cheap: a rotating phasor, no sin() per sample.
void AddPartial(Signal& s, double hz, float amp, float tau, size_t at = 0);

// White noise of a length.
Signal Noise(size_t frames, uint32_t seed);

// Effects on whole buffers. `circular` treats the buffer as a loop, so tails
// that run past the end come back in at the start.
// Both return the effect's output only (a send); mix it back at the level wanted.
Buffer Room(const Buffer& in, float room, float damp, bool circular);
Buffer Echo(const Buffer& in, double delaySec, float feedback, bool circular);
// Adds what lies beyond `frames` back onto the start, then cuts to `frames`.
void WrapTail(Buffer& b, size_t frames);
void Fade(Buffer& b, double inSec, double outSec);

// 16-bit PCM, interleaved.
struct Pcm {
  int rate = kRate;
  int channels = 1;
  std::vector<int16_t> samples;
  size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
  double seconds() const { return double(frames()) / rate; }
};

struct MasterSpec {
  int channels = 2;
  float peak = 0.89f;       // ceiling, of full scale
  float targetRms = 0;      // >0: level to this RMS first (music), then limit
  float loudestRms = 0;     // >0: level so the loudest 50 ms has this RMS (effects),
                            // with at most 3 dB going into the limiter
  bool loop = false;        // the limiter treats the buffer as a loop
};
// Levels, limits (look-ahead, no sample beyond the ceiling) and converts.
Pcm Master(const Buffer& b, const MasterSpec& spec);

// WAV files (RIFF, PCM 16-bit).
bool WriteWav(const std::filesystem::path& file, const Pcm& pcm);
std::string WavBytes(const Pcm& pcm);

// Measures for checks and the clip tool.
struct Measure {
  double seconds = 0;
  double rms = 0;          // of full scale
  double peak = 0;         // of full scale
  size_t clipped = 0;      // samples at full scale
  double loudest = 0;      // RMS of the loudest 50 ms
  double headDb = 0;       // level of the first and of the last 50 ms against the whole
  double tailDb = 0;       //   (a loop that fades or falls silent at its ends shows here)
};
Measure Analyse(const Pcm& pcm);

}  // namespace tp::synth
