/*
 * Checks the per-client match record and the level lookup tables. The fixture gives each of its
 * tests a fresh context with its own data directory and a fixed clock, so changes made through the
 * shared record pointer do not carry over to the next test. Tests set their overrides, clock or
 * fields first, then call the menu-start reset and read the result back from the same record. The
 * last test uses no fixture, since name and kind lookups work without a current context.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/global_info.h"
#include "test_support.h"

using namespace tp;

namespace {

struct MatchRecord : ::testing::Test {
  tp::testing::TempDir dir;
  // Members are destroyed in reverse order, so the scope ends before the context it refers to, and
  // the context goes before its directory is removed. Keep this order when adding members.
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(DateTime{2026, 12, 23, 9, 30, 0, 0});
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("m", dir.path() / "data"));
    // The context must be current before a test body runs, because the static GlobalInfo calls
    // take no context argument.
    scope = std::make_unique<ContextScope>(*ctx);
    ctx->SetClock(clock);
  }
};

TEST_F(MatchRecord, LoadsOnceWithTheAuthoredValues) {
  GlobalInfoData* g = GlobalInfo::GlobalInfoData();
  ASSERT_NE(g, nullptr);
  // Pointer equality, not equal contents: a second call has to return the same record, or edits
  // made through one pointer would be lost to other callers.
  EXPECT_EQ(g, GlobalInfo::GlobalInfoData());
  EXPECT_EQ(g->gameMusic.size(), size_t(kGameLevelCount));
  EXPECT_EQ(g->levelName.size(), size_t(kGameLevelCount));
  EXPECT_EQ(g->levelDescription.size(), size_t(kGameLevelCount));
  EXPECT_GE(g->roundGameLevelDefault.size(), 3u);
  EXPECT_GE(g->roundCoinWinnings.size(), 3u);
  EXPECT_NE(g->ShowAdsEvery, 0);
  EXPECT_FLOAT_EQ(g->JumpUpSpeed, 15.f);
  EXPECT_FLOAT_EQ(g->JumpPreGroundingGraceTime, 0.1f);
  EXPECT_TRUE(g->isMobile);
}

TEST_F(MatchRecord, EveryClientHasItsOwnRecord) {
  GlobalInfoData* mine = GlobalInfo::GlobalInfoData();
  // A non-zero round here makes the 0 read under the other context proof of separate state.
  mine->gameRound = 2;
  Context other(tp::testing::Options("other", dir.path() / "data2"));
  ContextScope s(other);
  EXPECT_NE(GlobalInfo::GlobalInfoData(), mine);
  EXPECT_EQ(GlobalInfo::GlobalInfoData()->gameRound, 0);
}

TEST_F(MatchRecord, TheEditionFlagOverridesTheAuthoredSwitches) {
  // Set before this test first asks for the record. The authored isMobile is true, so reading
  // false shows that the override won.
  GlobalInfo::SetEditionOverride({true, false, Website::Zappix});
  EXPECT_FALSE(GlobalInfo::GlobalInfoData()->isMobile);
  EXPECT_EQ(GlobalInfo::GlobalInfoData()->website, Website::Zappix);
}

TEST_F(MatchRecord, TwoMenuStartsResetTheMatch) {
  GlobalInfoData& g = *GlobalInfo::GlobalInfoData();
  g.qualifierNames = {"Bob"};
  g.qualifierSkins = {4};
  // Non-zero winnings, so the zeros checked after the second start can only come from the reset.
  g.roundCoinWinnings = {5, 6, 7};
  g.gameRound = 2;
  EXPECT_FALSE(GlobalInfo::ResetForMenuStart(g));  // the first start of the process
  clock->Set(DateTime{2026, 12, 23, 9, 30, 1, 517});
  EXPECT_TRUE(GlobalInfo::ResetForMenuStart(g));
  EXPECT_EQ(g.PlayCount, 2);
  EXPECT_TRUE(g.firstOpened);
  EXPECT_EQ(g.gameRound, 0);
  EXPECT_TRUE(g.qualifierNames.empty());
  EXPECT_TRUE(g.qualifierSkins.empty());
  for (int c : g.roundCoinWinnings) EXPECT_EQ(c, 0);
  for (int x : g.roundEXPWinnings) EXPECT_EQ(x, 0);
  EXPECT_EQ(g.roomPlayersCount, 30);
  EXPECT_EQ(g.qualifiedMax, 21);
}

TEST_F(MatchRecord, TheFinalIsAlwaysOneOfThreeAndAllThreeComeUp) {
  GlobalInfoData& g = *GlobalInfo::GlobalInfoData();
  std::set<std::string> finals;
  // Runs from 0 to 994 ms in steps of 7, giving 143 draws, enough for each of the three finals to
  // turn up.
  for (int ms = 0; ms < 1000; ms += 7) {
    clock->Set(DateTime{2026, 12, 23, 9, 30, 0, ms});
    GlobalInfo::ResetForMenuStart(g);
    ASSERT_GE(g.roundGameLevel.size(), 3u);
    const std::string& f = g.roundGameLevel[2];
    EXPECT_TRUE(f == "CrownRace" || f == "JumpChamp" || f == "HexTiles") << f;
    finals.insert(f);
    for (auto& name : g.roundGameLevel) EXPECT_TRUE(GameLevelFromName(name).has_value()) << name;
  }
  EXPECT_EQ(finals.size(), 3u);
}

TEST_F(MatchRecord, APoolOfThreeGivesTwoOfItsLevelsThenTheFinal) {
  GlobalInfoData& g = *GlobalInfo::GlobalInfoData();
  g.roundGameLevelDefault = {GameLevel::FakeDoors, GameLevel::FakeFloors, GameLevel::BouncingBalls};
  GlobalInfo::ResetForMenuStart(g);
  ASSERT_EQ(g.roundGameLevel.size(), 3u);
  std::set<std::string> pool{"FakeDoors", "FakeFloors", "BouncingBalls"};
  EXPECT_TRUE(pool.count(g.roundGameLevel[0]));
  EXPECT_TRUE(pool.count(g.roundGameLevel[1]));
  // The first two rounds are drawn without repeats; the final in the third slot comes from outside
  // this pool.
  EXPECT_NE(g.roundGameLevel[0], g.roundGameLevel[1]);
}

TEST_F(MatchRecord, LevelsChosenOnTheCommandLineReplaceTheDraw) {
  GlobalInfoData& g = *GlobalInfo::GlobalInfoData();
  struct Case {
    std::vector<std::string> chosen, expected;
  } cases[] = {
      {{"HexTiles", "FakeDoors", "CrownRace"}, {"HexTiles", "FakeDoors", "CrownRace"}},
      {{"JumpChamp"}, {"JumpChamp", "JumpChamp", "JumpChamp"}},
  };
  for (const Case& c : cases) {
    GlobalInfo::SetLevelsOverride(c.chosen);
    // Set again on each pass, otherwise the second case would start from the 0 left by the first
    // reset.
    g.gameRound = 2;
    GlobalInfo::ResetForMenuStart(g);
    EXPECT_EQ(g.roundGameLevel, c.expected);
    EXPECT_EQ(g.gameRound, 0);
  }
}

TEST(GameLevels, NamesRoundTripAndKindsAreRight) {
  for (int i = 0; i < kGameLevelCount; ++i) {
    auto l = static_cast<GameLevel>(i);
    // The lookup returns an optional, and an empty one never equals a level, so an unknown name
    // fails here too.
    EXPECT_EQ(GameLevelFromName(GameLevelName(l)), l);
  }
  EXPECT_FALSE(GameLevelFromName("Menu").has_value());
  EXPECT_FALSE(IsRaceLevel(GameLevel::HexTiles));
  EXPECT_FALSE(IsRaceLevel(GameLevel::JumpChamp));
  EXPECT_TRUE(IsRaceLevel(GameLevel::CrownRace));
  // The kinds by scene name, as the round, the pods and the bots look them up.
  for (const char* race : {"FakeDoors", "SlidingDoors", "CrownRace", "FakeFloors", "BouncingBalls"})
    EXPECT_EQ(LevelKindOf(race), LevelKind::Race) << race;
  for (const char* survival : {"JumpChamp", "HexTiles"}) EXPECT_EQ(LevelKindOf(survival), LevelKind::Survival) << survival;
  // A name that is no level falls back to Timed and a Solid floor, while FindLevelTraits returns
  // null, which its callers must check.
  EXPECT_EQ(LevelKindOf("Menu"), LevelKind::Timed);
  EXPECT_EQ(FindLevelTraits("Menu"), nullptr);
  EXPECT_EQ(LevelFloorOf("HexTiles"), LevelFloor::HexTiles);
  EXPECT_EQ(LevelFloorOf("FakeFloors"), LevelFloor::FakeFloors);
  EXPECT_EQ(LevelFloorOf("Menu"), LevelFloor::Solid);
  // A value from outside (a scene's data, the wire) that names no level.
  EXPECT_EQ(TraitsOf(GameLevel(42)).kind, LevelKind::Timed);
  // The final's draw: the same three in the same order as ever.
  EXPECT_EQ(FinalLevels(), (std::vector<GameLevel>{GameLevel::CrownRace, GameLevel::JumpChamp, GameLevel::HexTiles}));
  EXPECT_STREQ(EmojiName(Emoji::Yawn), "Yawn");
  // Pins the numeric value, so inserting an emoji ahead of this one and shifting the numbering
  // fails the test.
  EXPECT_EQ(static_cast<int>(Emoji::Yawn), 50);
}

}  // namespace
