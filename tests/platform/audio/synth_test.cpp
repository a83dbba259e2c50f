// The synthesizer and the clips it makes for the game.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/audio/audio_output.h"
#include "platform/audio/clips.h"
#include "platform/audio/music.h"
#include "platform/audio/synth.h"
#include "platform/engine/engine.h"
#include "test_support.h"

using namespace tp;
using namespace tp::synth;
using tp::testing::TempDir;

namespace {

// TP_ASSETS_DIR overrides the default folder, so the tests can run against assets kept elsewhere.
std::filesystem::path AssetsDir() {
  const char* env = std::getenv("TP_ASSETS_DIR");
  return env ? std::filesystem::path(env) : DefaultAssetsDir();
}

// ---- the clip list -------------------------------------------------------------------------

TEST(ClipList, FileMatchesWhatTheSynthesizerMakes) {
  std::ifstream in(AssetsDir() / "audio" / "clips.json");
  ASSERT_TRUE(in) << "assets/audio/clips.json missing";
  auto j = nlohmann::json::parse(in);
  std::map<std::string, ClipKind> kinds = {{"sfx", ClipKind::Sfx}, {"bgm", ClipKind::Music}, {"ambient", ClipKind::Ambient}};
  size_t listed = 0;
  for (auto& [key, kind] : kinds) {
    const auto& names = j.at(key);
    for (size_t i = 0; i < names.size(); ++i) {
      const ClipEntry* e = FindClip(names[i].get<std::string>());
      ASSERT_TRUE(e) << key << "[" << i << "] " << names[i] << " has no maker";
      EXPECT_EQ(e->kind, kind) << names[i];
      // An entry's index counts within its own kind, so it has to equal the position in that
      // kind's JSON array. Reordering the file without the catalogue fails here.
      EXPECT_EQ(e->index, int(i)) << names[i];
      ++listed;
    }
  }
  EXPECT_TRUE(j.at("voice").empty());
  // The loop proved that each listed name has a maker, and the index check rules out a name listed
  // twice. Equal counts therefore also prove that the catalogue holds nothing the file leaves out.
  EXPECT_EQ(listed, Catalogue().size());
  // The game's code plays effects 0..24 by index and the jingle as music 2.
  EXPECT_EQ(j.at("sfx").size(), 25u);
  EXPECT_EQ(j.at("bgm").at(2), "bgm_02_qualified_jingle");
  std::set<std::string> bgm(j.at("bgm").begin(), j.at("bgm").end());
  for (const char* name : {"Scores LOOP C", "Scores LOOP A LONG", "Marimba LONG WIN"}) EXPECT_TRUE(bgm.count(name)) << name;
  for (auto& level : LevelMusic()) EXPECT_TRUE(bgm.count(level)) << level;
  EXPECT_EQ(j.at("ambient").at(0), "AUDIENCE_Clapping_Hall_04_Crop1_stereo");
}

TEST(ClipList, EveryLevelInTheMatchRecordHasMusic) {
  std::ifstream in(AssetsDir() / "resources" / "GlobalInfoData.json");
  if (!in) GTEST_SKIP() << "no match record yet";
  // With exceptions turned off, unparsable text yields a discarded value. That contains no keys,
  // so the test ends in the second skip instead of throwing.
  auto j = nlohmann::json::parse(in, nullptr, false);
  // Accepts the record both with its values under "fields" and with them at the top level.
  const auto& fields = j.contains("fields") ? j["fields"] : j;
  if (!fields.contains("gameMusic")) GTEST_SKIP() << "match record names no level music";
  for (auto& name : fields["gameMusic"]) EXPECT_TRUE(CanMake(name.get<std::string>())) << name;
}

// Reads the clip the build made, or makes it here when the build made none.
Pcm Load(const std::string& name) {
  auto dir = GeneratedClipFolder();
  if (!dir.empty()) {
    auto clip = ReadWavClip(std::filesystem::path(dir) / (name + ".wav"), name);
    if (clip) return Pcm{clip->frequency, clip->channels, clip->samples};
  }
  // A name that cannot be made gives an empty Pcm, which callers notice by its frame count of
  // zero.
  return MakeClip(name).value_or(Pcm{});
}

TEST(ClipList, EveryClipIsAudibleUnclippedAndFitsItsUse) {
  for (const ClipEntry& e : Catalogue()) {
    SCOPED_TRACE(e.name);
    Pcm pcm = Load(e.name);
    // Fatal, so that the measurements below never run on an empty clip.
    ASSERT_GT(pcm.frames(), 0u);
    EXPECT_EQ(pcm.rate, 44100);
    Measure m = Analyse(pcm);
    EXPECT_EQ(m.clipped, 0u);
    EXPECT_LE(m.peak, 0.9);
    EXPECT_GT(m.loudest, 0.03);  // louder than -30 dBFS at its loudest
    if (!e.loop) {
      // Effects and the jingle are fired as one-shots, which live three seconds.
      EXPECT_LE(m.seconds, 3.0);
      EXPECT_GT(m.seconds, 0.05);
    } else {
      // Loops have a minimum length where one-shots have a maximum.
      EXPECT_GE(m.seconds, 7.0);
      EXPECT_EQ(pcm.channels, 2);
      // No fade or silence at either end of a loop: the seam keeps going.
      EXPECT_GT(m.headDb, -15);
      EXPECT_GT(m.tailDb, -15);
    }
  }
}

TEST(ClipList, HitSoundsDifferFromEachOther) {
  // Nine hits drawn at random must not be the same sound nine times.
  std::set<std::pair<size_t, long>> seen;
  // These are positions in the whole catalogue, not names, so inserting an entry ahead of them
  // would move the test onto other sounds.
  for (int k = 12; k <= 20; ++k) {
    const auto& name = Catalogue()[size_t(k)].name;
    Pcm p = Load(name);
    // The frame count and the sum of absolute sample values serve as a cheap fingerprint. Two hits
    // with the same pair collapse into one set entry and leave fewer than nine.
    long sum = 0;
    for (auto s : p.samples) sum += std::abs(int(s));
    seen.insert({p.frames(), sum});
  }
  EXPECT_EQ(seen.size(), 9u);
}

TEST(ClipList, AnyLoopNameGetsMusicOfItsOwn) {
  ASSERT_TRUE(CanMake("Level Tomorrow LOOP"));
  // CanMake and MakeClip must agree: a name that is neither in the catalogue nor a loop name is
  // refused by both.
  EXPECT_FALSE(CanMake("sfx_99_nothing"));
  EXPECT_FALSE(MakeClip("sfx_99_nothing"));
  auto a = MakeClip("Level Tomorrow LOOP");
  ASSERT_TRUE(a);
  Measure m = Analyse(*a);
  EXPECT_GE(m.seconds, 7.0);
  EXPECT_EQ(m.clipped, 0u);
  EXPECT_GT(m.loudest, 0.03);
  auto again = MakeClip("Level Tomorrow LOOP");
  EXPECT_EQ(again->samples, a->samples);  // the same every time it is made
}

// ---- building blocks -----------------------------------------------------------------------

TEST(Pitch, NoteNamesAndFrequencies) {
  struct Case {
    const char* name;
    int midi;
  };
  // The number is 12 * (octave + 1) plus the semitone above C: A4 is 60 + 9 = 69, Bb2 is 36 + 10 =
  // 46, and C-1 lands on 0. Text that is not entirely a note name gives -1, including trailing
  // characters as in C4x.
  for (Case c : {Case{"A4", 69}, Case{"C4", 60}, Case{"F#3", 54}, Case{"Bb2", 46}, Case{"C-1", 0}, Case{"B10", 143},
                 Case{"H2", -1}, Case{"C", -1}, Case{"C4x", -1}, Case{"", -1}})
    EXPECT_EQ(NoteNumber(c.name), c.midi) << c.name;
  EXPECT_DOUBLE_EQ(NoteHz(69), 440.0);
  // Equal temperament around A4: nine semitones down is 440 * 2^(-9/12), about 261.63, and twelve
  // up doubles to 880.
  EXPECT_NEAR(NoteHz(60), 261.6256, 1e-3);
  EXPECT_NEAR(NoteHz(81), 880.0, 1e-9);
}

TEST(Pitch, ChordsFromRomanNumerals) {
  struct Case {
    const char* roman;
    bool minorKey;
    std::vector<int> tones;
  };
  // Tones are semitones above the key's tonic, wrapped into 0 to 11 and listed from the chord's
  // root: vi is 9, 12, 16 and becomes 9, 0, 4. Lower case means a minor third. In a minor key VI
  // sits on 8, where the major key's vi sits on 9, while V keeps its major third, 11, which the
  // natural minor scale lacks. The sus chord has a fourth in place of its third.
  for (const Case& c : {Case{"I", false, {0, 4, 7}}, Case{"ii", false, {2, 5, 9}}, Case{"vi", false, {9, 0, 4}},
                        Case{"V7", false, {7, 11, 2, 5}}, Case{"bVII", false, {10, 2, 5}}, Case{"i", true, {0, 3, 7}},
                        Case{"V", true, {7, 11, 2}}, Case{"VI", true, {8, 0, 3}}, Case{"iv", true, {5, 8, 0}},
                        Case{"IVsus", false, {5, 10, 0}}}) {
    Chord ch = ParseChord(c.roman, c.minorKey);
    EXPECT_EQ(ch.tones, c.tones) << c.roman;
    EXPECT_EQ(ch.root, c.tones[0]) << c.roman;
  }
}

TEST(Sequencer, LinesAndStepPatterns) {
  Song s;
  // The arguments after the instrument are the start beat, the text, the velocity and a
  // transposition in semitones. Lengths count sixteenths, four to a beat: 4 + 4 + 8 + 2 = 18, or
  // 4.5 beats, so the line returns 5.5 as its end. The rest takes time but adds no note, and the
  // chord adds two.
  double end = s.Line(Inst::Lead, 1, "C5/4 r/4 E5+G5/8! D5/2", 0.5f, 2);
  EXPECT_DOUBLE_EQ(end, 1 + 18 / 4.0);
  ASSERT_EQ(s.notes.size(), 4u);
  EXPECT_DOUBLE_EQ(s.notes[0].beat, 1);
  EXPECT_DOUBLE_EQ(s.notes[0].midi, 74);  // C5 up two
  EXPECT_DOUBLE_EQ(s.notes[1].beat, 3);   // after the rest
  EXPECT_DOUBLE_EQ(s.notes[2].beat, 3);   // a chord: same start
  EXPECT_DOUBLE_EQ(s.notes[2].beats, 2);
  EXPECT_FLOAT_EQ(s.notes[1].vel, 0.6f);  // accented
  EXPECT_FLOAT_EQ(s.notes[3].vel, 0.5f);

  Song d;
  // Starts at bar 2, which is beat 8, and fills two bars. Eight characters of a sixteenth each
  // last two beats, so the pattern runs four times with two hits each: beats 8, 9, 10 and so on up
  // to 15. An o is played softer than an x.
  d.Steps(Inst::Kick, 2, 2, "x...o...", 1.f);
  ASSERT_EQ(d.notes.size(), 8u);
  EXPECT_DOUBLE_EQ(d.notes[0].beat, 8);
  EXPECT_DOUBLE_EQ(d.notes[1].beat, 9);
  EXPECT_LT(d.notes[1].vel, d.notes[0].vel);
  EXPECT_DOUBLE_EQ(d.notes.back().beat, 15);
}

// A note held across the end of a loop must carry on at its start.
TEST(Sequencer, LoopCarriesRingingNotesAcrossTheSeam) {
  Song s;
  s.bpm = 120;
  s.bars = 1;  // two seconds
  // Ducking, room and echo are off so that only the held note itself can account for sound found
  // after the seam.
  s.duck = 0;
  s.room = 0;
  s.echo = 0;
  // At 120 bpm the note starts at 1.5 s and is held for one second, so its last half second falls
  // past the end of the two-second loop.
  s.Add(Inst::Pad, 3.0, 2.0, 60, 0.9f);  // starts on beat 4, held two beats
  Buffer b = Render(s);
  // The part that runs over is mixed back into the start, not appended, so the buffer stays
  // exactly one loop long.
  ASSERT_EQ(b.frames(), Frames(2.0));
  auto rms = [&](size_t from, size_t n) {
    double sum = 0;
    for (size_t i = from; i < from + n; ++i) sum += double(b.l[i]) * b.l[i];
    return std::sqrt(sum / double(n));
  };
  // 2205 frames are 50 ms, taken directly before the seam and compared with the 50 ms directly
  // after it.
  double endLevel = rms(b.frames() - 2205, 2205);
  EXPECT_GT(endLevel, 0.01);
  EXPECT_GT(rms(0, 2205), endLevel * 0.5);  // the held note is still sounding at the start
  EXPECT_LT(std::fabs(b.l[0] - b.l[b.frames() - 1]), endLevel);  // no step at the seam
  // One second in lies between the held part carried over the seam, which ends at 0.5 s, and the
  // note's start at 1.5 s.
  EXPECT_LT(rms(Frames(1.0), 2205), 1e-4);  // and silence before it begins
}

TEST(Mastering, NothingPassesTheCeiling) {
  // A sine four times too hot, with a spike, leveled to music loudness.
  Buffer b(Frames(1.0));
  for (size_t i = 0; i < b.frames(); ++i) b.l[i] = b.r[i] = 4.f * float(std::sin(kTau * 220 * double(i) / kRate));
  // The spike is in the left channel only and five times the height of the sine, so it alone would
  // decide the gain if the level were simply scaled down to the peak.
  b.l[1000] = 20.f;
  for (bool loop : {false, true}) {
    // The first value is the channel count and the second the ceiling that the peak must stay
    // under.
    Pcm p = Master(b, {2, 0.8f, 0.5f, 0, loop});
    Measure m = Analyse(p);
    EXPECT_LE(m.peak, 0.8 + 1e-4) << "loop " << loop;
    EXPECT_EQ(m.clipped, 0u);
    // Scaling everything to fit the spike would shrink the sine to a peak of 0.16, about 0.11 RMS.
    // Demanding 0.3 proves that the spike is held down without dragging the rest along.
    EXPECT_GT(m.rms, 0.3);
  }
  Pcm mono = Master(b, {1, 0.89f, 0, 0, false});
  EXPECT_EQ(mono.channels, 1);
  EXPECT_EQ(mono.frames(), b.frames());
  // Checks nearness in both directions: the peak has to come up to the ceiling, not merely stay
  // below it.
  EXPECT_NEAR(Analyse(mono).peak, 0.89, 0.01);
}

// ---- composing -------------------------------------------------------------------------------

TEST(Composer, KeepsEveryNoteInKeyAndTheTuneOnTheChords) {
  struct Case {
    const char* key;
    int tonic;
    bool minor;
    std::vector<std::string> chords;
    BassLine bass;
  };
  const std::vector<Case> cases = {
      {"G major", 67, false, {"I", "vi", "IV", "V"}, BassLine::Octaves},
      {"D major", 62, false, {"I", "iii", "IV", "V", "vi", "IV", "ii", "V"}, BassLine::Syncopated},
      {"E minor", 64, true, {"i", "VI", "III", "VII"}, BassLine::RootFifth},
      {"D minor with V", 62, true, {"i", "bVI", "bIII", "bVII", "i", "bVI", "iv", "V"}, BassLine::Syncopated},
      {"Bb mixolydian", 58, false, {"I", "bVII", "IV", "I"}, BassLine::RootFifth},
      {"Eb walking", 63, false, {"I", "vi", "ii", "V"}, BassLine::Walk},
  };
  // Semitones above the tonic; the minor row is the natural minor scale.
  const int major[7] = {0, 2, 4, 5, 7, 9, 11}, minor[7] = {0, 2, 3, 5, 7, 8, 10};
  for (const Case& c : cases) {
    // Both lengths run the progression round: four chords pass two or four times, eight chords
    // once or twice.
    for (int bars : {8, 16}) {
      SCOPED_TRACE(std::string(c.key) + " " + std::to_string(bars) + " bars");
      Style st;
      st.tonic = c.tonic;
      st.minor = c.minor;
      st.chords = c.chords;
      st.bass = c.bass;
      st.bars = bars;
      // A fixed seed for each case makes a failing note come back on the next run.
      st.seed = uint32_t(c.tonic);
      Song s = Compose(st);
      EXPECT_EQ(s.bars, bars);
      std::set<int> scale(c.minor ? minor : major, (c.minor ? minor : major) + 7);
      int lead = 0, strong = 0;
      for (const Note& n : s.notes) {
        EXPECT_LT(n.beat, s.Beats());
        // Relies on the order of Inst: everything from Kick onward counts as a drum. A pitched
        // instrument added after Kick would escape the key check.
        if (int(n.inst) >= int(Inst::Kick)) continue;  // drums
        // One chord lasts one bar of four beats and the list wraps round: beat 21.5 is in bar 5,
        // which with four chords is chord 1.
        const Chord ch = ParseChord(c.chords[size_t(n.beat / 4) % c.chords.size()], c.minor);
        // Semitones above the tonic within one octave. In C++ the remainder of a negative number
        // is negative, so a note three below the tonic gives -3, and adding 12 before the second
        // remainder turns it into 9.
        int pc = ((int(std::lround(n.midi)) - c.tonic) % 12 + 12) % 12;
        bool inChord = std::find(ch.tones.begin(), ch.tones.end(), pc) != ch.tones.end();
        // A walking bass may use a note outside the key on the last eighth of a bar, to lead into
        // the next chord. Comparing with 3.5 exactly is fine because halves have an exact binary
        // form.
        bool approach = c.bass == BassLine::Walk && n.inst == st.bassInst && std::fmod(n.beat, 4.0) == 3.5;
        // Chord tones count as well as scale tones since some chords borrow: V in D minor has its
        // third on 11 and bVII in Bb has its root on 10, both outside the scale used here.
        EXPECT_TRUE(scale.count(pc) || inChord || approach) << "note " << n.midi << " at beat " << n.beat;
        if (n.inst == st.lead) {
          ++lead;
          // The first and third beats of a bar are the strong ones, and there the lead has to land
          // on a chord tone; elsewhere a scale tone is enough.
          if (std::fmod(n.beat, 2.0) == 0) {
            ++strong;
            EXPECT_TRUE(inChord) << "lead " << n.midi << " on strong beat " << n.beat;
          }
        }
      }
      EXPECT_GE(lead, bars * 3);  // a tune, not a drone
      // Without a single lead note on a strong beat the chord check above would pass without
      // testing anything.
      EXPECT_GT(strong, 0);
    }
  }
}

TEST(Composer, AWrittenMelodyRepeatsToFillTheLoop) {
  Style st;
  st.bars = 4;
  st.tonic = 60;
  st.chords = {"I"};
  // Lead and counter get different instruments because the loop below tells the two parts apart by
  // instrument alone.
  st.lead = Inst::Marimba;
  st.counter = Inst::Bell;
  // Each length of 16 is sixteen sixteenths, a whole bar, so the tune restarts at beat 8 to fill
  // four bars.
  st.melody = "C5/16 E5/16";  // two bars
  Song s = Compose(st);
  std::vector<double> leadBeats, counterBeats;
  for (auto& n : s.notes) {
    if (n.inst == Inst::Marimba) leadBeats.push_back(n.beat);
    if (n.inst == Inst::Bell) counterBeats.push_back(n.beat);
  }
  EXPECT_EQ(leadBeats, (std::vector<double>{0, 4, 8, 12}));
  EXPECT_EQ(counterBeats, (std::vector<double>{8, 12}));  // the second half doubles it
}

// ---- files ------------------------------------------------------------------------------------

TEST(WavFiles, RoundTripAndHeaderOnlyReads) {
  TempDir dir;
  Pcm p;
  p.channels = 2;
  p.samples = {1, -2, 300, -400, 32000, -32000};
  auto file = dir.path() / "x.wav";
  ASSERT_TRUE(WriteWav(file, p));
  // The temporary .part name must be gone once the write has succeeded.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.wav.part"));
  auto full = ReadWavClip(file, "x");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->samples, p.samples);
  EXPECT_EQ(full->channels, 2);
  EXPECT_EQ(full->frequency, 44100);
  // Six interleaved samples in two channels are three frames, and the length counts frames.
  EXPECT_FLOAT_EQ(full->length, 3.f / 44100);
  // Passing false reads the header alone: the length is known and the file is remembered, but the
  // samples stay empty.
  auto head = ReadWavClip(file, "x", false);
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->samples.empty());
  EXPECT_FLOAT_EQ(head->length, full->length);
  EXPECT_EQ(head->file, file);
}

TEST(WavFiles, BrokenFilesAreRefused) {
  TempDir dir;
  Pcm p;
  p.channels = 1;
  p.samples.assign(100, 7);
  // A valid file of 100 mono samples, 200 bytes of data after a 44-byte header. Each broken
  // variant differs from it in one respect, so a refusal can be put down to that change.
  const std::string good = WavBytes(p);
  std::string eightBit = good;
  // The header fields are little-endian, so changing the low byte is enough: the 16 becomes 8
  // here, and the format tag and channel count below go from 1 to 3.
  eightBit[34] = 8;  // bits per sample
  std::string float32 = good;
  float32[20] = 3;  // format tag: IEEE float
  std::string threeChannels = good;
  threeChannels[22] = 3;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Cutting at 60 bytes leaves 16 of the 200 data bytes that the header promises; cutting at 36
  // ends the file just before the data chunk.
  for (const Case& c : {Case{"empty", ""}, Case{"not RIFF", "RIFX" + good.substr(4)}, Case{"8-bit", eightBit},
                        Case{"float", float32}, Case{"3 channels", threeChannels},
                        Case{"data chunk cut short", good.substr(0, 60)}, Case{"no data chunk", good.substr(0, 36)}}) {
    auto f = dir.Write(std::string("bad.wav"), c.bytes);
    EXPECT_FALSE(ReadWavClip(f, "bad")) << c.what;
    // The header-only read has to refuse the same files, even where the fault lies in the amount
    // of sample data.
    EXPECT_FALSE(ReadWavClip(f, "bad", false)) << c.what;
  }
}

// ---- the clip loader --------------------------------------------------------------------------

struct ClipLoaderTest : ::testing::Test {
  TempDir dir;
  // Contexts made by one test share the same data folder, so a later one finds what an earlier one
  // cached there.
  std::unique_ptr<Context> Make(bool headless = true) {
    auto o = tp::testing::Options("clips", dir.path() / "data");
    o.headless = headless;
    return std::make_unique<Context>(o);
  }
};

TEST_F(ClipLoaderTest, HeadlessClientsReadHeadersAndOutputsFetchSamples) {
  if (GeneratedClipFolder().empty()) GTEST_SKIP() << "built without generated clips";
  auto ctx = Make();
  ContextScope s(*ctx);
  auto* clip = ctx->resources().Get<AudioClip>("sfx_00_jump");
  ASSERT_TRUE(clip);
  EXPECT_TRUE(clip->samples.empty());
  EXPECT_GT(clip->length, 0.1f);
  EXPECT_FALSE(std::filesystem::exists(ctx->dataDir() / "audio-cache"));  // found, not made

  auto windowed = Make(false);
  ContextScope w(*windowed);
  auto* full = windowed->resources().Get<AudioClip>("sfx_00_jump");
  ASSERT_TRUE(full);
  // The clip is mono, so its sample count equals its frame count. Adding 0.5 rounds to the nearest
  // whole, since the length in seconds is a float and may fall just short.
  EXPECT_EQ(full->samples.size(), size_t(full->length * 44100 + 0.5f));
}

TEST_F(ClipLoaderTest, MissingLoopIsMadeOnceAndCached) {
  const std::string name = "Level Someday LOOP";
  {
    // This context is destroyed at the end of the block, so the second one cannot take the clip
    // from memory and has to go to the disk.
    auto ctx = Make(false);
    ContextScope s(*ctx);
    auto* clip = ctx->resources().Get<AudioClip>(name);
    ASSERT_TRUE(clip);
    EXPECT_GT(clip->length, 7.f);
    EXPECT_FALSE(clip->samples.empty());
  }
  auto cached = dir.path() / "data" / "audio-cache" / (name + ".wav");
  ASSERT_TRUE(std::filesystem::exists(cached));
  auto stamp = std::filesystem::last_write_time(cached);
  // Headless this time, yet it uses the cache file that the windowed client wrote.
  auto ctx = Make();
  ContextScope s(*ctx);
  auto* again = ctx->resources().Get<AudioClip>(name);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->file, cached);
  EXPECT_EQ(std::filesystem::last_write_time(cached), stamp);  // read, not made again
}

TEST_F(ClipLoaderTest, UnknownClipsAreMissingAndNamesCannotLeaveTheCache) {
  auto ctx = Make();
  ContextScope s(*ctx);
  // An unknown name gives null and a line in the log instead of stopping the client.
  EXPECT_FALSE(ctx->resources().Get<AudioClip>("no such clip"));
  EXPECT_TRUE(ctx->log.Contains("Missing AudioClip no such clip"));
  // A loop name that walks out of the cache folder still plays, but is kept nowhere.
  auto* clip = ctx->resources().Get<AudioClip>("../../escaped LOOP");
  ASSERT_TRUE(clip);
  EXPECT_TRUE(clip->file.empty());
  // Two steps up from data/audio-cache is the temporary folder itself and one step up is data, so
  // both places are searched for a stray file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escaped LOOP.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "escaped LOOP.wav"));
}

}  // namespace
