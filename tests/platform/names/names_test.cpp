/*
 * Checks how rule strings parse into chance and key tokens, and how a NameGenerator turns a
 * table's rules and syllable lists into names. The fixture builds a Context either on the shipped
 * assets or on a TestTable file written into a temporary folder; a test then enters a
 * ContextScope, attaches a generator to an object in that world and draws from it. Small made-up
 * tables cover refusals and probabilities, while the two shipped tables are pinned by list sizes,
 * known entries and the form of the names they give. Draws are repeatable when SetSeed is called
 * or the clock is fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/names/name_tables.h"
#include "test_support.h"

using namespace tp;
using tp::testing::TempDir;

namespace {

// Tables whose data each test writes into its own assets folder.
class TestTable : public NameTable {};
// Registration lets the generator find the class by the string "TestTable", the same word that
// names the JSON file under assets/names.
TP_REGISTER_NAME_TABLE(TestTable);

struct NamesTest : ::testing::Test {
  TempDir dir;
  // Without an assets path in the options, the context reads the shipped name tables.
  std::unique_ptr<Context> Game() {
    return std::make_unique<Context>(tp::testing::Options("names", dir.path() / "data"));
  }
  // The file has to be written before the context is used, since the table's data is read from
  // this folder.
  std::unique_ptr<Context> Custom(const std::string& tableJson) {
    dir.Write("assets/names/TestTable.json", tableJson);
    return std::make_unique<Context>(tp::testing::Options("names", dir.path() / "data", dir.path() / "assets"));
  }
  // The generator belongs to an object in ctx's world, so the returned pointer must not be used
  // once ctx is gone.
  NameGenerator* MakeGenerator(Context& ctx, const std::string& cls) {
    auto* g = ctx.world.CreateObject("gen")->AddComponent<NameGenerator>();
    g->namesSourceClass = cls;
    return g;
  }
};

// A rule is a run of "%", one or two digits or exactly 100, then a lower-case key. A chance of 0
// is legal, and two digits may start with a zero: "%05zz" gives {5, "zz"}, whereas the three
// digits of "%007firstnames" are refused. One bad part refuses the whole rule, so "%50a %50b"
// yields nothing, not its first token.
TEST(NameRuleTest, ParsesTokensAndRejectsAnythingElse) {
  using T = std::vector<NameRuleToken>;
  struct Case {
    std::string rule;
    std::optional<T> want;
  } cases[] = {
      {"%100firstnames", T{{100, "firstnames"}}},
      {"%100firstnames%50numbers%100titles", T{{100, "firstnames"}, {50, "numbers"}, {100, "titles"}}},
      {"%0x", T{{0, "x"}}},
      {"%7ab%99cd", T{{7, "ab"}, {99, "cd"}}},
      {"%05zz", T{{5, "zz"}}},
      {"", std::nullopt},
      {"firstnames", std::nullopt},
      {"%firstnames", std::nullopt},       // no chance
      {"%100", std::nullopt},              // no key
      {"%101firstnames", std::nullopt},    // three digits other than 100
      {"%007firstnames", std::nullopt},
      {"%50First", std::nullopt},          // upper case key
      {"%50first_names", std::nullopt},    // "_" is not a key letter
      {"%50first names", std::nullopt},    // separators
      {"%50a %50b", std::nullopt},
      {"%100firstnames!", std::nullopt},   // trailing rubbish is not ignored
      {"%-5a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNameRule(c.rule), c.want) << c.rule;
}

// Each case spoils one thing and leaves the rest valid, so the logged text shows which check
// refused it. A table is refused as a whole: one good rule beside "a%100" does not save it, and
// "%0b" needs a list "b" although its chance is 0.
TEST_F(NamesTest, RefusedTablesProduceNoName) {
  struct Case {
    const char* what;
    std::string cls;
    std::string json;  // TestTable's file; empty: no file
    std::string logged;
  } cases[] = {
      {"missing class", "NoSuchNames", R"({"syllableSets":{"a":["x"]},"rules":["%100a"]})", "no name table class"},
      {"not a table", "NameGenerator", R"({"syllableSets":{"a":["x"]},"rules":["%100a"]})", "is not a name table"},
      {"no file", "TestTable", "", "cannot read"},
      {"broken file", "TestTable", "{\"rules\": [", "not a JSON object"},
      {"no rules", "TestTable", R"({"syllableSets":{"a":["x"]},"rules":[]})", "has no rules"},
      {"bad rule", "TestTable", R"({"syllableSets":{"a":["x"]},"rules":["%100a","a%100"]})", "bad rule \"a%100\""},
      {"key without list", "TestTable", R"({"syllableSets":{"a":["x"]},"rules":["%100a%0b"]})", "no list \"b\""},
      {"empty list", "TestTable", R"({"syllableSets":{"a":[]},"rules":["%100a"]})", "list \"a\" in \"TestTable\" is empty"},
      {"list of numbers", "TestTable", R"({"syllableSets":{"a":[1,2]},"rules":["%100a"]})", "non-string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps a TestTable.json from an earlier case out of the "no file"
    // case.
    TempDir d;
    if (!c.json.empty()) d.Write("assets/names/TestTable.json", c.json);
    Context ctx(tp::testing::Options("names", d.path() / "data", d.path() / "assets"));
    ContextScope s(ctx);
    auto* g = MakeGenerator(ctx, c.cls);
    // The name is asked for first, so this also covers a generator whose rules nobody loaded
    // beforehand. The explicit LoadRules call must then fail too, and refusal() must give the same
    // reason that was logged as an error.
    EXPECT_EQ(g->GetNextRandomName(), "");
    EXPECT_FALSE(g->LoadRules());
    EXPECT_NE(g->refusal().find(c.logged), std::string::npos) << g->refusal();
    EXPECT_TRUE(ctx.log.Contains(c.logged, LogLevel::Error));
  }
}

TEST_F(NamesTest, ChancesUnderscoresAndRuleChoice) {
  // The first rule can give "A" or "Ah", since a 0 chance must not append "N"; the second gives
  // "O_O", shown as "O O". Any other result lands in the ADD_FAILURE branch below.
  auto ctx = Custom(R"({"syllableSets":{"always":["A"],"never":["N"],"half":["h"],"face":["O_O"]},
                        "rules":["%100always%0never%50half","%100face"]})");
  ContextScope s(*ctx);
  auto* g = MakeGenerator(*ctx, "TestTable");
  // The fixed seed makes the counts the same on each run, so the tolerances cannot fail by chance.
  g->SetSeed(1234);
  int faces = 0, halves = 0, plain = 0;
  const int n = 9900;
  for (int i = 0; i < n; ++i) {
    const std::string name = g->GetNextRandomName();
    if (name == "O O") ++faces;
    else if (name == "Ah") ++halves;
    else if (name == "A") ++plain;
    else ADD_FAILURE() << "unexpected name " << name;
  }
  // Both rules are used about equally; the 50 token appends with 50/99.
  EXPECT_NEAR(faces, n / 2, 300);
  const int firstRule = halves + plain;
  // The share is taken over draws of the first rule alone, because "O O" names say nothing about
  // its 50 token.
  EXPECT_NEAR(double(halves) / firstRule, 50.0 / 99.0, 0.04);
}

TEST_F(NamesTest, DrawsRepeatFromTheSameClockAndIgnoreTheSharedGenerator) {
  // Each call builds its own context, clock and generator, so nothing but the arguments can make
  // two results differ. SetSeed is not called, which leaves the clock as the source of the
  // sequence.
  auto draw = [&](int sharedSeed, DateTime when, int count) {
    Context ctx(tp::testing::Options("names", dir.path() / "data"));
    ctx.SetClock(std::make_shared<FixedClock>(when));
    ContextScope s(ctx);
    auto* g = MakeGenerator(ctx, "OnlineNames");
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      // Resetting the shared generator before each name would make every name equal if names were
      // drawn from it; the check for more than 10 distinct names at the end rules that out.
      ctx.random.InitState(sharedSeed);  // what the round controller does before each bot
      out.push_back(g->GetNextRandomName());
    }
    return out;
  };
  DateTime t{2026, 3, 4, 10, 11, 12, 345};
  DateTime later = t;
  // One millisecond is enough to change the sequence, so the seed must take in the clock's finest
  // field.
  later.millisecond = 346;
  const auto a = draw(1, t, 30);
  EXPECT_EQ(a, draw(99, t, 30));
  EXPECT_NE(a, draw(1, later, 30));
  EXPECT_GT(std::set<std::string>(a.begin(), a.end()).size(), 10u);
}

TEST_F(NamesTest, BotsNamesTableHasItsShape) {
  auto ctx = Game();
  ContextScope s(*ctx);
  std::string error;
  auto t = GetNameTable("BotsNames", &error);
  ASSERT_TRUE(t) << error;
  EXPECT_NE(dynamic_cast<BotsNames*>(t.get()), nullptr);
  EXPECT_EQ(t->GetRules(), std::vector<std::string>{"%100firstnames"});
  const auto& first = *t->GetSyllableSet("firstnames");
  EXPECT_EQ(first.size(), 5572u);
  // The list holds 5572 entries but 5514 distinct ones, so 58 are repeats that belong to the data
  // and must survive loading.
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 5514u);
  size_t underscored = 0;
  for (const auto& n : first) {
    EXPECT_FALSE(n.empty());
    size_t chars = 0;  // UTF-8: count the bytes that start a character
    // Continuation bytes have the form 10xxxxxx. For "é", stored as C3 A9, C3 & C0 is C0 and
    // counts, while A9 & C0 is 80 and does not, giving one character.
    for (unsigned char c : n) chars += (c & 0xC0) != 0x80;
    EXPECT_LE(chars, 55u) << n;
    underscored += n.find('_') != std::string::npos;
  }
  EXPECT_EQ(underscored, 330u);
  for (const char* n : {"krior", "GO", "doggy", "meow", "zxczxc", "O_O"})
    EXPECT_NE(std::find(first.begin(), first.end(), n), first.end()) << n;
  const std::vector<std::string> numbers{"69", "123", "888", "23", "6", "7", "9", "111", "88",
                                         "007", "143", "222", "81", "2000", "3000", "777", "333"};
  EXPECT_EQ(*t->GetSyllableSet("numbers"), numbers);
  const auto& titles = *t->GetSyllableSet("titles");
  ASSERT_EQ(titles.size(), 46u);
  EXPECT_EQ(titles.front(), "Guy");
  EXPECT_EQ(titles.back(), "Habsburg");

  // A bot name is one entry with its underscores shown as spaces.
  auto* g = MakeGenerator(*ctx, "BotsNames");
  // The expected names go through the same underscore replacement, so "O_O" is looked up as "O O".
  // No seed is set, because these checks hold for whichever entry is drawn.
  std::set<std::string> shown;
  for (const auto& n : first) {
    std::string s = n;
    std::replace(s.begin(), s.end(), '_', ' ');
    shown.insert(s);
  }
  for (int i = 0; i < 200; ++i) {
    const std::string name = g->GetNextRandomName();
    EXPECT_EQ(name.find('_'), std::string::npos);
    EXPECT_TRUE(shown.count(name)) << name;
  }
}

TEST_F(NamesTest, OnlineNamesAreAFirstNameWithNumbersAndTitles) {
  auto ctx = Game();
  ContextScope s(*ctx);
  std::string error;
  auto t = GetNameTable("OnlineNames", &error);
  ASSERT_TRUE(t) << error;
  const auto& first = *t->GetSyllableSet("firstnames");
  EXPECT_EQ(first.size(), 98u);
  for (const char* n : {"Alexander", "August", "Henry", "Wenceslaus", "Mike", "Flaming", "Golden", "Cutie", "Katana", "Lance"})
    EXPECT_NE(std::find(first.begin(), first.end(), n), first.end()) << n;
  EXPECT_EQ(t->GetSyllableSet("numbers")->size(), 17u);
  EXPECT_EQ(t->GetSyllableSet("titles")->size(), 46u);

  // Every name splits as first name + optional number + optional title, with
  // at least one of number or title.
  auto* g = MakeGenerator(*ctx, "OnlineNames");
  g->SetSeed(7);
  auto starts = [](const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; };
  int withNumberOnly = 0, withTitle = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string name = g->GetNextRandomName();
    bool ok = false;
    for (const auto& f : first) {
      // A matching first name is not final: if the remainder does not fit, the loop goes on to
      // other first names that also start the name.
      if (!starts(name, f)) continue;
      const std::string rest = name.substr(f.size());
      for (const auto& ti : *t->GetSyllableSet("titles")) {
        // The size test comes first because the subtraction is unsigned: a remainder of 2
        // characters against a title of 3 would wrap to a huge offset.
        if (rest.size() < ti.size() || rest.compare(rest.size() - ti.size(), ti.size(), ti) != 0) continue;
        // For "Mike69Guy" the first name leaves "69Guy", the title "Guy" leaves "69", and that
        // must be in the number list. An empty middle means a title directly after the first name.
        const std::string mid = rest.substr(0, rest.size() - ti.size());
        const auto& nums = *t->GetSyllableSet("numbers");
        if (mid.empty() || std::find(nums.begin(), nums.end(), mid) != nums.end()) ok = true, ++withTitle;
        if (ok) break;
      }
      if (!ok) {
        // Reached when no title fits, so the whole remainder has to be a number, as in "Mike69".
        const auto& nums = *t->GetSyllableSet("numbers");
        if (std::find(nums.begin(), nums.end(), rest) != nums.end()) ok = true, ++withNumberOnly;
      }
      if (ok) break;
    }
    EXPECT_TRUE(ok) << name;
  }
  // Both forms must turn up in the 300 draws; otherwise a generator that dropped one of the
  // optional parts would pass.
  EXPECT_GT(withNumberOnly, 0);
  EXPECT_GT(withTitle, 0);
}

}  // namespace
