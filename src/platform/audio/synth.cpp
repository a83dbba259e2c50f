/*
 * Generates notes, drums and effects as samples, mixes them in stereo and masters the mix to
 * 16-bit audio that can be written as WAV or measured. Each instrument builds a mono Signal from
 * oscillators, decaying partials or filtered noise, and Buffer::Mix places it on a stereo
 * timeline. Room and Echo return only the wet sound in a separate buffer, and Master sets the
 * level, limits the peaks and quantises to a Pcm. For loops, WrapTail folds the overhang onto the
 * start, while the circular effects and the looping limiter go round twice so the seam is
 * continuous. Oscillators and filters carry state between samples, so each voice makes its own and
 * steps them in sample order.
 */
#include "platform/audio/synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace tp::synth {

// --- buffers ------------------------------------------------------------------------

namespace {
// A constant-power curve scaled by the square root of 2 and capped at 1, so panning only turns
// down the far side. At pan 0.5 the angle is 3/8 pi: left gets 0.38 * 1.41 = 0.54, and right would
// get 1.31 but is held at 1.
void PanGains(float pan, float& gl, float& gr) {
  pan = std::clamp(pan, -1.f, 1.f);
  float a = (pan + 1.f) * float(kTau / 8);  // 0 .. pi/2
  gl = std::cos(a) * 1.41421356f;
  gr = std::sin(a) * 1.41421356f;
  // Centre stays at unity on both sides.
  gl = std::min(gl, 1.f);
  gr = std::min(gr, 1.f);
}
}  // namespace

// The buffer never grows: samples that land before frame 0 are skipped and the rest is dropped at
// the end. A negative `at` therefore starts the sound partway in.
void Buffer::Mix(const Signal& s, long at, float gain, float pan) {
  float gl, gr;
  PanGains(pan, gl, gr);
  gl *= gain;
  gr *= gain;
  for (size_t i = 0; i < s.size(); ++i) {
    long j = at + long(i);
    if (j < 0) continue;
    if (size_t(j) >= l.size()) break;
    l[size_t(j)] += s[i] * gl;
    r[size_t(j)] += s[i] * gr;
  }
}

void Buffer::MixSweep(const Signal& s, long at, float gain, float pan0, float pan1) {
  for (size_t i = 0; i < s.size(); ++i) {
    long j = at + long(i);
    if (j < 0) continue;
    if (size_t(j) >= l.size()) break;
    float gl, gr;
    // The sweep is spread over the whole signal, including samples skipped before frame 0, so a
    // cut-off start does not shift the pan path. The fraction stops just short of 1.
    PanGains(pan0 + (pan1 - pan0) * float(i) / float(s.size()), gl, gr);
    l[size_t(j)] += s[i] * gl * gain;
    r[size_t(j)] += s[i] * gr * gain;
  }
}

void Buffer::Mix(const Buffer& b, long at, float gain) {
  for (size_t i = 0; i < b.frames(); ++i) {
    long j = at + long(i);
    if (j < 0) continue;
    if (size_t(j) >= l.size()) break;
    l[size_t(j)] += b.l[i] * gain;
    r[size_t(j)] += b.r[i] * gain;
  }
}

void Buffer::Scale(float g) {
  for (auto& x : l) x *= g;
  for (auto& x : r) x *= g;
}

// --- pitch, random ---------------------------------------------------------------------

double NoteHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// Parses a letter, accidentals and an octave, with C-1 as 0. "A4" gives 9 + 5 * 12 = 69, and "Bb3"
// gives 11 - 1 + 4 * 12 = 58. Only the first letter may be in either case; a later 'b' must be
// lower case because it means flat. Malformed text gives -1.
int NoteNumber(const std::string& name) {
  if (name.size() < 2) return -1;
  static const int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  char c = char(std::toupper(static_cast<unsigned char>(name[0])));
  if (c < 'A' || c > 'G') return -1;
  int n = kSteps[c - 'A'];
  size_t i = 1;
  while (i < name.size() && (name[i] == '#' || name[i] == 'b')) n += name[i++] == '#' ? 1 : -1;
  if (i >= name.size()) return -1;
  bool neg = name[i] == '-';
  if (neg) ++i;
  if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
  int octave = 0;
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) octave = octave * 10 + (name[i++] - '0');
  if (i != name.size()) return -1;
  if (neg) octave = -octave;
  return (octave + 1) * 12 + n;
}

// 32-bit FNV-1a. A hash of 0 is turned into 1, so the result is never zero.
uint32_t HashName(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h ? h : 1;
}

// --- envelopes, oscillators, filters --------------------------------------------------

float Adsr::At(float t, float gate) const {
  if (t < 0) return 0;
  // Level while the note is held: a linear rise to 1 over a, a linear fall to s over d, then s.
  // Zero-length stages are passed over by the strict comparisons, so neither division sees a zero.
  auto held = [&](float x) {
    if (x < a) return a > 0 ? x / a : 1.f;
    x -= a;
    if (x < d) return 1.f - (1.f - s) * (x / d);
    return s;
  };
  if (t < gate) return held(t);
  // Release starts from the level actually reached, so a note let go during its attack does not
  // jump. With a = 0.25 and gate = 0.1 it fades from 0.4, and halfway through r it is at 0.4 *
  // 0.25 = 0.1.
  float atRelease = held(gate);
  float x = t - gate;
  if (x >= r) return 0;
  return atRelease * (1.f - x / r) * (1.f - x / r);
}

namespace {
// Correction that rounds off a unit-phase jump within one sample on either side of the wrap, which
// reduces aliasing. It runs from -1 at t = 0 to 0 at t = dt, and from 0 at 1 - dt up to 1 at the
// wrap. The two zones must not overlap, so dt has to stay below 0.5.
double PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}
}  // namespace

float Osc::Next(double hz, Wave w, float pw) {
  // The cap keeps the PolyBlep zones apart and lets the single subtraction below wrap the phase.
  // Phase is accumulated rather than computed from time, so hz may change on every call without a
  // jump in the wave.
  double dt = std::min(hz / kRate, 0.49);
  double p = phase_;
  double v = 0;
  switch (w) {
    case Wave::Sine: v = std::sin(kTau * p); break;
    case Wave::Triangle: v = p < 0.5 ? 4 * p - 1 : 3 - 4 * p; break;
    case Wave::Saw: v = 2 * p - 1 - PolyBlep(p, dt); break;
    case Wave::Square: {
      v = p < pw ? 1.0 : -1.0;
      v += PolyBlep(p, dt);
      // The square also falls at pw, so that edge gets its own correction, measured as phase since
      // the edge. With pw = 0.3 and p = 0.1, q is -0.2 and wraps to 0.8.
      double q = p - pw;
      if (q < 0) q += 1;
      v -= PolyBlep(q, dt);
      break;
    }
  }
  phase_ += dt;
  if (phase_ >= 1) phase_ -= 1;
  return float(v);
}

// Computes coefficients only and leaves the filter's state alone, so the cutoff can move in the
// middle of a note without a restart. The clamp keeps tan() away from its pole at half the sample
// rate, and the floor on q avoids a division by zero.
void Svf::Set(double hz, double q) {
  hz = std::clamp(hz, 10.0, kRate * 0.45);
  double g = std::tan(kTau / 2 * hz / kRate);
  k_ = 1.0 / std::max(q, 0.3);
  a1_ = 1.0 / (1.0 + g * (g + k_));
  a2_ = g * a1_;
  a3_ = g * a2_;
}
// One step of a state-variable filter with trapezoidal integration. ic1_ and ic2_ are the
// integrator memories; v1 is the band output, v2 the low output, and the high output is what
// remains of the input.
void Svf::Tick(float x) {
  double v3 = x - ic2_;
  double v1 = a1_ * ic1_ + a2_ * v3;
  double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
  ic1_ = 2 * v1 - ic1_;
  ic2_ = 2 * v2 - ic2_;
  low_ = v2;
  band_ = v1;
  high_ = x - k_ * v1 - v2;
}
// Low, High and Band each advance the filter by one sample. Code that wants two outputs for the
// same sample needs two filters, as Snare, Hat and Crash have.
float Svf::Low(float x) {
  Tick(x);
  return float(low_);
}
float Svf::High(float x) {
  Tick(x);
  return float(high_);
}
float Svf::Band(float x) {
  Tick(x);
  return float(band_);
}

// Adds a decaying sinusoid by rotating and shrinking one complex number per sample, which avoids
// calling sin and exp in the loop. Partials too close to half the sample rate are skipped
// silently, so high notes simply lose their upper partials.
void AddPartial(Signal& s, double hz, float amp, float tau, size_t at) {
  if (hz <= 0 || hz >= kRate * 0.45 || tau <= 0) return;
  const double w = kTau * hz / kRate, k = std::exp(-1.0 / (double(tau) * kRate));
  const double cr = std::cos(w) * k, ci = std::sin(w) * k;
  double re = 0, im = amp;  // im part is the sine
  size_t end = std::min(s.size(), at + size_t(double(tau) * kRate * 9.2) + 1);  // down 80 dB
  for (size_t i = at; i < end; ++i) {
    s[i] += float(im);
    double nr = re * cr - im * ci;
    im = re * ci + im * cr;
    re = nr;
  }
}

Signal Noise(size_t frames, uint32_t seed) {
  Rng rng(seed);
  Signal s(frames);
  for (auto& x : s) x = rng.Bipolar();
  return s;
}

// --- instruments -------------------------------------------------------------------------

namespace {
// Short noise click for mallets and plucks.
void AddClick(Signal& s, float gain, double hz, uint32_t seed, float tau = 0.0025f) {
  Rng rng(seed);
  Svf f;
  f.Set(hz, 1.2);
  // Only the first six time constants are filled; the rest of the signal is left as it was.
  size_t n = std::min(s.size(), Frames(tau * 6));
  for (size_t i = 0; i < n; ++i) s[i] += f.Band(rng.Bipolar()) * gain * Decay(float(i) / kRate, tau);
}

// Vibrato depth in semitones that fades in after `delay`.
double Vibrato(float t, float delay, float rate, float depth) {
  if (t < delay) return 0;
  // Depth reaches full 0.25 s after the delay, and the sine also counts from the delay, so the
  // pitch leaves the note smoothly. Callers turn the semitones into a ratio with 2^(x / 12): 0.12
  // semitones is a factor of about 1.007.
  float in = std::min(1.f, (t - delay) / 0.25f);
  return depth * in * std::sin(kTau * rate * (t - delay));
}
}  // namespace

Signal Marimba(const NoteSpec& n) {
  // Tuned bar: fundamental, a strong 4th partial and a faint 10th, each dying faster.
  float tau = float(std::clamp(0.55 * std::sqrt(262.0 / n.hz), 0.12, 0.9));
  // The ring shortens as pitch rises, with tau 0.55 s at 262 Hz and 0.275 s at 1048 Hz. A short
  // gate does not damp the bar: at 262 Hz a note of 0.2 s still lasts 5 * 0.55 = 2.75 s.
  float len = std::max(n.gate, tau * 5);
  Signal s(Frames(len));
  const double ratio[3] = {1.0, 3.99, 9.9};
  // Harder hits are brighter as well as louder: the second partial goes from 0.28 at vel 0 to 0.48
  // at vel 1.
  const float amp[3] = {1.f, 0.28f + 0.2f * n.vel, 0.07f};
  const float tauDiv[3] = {1.f, 4.f, 12.f};
  for (int p = 0; p < 3; ++p) AddPartial(s, n.hz * ratio[p], amp[p], tau / tauDiv[p]);
  AddClick(s, 0.35f * n.vel, std::min(n.hz * 6, 6000.0), n.seed);
  // AddPartial's first sample is already at full amplitude, so the onset is ramped over 40 samples
  // to avoid a step from silence.
  for (size_t i = 0; i < std::min<size_t>(s.size(), 40); ++i) s[i] *= float(i) / 40.f;
  for (auto& x : s) x *= 0.5f * (0.4f + 0.6f * n.vel);
  return s;
}

Signal Bell(const NoteSpec& n) {
  // Glockenspiel: inharmonic partials of a struck bar, long ring.
  float tau = float(std::clamp(1.1 * std::sqrt(523.0 / n.hz), 0.3, 1.6));
  Signal s(Frames(std::max(n.gate, tau * 4)));
  const double ratio[4] = {1.0, 2.756, 5.404, 8.933};
  const float amp[4] = {1.f, 0.45f, 0.2f, 0.08f};
  // The divisors are 1, 2.5, 4 and 5.5, so the inharmonic upper partials fade first and leave the
  // fundamental ringing.
  for (int p = 0; p < 4; ++p) AddPartial(s, n.hz * ratio[p], amp[p], tau / (1 + p * 1.5f));
  AddClick(s, 0.2f, 8000, n.seed, 0.0015f);
  for (size_t i = 0; i < std::min<size_t>(s.size(), 30); ++i) s[i] *= float(i) / 30.f;
  for (auto& x : s) x *= 0.4f * (0.4f + 0.6f * n.vel);
  return s;
}

Signal Pluck(const NoteSpec& n) {
  Adsr env{0.002f, 0.25f, 0.25f, 0.12f};
  Signal s(Frames(env.Length(n.gate)));
  Osc a(0), b(0.37);
  Svf f;
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    // The cutoff falls towards 1.5 times the note, and velocity sets how far above that it opens.
    // It is refreshed every 16 samples because Set costs a tan().
    if (i % 16 == 0) f.Set(n.hz * (1.5 + 14.0 * n.vel * Decay(t, 0.09f)), 1.1);
    // The 0.4% detune makes the two oscillators beat slowly, at about 1.8 Hz for a 440 Hz note.
    float x = 0.6f * a.Next(n.hz, Wave::Saw) + 0.4f * b.Next(n.hz * 1.004, Wave::Square, 0.3f);
    s[i] = f.Low(x) * env.At(t, n.gate) * 0.45f * (0.5f + 0.5f * n.vel);
  }
  return s;
}

Signal Lead(const NoteSpec& n) {
  Adsr env{0.006f, 0.12f, 0.75f, 0.09f};
  Signal s(Frames(env.Length(n.gate)));
  Osc a(0), b(0.5);
  Svf f;
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    double hz = n.hz * std::pow(2.0, Vibrato(t, 0.18f, 5.6f, 0.12f) / 12.0);
    if (i % 16 == 0) f.Set(n.hz * (3.0 + 5.0 * Decay(t, 0.15f)), 0.9);
    // The pulse width drifts between 0.35 and 0.65 at 0.8 Hz, so a held note keeps moving.
    float pw = 0.5f - 0.15f * float(std::sin(kTau * 0.8 * t));
    float x = 0.7f * a.Next(hz, Wave::Square, pw) + 0.3f * b.Next(hz * 2.0, Wave::Triangle);
    s[i] = f.Low(x) * env.At(t, n.gate) * 0.32f * (0.5f + 0.5f * n.vel);
  }
  return s;
}

Signal SawLead(const NoteSpec& n) {
  Adsr env{0.004f, 0.15f, 0.7f, 0.1f};
  Signal s(Frames(env.Length(n.gate)));
  Osc a(0), b(0.21), c(0.63);
  Svf f;
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    double hz = n.hz * std::pow(2.0, Vibrato(t, 0.22f, 5.2f, 0.1f) / 12.0);
    if (i % 16 == 0) f.Set(n.hz * (4.0 + 8.0 * Decay(t, 0.12f)), 1.0);
    // Three saws spread 0.6% either side of the note; dividing by three keeps the sum near the
    // level of one.
    float x = (a.Next(hz, Wave::Saw) + b.Next(hz * 1.006, Wave::Saw) + c.Next(hz * 0.994, Wave::Saw)) / 3.f;
    s[i] = f.Low(x) * env.At(t, n.gate) * 0.42f * (0.5f + 0.5f * n.vel);
  }
  return s;
}

Signal Bass(const NoteSpec& n) {
  Adsr env{0.003f, 0.18f, 0.65f, 0.05f};
  Signal s(Frames(env.Length(n.gate)));
  Osc a(0), sub(0);
  Svf f;
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    if (i % 16 == 0) f.Set(n.hz * (2.0 + 10.0 * n.vel * Decay(t, 0.07f)), 1.4);
    // The sine plays at the note itself and bypasses the filter, so the fundamental stays solid
    // while the cutoff moves.
    float x = 0.6f * a.Next(n.hz, Wave::Saw) + 0.6f * sub.Next(n.hz, Wave::Sine);
    // The saturation comes before the envelope, so its drive does not drop as the note fades.
    s[i] = std::tanh(1.6f * f.Low(x)) * env.At(t, n.gate) * 0.55f * (0.6f + 0.4f * n.vel);
  }
  return s;
}

Signal BouncyBass(const NoteSpec& n) {
  Adsr env{0.004f, 0.2f, 0.55f, 0.06f};
  Signal s(Frames(env.Length(n.gate)));
  Osc a(0), b(0);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    // The note starts about a semitone sharp and settles with a 20 ms time constant.
    double hz = n.hz * std::pow(2.0, 1.0 * Decay(t, 0.02f) / 12.0);  // a little "bwomp" into the note
    float x = 0.75f * a.Next(hz, Wave::Sine) + 0.35f * b.Next(hz, Wave::Triangle);
    s[i] = std::tanh(1.3f * x) * env.At(t, n.gate) * 0.6f * (0.6f + 0.4f * n.vel);
  }
  return s;
}

Signal Pad(const NoteSpec& n) {
  Adsr env{0.25f, 0.5f, 0.8f, 0.45f};
  Signal s(Frames(env.Length(n.gate)));
  Osc a(0), b(0.33), c(0.66);
  Svf f;
  // The cutoff is fixed, so it is set once outside the loop. Notes above 600 Hz hit the 2400 Hz
  // ceiling and sound darker relative to their pitch.
  f.Set(std::min(n.hz * 4.0, 2400.0), 0.8);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    float x = (a.Next(n.hz * 0.995, Wave::Saw) + b.Next(n.hz * 1.005, Wave::Saw) + c.Next(n.hz * 2.0, Wave::Triangle) * 0.5f) / 2.5f;
    s[i] = f.Low(x) * env.At(t, n.gate) * 0.3f * (0.5f + 0.5f * n.vel);
  }
  return s;
}

Signal Brass(const NoteSpec& n) {
  Adsr env{0.03f, 0.2f, 0.8f, 0.12f};
  Signal s(Frames(env.Length(n.gate)));
  Osc a(0), b(0.5);
  Svf f;
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    // The attack begins about 0.3 semitones flat and slides up to pitch, well before the vibrato
    // enters at 0.3 s.
    double hz = n.hz * std::pow(2.0, (Vibrato(t, 0.3f, 5.0f, 0.1f) - 0.3 * Decay(t, 0.03f)) / 12.0);
    // The filter opens over 60 ms, longer than the 30 ms attack, so brightness arrives after
    // loudness.
    float open = std::min(1.f, t / 0.06f);
    if (i % 16 == 0) f.Set(n.hz * (1.2 + 6.0 * n.vel * open * (0.7 + 0.3 * Decay(t, 0.3f))), 0.9);
    float x = 0.5f * a.Next(hz, Wave::Saw) + 0.5f * b.Next(hz * 1.003, Wave::Saw);
    s[i] = f.Low(x) * env.At(t, n.gate) * 0.5f * (0.5f + 0.5f * n.vel);
  }
  return s;
}

Signal Organ(const NoteSpec& n) {
  Adsr env{0.01f, 0.05f, 0.9f, 0.06f};
  Signal s(Frames(env.Length(n.gate)));
  double ph[4] = {0, 0, 0, 0};
  const double mul[4] = {1, 2, 3, 4};
  const float amp[4] = {1.f, 0.6f, 0.35f, 0.2f};
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    float x = 0;
    for (int k = 0; k < 4; ++k) {
      x += amp[k] * float(std::sin(kTau * ph[k]));
      ph[k] += n.hz * mul[k] / kRate;
    }
    // The tremolo only dips, moving the gain between 0.88 and 1.
    float trem = 1.f - 0.12f * (0.5f + 0.5f * float(std::sin(kTau * 6.2 * t)));
    s[i] = x * trem * env.At(t, n.gate) * 0.2f * (0.5f + 0.5f * n.vel);
  }
  // Added after the loop so the key click is not softened by the 10 ms attack.
  AddClick(s, 0.1f, 3000, n.seed, 0.001f);
  return s;
}

Signal Flute(const NoteSpec& n) {
  Adsr env{0.04f, 0.1f, 0.85f, 0.1f};
  Signal s(Frames(env.Length(n.gate)));
  Osc a(0), b(0.25);
  Rng rng(n.seed);
  Svf breath;
  // The breath band sits an octave above the written note and does not follow the vibrato.
  breath.Set(n.hz * 2, 2.0);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    double hz = n.hz * std::pow(2.0, Vibrato(t, 0.2f, 5.0f, 0.15f) / 12.0);
    float x = a.Next(hz, Wave::Sine) + 0.15f * b.Next(hz * 2, Wave::Triangle) + 0.12f * breath.Band(rng.Bipolar());
    s[i] = x * env.At(t, n.gate) * 0.42f * (0.5f + 0.5f * n.vel);
  }
  return s;
}

// --- drums --------------------------------------------------------------------------------

Signal Kick(float vel, float tune) {
  Signal s(Frames(0.45));
  double ph = 0;
  Rng rng(3);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    double hz = tune * (48 + 130 * Decay(t, 0.03f) + 40 * Decay(t, 0.004f));
    float body = float(std::sin(kTau * ph)) * Decay(t, 0.26f);
    // The phase is summed step by step because the pitch falls during the hit; sin(hz * t) with a
    // changing hz would bend the sweep. The other drums with a moving pitch do the same.
    ph += hz / kRate;
    float click = rng.Bipolar() * Decay(t, 0.0012f) * 0.4f;
    s[i] = std::tanh(1.8f * (body + click)) * 0.9f * vel;
  }
  return s;
}

Signal Snare(float vel, float tune) {
  Signal s(Frames(0.3));
  double ph = 0;
  Rng rng(5);
  Svf hp, bp;
  hp.Set(1800, 0.7);
  bp.Set(4200, 0.8);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    double hz = tune * (175 + 60 * Decay(t, 0.01f));
    float tone = float(std::sin(kTau * ph)) * Decay(t, 0.05f) * 0.55f;
    ph += hz / kRate;
    // One noise value feeds both filters, so they shape the same noise.
    float n = rng.Bipolar();
    float noise = (hp.High(n) * 0.6f + bp.Band(n) * 0.7f) * Decay(t, 0.11f);
    s[i] = std::tanh(1.4f * (tone + noise)) * 0.75f * vel;
  }
  return s;
}

Signal Clap(float vel, uint32_t seed) {
  Signal s(Frames(0.35));
  Rng rng(seed);
  Svf bp;
  bp.Set(1150, 1.3);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    float env = 0;
    // Three short bursts at 0, 9.5 and 19 ms imitate several hands, and the longer tail starts at
    // 28 ms. Taking the maximum instead of the sum stops overlaps from piling up, and the t test
    // keeps a burst silent before its start.
    for (int k = 0; k < 3; ++k) env = std::max(env, Decay(t - 0.0095f * k, 0.0045f) * (t >= 0.0095f * k ? 1.f : 0.f));
    env = std::max(env, t >= 0.028f ? Decay(t - 0.028f, 0.085f) : 0.f);
    s[i] = bp.Band(rng.Bipolar()) * env * 1.5f * vel;
  }
  return s;
}

namespace {
// Six detuned squares: the metallic ring under hats and cymbals.
Signal Metal(size_t frames) {
  const double hz[6] = {263, 400, 421, 474, 587, 845};
  Signal s(frames);
  Osc o[6] = {Osc(0.1), Osc(0.5), Osc(0.3), Osc(0.7), Osc(0.2), Osc(0.9)};
  for (size_t i = 0; i < frames; ++i) {
    float x = 0;
    for (int k = 0; k < 6; ++k) x += o[k].Next(hz[k] * 1.8, Wave::Square);
    s[i] = x / 6.f;
  }
  return s;
}
Signal Hat(float vel, float tau) {
  // The length follows the decay: 0.022 * 6 + 0.01 = 0.142 s closed, 1.21 s open. The metal signal
  // is then overwritten in place, each sample being read before it is replaced.
  Signal s = Metal(Frames(tau * 6 + 0.01));
  Rng rng(13);
  Svf hp, bp;
  hp.Set(7500, 0.8);
  bp.Set(10500, 1.0);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    float x = 0.6f * s[i] + 0.5f * rng.Bipolar();
    s[i] = (hp.High(x) + 0.5f * bp.Band(x)) * Decay(t, tau) * 0.5f * vel;
  }
  return s;
}
}  // namespace

Signal HatClosed(float vel) { return Hat(vel, 0.022f); }
Signal HatOpen(float vel) { return Hat(vel, 0.2f); }

Signal Shaker(float vel, uint32_t seed) {
  Signal s(Frames(0.12));
  Rng rng(seed);
  Svf hp;
  hp.Set(5500, 0.9);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    float env = t < 0.012f ? t / 0.012f : Decay(t - 0.012f, 0.03f);
    s[i] = hp.High(rng.Bipolar()) * env * 0.35f * vel;
  }
  return s;
}

Signal Tom(float vel, double hz0) {
  Signal s(Frames(0.5));
  double ph = 0;
  Rng rng(17);
  Svf bp;
  bp.Set(hz0 * 3, 1.0);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    // The pitch drops towards 0.72 of hz0, so the drum settles below the frequency it is given.
    double hz = hz0 * (0.72 + 0.5 * Decay(t, 0.05f));
    float x = float(std::sin(kTau * ph)) * Decay(t, 0.22f) + 0.2f * bp.Band(rng.Bipolar()) * Decay(t, 0.03f);
    ph += hz / kRate;
    s[i] = std::tanh(1.5f * x) * 0.75f * vel;
  }
  return s;
}

Signal Crash(float vel) {
  Signal s = Metal(Frames(1.8));
  Rng rng(19);
  Svf hp, bp;
  hp.Set(4200, 0.7);
  bp.Set(7000, 0.6);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    float x = 0.35f * s[i] + 0.8f * rng.Bipolar();
    float env = Decay(t, 0.55f) * (0.7f + 0.3f * Decay(t, 0.05f));
    s[i] = (hp.High(x) * 0.7f + bp.Band(x) * 0.5f) * env * 0.45f * vel;
  }
  return s;
}

Signal Rim(float vel) {
  Signal s(Frames(0.06));
  double ph = 0;
  Rng rng(23);
  Svf bp;
  bp.Set(3000, 2.0);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    s[i] = (float(std::sin(kTau * ph)) * Decay(t, 0.008f) + 0.6f * bp.Band(rng.Bipolar()) * Decay(t, 0.004f)) * 0.6f * vel;
    ph += 1700.0 / kRate;
  }
  return s;
}

Signal Cowbell(float vel) {
  Signal s(Frames(0.35));
  Osc a(0), b(0.3);
  Svf bp;
  bp.Set(1200, 1.2);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    float x = a.Next(540, Wave::Square) + b.Next(800, Wave::Square);
    // A fast 15 ms part gives the strike and a slower 120 ms part the ring; their weights add up
    // to 1.
    float env = 0.6f * Decay(t, 0.015f) + 0.4f * Decay(t, 0.12f);
    s[i] = bp.Band(x) * env * 0.5f * vel;
  }
  return s;
}

Signal WoodBlock(float vel, double hz) {
  Signal s(Frames(0.12));
  double p1 = 0, p2 = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / kRate;
    s[i] = (float(std::sin(kTau * p1)) * Decay(t, 0.03f) + 0.4f * float(std::sin(kTau * p2)) * Decay(t, 0.012f)) * 0.7f * vel;
    p1 += hz / kRate;
    p2 += hz * 2.63 / kRate;
  }
  AddClick(s, 0.3f * vel, hz * 3, 29, 0.001f);
  return s;
}

// --- effects -------------------------------------------------------------------------------

namespace {
// One channel of a small Schroeder/Moorer room: parallel damped combs, then allpasses.
class RoomChannel {
 public:
  // Line lengths are in frames, and spread lengthens each of them so two channels fed the same
  // input differ: the first comb is 1116 frames on the left and 1139 on the right. room is the
  // comb feedback and must stay below 1 for the tail to die away.
  RoomChannel(int spread, float room, float damp) : damp_(damp), fb_(room) {
    static const int kCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int kAll[4] = {556, 441, 341, 225};
    for (int i = 0; i < 8; ++i) combs_[i].buf.assign(size_t(kCombs[i] + spread), 0.f);
    for (int i = 0; i < 4; ++i) alls_[i].buf.assign(size_t(kAll[i] + spread), 0.f);
  }
  float Process(float x) {
    float out = 0;
    for (auto& c : combs_) {
      float y = c.buf[c.pos];
      // A one-pole low-pass inside the feedback loop: a higher damp makes the treble fade sooner
      // than the bass.
      c.store = y * (1 - damp_) + c.store * damp_;
      c.buf[c.pos] = x + c.store * fb_;
      if (++c.pos >= c.buf.size()) c.pos = 0;
      out += y;
    }
    for (auto& a : alls_) {
      float b = a.buf[a.pos];
      // The line must be fed before out is overwritten on the next step, because it stores this
      // stage's input.
      a.buf[a.pos] = out + b * 0.5f;
      out = b - out;
      if (++a.pos >= a.buf.size()) a.pos = 0;
    }
    return out;
  }

 private:
  struct Line {
    std::vector<float> buf;
    size_t pos = 0;
    float store = 0;
  };
  Line combs_[8], alls_[4];
  float damp_, fb_;
};

// Runs `fn(i)` over the buffer once, or twice round for a loop so the second
// pass starts with the tail of the first (the steady state of a looping clip).
template <class Fn>
void Pass(size_t n, bool circular, Fn fn) {
  // The first round's output is thrown away; it runs only to fill the delay lines.
  if (circular)
    for (size_t i = 0; i < n; ++i) fn(i, false);
  for (size_t i = 0; i < n; ++i) fn(i, true);
}
}  // namespace

// The result is exactly as long as the input, so a one-shot needs trailing silence for its tail to
// fit.
Buffer Room(const Buffer& in, float room, float damp, bool circular) {
  RoomChannel L(0, room, damp), R(23, room, damp);
  Buffer out(in.frames());
  Pass(in.frames(), circular, [&](size_t i, bool keep) {
    // Eight combs are added together and each builds up through feedback, so the input is scaled
    // well down first.
    float x = (in.l[i] + in.r[i]) * 0.015f;
    float yl = L.Process(x), yr = R.Process(x);
    if (keep) {
      out.l[i] = yl;
      out.r[i] = yr;
    }
  });
  return out;
}

Buffer Echo(const Buffer& in, double delaySec, float feedback, bool circular) {
  // At least one frame, so the delay lines are never empty when pos indexes them.
  size_t d = std::max<size_t>(1, Frames(delaySec));
  std::vector<float> dl(d, 0.f), dr(d, 0.f);
  size_t pos = 0;
  float lpL = 0, lpR = 0;
  Buffer out(in.frames());
  Pass(in.frames(), circular, [&](size_t i, bool keep) {
    float yl = dl[pos], yr = dr[pos];
    lpL += 0.35f * (yl - lpL);
    lpR += 0.35f * (yr - lpR);
    float mono = (in.l[i] + in.r[i]) * 0.5f;
    // Only the left line takes the input, so echoes alternate sides. With a 0.25 s delay and
    // feedback 0.5 they come left at 0.25 s, right at 0.5 s at about half level, then left at 0.75
    // s at about a quarter, each duller than the last.
    dl[pos] = mono + lpR * feedback;  // crosses over: left echoes come back on the right
    dr[pos] = lpL * feedback;
    if (++pos >= d) pos = 0;
    if (keep) {
      out.l[i] = yl;
      out.r[i] = yr;
    }
  });
  return out;
}

void WrapTail(Buffer& b, size_t frames) {
  if (frames == 0) return;
  // The tail may be longer than the loop and goes round as often as needed: with frames = 4, frame
  // 9 is added to frame 1. Sources lie at or past frames and targets before it, so nothing is
  // added twice.
  for (size_t i = frames; i < b.frames(); ++i) {
    b.l[i % frames] += b.l[i];
    b.r[i % frames] += b.r[i];
  }
  b.Resize(frames);
}

void Fade(Buffer& b, double inSec, double outSec) {
  // Each fade is cut to the buffer's length, and a zero-length one skips its loop and thus its
  // division. If the two overlap, both gains apply. The first faded-in frame and the last
  // faded-out frame are exactly 0.
  size_t n = b.frames(), fi = std::min(n, Frames(inSec)), fo = std::min(n, Frames(outSec));
  for (size_t i = 0; i < fi; ++i) {
    float g = float(i) / float(fi);
    b.l[i] *= g;
    b.r[i] *= g;
  }
  for (size_t i = 0; i < fo; ++i) {
    float g = float(i) / float(fo);
    b.l[n - 1 - i] *= g;
    b.r[n - 1 - i] *= g;
  }
}

// --- mastering ----------------------------------------------------------------------------

Pcm Master(const Buffer& in, const MasterSpec& spec) {
  Buffer b = in;
  size_t n = b.frames();
  // The fold to mono comes before any measuring, so the level is set on what will be written.
  // Keeping both sides equal lets the stereo formulas below serve unchanged.
  if (spec.channels == 1)
    for (size_t i = 0; i < n; ++i) b.l[i] = b.r[i] = (b.l[i] + b.r[i]) * 0.5f;
  auto peakOf = [&] {
    float peak = 0;
    for (size_t i = 0; i < n; ++i) peak = std::max({peak, std::fabs(b.l[i]), std::fabs(b.r[i])});
    return peak;
  };
  // The first target above zero wins: loudestRms, then targetRms, then plain peak normalising.
  if (spec.loudestRms > 0 && n > 0) {
    const size_t w = std::min(n, Frames(0.05));
    double sum = 0, best = 0;
    for (size_t i = 0; i < n; ++i) {
      sum += double(b.l[i]) * b.l[i] + double(b.r[i]) * b.r[i];
      // A running sum over the last 50 ms: the newest frame enters and the one leaving the window
      // is taken out. Rounding can leave it slightly negative, hence the max before the square
      // root.
      if (i >= w) sum -= double(b.l[i - w]) * b.l[i - w] + double(b.r[i - w]) * b.r[i - w];
      best = std::max(best, sum);
    }
    double rms = std::sqrt(std::max(best, 0.0) / double(2 * w));
    float peak = peakOf();
    // The second limit lets peaks exceed spec.peak by at most 1.41, so the limiter never has to
    // cut more than about 3 dB. With loudestRms 0.2, measured rms 0.05, spec.peak 0.9 and measured
    // peak 0.5, the choice is min(4, 2.54) = 2.54.
    if (rms > 1e-9 && peak > 1e-9f) b.Scale(float(std::min(spec.loudestRms / rms, 1.41 * spec.peak / peak)));
  } else if (spec.targetRms > 0 && n > 0) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += double(b.l[i]) * b.l[i] + double(b.r[i]) * b.r[i];
    double rms = std::sqrt(sum / double(2 * n));
    if (rms > 1e-9) b.Scale(float(spec.targetRms / rms));
  } else {
    float peak = peakOf();
    if (peak > 1e-9f) b.Scale(spec.peak / peak);
  }
  // Look-ahead limiter: the gain reaches what each sample needs before the
  // sample arrives (linear ramp down over ~2 ms), then recovers over ~60 ms.
  std::vector<float> g(n, 1.f);
  for (size_t i = 0; i < n; ++i) {
    // Both channels share one gain, set by the louder, so limiting does not shift the stereo
    // image.
    float p = std::max(std::fabs(b.l[i]), std::fabs(b.r[i]));
    if (p > spec.peak) g[i] = spec.peak / p;
  }
  const float ramp = 1.f / float(Frames(0.002));
  const float release = 1.f - std::exp(-1.f / float(Frames(0.06)));
  // A loop needs a second round because a peak near the start must pull the gain down at the end
  // of the clip. The first round sees only the raw need at frame 0; the second sees the finished
  // ramp.
  int rounds = spec.loop ? 2 : 1;
  std::vector<float> a = g;
  for (int k = 0; k < rounds; ++k) {
    for (size_t j = n; j-- > 0;) {
      float next = (j + 1 < n) ? a[j + 1] : (spec.loop ? a[0] : 1.f);
      // Walking backwards, each gain may exceed the following one by at most ramp. With ramp 0.01
      // and a need of 0.5 at frame 100, frame 99 gets 0.51 and the descent begins at frame 50.
      a[j] = std::min(g[j], next + ramp);
    }
  }
  float prev = 1.f;
  if (spec.loop && n) prev = a[n - 1];
  for (int k = 0; k < rounds; ++k) {
    for (size_t j = 0; j < n; ++j) {
      // Drops follow a[j] at once, since it is already ramped, while rises creep towards 1. The
      // gain never exceeds a[j], so every peak stays under the ceiling.
      prev = std::min(a[j], prev + (1.f - prev) * release);
      // For a loop the first round only settles prev, so the recovery carries over the seam.
      if (k == rounds - 1 || !spec.loop) g[j] = prev;
    }
  }
  Pcm pcm;
  pcm.rate = kRate;
  pcm.channels = spec.channels == 1 ? 1 : 2;
  pcm.samples.resize(n * size_t(pcm.channels));
  auto q = [](float x) {
    float v = std::clamp(x, -1.f, 1.f) * 32767.f;
    // Full scale stops at 32766 on both sides, the value Analyse counts as clipped.
    return int16_t(std::lround(std::clamp(v, -32766.f, 32766.f)));
  };
  for (size_t i = 0; i < n; ++i) {
    if (pcm.channels == 1) {
      pcm.samples[i] = q(b.l[i] * g[i]);
    } else {
      pcm.samples[2 * i] = q(b.l[i] * g[i]);
      pcm.samples[2 * i + 1] = q(b.r[i] * g[i]);
    }
  }
  return pcm;
}

// --- files, measures ----------------------------------------------------------------------

namespace {
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(char(v & 0xff));
  s.push_back(char(v >> 8));
}
}  // namespace

std::string WavBytes(const Pcm& pcm) {
  std::string s;
  // RIFF sizes are 32-bit, so the sample data must stay below 4 GiB.
  uint32_t bytes = uint32_t(pcm.samples.size() * 2);
  s.reserve(44 + bytes);
  s += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes minus 8 is 36, plus the data.
  Put32(s, 36 + bytes);
  s += "WAVEfmt ";
  Put32(s, 16);
  // Format 1 is plain integer PCM. The fields after it are channels, rate, bytes per second, bytes
  // per frame and bits per sample; 44100 Hz stereo gives 176400 bytes per second.
  Put16(s, 1);
  Put16(s, uint16_t(pcm.channels));
  Put32(s, uint32_t(pcm.rate));
  Put32(s, uint32_t(pcm.rate * pcm.channels * 2));
  Put16(s, uint16_t(pcm.channels * 2));
  Put16(s, 16);
  s += "data";
  Put32(s, bytes);
  size_t at = s.size();
  s.resize(at + bytes);
  for (size_t i = 0; i < pcm.samples.size(); ++i) {  // little-endian on every target we build for
    uint16_t v = uint16_t(pcm.samples[i]);
    s[at + 2 * i] = char(v & 0xff);
    s[at + 2 * i + 1] = char(v >> 8);
  }
  return s;
}

bool WriteWav(const std::filesystem::path& file, const Pcm& pcm) {
  std::string bytes = WavBytes(pcm);
  // Written beside the target and renamed, so a reader never sees half a file.
  auto tmp = file;
  tmp += ".part";
  {
    // The inner scope closes the stream, flushing it, before the rename below.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) std::filesystem::remove(tmp, ec);
  return !ec;
}

Measure Analyse(const Pcm& pcm) {
  Measure m;
  m.seconds = pcm.seconds();
  if (pcm.samples.empty()) return m;
  const size_t c = size_t(pcm.channels), n = pcm.frames();
  auto energy = [&](size_t frame) {
    double e = 0;
    for (size_t k = 0; k < c; ++k) e += double(pcm.samples[frame * c + k]) * pcm.samples[frame * c + k];
    return e;
  };
  double sum = 0;
  int peak = 0;
  for (int16_t v : pcm.samples) {
    peak = std::max(peak, std::abs(int(v)));
    // Counts single samples, so a stereo frame at full scale on both sides adds two.
    if (v >= 32766 || v <= -32766) ++m.clipped;  // Master never writes beyond this
  }
  // A clip shorter than 50 ms is its own window, which also keeps n - w from wrapping below zero.
  const size_t w = std::min(n, Frames(0.05));
  double win = 0, best = 0, head = 0, tail = 0;
  for (size_t i = 0; i < n; ++i) {
    double e = energy(i);
    sum += e;
    win += e;
    if (i >= w) win -= energy(i - w);
    best = std::max(best, win);
    if (i < w) head += e;
    if (i >= n - w) tail += e;
  }
  auto rms = [&](double e, size_t frames) { return std::sqrt(std::max(e, 0.0) / double(frames * c)) / 32768.0; };
  m.rms = rms(sum, n);
  m.peak = peak / 32768.0;
  m.loudest = rms(best, w);
  // Levels are relative to the whole clip's rms: a head at half of it reads about -6 dB. The
  // floors keep silence finite, and a fully silent clip reads 0 dB.
  auto db = [&](double x) { return 20 * std::log10(std::max(x, 1e-9) / std::max(m.rms, 1e-9)); };
  m.headDb = db(rms(head, w));
  m.tailDb = db(rms(tail, w));
  return m;
}

}  // namespace tp::synth
