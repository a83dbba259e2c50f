#pragma once
// A small sequencer over the synthesizer: songs are lists of notes on a beat
// grid, rendered through a mix (drums, bass, ducked harmony, lead with echo,
// a shared room). Loops render seamlessly: whatever rings past the last beat
// comes back in at the first.
//
// `Compose` writes a whole party loop from a style: chords from roman
// numerals, a bass line, a drum groove with fills, and a lead melody built
// from repeated rhythmic motifs that land on chord tones.
#include <string>
#include <vector>

#include "platform/audio/synth.h"

namespace tp::synth {

enum class Inst {
  Marimba, Bell, Pluck, Lead, SawLead, Bass, BouncyBass, Pad, Brass, Organ, Flute,
  Kick, Snare, Clap, HatClosed, HatOpen, Shaker, Tom, Crash, Rim, Cowbell, Wood,
};

// What a note does in the arrangement; a balanced song levels each role.
enum class Role { Drums, Bass, Harmony, Lead, Counter };
constexpr int kRoles = 5;
Role RoleOf(Inst inst);

struct Note {
  double beat = 0;   // start, in beats from the song's start
  double beats = 1;  // held for
  double midi = 60;  // pitch (drums: tom / wood block pitch, else unused)
  float vel = 0.8f;
  Inst inst = Inst::Pluck;
  float pan = 0;
  Role role = Role::Lead;
};

struct Song {
  double bpm = 120;
  int bars = 8;
  int beatsPerBar = 4;
  bool loop = true;
  float swing = 0;     // delay of the off 16ths, in 16ths (0 .. 0.4)
  float duck = 0.45f;  // how far the kick pushes the harmony down
  float room = 0.22f;  // reverb return
  float echo = 0.22f;  // the lead's echo return
  uint32_t seed = 1;   // humanising
  // Level each role to its place in the mix (dB against each other): the
  // tune on top, the drums under it, then bass, chords and the counter line.
  bool balance = false;
  float roleDb[kRoles] = {-3.f, -6.f, -11.f, -5.f, -13.f};
  std::vector<Note> notes;

  double BeatSec() const { return 60.0 / bpm; }
  double Beats() const { return double(bars * beatsPerBar); }
  double Seconds() const { return Beats() * BeatSec(); }
  Note& Add(Inst inst, double beat, double beats, double midi, float vel = 0.8f, float pan = 0) {
    notes.push_back({beat, beats, midi, vel, inst, pan, RoleOf(inst)});
    return notes.back();
  }
  // A line written as "C5/4 E5/2 r/2 G5/8": note or rest, slash, length in
  // 16ths; a trailing '!' accents. Returns the beat after the last token.
  double Line(Inst inst, double beat, const std::string& text, float vel = 0.8f, int transpose = 0, float pan = 0);
  // A step pattern, 16 steps a bar: 'x' hit, 'o' soft hit, '.' rest; repeated
  // over `bars` bars from `bar`.
  void Steps(Inst inst, int bar, int bars, const std::string& steps, float vel = 0.9f, double midi = 60, float pan = 0);
};

// Renders the song to a stereo buffer: Seconds() long for a loop, with its
// ringing tail for a one-shot.
Buffer Render(const Song& song);

// --- composing ------------------------------------------------------------------------

enum class Groove { FourOnFloor, Backbeat, Bounce, Gallop, Halftime };
enum class Comp { Offbeat, Stabs, Arp, Sustained };
enum class BassLine { Octaves, RootFifth, Syncopated, Walk };

struct Style {
  double bpm = 120;
  int bars = 8;
  int tonic = 60;      // MIDI note of the key's tonic, around middle C
  bool minor = false;
  std::vector<std::string> chords;  // one per bar, roman numerals: "I", "vi", "bVII", "V7"
  Groove groove = Groove::FourOnFloor;
  Comp comp = Comp::Offbeat;
  BassLine bass = BassLine::Octaves;
  Inst lead = Inst::Marimba;
  Inst harmony = Inst::Pluck;
  Inst bassInst = Inst::Bass;
  Inst counter = Inst::Bell;  // doubles the lead an octave up in the second half
  bool pad = true;
  bool cowbell = false;
  bool woodblocks = false;
  float swing = 0;
  uint32_t seed = 1;
  // A written lead line (Song::Line notation) instead of a composed one;
  // repeated to fill the bars.
  std::string melody;
};

Song Compose(const Style& style);

// A chord of a key: its tones as MIDI pitch classes relative to the tonic.
struct Chord {
  int root = 0;               // semitones above the tonic
  std::vector<int> tones;     // semitones above the tonic, root first
};
// "I", "ii", "IV", "V7", "bVII", "vi" … (uppercase major, lowercase minor).
Chord ParseChord(const std::string& roman, bool minorKey);

}  // namespace tp::synth
