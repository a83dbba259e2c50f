// The profile manager: first run, loading with repairs, saving.
#include <gtest/gtest.h>

#include <functional>

#include "platform/engine/engine.h"
#include "profile/game_player.h"
#include "profile/game_player_data.h"
#include "profile/save_system.h"
#include "profile_test_util.h"
#include "test_support.h"

namespace tp {
namespace {

namespace fs = std::filesystem;
using profile_test::ReadFile;
using profile_test::WriteFile;

constexpr int kCatalogue = 293;  // the catalogue in assets/

// Each test has its own temporary folder. Clients made one after another over the same data folder
// act as restarts of the game, with the save file as the link between them.
class ProfileTest : public ::testing::Test {
 protected:
  tp::testing::TempDir dir;
  fs::path data() const { return dir.path() / "data"; }
  fs::path save() const { return data() / "tumblepods025.sav"; }
  fs::path bad() const { return data() / "tumblepods025.sav.bad"; }
  fs::path tmp() const { return data() / "tumblepods025.sav.tmp"; }
  // The tests open a ContextScope on the result before they call GamePlayer::Instance(), which
  // then answers for that client. Scopes can be nested, and the outer client is current again when
  // the inner scope ends.
  std::unique_ptr<Context> NewClient(int seed = 1) {
    auto o = tp::testing::Options("profile", data(), TP_ASSETS_DIR);
    o.seed = seed;
    return std::make_unique<Context>(o);
  }
  // Writes the bytes straight to the save path, without SaveSystem and its temporary file, so a
  // test can store values a running client would have repaired.
  void Store(const GamePlayerData& d) { WriteFile(save(), SerializeGamePlayerData(d)); }
  // Compares whole lines, so a longer line that merely contains the text is not counted.
  static size_t ExactLines(const Context& ctx, const std::string& text) {
    size_t n = 0;
    for (const auto& l : ctx.log.Lines()) n += l.text == text;
    return n;
  }
};

// A stored profile that needs no repair.
GamePlayerData Stored() {
  // The 99 coins serve as a mark that the file was read, since a first run has 0.
  GamePlayerData d = GamePlayerData::FirstRun(kCatalogue);
  d.playerName = "Ada";
  d.coins = 99;
  d.quality = 2;
  return d;
}

TEST_F(ProfileTest, FirstStartHasFirstRunValuesAndWritesNoFile) {
  auto ctx = NewClient();
  ContextScope s(*ctx);
  GamePlayer* gp = GamePlayer::Instance();
  ASSERT_NE(gp, nullptr);
  EXPECT_EQ(gp->CatalogueLength(), kCatalogue);
  EXPECT_EQ(GamePlayerData(*gp), GamePlayerData::FirstRun(kCatalogue));
  EXPECT_EQ(gp->playerName, "Pod");
  std::vector<int> owned;
  // Collects the indices of owned skins, so a failure prints which ones differ instead of a table
  // of 293 numbers.
  for (size_t i = 0; i < gp->skinsUnlocked.size(); ++i)
    if (gp->skinsUnlocked[i] == 1) owned.push_back(int(i));
  EXPECT_EQ(owned, (std::vector<int>{0, 1, 2, 18, 19, 20}));
  EXPECT_EQ(gp->chosenEmojis, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(gp->levelsUnlocked[0], 1);
  EXPECT_TRUE(gp->hapticOn && gp->viewNames && gp->viewChat && gp->fixedJoystick);
  // Starting up only fills the profile in memory; the file first appears with a save.
  EXPECT_FALSE(fs::exists(save()));
  EXPECT_FALSE(ctx->log.Contains("loaded saved data"));
  EXPECT_EQ(GamePlayer::Instance(), gp);
}

TEST_F(ProfileTest, ASecondCopyRemovesItself) {
  auto ctx = NewClient();
  ContextScope s(*ctx);
  GamePlayer* gp = GamePlayer::Instance();
  // Instance() already holds the manager, so this makes a second one. The error is there as soon
  // as it is instantiated, but its removal is checked only after the world has run on.
  ctx->world.Instantiate(ctx->resources().LoadTemplate("Managers/GamePlayerManager"));
  EXPECT_TRUE(ctx->log.Contains("Error instance is not null", LogLevel::Error));
  tp::testing::Run(*ctx, 2);
  EXPECT_EQ(ctx->world.FindObjectsOfType<GamePlayer>(true).size(), 1u);
  EXPECT_EQ(GamePlayer::Instance(), gp);
}

TEST_F(ProfileTest, SaveThenLoadKeepsEveryField) {
  // Kept outside the block because the first client is destroyed before the second starts; what
  // the second one holds can then come only from the file.
  GamePlayerData before;
  {
    auto ctx = NewClient();
    ContextScope s(*ctx);
    GamePlayer* gp = GamePlayer::Instance();
    // viewNames and viewChat are not changed here: loading turns them back on when stored off, so
    // false would not survive the round trip.
    gp->quality = 0;
    gp->offlineMode = true;
    gp->hapticOn = false;
    gp->bgmMute = gp->sfxMute = true;
    // Must not be 0, which loading turns into 5. A quarter is exact in binary, so the comparison
    // needs no tolerance.
    gp->camSensitivity = 7.25f;
    // The last letter takes two bytes in UTF-8, so the name has three letters but four bytes.
    gp->playerName = "Zoë";
    gp->currentSkin = 270;
    gp->skinsUnlocked[100] = 1;
    gp->gems = 3;
    gp->coins = 4500;
    gp->trophies = 12;
    gp->bonusesClaimed[1] = true;
    gp->rateBonusClaimed = true;
    gp->region = 4;
    gp->unlockedEmojis[50] = 1;
    gp->chosenEmojis = {50, 1, 2, 3};
    gp->fixedJoystick = false;
    gp->unlockedDances[21] = 1;
    gp->chosenDance = 30;
    gp->EXP = 12345;
    gp->levelsUnlocked[7] = 1;
    gp->unlockedTaunts[8] = 1;
    gp->unlockedEpicSkins[7] = 1;
    gp->timeSave = "Standby";
    // Saving treats the date as a plain number, so the value only has to come back unchanged.
    gp->dateSave = 20240301;
    gp->timeShopSave = "08:15:00";
    gp->dateShopSave = 20240302;
    gp->SavePlayer();
    before = GamePlayerData(*gp);
    EXPECT_TRUE(fs::exists(save()));
    // A finished save leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(tmp()));
  }
  auto ctx = NewClient();
  ContextScope s(*ctx);
  GamePlayer* gp = GamePlayer::Instance();
  EXPECT_EQ(GamePlayerData(*gp), before);
  EXPECT_EQ(ExactLines(*ctx, data().string()), 1u);
  EXPECT_EQ(ExactLines(*ctx, "loaded saved data: GamePlayerData"), 1u);
  // Kept in the log, below what the console shows a player.
  for (const auto& l : ctx->log.Lines())
    if (l.text == data().string() || l.text.rfind("loaded saved data", 0) == 0) {
      EXPECT_EQ(l.level, LogLevel::Debug) << l.text;
    }
}

TEST_F(ProfileTest, LoadRepairsMissingValues) {
  // stored damages a copy of the good profile before it is written, and check looks at what a new
  // client made of it.
  struct Case {
    const char* name;
    std::function<void(GamePlayerData&)> stored;
    std::function<void(const GamePlayer&)> check;
  };
  const auto firstSkins = FirstRunSkins(kCatalogue);
  const Case cases[] = {
      {"null name becomes Guest and a number", [](auto& d) { d.playerName.reset(); },
       [](const GamePlayer& p) {
         ASSERT_EQ(p.playerName.rfind("Guest", 0), 0u) << p.playerName;
         // Skips the five letters of Guest.
         std::string digits = p.playerName.substr(5);
         ASSERT_FALSE(digits.empty());
         EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
         // A lone 0 is allowed, but a number such as 0042 is not.
         EXPECT_TRUE(digits == "0" || digits[0] != '0') << "padded: " << digits;
         EXPECT_LE(std::stoi(digits), 9999);
       }},
      {"names and chat stored off come back on", [](auto& d) { d.viewNames = d.viewChat = false; },
       [](const GamePlayer& p) { EXPECT_TRUE(p.viewNames && p.viewChat); }},
      {"sensitivity 0 becomes 5", [](auto& d) { d.camSensitivity = 0; },
       [](const GamePlayer& p) { EXPECT_EQ(p.camSensitivity, 5.f); }},
      {"a negative sensitivity stays", [](auto& d) { d.camSensitivity = -2.5f; },
       [](const GamePlayer& p) { EXPECT_EQ(p.camSensitivity, -2.5f); }},
      {"null skins get the starter skins", [](auto& d) { d.skinsUnlocked.reset(); },
       [&](const GamePlayer& p) { EXPECT_EQ(p.skinsUnlocked, firstSkins); }},
      {"null emojis reset the emote slots too",
       [](auto& d) {
         // The slots below are neither null nor short, so it is the null unlock table that resets
         // them.
         d.unlockedEmojis.reset();
         d.chosenEmojis = std::vector<int32_t>{9, 9, 9, 9};
       },
       [](const GamePlayer& p) {
         EXPECT_EQ(p.unlockedEmojis, FirstRunEmojis());
         EXPECT_EQ(p.chosenEmojis, FirstRunChosenEmojis());
       }},
      {"null dances", [](auto& d) { d.unlockedDances.reset(); },
       [](const GamePlayer& p) { EXPECT_EQ(p.unlockedDances, FirstRunDances()); }},
      {"null ranks", [](auto& d) { d.levelsUnlocked.reset(); },
       [](const GamePlayer& p) { EXPECT_EQ(p.levelsUnlocked, FirstRunLevels()); }},
      {"empty ranks", [](auto& d) { d.levelsUnlocked = std::vector<int32_t>{}; },
       [](const GamePlayer& p) { EXPECT_EQ(p.levelsUnlocked, FirstRunLevels()); }},
      {"null or empty epic tables",
       [](auto& d) {
         d.unlockedTaunts.reset();
         d.unlockedEpicSkins = std::vector<int32_t>{};
       },
       [](const GamePlayer& p) {
         // A null table and an empty one end the same way, as zeros at full length, so code that
         // indexes them needs no special case.
         EXPECT_EQ(p.unlockedTaunts, std::vector<int32_t>(17, 0));
         EXPECT_EQ(p.unlockedEpicSkins, std::vector<int32_t>(30, 0));
       }},
      {"null timers", [](auto& d) { d.timeSave.reset(), d.timeShopSave.reset(); },
       [](const GamePlayer& p) { EXPECT_TRUE(p.timeSave.empty() && p.timeShopSave.empty()); }},
      // Beyond the repairs: tables a consumer indexes never come back too short.
      {"short tables are completed with first-run entries",
       [](auto& d) {
         // The stored zeros at 0 and 2 matter: a first run owns both skins, so they would turn to
         // 1 if the first-run table overwrote stored entries instead of only filling in behind
         // them.
         d.skinsUnlocked = std::vector<int32_t>{0, 1, 0, 1};
         d.unlockedEmojis = std::vector<int32_t>{1, 1, 1, 1, 1};
         d.chosenEmojis = std::vector<int32_t>{4};
         d.levelsUnlocked = std::vector<int32_t>{1, 1, 1};
         d.bonusesClaimed = std::vector<bool>{true};
       },
       [](const GamePlayer& p) {
         ASSERT_EQ(p.skinsUnlocked.size(), size_t(kCatalogue));
         EXPECT_EQ(std::vector<int32_t>(p.skinsUnlocked.begin(), p.skinsUnlocked.begin() + 4),
                   (std::vector<int32_t>{0, 1, 0, 1}));
         // Past the four stored entries the first-run table fills in. It owns 18, 19 and 20, which
         // makes the sum 3, and does not own 21.
         EXPECT_EQ(p.skinsUnlocked[18] + p.skinsUnlocked[19] + p.skinsUnlocked[20], 3);
         EXPECT_EQ(p.skinsUnlocked[21], 0);
         ASSERT_EQ(p.unlockedEmojis.size(), 51u);
         // Index 4 is the last stored entry and 5 the first one filled in, so this pair checks
         // both sides of the join. The ranks below do the same at 2 and 3.
         EXPECT_EQ(p.unlockedEmojis[4], 1);
         EXPECT_EQ(p.unlockedEmojis[5], 0);
         // Missing slots take the first-run value of their own position, giving 4, 1, 2, 3 and not
         // 4, 0, 1, 2.
         EXPECT_EQ(p.chosenEmojis, (std::vector<int32_t>{4, 1, 2, 3}));
         ASSERT_EQ(p.levelsUnlocked.size(), 40u);
         EXPECT_EQ(p.levelsUnlocked[2], 1);
         EXPECT_EQ(p.levelsUnlocked[3], 0);
         EXPECT_EQ(p.bonusesClaimed, (std::vector<bool>{true, false, false}));
       }},
      {"null bonuses and slots", [](auto& d) { d.bonusesClaimed.reset(), d.chosenEmojis.reset(); },
       [](const GamePlayer& p) {
         EXPECT_EQ(p.bonusesClaimed, std::vector<bool>(3, false));
         EXPECT_EQ(p.chosenEmojis, FirstRunChosenEmojis());
       }},
      {"longer tables keep their length",
       [](auto& d) { d.skinsUnlocked = std::vector<int32_t>(300, 1); },
       [](const GamePlayer& p) { EXPECT_EQ(p.skinsUnlocked, std::vector<int32_t>(300, 1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh copy, and its client is gone before the next case overwrites
    // the file, so no damage carries over.
    GamePlayerData d = Stored();
    c.stored(d);
    Store(d);
    auto ctx = NewClient();
    ContextScope s(*ctx);
    GamePlayer* gp = GamePlayer::Instance();
    ASSERT_NE(gp, nullptr);
    EXPECT_EQ(gp->coins, 99);  // the rest of the file was read
    c.check(*gp);
  }
}

TEST_F(ProfileTest, GrantPlayerAddsAndSaves) {
  auto ctx = NewClient();
  ContextScope s(*ctx);
  GamePlayer* gp = GamePlayer::Instance();
  // The order is trophies, coins, gems. Both calls add to zeros: 2 + 1 trophies, 100 + 50 coins, 1
  // + 0 gems.
  gp->GrantPlayer(2, 100, 1);
  gp->GrantPlayer(1, 50, 0);
  EXPECT_EQ(gp->trophies, 3);
  EXPECT_EQ(gp->coins, 150);
  EXPECT_EQ(gp->gems, 1);
  // SavePlayer is not called here, so the totals can be in the file only because the grant saved
  // them.
  auto r = SaveSystem::ReadSaveFile(save());
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_EQ(r.data->coins, 150);
  EXPECT_EQ(r.data->trophies, 3);
}

TEST_F(ProfileTest, AFailedSaveLeavesThePreviousFile) {
  auto ctx = NewClient();
  ContextScope s(*ctx);
  GamePlayer* gp = GamePlayer::Instance();
  gp->coins = 5;
  ASSERT_TRUE(SaveSystem::SavePlayer(*gp));
  // The exact bytes are kept, so even a partial rewrite by the failing save would show.
  const auto good = ReadFile(save());

  // The temporary file cannot be created: the save fails, the old file stays.
  fs::create_directories(tmp());
  // A folder now occupies the temporary file's name, so it cannot be opened for writing, whatever
  // rights the user has.
  gp->coins = 6;
  EXPECT_FALSE(SaveSystem::SavePlayer(*gp));
  EXPECT_TRUE(ctx->log.Contains("Could not save the profile"));
  EXPECT_EQ(ReadFile(save()), good);
  // A failed save does not roll back the profile in memory; the save further down still writes
  // these 6 coins.
  EXPECT_EQ(gp->coins, 6);
  // The folder has to go before a plain file can be written under the same name.
  fs::remove_all(tmp());

  // A half-written temporary file left by a crash is ignored and replaced.
  WriteFile(tmp(), {0x00, 0x01, 0x02});
  {
    // A second client starts while the first is alive. It reads 5 from the old file, and the first
    // keeps its unsaved 6.
    auto other = NewClient();
    ContextScope s2(*other);
    EXPECT_EQ(GamePlayer::Instance()->coins, 5);
  }
  gp->SavePlayer();
  EXPECT_FALSE(fs::exists(tmp()));
  EXPECT_EQ(SaveSystem::ReadSaveFile(save()).data->coins, 6);
}

TEST_F(ProfileTest, AnUnreadableFileIsKeptAsideAndCountsAsNone) {
  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 's', 'a', 'v', 'e'};
  WriteFile(save(), garbage);
  {
    auto ctx = NewClient();
    ContextScope s(*ctx);
    GamePlayer* gp = GamePlayer::Instance();
    EXPECT_EQ(GamePlayerData(*gp), GamePlayerData::FirstRun(kCatalogue));
    // Nothing follows the colon because no record came out of the file. Without a file the line is
    // not logged at all, so this tells the two cases apart.
    EXPECT_EQ(ExactLines(*ctx, "loaded saved data: "), 1u);
    EXPECT_FALSE(fs::exists(save()));
    EXPECT_EQ(ReadFile(bad()), garbage);
    gp->coins = 1;
    gp->SavePlayer();
    // The new save goes to the normal path and leaves the file set aside as it was.
    EXPECT_EQ(ReadFile(bad()), garbage);
    EXPECT_EQ(SaveSystem::ReadSaveFile(save()).data->coins, 1);
  }
  // A record of another class counts as none as well; the newer bad file
  // replaces the older one.
  auto other = SerializeGamePlayerData(Stored());
  std::string text(other.begin(), other.end());
  size_t at = text.find("GamePlayerData");
  // One letter of the class name is swapped for another, so every length and offset in the record
  // still fits and only the name is wrong.
  other[at] = 'X';
  WriteFile(save(), other);
  auto ctx = NewClient();
  ContextScope s(*ctx);
  // The record held 99 coins, so 0 shows that none of it was taken over.
  EXPECT_EQ(GamePlayer::Instance()->coins, 0);
  EXPECT_EQ(ReadFile(bad()), other);
}

TEST_F(ProfileTest, AFileWithBytesAfterItsEndLoadsAndStaysInPlace) {
  auto bytes = SerializeGamePlayerData(Stored());
  // Five extra bytes follow a complete record; reading ends with the record and does not count
  // them as damage.
  bytes.insert(bytes.end(), {0x00, 'j', 'u', 'n', 'k'});
  WriteFile(save(), bytes);
  auto ctx = NewClient();
  ContextScope s(*ctx);
  EXPECT_EQ(GamePlayer::Instance()->coins, 99);
  EXPECT_EQ(GamePlayer::Instance()->playerName, "Ada");
  EXPECT_FALSE(fs::exists(bad()));
  // Loading does not rewrite the file, so the extra bytes are still there.
  EXPECT_EQ(ReadFile(save()), bytes);
}

TEST_F(ProfileTest, SavePathIsTheDataFolderAndTheFileName) {
  auto ctx = NewClient();
  ContextScope s(*ctx);
  // The folder is the one passed in the options, so each client saves inside its test's own
  // directory.
  EXPECT_EQ(SaveSystem::SavePath().string(), data().string() + "/tumblepods025.sav");
}

}  // namespace
}  // namespace tp
