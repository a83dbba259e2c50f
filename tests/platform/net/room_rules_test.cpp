// The room's rules file against the game it serves: its own binary, so that
// only the game's remote calls are registered here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/engine/methods.h"
#include "platform/net/room_core.h"
#include "test_support.h"

using namespace tp;
using namespace tp::net;
namespace fs = std::filesystem;

namespace {

// Loads the rules file from the assets directory. The check is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value, so after a failed load the settings
// still reach the caller.
RoomCoreSettings GameRules() {
  RoomCoreSettings s;
  std::string error;
  EXPECT_TRUE(LoadRoomRules((fs::path(TP_ASSETS_DIR) / "net/room_rules.json").string(), s, &error)) << error;
  return s;
}

TEST(RoomRules, EveryRemoteCallOfTheGameIsListedWithTheSendersItsRegistrationsAllow) {
  RoomCoreSettings s = GameRules();
  // Stops the test here if the load set no lookup, since the loops below call it.
  ASSERT_TRUE(s.remoteSenders);
  std::vector<std::string> names = MethodRegistry::Get().RemoteNames();
  // A floor on the count, so that an empty registry cannot let the loop below pass without
  // comparing anything.
  EXPECT_GE(names.size(), 19u);
  for (const std::string& n : names)
    EXPECT_EQ(s.remoteSenders(n), MethodRegistry::Get().RemoteSenders(n)) << n;
  // And nothing else: a UI handler's name is no remote call in the file either.
  for (const char* ui : {"GoToLoserScene", "DisconnectPlayer", "NextRound", "StartGameOnClick"}) {
    // Shows that the name is a registered method, so the 0 expected next means "not remote" and
    // not "misspelled".
    EXPECT_TRUE(MethodRegistry::Get().Has(ui)) << ui;
    EXPECT_EQ(s.remoteSenders(ui), 0u) << ui;
  }
  // The lookup only answers for a name it is given, so the reverse check reads the names from the
  // raw JSON.
  std::ifstream in(fs::path(TP_ASSETS_DIR) / "net/room_rules.json");
  nlohmann::json j = nlohmann::json::parse(in);
  for (auto& [name, senders] : j["remoteCalls"].items())
    EXPECT_TRUE(MethodRegistry::Get().HasRemote(name)) << name << " is listed but no component registers it";
}

TEST(RoomRules, TheTemplatesAreEveryTemplateWithAViewButTheScenesOwn) {
  RoomCoreSettings s = GameRules();
  fs::path assets(TP_ASSETS_DIR);
  std::set<std::string> withView;
  for (auto& e : fs::recursive_directory_iterator(assets / "resources")) {
    if (e.path().extension() != ".json") continue;
    std::ifstream in(e.path());
    // With exceptions off, malformed JSON gives a discarded value, which is no object and is
    // skipped below.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object() || !j.contains("object")) continue;
    // Only the top object's own components count. The path becomes the template name:
    // resources/Levels/GameManager.json gives "Levels/GameManager".
    for (auto& c : j["object"].value("components", nlohmann::json::array()))
      if (c.value("type", "") == "NetworkView")
        withView.insert(fs::relative(e.path(), assets / "resources").replace_extension().generic_string());
  }
  for (auto& t : s.networkedTemplates) EXPECT_TRUE(withView.count(t)) << t << " is listed but is no template with a view";
  std::set<std::string> unlisted;
  for (auto& t : withView)
    if (!s.networkedTemplates.count(t)) unlisted.insert(t);
  // The level's scene view is placed by the scenes, never created over the network.
  EXPECT_EQ(unlisted, (std::set<std::string>{"Levels/GameManager"}));
}

TEST(RoomRules, ABrokenFileIsAnErrorAndChangesNothing) {
  tp::testing::TempDir dir;
  const std::pair<const char*, const char*> cases[] = {
      {"missing.json", nullptr},
      {"notjson.json", "{"},
      {"nolists.json", R"({"templates": []})"},
      {"badtemplate.json", R"({"templates": ["../x"], "remoteCalls": {}})"},
      {"badsender.json", R"({"templates": [], "remoteCalls": {"syncX": ["everyone"]}})"},
      {"nosender.json", R"({"templates": [], "remoteCalls": {"syncX": []}})"},
  };
  for (auto& [file, text] : cases) {
    // A null text writes no file, which makes the missing file case.
    if (text) dir.Write(file, text);
    RoomCoreSettings s;
    // A marker to lose: badsender.json has a valid empty template list, so a loader that stored
    // templates before checking the calls would wipe "Keep".
    s.networkedTemplates = {"Keep"};
    std::string error;
    EXPECT_FALSE(LoadRoomRules((dir.path() / file).string(), s, &error)) << file;
    EXPECT_FALSE(error.empty()) << file;
    EXPECT_EQ(s.networkedTemplates, std::set<std::string>{"Keep"}) << file;
    EXPECT_FALSE(s.remoteSenders) << file;
  }
}

}  // namespace
