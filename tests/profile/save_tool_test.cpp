// `tumblepods save show|write`.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "profile/game_player_data.h"
#include "profile/save_system.h"
#include "profile/save_tool.h"
#include "profile_test_util.h"
#include "test_support.h"

namespace tp {
namespace {

namespace fs = std::filesystem;
using profile_test::ReadFile;
using profile_test::SampleRecord;
using profile_test::WriteFile;

struct Result {
  // Neither the 0 nor the 1 that the tests expect, so it can't be mistaken for a result.
  int status = -1;
  std::string out, err;
};

// Runs the command inside the test process with string streams in place of the console; input is
// what the command can read.
Result Save(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  Result r;
  r.status = RunSaveCommand(args, in, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

class SaveToolTest : public ::testing::Test {
 protected:
  // Must stay declared before file, whose initializer calls dir.path(): members are built in
  // declaration order.
  tp::testing::TempDir dir;
  std::string file = (dir.path() / "profile.sav").string();
};

TEST_F(SaveToolTest, WriteThenShowRoundTrips) {
  const std::string json = SaveDataToJson(SampleRecord());
  Result w = Save({"write", file}, json);
  ASSERT_EQ(w.status, 0) << w.err;
  // The same bytes the game writes, shared time string included.
  EXPECT_EQ(ReadFile(file), SerializeGamePlayerData(SampleRecord()));
  Result s = Save({"show", file});
  ASSERT_EQ(s.status, 0) << s.err;
  auto shown = nlohmann::json::parse(s.out);
  // Compared as parsed values, so spacing and key order don't count here.
  EXPECT_EQ(shown, nlohmann::json::parse(json));
  ASSERT_EQ(shown.size(), 30u);
  EXPECT_EQ(shown["playerName"], "Pod");
  EXPECT_EQ(shown["camSensitivity"], 2.5);
  EXPECT_EQ(shown["bonusesClaimed"], nlohmann::json::parse("[false, true, false]"));
  // Plain json sorts its keys, which would put EXP first; ordered_json keeps the order of the
  // text.
  EXPECT_EQ(nlohmann::ordered_json::parse(s.out).begin().key(), "quality");  // member order
}

TEST_F(SaveToolTest, MissingKeysTakeFirstRunValuesAndUnknownKeysAreIgnored) {
  Result w = Save({"write", file}, R"({"coins": 50, "playerName": null, "levelsUnlocked": [], "later": {"x": 1}})");
  ASSERT_EQ(w.status, 0) << w.err;
  auto r = SaveSystem::ReadSaveFile(file);
  ASSERT_TRUE(r.data) << r.error;
  // Three members differ from the first-run record: null clears the name, and an empty list stays
  // empty instead of taking the default. Comparing the whole record also covers the keys left out
  // of the input.
  GamePlayerData want = GamePlayerData::FirstRun(293);
  want.coins = 50;
  want.playerName.reset();
  want.levelsUnlocked = std::vector<int32_t>{};
  EXPECT_EQ(*r.data, want);
  Result s = Save({"show", file});
  EXPECT_NE(s.out.find("\"playerName\": null"), std::string::npos) << s.out;
}

// JSON has no number for infinity or NaN, so both travel as strings.
TEST_F(SaveToolTest, FloatsThatAreNotFiniteSurvive) {
  Result w = Save({"write", file}, R"({"camSensitivity": "-Infinity"})");
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_TRUE(std::isinf(SaveSystem::ReadSaveFile(file).data->camSensitivity));
  Save({"write", file}, R"({"camSensitivity": "NaN"})");
  Result s = Save({"show", file});
  EXPECT_EQ(nlohmann::json::parse(s.out)["camSensitivity"], "NaN");
  // A plain decimal reads back as the float it names.
  Save({"write", file}, R"({"camSensitivity": 0.1})");
  // The float nearest 0.1 is about 0.1000000015 as a double, which doesn't equal 0.1, so show has
  // to print the short decimal for this to hold.
  EXPECT_EQ(nlohmann::json::parse(Save({"show", file}).out)["camSensitivity"], 0.1);
}

TEST_F(SaveToolTest, BadUsageAndBadInputFailWithAReason) {
  WriteFile(dir.path() / "junk.sav", {'j', 'u', 'n', 'k'});
  const std::string junk = (dir.path() / "junk.sav").string();
  const std::string fresh = (dir.path() / "fresh.sav").string();
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  };
  // Runs from usage errors through unreadable input to single members of the wrong type or range.
  // 4294967296 is 2^32, too large for int32_t, and 1e300 fits a double but not a float. For a bad
  // member the message must contain its name.
  const Case cases[] = {
      {{}, "", "usage"},
      {{"show"}, "", "usage"},
      {{"frob", fresh}, "", "usage"},
      {{"show", fresh}, "", "no such file"},
      {{"show", junk}, "", "not a readable save file"},
      {{"write", fresh}, "{not json", "not JSON"},
      {{"write", fresh}, "[1, 2]", "expected one JSON object"},
      {{"write", fresh}, R"({"coins": "lots"})", "coins"},
      {{"write", fresh}, R"({"coins": 4294967296})", "coins"},
      {{"write", fresh}, R"({"coins": 1.5})", "coins"},
      {{"write", fresh}, R"({"viewChat": 1})", "viewChat"},
      {{"write", fresh}, R"({"camSensitivity": 1e300})", "camSensitivity"},
      {{"write", fresh}, R"({"playerName": 7})", "playerName"},
      {{"write", fresh}, R"({"skinsUnlocked": [1, "x"]})", "skinsUnlocked"},
      {{"write", fresh}, R"({"bonusesClaimed": [1]})", "bonusesClaimed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Result r = Save(c.args, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refused write must leave no file behind, and the show case on this path needs it absent
    // too.
    EXPECT_FALSE(fs::exists(fresh));
  }
}

}  // namespace
}  // namespace tp
