// The server's players over its HTTP side: made by the server with a token,
// best scores and achievements kept in SQLite, and every write checked.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "http_side.h"
#include "player_store.h"
#include "test_support.h"

using namespace tp;
using namespace tp::server;
using nlohmann::json;

namespace {

// Each test gets its own scratch folder and SQLite file, and a real HTTP client talks to the
// routes. TearDown drops the HTTP side before the store because the routes were given a reference
// to that store.
class Players : public ::testing::Test {
 protected:
  tp::testing::TempDir dir;
  std::string path = (dir.path() / "players.sqlite").string();
  std::unique_ptr<PlayerStore> store;
  std::unique_ptr<HttpSide> http;
  std::unique_ptr<httplib::Client> cli;

  // Also serves as a restart in the middle of a test: path stays the same, so a second call opens
  // the database the first one filled. The old HTTP side goes first, so no route is left holding
  // the store being replaced. Port 0 lets the system pick a free port, which is why the client is
  // made after Start, from http->Port().
  void Serve(long long maxPlayers = PlayerStore::kDefaultMaxPlayers) {
    http.reset();
    std::string why;
    store = PlayerStore::Open(path, &why, maxPlayers);
    ASSERT_TRUE(store) << why;
    http = std::make_unique<HttpSide>();
    AddPlayerRoutes(*http, *store);
    ASSERT_TRUE(http->Start({"127.0.0.1", 0}));
    cli = std::make_unique<httplib::Client>("127.0.0.1", http->Port());
  }
  void SetUp() override { Serve(); }
  void TearDown() override {
    http.reset();
    store.reset();
  }
  // Status 0 means that no answer came at all. Parsing runs with exceptions off, so an answer that
  // is not JSON gives a discarded value and the caller can still compare the status.
  std::pair<int, json> Post(const std::string& route, const json& body, const std::string& token = "") {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    auto r = cli->Post(route, h, body.dump(), "application/json");
    if (!r) return {0, {}};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  std::pair<int, json> Get(const std::string& route, const std::string& token = "") {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    auto r = cli->Get(route, h);
    if (!r) return {0, {}};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  // A new player: {id, token}.
  std::pair<std::string, std::string> NewPlayer(const std::string& name) {
    auto [status, j] = Post("/players", {{"name", name}});
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a pair.
    EXPECT_EQ(status, 201) << j.dump();
    return {j.value("id", ""), j.value("token", "")};
  }
};

TEST_F(Players, BestScoresAndAchievementsAreKeptAndRanked) {
  auto [ada, adaToken] = NewPlayer("Ada");
  auto [bo, boToken] = NewPlayer("Bö");
  EXPECT_EQ(Post("/players/scores", {{"id", ada}, {"board", "best_crowns"}, {"score", 12}}, adaToken).first, 200);
  // The lower score is accepted with 200 but must not replace the 12, as the ranking below shows.
  EXPECT_EQ(Post("/players/scores", {{"id", ada}, {"board", "best_crowns"}, {"score", 5}}, adaToken).first, 200);
  EXPECT_EQ(Post("/players/scores", {{"id", bo}, {"board", "best_crowns"}, {"score", 30}}, boToken).first, 200);
  EXPECT_EQ(Post("/players/scores", {{"id", ada}, {"board", "best_rank"}, {"score", 9}}, adaToken).first, 200);
  auto [status, top] = Get("/leaderboards?board=best_crowns&limit=5");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(top["top"], json::parse(R"([{"name":"Bö","score":30},{"name":"Ada","score":12}])")) << "best kept, highest first";
  EXPECT_EQ(Post("/players/achievements", {{"id", ada}, {"achievement", "crowns_10"}}, adaToken).first, 200);
  // Earning the same achievement twice is no error, and the list must still hold it once.
  EXPECT_EQ(Post("/players/achievements", {{"id", ada}, {"achievement", "crowns_10"}}, adaToken).first, 200);
  EXPECT_EQ(Get("/players/achievements?id=" + ada, adaToken).second["achievements"], json::array({"crowns_10"}));

  // Kept across a restart of the server; the token itself is not in the file.
  Serve();
  EXPECT_EQ(Get("/leaderboards?board=best_rank").second["top"][0], json::parse(R"({"name":"Ada","score":9})"));
  EXPECT_EQ(Get("/players/achievements?id=" + ada, adaToken).second["achievements"], json::array({"crowns_10"}));
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(bytes.find(adaToken), std::string::npos);
}

TEST_F(Players, WritesNeedThePlayersTokenAndStayInBounds) {
  auto [id, token] = NewPlayer("Ada");
  auto [other, otherToken] = NewPlayer("Eve");
  struct Case {
    const char* name;
    std::string route;
    json body;
    std::string token;
    int status;
  };
  // The score, achievement and name cases each spoil one thing in the request, so the status can
  // be traced to it. An unknown id gets the same 401 as a wrong token. 2000000000 still fits a
  // signed 32-bit integer, so its refusal comes from a limit on scores and not from overflow. The
  // 5000-character name is also too long as a name, yet 413 is expected: the body size is judged
  // before the content.
  const Case cases[] = {
      {"no token", "/players/scores", {{"id", id}, {"board", "best_crowns"}, {"score", 99}}, "", 401},
      {"another player's token", "/players/scores", {{"id", id}, {"board", "best_crowns"}, {"score", 99}}, otherToken, 401},
      {"unknown player", "/players/achievements", {{"id", std::string(32, 'a')}, {"achievement", "crowns_1"}}, token, 401},
      {"unknown leaderboard", "/players/scores", {{"id", id}, {"board", "coins"}, {"score", 1}}, token, 400},
      {"negative score", "/players/scores", {{"id", id}, {"board", "best_crowns"}, {"score", -1}}, token, 400},
      {"score too big", "/players/scores", {{"id", id}, {"board", "best_crowns"}, {"score", 2000000000}}, token, 400},
      {"score not a number", "/players/scores", {{"id", id}, {"board", "best_crowns"}, {"score", "9"}}, token, 400},
      {"unknown achievement", "/players/achievements", {{"id", id}, {"achievement", "everything"}}, token, 400},
      {"empty name", "/players", {{"name", ""}}, "", 400},
      {"name too long", "/players", {{"name", std::string(33, 'x')}}, "", 400},
      {"control characters", "/players", {{"name", "a\nb"}}, "", 400},
      {"body too large", "/players", {{"name", std::string(5000, 'x')}}, "", 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Post(c.route, c.body, c.token).first, c.status);
  }
  EXPECT_EQ(Get("/players/achievements?id=" + id, otherToken).first, 401);
  EXPECT_EQ(Get("/leaderboards?board=coins").first, 404);
  // Sent through the client directly, since Post serializes a json value and so could not produce
  // a malformed body. The two bytes are not valid UTF-8 and therefore not JSON.
  auto bad = cli->Post("/players", std::string("\xFF\xFE", 2), "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  auto top = Get("/leaderboards?board=best_crowns").second["top"];
  // Both players are listed although neither has a stored score; a player without one ranks with
  // 0. Had one of the refused 99s been kept, the first row would show it.
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]["score"], 0) << "nothing refused was stored";
}

TEST_F(Players, ANameIsDataNotSqlAndThePlayerCountIsBounded) {
  // The quote would end a string literal if the name were pasted into a statement. The score
  // write, the unchanged name and the count of 1 show that the table survived.
  const std::string sly = "x'); DROP TABLE players;--";
  auto [id, token] = NewPlayer(sly);
  EXPECT_EQ(Post("/players/scores", {{"id", id}, {"board", "best_crowns"}, {"score", 3}}, token).first, 200);
  EXPECT_EQ(Get("/leaderboards").second["top"][0]["name"], sly);
  EXPECT_EQ(store->PlayerCount(), 1);
  // Reopens the same file with room for two. The player already stored counts towards the limit,
  // so "Two" fills it and "Three" gets 503.
  Serve(2);
  NewPlayer("Two");
  EXPECT_EQ(Post("/players", {{"name", "Three"}}).first, 503);
  EXPECT_EQ(store->PlayerCount(), 2);
}

}  // namespace
