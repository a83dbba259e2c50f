// The save file's bytes: the exact layout we write, what the reader tolerates,
// and hostile files that it must refuse cheaply.
#include <gtest/gtest.h>

#include <functional>

#include "profile/game_player_data.h"
#include "profile/nrbf.h"
#include "alloc_counter.h"
#include "profile_test_util.h"

namespace tp {
namespace {

using profile_test::Bytes;
using profile_test::MemberNames;
using profile_test::SampleRecord;

// The string is 70 bytes long, so its length prefix is one byte. FirstRunFile adds up offsets on
// that basis; a name of 128 bytes or more would take a second length byte and shift them.
constexpr const char* kLibrary = "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

struct Decoded {
  std::optional<GamePlayerData> data;
  std::string error;
  // The total catches many small requests that add up, while `largest` catches a single buffer
  // sized from a length the file merely claims.
  size_t allocated = 0;
  size_t largest = 0;
};

Decoded Decode(const std::vector<uint8_t>& bytes) {
  Decoded r;
  // A file claiming a huge length shows up here as a huge request even on a
  // machine that would grant it.
  profile_test::StartCountingAllocations();
  // This call alone sits between start and stop, so the counts cover the decoded record and the
  // error text but not the move into `r`. Anything else placed between the two would be charged to
  // the reader.
  auto d = DeserializeGamePlayerData(bytes, &r.error);
  auto count = profile_test::StopCountingAllocations();
  r.data = std::move(d);
  r.allocated = count.total;
  r.largest = count.largest;
  return r;
}

// What a reader may spend on a file: a fixed allowance plus a small multiple
// of its size.
size_t Allowance(size_t fileSize) { return 64 * 1024 + 64 * fileSize; }

// --- the layout -------------------------------------------------------------------

// The sample record's save file, byte by byte.
std::vector<uint8_t> SampleFixture() {
  // Ids follow one sequence: root 1, library 2, then 3 upwards as each new string or array is met
  // in member order, so playerName is 3, the eight arrays are 4 to 11 and timeSave is 12. Changing
  // the member order changes the ids as well as the bytes.
  Bytes b;
  b.u8(0x00).i32(1).i32(-1).i32(1).i32(0);  // header: root 1, header -1, version 1.0
  b.u8(0x0C).i32(2).lps(kLibrary);          // library 2
  b.u8(0x05).i32(1).lps("GamePlayerData").i32(30);
  for (const auto& n : MemberNames()) b.lps(n);
  // Binary types: 0 primitive, 1 string, 7 primitive array.
  b.raw({0, 0, 0, 0, 0, 0, 0, 1, 0, 7, 0, 0, 0, 7, 0, 0, 7, 7, 0, 0, 7, 0, 0, 7, 7, 7, 1, 0, 1, 0});
  // Their primitive types: 8 Int32, 1 Boolean, 11 Single (strings have none).
  b.raw({8, 1, 1, 1, 1, 1, 11,                                          // quality … camSensitivity
         8, 8, 8, 8, 8, 1, 1, 8, 8, 8, 1, 1, 8, 8, 8, 8, 8, 8,          // currentSkin … unlockedEpicSkins
         8, 8});                                                        // dateSave, dateShopSave
  b.i32(2);  // the class's library
  // Member values.
  b.i32(2).u8(1).u8(0).u8(1).u8(0).u8(1).f32(2.5f);  // quality … camSensitivity
  b.u8(0x06).i32(3).lps("Pod");                      // playerName: a new string, id 3
  b.i32(18);                                         // currentSkin
  // An array member holds just a reference, tag 0x09 and an id. The array itself follows after the
  // last member value, so the root's values stay together.
  b.u8(0x09).i32(4);                                 // skinsUnlocked
  b.i32(7).i32(1234).i32(5);                         // gems, coins, trophies
  b.u8(0x09).i32(5);                                 // bonusesClaimed
  b.u8(0).i32(3);                                    // rateBonusClaimed, region
  b.u8(0x09).i32(6).u8(0x09).i32(7);                 // unlockedEmojis, chosenEmojis
  b.u8(1).u8(0);                                     // viewChat, fixedJoystick
  b.u8(0x09).i32(8);                                 // unlockedDances
  b.i32(22).i32(950);                                // chosenDance, EXP
  b.u8(0x09).i32(9).u8(0x09).i32(10).u8(0x09).i32(11);  // levels, taunts, epic skins
  b.u8(0x06).i32(12).lps("12:30:00");               // timeSave
  b.i32(20240102);                                   // dateSave
  // timeShopSave equals timeSave in the sample, so the writer points back to id 12 and uses up no
  // new id.
  b.u8(0x09).i32(12);                                // timeShopSave: the same string again
  b.i32(20240101);                                   // dateShopSave
  // The arrays, in the order they were referenced.
  b.u8(0x0F).i32(4).i32(3).u8(8).i32(1).i32(0).i32(1);
  // Booleans take one byte per element, so this record is 1 + 4 + 4 + 1 bytes of header and 3 of
  // data, where the three integers above need 12.
  b.u8(0x0F).i32(5).i32(3).u8(1).u8(0).u8(1).u8(0);
  b.u8(0x0F).i32(6).i32(2).u8(8).i32(1).i32(1);
  b.u8(0x0F).i32(7).i32(4).u8(8).i32(0).i32(1).i32(2).i32(3);
  b.u8(0x0F).i32(8).i32(1).u8(8).i32(1);
  b.u8(0x0F).i32(9).i32(2).u8(8).i32(1).i32(1);
  // An empty array is still a full record with length 0, which keeps it distinct from a null
  // member, written as 0x0A.
  b.u8(0x0F).i32(10).i32(0).u8(8);
  b.u8(0x0F).i32(11).i32(2).u8(8).i32(0).i32(-1);
  b.u8(0x0B);  // message end
  return b.v;
}

// This pins the writer independently of the reader. A round trip alone would pass if both changed
// in the same wrong way, and files already saved would then stop loading.
TEST(SaveFileLayout, WriterProducesTheFixtureByteForByte) {
  EXPECT_EQ(SerializeGamePlayerData(SampleRecord()), SampleFixture());
}

TEST(SaveFileLayout, FixtureReadsBackAsTheRecord) {
  auto r = Decode(SampleFixture());
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_EQ(*r.data, SampleRecord());
}

TEST(SaveFileLayout, EqualStringsAreWrittenOnceAndNullsAsObjectNull) {
  GamePlayerData d = SampleRecord();
  d.playerName = "12:30:00";  // all three strings equal: one string record
  d.unlockedTaunts.reset();
  d.timeShopSave.reset();
  auto bytes = SerializeGamePlayerData(d);
  // Copying the bytes into a string allows substring searches. The reference pattern searched for
  // below is given an explicit length of 5, because its zero bytes would otherwise end the literal
  // early.
  std::string text(bytes.begin(), bytes.end());
  size_t first = text.find("12:30:00");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("12:30:00", first + 1), std::string::npos);
  // timeSave refers back to playerName's string (id 3); timeShopSave is null.
  EXPECT_NE(text.find(std::string("\x09\x03\x00\x00\x00", 5)), std::string::npos);
  auto r = Decode(bytes);
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_EQ(*r.data, d);
}

TEST(SaveFileLayout, FirstRunRecordRoundTripsAndUtf8NamesSurvive) {
  for (GamePlayerData d : {GamePlayerData::FirstRun(293), GamePlayerData::FirstRun(0), SampleRecord()}) {
    // The name is 210 bytes: 10 for the start, with two for ë and four for the emoji, then 200 for
    // the x's. Lengths go out seven bits at a time, low bits first, so 210 becomes 0xD2 0x01.
    d.playerName = "Zoë \xF0\x9F\x9A\x80 " + std::string(200, 'x');  // needs a two-byte length
    auto r = Decode(SerializeGamePlayerData(d));
    ASSERT_TRUE(r.data) << r.error;
    EXPECT_EQ(*r.data, d);
  }
}

// --- what else the format allows ---------------------------------------------------------

struct Variant {
  bool untyped = false;          // ClassWithMembers: primitives as typed records
  bool system = false;           // SystemClassWithMembersAndTypes
  bool inlineArrays = false;     // arrays written where they are used
  bool forwardStrings = false;   // strings as references to records further on
  // Writes library 50 just before the first string record that stands inline. It has no effect
  // together with forwardStrings, whose branch returns earlier.
  bool libraryBeforeString = false;
  bool binaryArray = false;      // skinsUnlocked as a one-dimensional BinaryArray
  bool nullRun = false;          // one null run for unlockedTaunts, unlockedEpicSkins, timeSave
  bool extraMembers = false;     // two unknown members holding objects
  int32_t emptyNamedMembers = 0; // unknown members named "", all null (one run)
};

// Two passes over the fields: the first builds the member table, the second writes the values in
// that same order. Records that are only referenced wait in `later` and come out after the root's
// values. The output is meant for the reader and need not match the writer's bytes.
std::vector<uint8_t> BuildVariant(const GamePlayerData& d, const Variant& o) {
  struct M {
    std::string name;
    uint8_t type;
    int prim;  // -1: none
  };
  std::vector<M> ms;
  d.ForEachField([&](const char* name, const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, int32_t>) ms.push_back({name, 0, 8});
    else if constexpr (std::is_same_v<T, bool>) ms.push_back({name, 0, 1});
    else if constexpr (std::is_same_v<T, float>) ms.push_back({name, 0, 11});
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) ms.push_back({name, 1, -1});
    else if constexpr (std::is_same_v<T, std::optional<std::vector<bool>>>) ms.push_back({name, 7, 1});
    else ms.push_back({name, 7, 8});
  });
  if (o.extraMembers) {
    ms.push_back({"extraA", 2, -1});
    ms.push_back({"extraB", 2, -1});
  }
  for (int32_t i = 0; i < o.emptyNamedMembers; ++i) ms.push_back({"", 2, -1});
  Bytes b;
  b.u8(0x00).i32(1).i32(-1).i32(1).i32(0);
  b.u8(0x0C).i32(2).lps(kLibrary);
  // The tag decides which parts follow. 0x05 has both type tables and a library id, 0x04 has the
  // types but no library id, and 0x03 has a library id but no types. `system` wins if both flags
  // are set.
  b.u8(o.system ? 0x04 : o.untyped ? 0x03 : 0x05).i32(1).lps("GamePlayerData").i32(int32_t(ms.size()));
  for (auto& m : ms) b.lps(m.name);
  if (!o.untyped) {
    for (auto& m : ms) b.u8(m.type);
    for (auto& m : ms)
      if (m.prim >= 0) b.u8(uint8_t(m.prim));
  }
  if (!o.system) b.i32(2);

  // Starting at 100 keeps these ids clear of the fixed ones used here: 1 for the root, 2 and 50
  // for libraries, 90 and 91 for the extra objects.
  int32_t nextId = 100;
  std::vector<std::function<void()>> later;
  bool firstString = true;
  // The lambda holds `b` and `o` by reference, and copies of it are stored in `later`. That works
  // because `later` is run before this function returns.
  auto arrayRecord = [&b, &o](const std::string& name, int32_t id, const auto& values) {
    using E = typename std::decay_t<decltype(values)>::value_type;
    constexpr uint8_t prim = std::is_same_v<E, bool> ? 1 : 8;
    // The binary form spells out what 0x0F implies: array kind 0 (single), rank 1, the length,
    // element type 0 (primitive) and then the primitive type. The elements that follow are the
    // same in both forms.
    if (o.binaryArray && name == "skinsUnlocked") b.u8(0x07).i32(id).u8(0).i32(1).i32(int32_t(values.size())).u8(0).u8(prim);
    else b.u8(0x0F).i32(id).i32(int32_t(values.size())).u8(prim);
    for (auto x : values) {
      if constexpr (std::is_same_v<E, bool>) b.u8(x ? 1 : 0);
      else b.i32(x);
    }
  };
  d.ForEachField([&](const char* cname, const auto& v) {
    std::string name = cname;
    using T = std::decay_t<decltype(v)>;
    if (o.nullRun && (name == "unlockedEpicSkins" || name == "timeSave")) return;  // inside the run
    if (o.nullRun && name == "unlockedTaunts") {
      // One run of three covers unlockedTaunts, unlockedEpicSkins and timeSave, which works
      // because they are neighbours in member order. The other two must then write nothing, or
      // every later value would be read into the wrong member.
      b.u8(0x0D).u8(3);
      return;
    }
    if constexpr (std::is_same_v<T, int32_t>) {
      // Without a type table the reader can't know a value's type, so each primitive carries its
      // own: coins 1234 becomes 0x08, 8 and then the four bytes of 1234.
      if (o.untyped) b.u8(0x08).u8(8);
      b.i32(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      if (o.untyped) b.u8(0x08).u8(1);
      b.u8(v ? 1 : 0);
    } else if constexpr (std::is_same_v<T, float>) {
      if (o.untyped) b.u8(0x08).u8(11);
      b.f32(v);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (!v) {
        b.u8(0x0A);
        return;
      }
      // Each string gets an id of its own even when the text repeats, so the sample's two equal
      // times become two records here. The reader must not depend on the writer's sharing.
      int32_t id = nextId++;
      if (o.forwardStrings) {
        b.u8(0x09).i32(id);
        // The text is copied into the deferred lambda, which runs after this visit to the field
        // has ended.
        std::string s = *v;
        later.push_back([&b, id, s] { b.u8(0x06).i32(id).lps(s); });
        return;
      }
      if (o.libraryBeforeString && firstString) b.u8(0x0C).i32(50).lps("Other, Version=1.0.0.0");
      firstString = false;
      b.u8(0x06).i32(id).lps(*v);
    } else {
      if (!v) {
        b.u8(0x0A);
        return;
      }
      int32_t id = nextId++;
      if (o.inlineArrays) {
        arrayRecord(name, id, *v);
        return;
      }
      b.u8(0x09).i32(id);
      auto values = *v;
      later.push_back([arrayRecord, name, id, values] { arrayRecord(name, id, values); });
    }
  });
  if (o.extraMembers) {
    // extraA: a small class inline; extraB: another object of that class.
    b.u8(0x05).i32(90).lps("Extra").i32(1).lps("n").u8(0).u8(8).i32(2).i32(42);
    // Tag 0x01 reuses the names and types declared by object 90, so only the new id, that class's
    // id and the value 43 are written.
    b.u8(0x01).i32(91).i32(90).i32(43);
  }
  // 0x0E is the null run with a four-byte count, so millions of null values take five bytes. The
  // 0x0D form has a one-byte count and stops at 255.
  if (o.emptyNamedMembers > 0) b.u8(0x0E).i32(o.emptyNamedMembers);
  // Writing these after the root's last value is what makes the earlier 0x09 records forward
  // references.
  for (auto& f : later) f();
  b.u8(0x0B);
  return b.v;
}

TEST(SaveFileReader, AcceptsWhatTheFormatAllowsForTheseMembers) {
  const GamePlayerData d = SampleRecord();
  struct Case {
    const char* name;
    Variant v;
  };
  const Case cases[] = {
      {"untyped class record with typed primitives", {.untyped = true}},
      {"system class record", {.system = true}},
      {"arrays inline", {.inlineArrays = true}},
      {"strings by reference to later records", {.forwardStrings = true}},
      {"a library record before a string", {.libraryBeforeString = true}},
      {"a one-dimensional binary array", {.binaryArray = true}},
      {"a run of nulls", {.nullRun = true}},
      {"unknown members holding objects", {.extraMembers = true}},
      {"all at once",
       {.untyped = true, .inlineArrays = true, .forwardStrings = true, .binaryArray = true, .nullRun = true,
        .extraMembers = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Decode(BuildVariant(d, c.v));
    ASSERT_TRUE(r.data) << r.error;
    GamePlayerData want = d;
    if (c.v.nullRun) {
      want.unlockedTaunts.reset();
      want.unlockedEpicSkins.reset();
      want.timeSave.reset();
    }
    EXPECT_EQ(*r.data, want);
  }
}

TEST(SaveFileReader, NullStringsAndArraysReadAsNull) {
  GamePlayerData d = SampleRecord();
  d.playerName.reset();
  d.skinsUnlocked.reset();
  d.bonusesClaimed.reset();
  d.timeSave.reset();
  auto r = Decode(SerializeGamePlayerData(d));
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_EQ(*r.data, d);
}

TEST(SaveFileReader, InvalidUtf8InANameReadsAsReplacementCharacters) {
  auto good = SerializeGamePlayerData(SampleRecord());
  // Replace "Pod" with three bytes that are not UTF-8.
  std::string text(good.begin(), good.end());
  size_t at = text.find("Pod");
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same length as "Pod", so the length prefix stays right. 0xFF can't
  // start a character and 0xC3 needs a continuation byte that 0x28 is not, so each becomes U+FFFD
  // while 0x28 survives as "(".
  good[at] = 0xFF;
  good[at + 1] = 0xC3;
  good[at + 2] = 0x28;
  auto r = Decode(good);
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_EQ(*r.data->playerName, "\xEF\xBF\xBD\xEF\xBF\xBD(");
}

// --- hostile files ---------------------------------------------------------------

// The first-run file with the class record's first byte at `classAt`.
struct Anatomy {
  std::vector<uint8_t> bytes;
  size_t classAt = 0;  // offset of the class record
  size_t endAt = 0;    // offset of the message end
};
Anatomy FirstRunFile() {
  Anatomy a;
  a.bytes = SerializeGamePlayerData(GamePlayerData::FirstRun(293));
  // Header 17 bytes (a tag and four integers), library tag and id 5, length byte 1, then the
  // 70-byte name: the class record starts at offset 93.
  a.classAt = 17 + 5 + 1 + std::string(kLibrary).size();
  a.endAt = a.bytes.size() - 1;
  return a;
}

// A stream: header, library, then `body`, then message end.
std::vector<uint8_t> Stream(const std::function<void(Bytes&)>& body, int32_t root = 1) {
  Bytes b;
  b.u8(0x00).i32(root).i32(-1).i32(1).i32(0);
  b.u8(0x0C).i32(2).lps(kLibrary);
  body(b);
  b.u8(0x0B);
  return b.v;
}

// A GamePlayerData class record whose members are all `Object` and whose
// values `values` writes.
void ObjectClass(Bytes& b, int32_t id, const std::function<void(Bytes&)>& values, const char* name = "GamePlayerData") {
  b.u8(0x05).i32(id).lps(name).i32(30);
  for (const auto& n : MemberNames()) b.lps(n);
  // Type 2, object, has no extra type information, so no primitive table follows. Each value must
  // be a complete record, which lets a test put a record of the wrong kind in any member.
  for (int i = 0; i < 30; ++i) b.u8(2);
  b.i32(2);
  values(b);
}

// Values for ObjectClass: member `target` is written by `special`, every
// other one the way a valid file would hold it (typed primitives, nulls).
std::function<void(Bytes&)> ValuesWith(const std::string& target, const std::function<void(Bytes&)>& special) {
  // The names and callbacks are captured by value because the returned function is called later,
  // from inside ObjectClass.
  return [target, special](Bytes& b) {
    GamePlayerData d = GamePlayerData::FirstRun(3);
    d.ForEachField([&](const char* name, const auto& v) {
      using T = std::decay_t<decltype(v)>;
      if (name == target) return special(b);
      if constexpr (std::is_same_v<T, int32_t>) b.u8(0x08).u8(8).i32(v);
      else if constexpr (std::is_same_v<T, bool>) b.u8(0x08).u8(1).u8(v);
      else if constexpr (std::is_same_v<T, float>) b.u8(0x08).u8(11).f32(v);
      else b.u8(0x0A);
    });
  };
}

TEST(SaveFileReader, ObjectTypedMembersAreReadToo) {
  // The base of the hostile cases below must itself be valid.
  auto bytes = Stream([](Bytes& b) { ObjectClass(b, 1, ValuesWith("", nullptr)); });
  auto r = Decode(bytes);
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_FALSE(r.data->playerName);
  EXPECT_EQ(r.data->quality, 1);
}

TEST(SaveFileReader, TruncatedAtEveryByteIsRefusedCheaply) {
  Anatomy a = FirstRunFile();
  // The longest cut lacks just the message end byte, so a file whose profile is complete but
  // unterminated must be refused too.
  for (size_t n = 0; n < a.bytes.size(); ++n) {
    std::vector<uint8_t> cut(a.bytes.begin(), a.bytes.begin() + std::ptrdiff_t(n));
    auto r = Decode(cut);
    ASSERT_FALSE(r.data) << "accepted a file cut to " << n << " bytes";
    ASSERT_FALSE(r.error.empty());
    ASSERT_LE(r.allocated, Allowance(cut.size())) << n;
  }
}

TEST(SaveFileReader, HostileFilesAreRefusedWithoutBigAllocations) {
  Anatomy a = FirstRunFile();
  // Overwrites bytes in a copy and keeps the length, so all other offsets in the file stay valid.
  auto patched = [&a](size_t at, std::initializer_list<uint8_t> bs) {
    auto v = a.bytes;
    std::copy(bs.begin(), bs.end(), v.begin() + std::ptrdiff_t(at));
    return v;
  };
  // Puts extra records after a complete profile. They must be checked even though the profile
  // doesn't refer to them.
  auto beforeEnd = [&a](const std::vector<uint8_t>& extra) {
    auto v = a.bytes;
    v.insert(v.begin() + std::ptrdiff_t(a.endAt), extra.begin(), extra.end());
    return v;
  };
  // `special` stands in for one member's value, and `after` adds top-level records that the value
  // may refer to.
  auto member = [](const std::string& target, const std::function<void(Bytes&)>& special,
                   const std::function<void(Bytes&)>& after = nullptr) {
    return Stream([=](Bytes& b) {
      ObjectClass(b, 1, ValuesWith(target, special));
      if (after) after(b);
    });
  };

  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"not a stream", {'h', 'e', 'l', 'l', 'o'}});
  cases.push_back({"header of another record type", patched(0, {0x01})});
  // Offset 9 is one tag byte plus the root and header ids of four bytes each, so this changes the
  // low byte of the major version.
  cases.push_back({"version 2.0", patched(9, {2})});
  cases.push_back({"no root object", Stream([](Bytes& b) { b.u8(0x06).i32(5).lps("x"); })});
  cases.push_back({"root is a string", Stream([](Bytes& b) { b.u8(0x06).i32(1).lps("x"); })});
  cases.push_back({"root of another class",
                   Stream([](Bytes& b) { ObjectClass(b, 1, ValuesWith("", nullptr), "SomethingElse"); })});
  {
    // The class record's library id (right before the first value) set to 9.
    size_t libAt = a.classAt + 1 + 4 + 1 + 14 + 4;
    for (const auto& n : MemberNames()) libAt += 1 + n.size();
    // The 27 are the 30 members less the three strings, which have no primitive type. The patch
    // turns the low byte of library id 2 into 9, an id nothing defines.
    libAt += 30 + 27;  // binary types, then the primitive types of 27 members
    cases.push_back({"class of an undefined library", patched(libAt, {9})});
  }
  // Some of these tags, such as 0x08, 0x09 and 0x0A, are valid as member values but can't stand
  // where the root's class record belongs.
  for (uint8_t rt : {0x00, 0x08, 0x09, 0x0A, 0x0D, 0x0E, 0x13, 0x14, 0x15, 0x16, 0x17, 0xFF})
    cases.push_back({"top-level record type " + std::to_string(rt), patched(a.classAt, {rt})});
  cases.push_back({"unknown record before the end", beforeEnd({0x42})});
  // Four bytes of 0xFF give 28 one-bits and 0x07 adds three more, so the claimed length is
  // 2147483647. In the next case the fifth byte is 0x7F, which makes 35 bits and no longer fits an
  // int32.
  cases.push_back({"string length far past the end", Stream([](Bytes& b) { b.u8(0x06).i32(1).raw({0xFF, 0xFF, 0xFF, 0xFF, 0x07}); })});
  cases.push_back({"string length of more than 31 bits", Stream([](Bytes& b) { b.u8(0x06).i32(1).raw({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}); })});
  cases.push_back({"huge member count", Stream([](Bytes& b) { b.u8(0x05).i32(1).lps("GamePlayerData").i32(0x7FFFFFFF); })});
  cases.push_back({"negative member count", Stream([](Bytes& b) { b.u8(0x05).i32(1).lps("GamePlayerData").i32(-1); })});
  cases.push_back({"huge primitive array", beforeEnd(Bytes().u8(0x0F).i32(77).i32(0x7FFFFFFF).u8(8).i32(1).v)});
  cases.push_back({"negative array length", beforeEnd(Bytes().u8(0x0F).i32(77).i32(-5).u8(8).v)});
  cases.push_back({"huge char array", beforeEnd(Bytes().u8(0x0F).i32(77).i32(0x7FFFFFFF).u8(3).raw({'a', 'b'}).v)});
  cases.push_back({"array of a bad primitive type", beforeEnd(Bytes().u8(0x0F).i32(77).i32(1).u8(18).v)});
  cases.push_back({"binary array of huge rank", beforeEnd(Bytes().u8(0x07).i32(77).u8(2).i32(0x7FFFFFFF).v)});
  // 0x10000 cubed is 2^48 elements. Multiplied in 32 bits the product would wrap to 0 and look
  // like a harmless empty array.
  cases.push_back({"binary array whose size overflows",
                   beforeEnd(Bytes().u8(0x07).i32(77).u8(2).i32(3).i32(0x10000).i32(0x10000).i32(0x10000).u8(0).u8(8).v)});
  cases.push_back({"huge object array cut short", beforeEnd(Bytes().u8(0x10).i32(77).i32(0x7FFFFFFF).u8(0x0A).v)});
  cases.push_back({"null run longer than the array",
                   beforeEnd(Bytes().u8(0x10).i32(77).i32(2).u8(0x0E).i32(0x7FFFFFFF).v)});
  // dateShopSave is the last member, so a run of two has one slot to fill and one beyond the end.
  cases.push_back({"null run past the last member", member("dateShopSave", [](Bytes& b) { b.u8(0x0D).u8(2); })});
  cases.push_back({"empty null run", member("playerName", [](Bytes& b) { b.u8(0x0D).u8(0); })});
  // Id 3 is the first one the writer gives out after the root and the library, so the file already
  // uses it.
  cases.push_back({"object defined twice", beforeEnd(Bytes().u8(0x06).i32(3).lps("again").v)});
  cases.push_back({"library defined twice", beforeEnd(Bytes().u8(0x0C).i32(2).lps("again").v)});
  cases.push_back({"class metadata that does not exist", beforeEnd(Bytes().u8(0x01).i32(77).i32(555).v)});
  cases.push_back({"int member holding a float", member("coins", [](Bytes& b) { b.u8(0x08).u8(11).f32(1); })});
  cases.push_back({"bool member holding an int", member("viewChat", [](Bytes& b) { b.u8(0x08).u8(8).i32(1); })});
  cases.push_back({"string member holding an int", member("playerName", [](Bytes& b) { b.u8(0x08).u8(8).i32(1); })});
  cases.push_back({"int member that is null", member("coins", [](Bytes& b) { b.u8(0x0A); })});
  cases.push_back({"missing member", Stream([](Bytes& b) {
                     b.u8(0x05).i32(1).lps("GamePlayerData").i32(1).lps("quality").u8(0).u8(8).i32(2).i32(1);
                   })});
  cases.push_back({"array member holding a string",
                   member("skinsUnlocked", [](Bytes& b) { b.u8(0x06).i32(40).lps("0,1,2"); })});
  cases.push_back({"int array member holding bools",
                   member("levelsUnlocked", [](Bytes& b) { b.u8(0x0F).i32(40).i32(1).u8(1).u8(1); })});
  // The array kind is 3, single with a lower bound, and the bound is 5. It holds one valid Int32,
  // so the bound is the reason to refuse it.
  cases.push_back({"array with a lower bound",
                   member("skinsUnlocked", [](Bytes& b) { b.u8(0x07).i32(40).u8(3).i32(1).i32(1).i32(5).u8(0).u8(8).i32(1); })});
  cases.push_back({"two-dimensional array",
                   member("skinsUnlocked", [](Bytes& b) { b.u8(0x07).i32(40).u8(2).i32(2).i32(1).i32(1).u8(0).u8(8).i32(1); })});
  cases.push_back({"string member referring to the root itself",
                   member("playerName", [](Bytes& b) { b.u8(0x09).i32(1); })});
  // Following references without noting which were visited would loop forever here: array 40 has
  // one element, which is a reference to array 40.
  cases.push_back({"array member referring to an array that holds itself",
                   member("skinsUnlocked", [](Bytes& b) { b.u8(0x09).i32(40); },
                          [](Bytes& b) { b.u8(0x10).i32(40).i32(1).u8(0x09).i32(40); })});
  cases.push_back({"dangling string reference", member("timeSave", [](Bytes& b) { b.u8(0x09).i32(404); })});
  cases.push_back({"dangling reference in an unused member",
                   Stream([](Bytes& b) {
                     ObjectClass(b, 1, ValuesWith("", nullptr));
                     b.u8(0x10).i32(50).i32(1).u8(0x09).i32(404);
                   })});
  {
    // Inline objects nested a hundred thousand deep.
    Bytes deep;
    deep.u8(0x05).i32(200).lps("Box").i32(1).lps("inner").u8(2).i32(2);
    // Each object's single member is the next object, and just the innermost is null. A reader
    // that called itself once per level could exhaust the stack.
    for (int i = 0; i < 100000; ++i) deep.u8(0x01).i32(201 + i).i32(200);
    deep.u8(0x0A);
    cases.push_back({"objects nested 100000 deep", member("playerName", [deep](Bytes& b) { b.append(deep.v); })});
    Bytes arrays;
    for (int i = 0; i < 100000; ++i) arrays.u8(0x10).i32(300 + i).i32(1);
    arrays.u8(0x0A);
    cases.push_back({"arrays nested 100000 deep", beforeEnd(arrays.v)});
  }
  {
    // A wide class reused by id many times, each use a few bytes of nulls.
    Bytes wide;
    wide.u8(0x05).i32(500).lps("Wide").i32(250);
    for (int i = 0; i < 250; ++i) wide.lps("m" + std::to_string(i));
    for (int i = 0; i < 250; ++i) wide.u8(2);
    wide.i32(2).u8(0x0D).u8(250);
    // Each repeat is 11 bytes but stands for 250 members, so 5000 of them take 55,000 bytes and
    // describe 1.25 million slots. Storing a slot for each null would cost far more than the
    // file's size suggests.
    for (int i = 0; i < 5000; ++i) wide.u8(0x01).i32(501 + i).i32(500).u8(0x0D).u8(250);
    cases.push_back({"a wide class repeated by reference", beforeEnd(wide.v)});
  }

  // A valid profile whose class also declares millions of empty-named
  // members: a byte or two each in the file, far more to hold in memory.
  cases.push_back({"a valid profile with four million empty-named members",
                   BuildVariant(SampleRecord(), {.emptyNamedMembers = 4'000'000})});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Decode(c.bytes);
    EXPECT_FALSE(r.data);
    EXPECT_FALSE(r.error.empty());
    // The limit grows with the file. An empty input may use 64 KiB, while the four-million-member
    // file, at two bytes per member, is over 8 MB and may use about 512 MB.
    EXPECT_LE(r.allocated, Allowance(c.bytes.size()));
  }
}

TEST(SaveFileReader, BytesAfterTheMessageEndAreIgnored) {
  const auto good = SerializeGamePlayerData(SampleRecord());
  // The tails include a stray end marker and a whole second save file, so the reader must stop at
  // the first message end and not look for more records.
  const std::vector<std::vector<uint8_t>> tails = {
      {'x'}, {0x0B}, {0x00, 0x00, 0x00}, good, std::vector<uint8_t>(4096, 0xFF)};
  for (const auto& tail : tails) {
    auto v = good;
    v.insert(v.end(), tail.begin(), tail.end());
    auto r = Decode(v);
    ASSERT_TRUE(r.data) << r.error << " (tail of " << tail.size() << " bytes)";
    EXPECT_EQ(*r.data, SampleRecord());
  }
}

TEST(SaveFileReader, AFewEmptyNamedMembersStillRead) {
  // Unknown members are allowed; only an unreasonable number of them is not.
  auto r = Decode(BuildVariant(SampleRecord(), {.emptyNamedMembers = 20}));
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_EQ(*r.data, SampleRecord());
}

TEST(SaveFileReader, HugeButHonestNullRunsCostNothing) {
  // A legal object array of 2^31-1 nulls in 15 bytes: read, not materialised.
  Anatomy a = FirstRunFile();
  auto v = a.bytes;
  Bytes extra;
  // The run's count equals the array's length exactly, which makes this legal. The refused case
  // above has the same run in an array of two.
  extra.u8(0x10).i32(77).i32(0x7FFFFFFF).u8(0x0E).i32(0x7FFFFFFF);
  v.insert(v.begin() + std::ptrdiff_t(a.endAt), extra.v.begin(), extra.v.end());
  auto r = Decode(v);
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_LE(r.allocated, Allowance(v.size()));
}

TEST(SaveFileReader, ValidFileCostsLittle) {
  Anatomy a = FirstRunFile();
  auto r = Decode(a.bytes);
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_LE(r.allocated, Allowance(a.bytes.size()));
  // This is tighter than the overall allowance: no single buffer may exceed eight times the file,
  // so one oversized reservation fails even if the total is modest.
  EXPECT_LE(r.largest, 8 * a.bytes.size());
}

TEST(SaveFileReader, OversizedInputIsRefusedBeforeParsing) {
  std::vector<uint8_t> big(nrbf::ReadLimits{}.maxInputBytes + 1, 0);
  std::string error;
  EXPECT_FALSE(nrbf::Read(big, &error));
  // The message is checked because a file of zeros is no valid profile either, so a refusal alone
  // wouldn't show that the size limit caused it.
  EXPECT_NE(error.find("too large"), std::string::npos);
}

}  // namespace
}  // namespace tp
