/*
 * Turns a short style description into a song, and a song into stereo audio. Compose reads chord
 * numerals into pitch classes relative to the key, then adds drums, harmony and bass bar by bar
 * and finally a melody, either parsed from text or built from random motifs. Its result is a flat
 * list of notes in beats, tagged with roles. Render converts beats to seconds, renders and places
 * the notes, balances the roles, and applies ducking, echo and reverb. Random draws come from
 * generators seeded by the style or song, so a seed repeats its result.
 */
#include "platform/audio/music.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <tuple>

namespace tp::synth {

// --- writing notes ------------------------------------------------------------------------

double Song::Line(Inst inst, double beat, const std::string& text, float vel, int transpose, float pan) {
  // A token is pitch/length in sixteenths, with an optional ! for a 20% accent. With beat 3 and
  // vel 0.85, "C5+E5/2!" adds two notes at beat 3, half a beat long, at velocity 1 (1.02 capped),
  // and the beat becomes 3.5.
  std::istringstream in(text);
  std::string tok;
  while (in >> tok) {
    bool accent = !tok.empty() && tok.back() == '!';
    if (accent) tok.pop_back();
    auto slash = tok.find('/');
    if (slash == std::string::npos) continue;
    double len16 = std::atof(tok.c_str() + slash + 1);
    std::string pitch = tok.substr(0, slash);
    if (pitch != "r") {
      // "C5+E5+G5" is a chord.
      size_t start = 0;
      while (start <= pitch.size()) {
        size_t plus = pitch.find('+', start);
        std::string one = pitch.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        int n = NoteNumber(one);
        // A negative number means the name wasn't read as a note. The note is dropped but its
        // length still counts below, so what follows stays in time; tokens without a slash take no
        // time at all.
        if (n >= 0) Add(inst, beat, len16 / 4.0, n + transpose, accent ? std::min(1.f, vel * 1.2f) : vel, pan);
        if (plus == std::string::npos) break;
        start = plus + 1;
      }
    }
    beat += len16 / 4.0;
  }
  return beat;
}

// x plays at full vel, o at 55%, other characters rest. k isn't reset at the bar line, so a
// pattern whose length doesn't divide 16 drifts across the bars instead of restarting.
void Song::Steps(Inst inst, int bar, int nbars, const std::string& steps, float vel, double midi, float pan) {
  if (steps.empty()) return;
  for (int k = 0; k < nbars * 16; ++k) {
    char c = steps[size_t(k) % steps.size()];
    if (c != 'x' && c != 'o') continue;
    Add(inst, bar * beatsPerBar + k / 4.0, 0.25, midi, c == 'x' ? vel : vel * 0.55f, pan);
  }
}

// --- rendering ----------------------------------------------------------------------------

namespace {
struct Voicing {
  float level;   // mix level
  bool ducked;   // follows the kick
  float room;    // reverb send
  float echo;    // echo send
};

// With song.balance on, these levels also enter the role energy in Render, so a change shifts an
// instrument only against others in its role; alone in a role, its level cancels out. The ducked
// instruments are the ones RoleOf files under harmony.
Voicing VoicingOf(Inst i) {
  switch (i) {
    case Inst::Marimba: return {0.75f, false, 0.3f, 0.18f};
    case Inst::Bell: return {0.45f, false, 0.45f, 0.25f};
    case Inst::Pluck: return {0.42f, true, 0.3f, 0.1f};
    case Inst::Lead: return {0.5f, false, 0.3f, 0.3f};
    case Inst::SawLead: return {0.42f, false, 0.3f, 0.3f};
    case Inst::Bass: return {0.8f, false, 0.f, 0.f};
    case Inst::BouncyBass: return {0.85f, false, 0.f, 0.f};
    case Inst::Pad: return {0.32f, true, 0.5f, 0.f};
    case Inst::Brass: return {0.5f, false, 0.3f, 0.05f};
    case Inst::Organ: return {0.4f, true, 0.25f, 0.f};
    case Inst::Flute: return {0.5f, false, 0.4f, 0.3f};
    case Inst::Kick: return {1.0f, false, 0.04f, 0.f};
    case Inst::Snare: return {0.62f, false, 0.3f, 0.f};
    case Inst::Clap: return {0.55f, false, 0.3f, 0.f};
    case Inst::HatClosed: return {0.32f, false, 0.06f, 0.f};
    case Inst::HatOpen: return {0.26f, false, 0.1f, 0.f};
    case Inst::Shaker: return {0.3f, false, 0.1f, 0.f};
    case Inst::Tom: return {0.6f, false, 0.3f, 0.f};
    case Inst::Crash: return {0.32f, false, 0.2f, 0.f};
    case Inst::Rim: return {0.35f, false, 0.2f, 0.f};
    case Inst::Cowbell: return {0.22f, false, 0.2f, 0.f};
    case Inst::Wood: return {0.38f, false, 0.25f, 0.1f};
  }
  return {0.5f, false, 0.f, 0.f};
}

// Drum calls use vel and, for Tom and Wood, the pitch, but not gate or seed; Render relies on that
// when it leaves the gate out of its cache key.
Signal Play(Inst i, double midi, float gate, float vel, uint32_t seed) {
  NoteSpec n{NoteHz(midi), gate, vel, seed};
  switch (i) {
    case Inst::Marimba: return Marimba(n);
    case Inst::Bell: return Bell(n);
    case Inst::Pluck: return Pluck(n);
    case Inst::Lead: return Lead(n);
    case Inst::SawLead: return SawLead(n);
    case Inst::Bass: return Bass(n);
    case Inst::BouncyBass: return BouncyBass(n);
    case Inst::Pad: return Pad(n);
    case Inst::Brass: return Brass(n);
    case Inst::Organ: return Organ(n);
    case Inst::Flute: return Flute(n);
    case Inst::Kick: return Kick(vel);
    case Inst::Snare: return Snare(vel);
    case Inst::Clap: return Clap(vel);
    case Inst::HatClosed: return HatClosed(vel);
    case Inst::HatOpen: return HatOpen(vel);
    case Inst::Shaker: return Shaker(vel);
    case Inst::Tom: return Tom(vel, NoteHz(midi));
    case Inst::Crash: return Crash(vel);
    case Inst::Rim: return Rim(vel);
    case Inst::Cowbell: return Cowbell(vel);
    case Inst::Wood: return WoodBlock(vel, NoteHz(midi));
  }
  return {};
}

// Depends on the enum order: a pitched instrument has to be declared before Kick, a drum from Kick
// on, or roles and the cache key go wrong.
bool IsDrum(Inst i) { return int(i) >= int(Inst::Kick); }
}  // namespace

Role RoleOf(Inst i) {
  if (IsDrum(i)) return Role::Drums;
  switch (i) {
    case Inst::Bass:
    case Inst::BouncyBass: return Role::Bass;
    case Inst::Pad:
    case Inst::Pluck:
    case Inst::Organ: return Role::Harmony;
    default: return Role::Lead;
  }
}

// Works in two passes because role gains are known only after the energy of the notes has been
// summed: the first times and renders the notes, the second mixes them. Then, in order, a loop's
// tail is wrapped, the harmony ducked, and echo and reverb added.
Buffer Render(const Song& song) {
  const double bs = song.BeatSec();
  const size_t length = Frames(song.Seconds());
  const size_t tail = Frames(3.0);
  Buffer dry(length + tail), harm(length + tail), echoSend(length + tail), roomSend(length + tail);
  std::vector<double> kicks;
  Rng human(song.seed);
  // Equal notes render once: drums and repeated chords are most of a song.
  std::map<std::tuple<int, int, int, int>, Signal> cache;
  struct Placed {
    const Note* note;
    const Signal* signal;
    long at;
  };
  std::vector<Placed> placed;
  placed.reserve(song.notes.size());
  double roleEnergy[kRoles] = {0, 0, 0, 0, 0};
  std::map<const Signal*, double> energyOf;
  for (const Note& n : song.notes) {
    double t = n.beat * bs;
    double pos16 = n.beat * 4;
    long step = std::lround(pos16);
    // Swing delays only notes that sit exactly on an odd sixteenth; the tolerance absorbs rounding
    // in beat. At 120 bpm with swing 0.12 the delay is 0.12 * 0.5 / 4 = 0.015 s.
    if (song.swing > 0 && std::fabs(pos16 - double(step)) < 1e-6 && (step & 1)) t += song.swing * bs / 4;
    t += human.Bipolar() * 0.0015;
    t = std::max(0.0, t);
    float vel = std::clamp(n.vel * (1.f + 0.06f * human.Bipolar()), 0.05f, 1.f);
    float gate = float(n.beats * bs);
    int velKey = int(vel * 20);  // velocities within 5% share a rendering
    // The velocity is replaced by the middle of its step, so the rendering doesn't depend on the
    // exact velocity of whichever note came first: 0.72 gives key 14 and 0.725.
    vel = (float(velKey) + 0.5f) / 20.f;
    auto key = std::make_tuple(int(n.inst), int(std::lround(n.midi * 8)), IsDrum(n.inst) ? 0 : int(gate * 1000), velKey);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, Play(n.inst, n.midi, gate, vel, uint32_t(n.midi * 31 + 7))).first;
    // Pointers into the map stay valid as it grows, since std::map never moves its elements;
    // placed and energyOf both rely on this.
    const Signal* s = &it->second;
    placed.push_back({&n, s, long(Frames(t))});
    if (song.balance) {
      // Notes of one role rarely share a frequency, so their energies add.
      auto e = energyOf.find(s);
      if (e == energyOf.end()) {
        double sum = 0;
        for (float x : *s) sum += double(x) * x;
        e = energyOf.emplace(s, sum).first;
      }
      float level = VoicingOf(n.inst).level;
      // Energy follows the square of the amplitude, so level is squared too. A cached signal is
      // summed once but counted for each note that uses it.
      roleEnergy[int(n.role)] += e->second * level * level;
    }
  }
  float roleGain[kRoles] = {1, 1, 1, 1, 1};
  if (song.balance) {
    for (int p = 0; p < kRoles; ++p) {
      double rms = std::sqrt(roleEnergy[p] / double(std::max<size_t>(length, 1)));
      // Brings a role to an RMS of 0.25 shifted by its roleDb. At -6 dB the target is about 0.125,
      // so a role measured at 0.05 gets a gain of 2.5. A silent role keeps gain 1, which avoids
      // dividing by zero.
      if (rms > 1e-9) roleGain[p] = float(0.25 * std::pow(10.0, song.roleDb[p] / 20.0) / rms);
    }
  }
  for (const Placed& pl : placed) {
    const Note& n = *pl.note;
    Voicing v = VoicingOf(n.inst);
    float g = v.level * roleGain[int(n.role)];
    (v.ducked ? harm : dry).Mix(*pl.signal, pl.at, g, n.pan);
    if (v.room > 0) roomSend.Mix(*pl.signal, pl.at, g * v.room, n.pan);
    if (v.echo > 0) echoSend.Mix(*pl.signal, pl.at, g * v.echo, n.pan);
    if (n.inst == Inst::Kick) kicks.push_back(double(pl.at) / kRate);
  }
  if (song.loop) {
    // The tails are folded onto the start before ducking and effects, so these work on the loop as
    // it will be heard.
    for (Buffer* b : {&dry, &harm, &echoSend, &roomSend}) WrapTail(*b, length);
  }
  // The harmony breathes with the kick.
  size_t frames = dry.frames();
  if (song.duck > 0 && !kicks.empty()) {
    std::sort(kicks.begin(), kicks.end());
    double len = double(length) / kRate;
    size_t k = 0;
    // In a loop the last kick of the round before still matters at the start: at 15.5 s in a 16 s
    // loop it counts as -0.5. A one-shot starts so far from any kick that the duck is nil.
    double last = song.loop ? kicks.back() - len : -1e9;
    for (size_t i = 0; i < frames; ++i) {
      double t = double(i) / kRate;
      while (k < kicks.size() && kicks[k] <= t) last = kicks[k++];
      float g = 1.f - song.duck * std::exp(-float(t - last) / 0.12f);
      harm.l[i] *= g;
      harm.r[i] *= g;
    }
  }
  dry.Mix(harm, 0, 1.f);
  Buffer echo = Echo(echoSend, bs * 0.75, 0.38f, song.loop);
  dry.Mix(echo, 0, song.echo);
  // The echo gets some room too, so this has to come before Room reads roomSend.
  roomSend.Mix(echo, 0, 0.3f);
  Buffer room = Room(roomSend, 0.84f, 0.3f, song.loop);
  dry.Mix(room, 0, song.room);
  if (!song.loop) {
    size_t end = frames;
    while (end > 0 && std::fabs(dry.l[end - 1]) < 2e-4f && std::fabs(dry.r[end - 1]) < 2e-4f) --end;
    dry.Resize(std::max(end, length));
    Fade(dry, 0, 0.05);
  }
  return dry;
}

// --- chords ---------------------------------------------------------------------------------

namespace {
const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
// In C++ -1 % 12 is -1; adding 12 and reducing again gives 11, so results lie in 0 to 11.
int Mod12(int x) { return ((x % 12) + 12) % 12; }
}  // namespace

// Gives pitch classes counted from the key's tonic, not absolute notes. Case sets the third: V has
// a major third even in a minor key. bVII is shift -1 on degree 6, so root 11 - 1 = 10 and tones
// 10, 2, 5. An unreadable numeral without an accidental counts as a major chord on the tonic.
Chord ParseChord(const std::string& roman, bool minorKey) {
  Chord c;
  size_t i = 0;
  int shift = 0;
  while (i < roman.size() && (roman[i] == 'b' || roman[i] == '#')) shift += roman[i++] == 'b' ? -1 : 1;
  static const char* kNames[7] = {"VII", "III", "IV", "VI", "II", "V", "I"};  // longest first
  static const int kDegree[7] = {6, 2, 3, 5, 1, 4, 0};
  int degree = 0;
  bool upper = true;
  for (int k = 0; k < 7; ++k) {
    std::string n = kNames[k];
    std::string lower = n;
    for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (roman.compare(i, n.size(), n) == 0 || roman.compare(i, lower.size(), lower) == 0) {
      upper = roman.compare(i, n.size(), n) == 0;
      degree = kDegree[k];
      i += n.size();
      break;
    }
  }
  const int* scale = minorKey ? kMinor : kMajor;
  c.root = Mod12(scale[degree] + shift);
  // With an accidental the numeral is read against the major scale (bVII, bVI…).
  if (shift != 0) c.root = Mod12(kMajor[degree] + shift);
  int third = upper ? 4 : 3;
  c.tones = {c.root, Mod12(c.root + third), Mod12(c.root + 7)};
  std::string rest = roman.substr(i);
  if (rest == "7") c.tones.push_back(Mod12(c.root + 10));
  if (rest == "maj7") c.tones.push_back(Mod12(c.root + 11));
  if (rest == "sus") c.tones[1] = Mod12(c.root + 5);
  return c;
}

// --- composing ---------------------------------------------------------------------------------

namespace {
// The key's scale, bent to hold the chord's tones (the raised seventh over V in minor).
std::vector<int> ScaleFor(const Chord& c, bool minor) {
  std::vector<int> s(minor ? kMinor : kMajor, (minor ? kMinor : kMajor) + 7);
  for (int t : c.tones) {
    if (std::find(s.begin(), s.end(), t) != s.end()) continue;
    for (auto& x : s)
      if (Mod12(x - t) == 1 || Mod12(t - x) == 1) {
        x = t;
        break;
      }
  }
  std::sort(s.begin(), s.end());
  return s;
}

bool InSet(int pitch, int tonic, const std::vector<int>& pcs) {
  int pc = Mod12(pitch - tonic);
  return std::find(pcs.begin(), pcs.end(), pc) != pcs.end();
}

// Moves `steps` tones along the scale.
int StepScale(int pitch, int steps, int tonic, const std::vector<int>& scale) {
  while (!InSet(pitch, tonic, scale)) --pitch;
  // pitch has been lowered onto the scale by now, so 0 steps returns that tone. The scale must not
  // be empty, or the search loops would not end. From 64 in C major, 2 steps up give 65, then 67.
  int dir = steps > 0 ? 1 : -1;
  for (int k = 0; k < std::abs(steps); ++k) {
    do pitch += dir;
    while (!InSet(pitch, tonic, scale));
  }
  return pitch;
}

// Searches outward, so the first hit is the nearest. bias settles ties only: from 62 with tones 0,
// 4, 7 over tonic 60, both 64 and 60 are two away, and a bias of 0 or more picks 64, a negative
// one 60. An empty set returns pitch as it came.
int NearestTone(int pitch, int tonic, const std::vector<int>& tones, int bias = 0) {
  for (int d = 0; d < 12; ++d) {
    int up = pitch + d, down = pitch - d;
    if (bias >= 0 && InSet(up, tonic, tones)) return up;
    if (InSet(down, tonic, tones)) return down;
    if (bias < 0 && InSet(up, tonic, tones)) return up;
  }
  return pitch;
}

// Bar rhythms in 16ths (negative: a rest). Lively ones for motifs, calm ones for cadences.
const std::vector<std::vector<int>> kCells = {
    {4, 4, 4, 4},          {2, 2, 4, 2, 2, 4},    {3, 3, 2, 4, 4},  {2, 2, 2, 2, 4, -4},
    {4, 2, 2, 6, -2},      {-2, 2, 2, 2, 4, 4},   {3, 3, 4, 2, 2, 2}, {6, 2, 4, 4},
    {2, 2, 2, 2, 2, 2, 4}, {3, 3, 3, 3, 2, 2},   {4, 2, 2, 2, 2, 4},
};
// In both tables the lengths of a row, rests counted as positive, add up to 16. A row that doesn't
// would run past its bar or leave it short.
const std::vector<std::vector<int>> kCadences = {{4, 4, 8}, {2, 2, 4, 8}, {4, 12}, {3, 3, 10}};

int PickStep(Rng& rng) {
  static const int kSteps[] = {-1, 1, -2, 2, 0, 3, -3, 4, -4};
  static const int kWeight[] = {25, 25, 12, 14, 8, 6, 5, 3, 2};
  int total = 0;
  for (int w : kWeight) total += w;
  // A weighted draw; the weights add up to 100, so they read as percent. For r = 60 the loop takes
  // off 25 and 25, and the remaining 10 is below 12, so the step is -2.
  int r = rng.Int(total);
  for (int i = 0; i < 9; ++i) {
    if (r < kWeight[i]) return kSteps[i];
    r -= kWeight[i];
  }
  return 1;
}

struct Motif {
  std::vector<int> rhythm;
  std::vector<int> steps;  // one per note after the first
};

Motif MakeMotif(Rng& rng, const std::vector<int>& rhythm) {
  Motif m{rhythm, {}};
  int notes = 0;
  for (int d : rhythm) notes += d > 0;
  // Rests get no step and the first note is placed by the chord, so there is one step fewer than
  // notes; Melody reads them as idx - 1.
  for (int i = 1; i < notes; ++i) m.steps.push_back(PickStep(rng));
  return m;
}

void Drums(Song& s, const Style& st, int bar, bool fill, bool bigFill) {
  // First sixteenth that belongs to the fill: half the bar for a big one, the last beat for a
  // small one, 16 for none. The groove stops there so the two don't overlap.
  const int fillFrom = bigFill ? 8 : (fill ? 12 : 16);
  auto steps = [&](Inst inst, const std::string& pat, float vel, double midi = 60, float pan = 0) {
    for (int k = 0; k < std::min(16, fillFrom); ++k) {
      char c = pat[size_t(k) % pat.size()];
      if (c == 'x' || c == 'o') s.Add(inst, bar * 4 + k / 4.0, 0.25, midi, c == 'x' ? vel : vel * 0.55f, pan);
    }
  };
  switch (st.groove) {
    case Groove::FourOnFloor:
      steps(Inst::Kick, "x...x...x...x...", 0.95f);
      steps(Inst::Clap, "....x.......x...", 0.85f);
      steps(Inst::HatOpen, "..x...x...x...x.", 0.7f, 60, 0.2f);
      steps(Inst::HatClosed, "x.o.x.o.x.o.x.oo", 0.6f, 60, 0.25f);
      steps(Inst::Shaker, "oxoxoxoxoxoxoxox", 0.6f, 60, -0.35f);
      break;
    case Groove::Backbeat:
      steps(Inst::Kick, bar % 2 ? "x......x..x...x." : "x......x..x.....", 0.95f);
      steps(Inst::Snare, "....x.......x...", 0.85f);
      steps(Inst::HatClosed, "x.o.x.o.x.o.x.o.", 0.75f, 60, 0.25f);
      steps(Inst::Shaker, "..x...x...x...x.", 0.6f, 60, -0.35f);
      break;
    case Groove::Bounce:
      steps(Inst::Kick, "x.....x...x.....", 0.95f);
      steps(Inst::Snare, "....x.......x..o", 0.8f);
      steps(Inst::HatClosed, "x.xox.xox.xox.xo", 0.65f, 60, 0.25f);
      steps(Inst::Clap, "....x.......x...", 0.5f);
      break;
    case Groove::Gallop:
      steps(Inst::Kick, "x...x...x...x..o", 0.95f);
      steps(Inst::Snare, "....x.......x...", 0.85f);
      steps(Inst::HatClosed, "xoxxxoxxxoxxxoxx", 0.6f, 60, 0.25f);
      steps(Inst::HatOpen, "..............x.", 0.6f, 60, 0.2f);
      break;
    case Groove::Halftime:
      steps(Inst::Kick, "x.....x...x.....", 0.95f);
      steps(Inst::Snare, "........x.......", 0.9f);
      steps(Inst::HatClosed, "x.x.x.x.x.x.x.x.", 0.65f, 60, 0.25f);
      steps(Inst::Shaker, "oxoxoxoxoxoxoxox", 0.6f, 60, -0.35f);
      break;
  }
  if (st.cowbell) steps(Inst::Cowbell, "..x...x...x..x.x", 0.6f, 60, -0.25f);
  if (st.woodblocks) {
    steps(Inst::Wood, "x..x..x.........", 0.6f, st.tonic + 24, -0.4f);
    steps(Inst::Wood, "..........x..x..", 0.6f, st.tonic + 19, 0.4f);
  }
  if (fillFrom < 16) {
    s.Add(Inst::Kick, bar * 4 + fillFrom / 4.0, 0.25, 60, 0.9f);
    int n = 16 - fillFrom;
    for (int k = 0; k < n; ++k) {
      double beat = bar * 4 + (fillFrom + k) / 4.0;
      if (bigFill) {
        // Toms walking down, snare on top.
        double hz = 220.0 * std::pow(0.5, double(k) / n);
        // Notes store a MIDI number, so the falling frequency is converted back: 220 Hz gives 57.
        // The fraction is kept, and the toms fall within one octave.
        double midi = 69 + 12 * std::log2(hz / 440.0);
        s.Add(k % 2 ? Inst::Snare : Inst::Tom, beat, 0.25, midi, 0.6f + 0.4f * float(k) / float(n), 0.5f - float(k) / float(n));
      } else {
        s.Add(Inst::Snare, beat, 0.25, 60, 0.45f + 0.12f * float(k));
      }
    }
  }
}

// Folds the tones into the range from tonic - 5 to tonic + 7, so chords stay in one register and
// move little between bars. V over tonic 60 is 67, 71 and 62, which becomes 59, 62, 67.
std::vector<int> Voice(const Chord& c, int tonic) {
  std::vector<int> v;
  for (int t : c.tones) {
    int p = tonic + t;
    while (p > tonic + 7) p -= 12;
    while (p < tonic - 5) p += 12;
    v.push_back(p);
  }
  std::sort(v.begin(), v.end());
  return v;
}

void Harmony(Song& s, const Style& st, int bar, const Chord& c) {
  auto v = Voice(c, st.tonic);
  double b0 = bar * 4;
  switch (st.comp) {
    case Comp::Offbeat:
      for (int k = 0; k < 4; ++k)
        for (int p : v) s.Add(st.harmony, b0 + k + 0.5, 0.3, p, 0.7f, 0.15f);
      break;
    case Comp::Stabs: {
      const int pos[] = {0, 3, 6, 10, 12};
      for (int q : pos)
        for (int p : v) s.Add(st.harmony, b0 + q / 4.0, 0.22, p, q == 0 ? 0.8f : 0.65f, 0.15f);
      break;
    }
    case Comp::Arp: {
      std::vector<int> up = v;
      up.push_back(v[0] + 12);
      const int order[] = {0, 1, 2, 3, 2, 1, 2, 3};
      for (int k = 0; k < 16; ++k) {
        int p = up[size_t(order[k % 8]) % up.size()];
        s.Add(st.harmony, b0 + k / 4.0, 0.2, p, k % 4 == 0 ? 0.75f : 0.55f, k % 2 ? 0.35f : -0.35f);
      }
      break;
    }
    case Comp::Sustained:
      for (int p : v) s.Add(st.harmony, b0, 3.8, p, 0.6f, 0.f);
      break;
  }
  if (st.pad)
    for (int p : v) s.Add(Inst::Pad, b0, 3.9, p, 0.5f, 0.f);
}

// The root is folded into tonic - 26 to tonic - 14, a span of 13 semitones, so the two loops
// settle. With tonic 60, a chord root of 11 starts at 47 and ends at 35.
void BassBar(Song& s, const Style& st, int bar, const Chord& c, const Chord& next) {
  int root = st.tonic - 24 + c.root;
  while (root > st.tonic - 14) root -= 12;
  while (root < st.tonic - 26) root += 12;
  int fifth = root + 7, oct = root + 12;
  int third = root + Mod12(c.tones[1] - c.root);
  double b0 = bar * 4;
  Inst in = st.bassInst;
  switch (st.bass) {
    case BassLine::Octaves:
      for (int k = 0; k < 8; ++k) s.Add(in, b0 + k * 0.5, 0.4, k % 2 ? oct : root, k % 2 ? 0.7f : 0.9f);
      break;
    case BassLine::RootFifth: {
      const int pos[] = {0, 3, 6, 8, 11, 14};
      const int pitch[] = {root, root, fifth, root, oct, fifth};
      for (int k = 0; k < 6; ++k) s.Add(in, b0 + pos[k] / 4.0, 0.6, pitch[k], k == 0 || k == 3 ? 0.9f : 0.72f);
      break;
    }
    case BassLine::Syncopated: {
      const int pos[] = {0, 3, 6, 8, 10, 11, 14};
      const int pitch[] = {root, root, fifth, root, oct, root, third + (third < root ? 12 : 0)};
      for (int k = 0; k < 7; ++k) s.Add(in, b0 + pos[k] / 4.0, 0.4, pitch[k], k == 0 ? 0.95f : 0.72f);
      break;
    }
    case BassLine::Walk: {
      int nextRoot = st.tonic - 24 + next.root;
      while (nextRoot > root + 6) nextRoot -= 12;
      while (nextRoot < root - 6) nextRoot += 12;
      const int pitch[] = {root, fifth, oct, fifth};
      for (int k = 0; k < 4; ++k) s.Add(in, b0 + k, 0.45, pitch[k], k % 2 ? 0.75f : 0.9f);
      // A chromatic step into the next bar's root.
      s.Add(in, b0 + 3.5, 0.4, nextRoot + (nextRoot > fifth ? -1 : 1), 0.7f);
      break;
    }
  }
}

void Melody(Song& s, const Style& st, const std::vector<Chord>& chords) {
  Rng rng(st.seed * 7919u + 13);
  auto cell = [&](const std::vector<std::vector<int>>& set) { return set[size_t(rng.Int(int(set.size())))]; };
  Motif a = MakeMotif(rng, cell(kCells)), b = MakeMotif(rng, cell(kCells)), c = MakeMotif(rng, cell(kCells)),
        d = MakeMotif(rng, cell(kCells)), cad = MakeMotif(rng, cell(kCadences));
  Motif a2 = MakeMotif(rng, a.rhythm);  // same rhythm, a new turn of the line
  // Eight-bar phrase: statement, answer, statement, half close; statement, answer, lift, close.
  std::vector<const Motif*> plan = {&a, &b, &a, &c, &a, &b, &d, &cad};
  if (st.bars > 8) {
    std::vector<const Motif*> second = {&a2, &b, &a2, &c, &a, &d, &b, &cad};
    plan.insert(plan.end(), second.begin(), second.end());
  }
  const int centre = st.tonic + 14;
  const int lo = st.tonic + 7, hi = st.tonic + 24;
  int p = centre;
  for (int bar = 0; bar < st.bars; ++bar) {
    const Motif& m = *plan[size_t(bar) % plan.size()];
    const Chord& ch = chords[size_t(bar) % chords.size()];
    auto scale = ScaleFor(ch, st.minor);
    bool halfClose = bar % 8 == 3, close = bar % 8 == 7;
    int total = 0;
    for (int dur : m.rhythm) total += dur > 0;
    int pos = 0, idx = 0;
    for (int dur : m.rhythm) {
      if (dur < 0) {
        pos -= dur;
        continue;
      }
      int q;
      if (idx == 0) {
        q = NearestTone(p, st.tonic, ch.tones, centre >= p ? 1 : -1);
      } else {
        int step = m.steps[size_t(idx - 1)];
        int next = StepScale(p, step, st.tonic, scale);
        // A step that would leave the range is turned round instead, which keeps the size of the
        // motif's move.
        if (next > hi || next < lo) next = StepScale(p, -step, st.tonic, scale);
        // On the strong points of the bar, sixteenths 0 and 8, the line is pulled to a chord tone;
        // in between it may pass through the scale.
        q = pos % 8 == 0 ? NearestTone(next, st.tonic, ch.tones, step) : next;
      }
      bool last = idx == total - 1;
      if (last && close) {
        // Home: the root of the closing chord, nearest octave.
        q = NearestTone(q, st.tonic, {ch.root});
      } else if (last && halfClose) {
        q = NearestTone(q, st.tonic, ch.tones);
      }
      // Out of range: an octave back in (keeps the note's place in the chord).
      while (q > hi + 2) q -= 12;
      while (q < lo - 2) q += 12;
      float vel = (pos % 8 == 0 ? 0.9f : (pos % 4 == 0 ? 0.8f : 0.7f)) + 0.05f * rng.Bipolar();
      // Sounds for 92% of its length so repeated notes stay apart. The role is set by hand because
      // RoleOf would file a lead played on a harmony instrument with the chords.
      s.Add(st.lead, bar * 4 + pos / 4.0, dur / 4.0 * 0.92, q, vel, -0.1f).role = Role::Lead;
      if (st.bars >= 8 && bar >= st.bars / 2 && st.counter != st.lead)
        s.Add(st.counter, bar * 4 + pos / 4.0, dur / 4.0 * 0.8, q + 12, vel * 0.55f, 0.3f).role = Role::Counter;
      p = q;
      pos += dur;
      ++idx;
    }
  }
}
}  // namespace

Song Compose(const Style& in) {
  Style st = in;
  // Keys sit around middle C so every line keeps its register.
  while (st.tonic < 57) st.tonic += 12;
  while (st.tonic > 68) st.tonic -= 12;
  Song s;
  s.bpm = st.bpm;
  s.bars = st.bars;
  s.swing = st.swing;
  s.seed = st.seed;
  s.balance = true;
  std::vector<Chord> chords;
  for (auto& name : st.chords) chords.push_back(ParseChord(name, st.minor));
  // The bars below index modulo the chord count, so the list may not be empty.
  if (chords.empty()) chords.push_back(ParseChord(st.minor ? "i" : "I", st.minor));
  for (int bar = 0; bar < st.bars; ++bar) {
    const Chord& c = chords[size_t(bar) % chords.size()];
    const Chord& next = chords[size_t(bar + 1) % chords.size()];
    bool last = bar == st.bars - 1;
    Drums(s, st, bar, bar % 4 == 3 && !last, last);
    if (bar % 8 == 0) s.Add(Inst::Crash, bar * 4, 1, 60, 0.8f, -0.3f);
    size_t first = s.notes.size();
    Harmony(s, st, bar, c);
    for (size_t i = first; i < s.notes.size(); ++i) s.notes[i].role = Role::Harmony;  // brass stabs too
    BassBar(s, st, bar, c, next);
  }
  if (st.melody.empty()) {
    Melody(s, st, chords);
  } else {
    size_t first = s.notes.size();
    for (double beat = 0; beat < s.Beats() - 1e-9;) {
      double end = s.Line(st.lead, beat, st.melody, 0.85f, 0, -0.1f);
      // A text that takes no time, such as one without a slash, would otherwise loop forever.
      if (end <= beat) break;
      beat = end;
    }
    // Fixed before counter notes are appended, so the loop below doesn't double its own output.
    size_t last = s.notes.size();
    double half = s.Beats() / 2;
    for (size_t i = first; i < last; ++i) {
      // A copy, since push_back below may move the vector and the changes must not touch the lead
      // note.
      Note n = s.notes[i];
      if (n.beat >= s.Beats()) {
        s.notes[i].vel = 0;  // beyond the loop: silent
        continue;
      }
      if (n.beat < half || st.counter == st.lead) continue;
      n.inst = st.counter;
      n.role = Role::Counter;
      n.midi += 12;
      n.vel *= 0.55f;
      n.pan = 0.3f;
      s.notes.push_back(n);
    }
    s.notes.erase(std::remove_if(s.notes.begin(), s.notes.end(), [](const Note& n) { return n.vel <= 0; }), s.notes.end());
  }
  return s;
}

}  // namespace tp::synth
