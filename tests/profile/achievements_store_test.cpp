// Achievements and leaderboards kept by the room server's store when it can
// be reached, and locally always: a client in the menu against the server's
// own HTTP side and SQLite store, started here on 127.0.0.1.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "http_side.h"
#include "menu_test_util.h"
#include "player_store.h"
#include "profile/achievements.h"

namespace tp {
namespace {

// The server's store behind its HTTP side; stopped and started again on the
// same port, as a server that goes away and comes back.
class StoreServer {
 public:
  explicit StoreServer(std::filesystem::path db) : db_(std::move(db)) { Up(); }
  void Up() {
    std::string why;
    store_ = server::PlayerStore::Open(db_.string(), &why);
    ASSERT_TRUE(store_) << why;
    http_ = std::make_unique<server::HttpSide>();
    server::AddPlayerRoutes(*http_, *store_);
    net::wire::Endpoint at;
    at.host = "127.0.0.1";
    at.port = port_;
    ASSERT_TRUE(http_->Start(at, &why)) << why;
    port_ = http_->Port();
  }
  void Down() {
    http_.reset();
    store_.reset();
  }
  // A new, empty store on the same address: it knows nobody.
  void Replace(std::filesystem::path db) {
    Down();
    db_ = std::move(db);
    Up();
  }
  server::PlayerStore& store() { return *store_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::filesystem::path db_;
  std::unique_ptr<server::PlayerStore> store_;
  std::unique_ptr<server::HttpSide> http_;
  uint16_t port_ = 0;
};

class AchievementsStore : public menu_test::MenuFixture {
 protected:
  std::unique_ptr<StoreServer> server;
  void SetUp() override {
    server = std::make_unique<StoreServer>(dir.path() / "players.db");
    // The client finds the store through its setting; the environment wins over it.
    ::setenv("TP_STORE_URL", server->Url().c_str(), 1);
  }
  void TearDown() override {
    menu_test::MenuFixture::TearDown();
    ::unsetenv("TP_STORE_URL");
  }
  void OpenAs(const std::string& name, int crowns) {
    Open([&](GamePlayer& p) {
      p.playerName = name;
      p.trophies = crowns;
    });
  }
  ServerAchievements& Store() {
    ServerAchievements* s = GPGSAuthentication::Instance()->store();
    EXPECT_NE(s, nullptr) << "a store address is set: the server's service is used";
    return *s;
  }
  // Until the next exchange with the server has ended, got through or not.
  bool Settle(double seconds = 20) {
    const int before = Store().exchanges;
    return RunUntilAnswered([&] { return Store().exchanges > before && !Store().busy(); }, seconds);
  }
  std::filesystem::path AccountFile() const { return data() / "store_account.json"; }
  std::string AccountId() {
    std::ifstream in(AccountFile());
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    return j.is_object() ? j["servers"][server->Url()].value("id", "") : "";
  }
  std::string AccountText() {
    std::ifstream in(AccountFile());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(AchievementsStore, OnlineTheServerGetsTheScoresAndAchievementsAndTheTokenStaysPrivate) {
  OpenAs("Tester", 7);
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(Store().reachable());
  const std::string id = AccountId();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(server->store().PlayerCount(), 1);
  EXPECT_EQ(server->store().Achievements(id), (std::vector<std::string>{"crowns_1", "crowns_5"}));
  auto top = server->store().Top("best_crowns", 5);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].name, "Tester");
  EXPECT_EQ(top[0].score, 7);

  // The token: only the user may read the file, and no log line shows it.
  struct stat st {};
  ASSERT_EQ(::stat(AccountFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto j = nlohmann::json::parse(AccountText());
  const std::string token = j["servers"][server->Url()]["token"];
  ASSERT_EQ(token.size(), 64u);
  EXPECT_TRUE(server->store().Check(id, token));
  for (const auto& line : ctx->log.Lines()) EXPECT_EQ(line.text.find(token), std::string::npos) << line.text;

  // The leaderboard panel lists the server's best players; the local record
  // keeps the same as the server.
  GPGSAuthentication::Instance()->ShowLeaderboard();
  const std::string shown = ServicePanels::Instance()->leaderboardText->text;
  EXPECT_NE(shown.find("1. Tester   7"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(token), std::string::npos);
  EXPECT_EQ(Store().local().unlocked().count("crowns_5"), 1u);
}

TEST_F(AchievementsStore, OfflineReportsAreKeptAndReachTheServerWhenItIsBackWithoutASecondRegistration) {
  OpenAs("Tester", 1);
  ASSERT_TRUE(Settle());
  const std::string id = AccountId();
  ASSERT_FALSE(id.empty());

  // The server goes away: an achievement is kept locally and the panels
  // show it; the leaderboard falls back to the player's own best.
  server->Down();
  GPGSAuthentication::Instance()->UnlockAchievement(0);
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(Store().reachable());
  // Tried again while away (after the retry pause, in long frames): said once, not at every try.
  const int tries = Store().exchanges;
  ASSERT_TRUE(RunUntilAnswered([&] { return Store().exchanges > tries && !Store().busy(); }, 120, 0.25));
  EXPECT_FALSE(Store().reachable());
  EXPECT_EQ(ctx->log.Count("store is not reachable"), 1u);
  EXPECT_EQ(Store().local().unlocked().count("first_door_dash"), 1u);
  GPGSAuthentication::Instance()->ShowLeaderboard();
  EXPECT_EQ(ServicePanels::Instance()->leaderboardText->text.find("1. "), std::string::npos);

  // A restart while it is still away loses nothing.
  OpenAs("Tester", 1);
  EXPECT_EQ(Store().local().unlocked().count("first_door_dash"), 1u);
  GPGSAuthentication::Instance()->ShowAchivements();
  EXPECT_NE(ServicePanels::Instance()->achievementsText->text.find("2 / 10"), std::string::npos);

  // Back again: the next try sends what was kept, as the same player.
  server->Up();
  ASSERT_TRUE(RunUntilAnswered([&] { return Store().reachable() && !Store().pending(); }, 120));
  EXPECT_EQ(ctx->log.Count("store is reachable again"), ctx->log.Count("store is not reachable"));
  EXPECT_EQ(server->store().PlayerCount(), 1);
  EXPECT_EQ(Store().registrations, 0);
  EXPECT_EQ(AccountId(), id);
  EXPECT_EQ(server->store().Achievements(id), (std::vector<std::string>{"crowns_1", "first_door_dash"}));
}

TEST_F(AchievementsStore, AServerThatNoLongerKnowsThePlayerGetsANewRegistration) {
  OpenAs("Tester", 1);
  ASSERT_TRUE(Settle());
  const std::string before = AccountId();
  server->Replace(dir.path() / "players-new.db");
  GPGSAuthentication::Instance()->AddScoreToLeaderboard();
  ASSERT_TRUE(RunUntilAnswered([&] { return Store().reachable() && !Store().pending(); }, 60));
  const std::string after = AccountId();
  EXPECT_NE(after, before);
  EXPECT_EQ(server->store().PlayerCount(), 1);
  EXPECT_EQ(server->store().Achievements(after), (std::vector<std::string>{"crowns_1"}));
}

}  // namespace
}  // namespace tp
