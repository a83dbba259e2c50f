/*
 * Keeps players, scores and achievements in one SQLite connection and serves them as JSON over
 * HTTP. A route parses the body, has the player's token checked where one is needed, calls the
 * store and turns its answer into a status. The store checks names, boards, achievements and score
 * ranges itself, then runs a prepared statement under mutex_, since handlers on several threads
 * share the connection. Request values reach SQL as bound parameters, not as part of its text.
 */
#include "player_store.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>

#include "http_side.h"

namespace tp::server {

namespace {

// The game's ten achievements and two leaderboards (assets/resources/Achievements.json).
const std::vector<std::string> kAchievements = {
    "first_door_dash", "first_floor_is_fake", "first_slide_away", "first_ball_storm", "crowns_100",
    "crowns_50",       "crowns_25",           "crowns_10",        "crowns_5",         "crowns_1"};
// ReportScore and Top take a known board other than best_crowns to be best_rank, so a new name
// here also needs a column and its own SQL in both.
const std::vector<std::string> kBoards = {"best_crowns", "best_rank"};

// Two lowercase digits a byte with the leading zero kept, so n bytes always give 2n characters;
// Check relies on such fixed lengths.
std::string Hex(const unsigned char* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += fmt::format("{:02x}", p[i]);
  return s;
}

std::string RandomHex(size_t bytes) {
  std::random_device rd;
  std::vector<unsigned char> b(bytes);
  for (auto& c : b) c = static_cast<unsigned char>(rd());
  return Hex(b.data(), b.size());
}

std::string Sha256(const std::string& s) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), out, &n, EVP_sha256(), nullptr);
  return Hex(out, n);
}

// A statement that finalizes itself.
struct Stmt {
  // Stays null when the SQL cannot be prepared. Step then reports SQLITE_ERROR, so callers need to
  // test only Step.
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt& Text(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the result of
    // Sha256 may be gone by the time of Step. Parameters count from 1, the columns below from 0.
    sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Int(int i, long long v) {
    sqlite3_bind_int64(s, i, v);
    return *this;
  }
  int Step() { return s ? sqlite3_step(s) : SQLITE_ERROR; }
  std::string Col(int i) {
    // SQLite gives a null pointer for NULL, which std::string must not be built from.
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  long long ColInt(int i) { return sqlite3_column_int64(s, i); }
};

// A player's name as stored: valid UTF-8 of at most kMaxName bytes, no
// control characters.
std::optional<std::string> CleanName(const std::string& name) {
  // The limit counts bytes, not letters: eleven characters of three bytes make 33 and are refused.
  if (name.empty() || name.size() > PlayerStore::kMaxName) return std::nullopt;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  // Reject invalid UTF-8 outright rather than storing it.
  size_t i = 0;
  while (i < name.size()) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The first byte tells how many bytes the character has, and 0 marks one that cannot begin a
    // character. For C3 A9, C3 masked with E0 is C0, so the length is 2, and A9 must then have the
    // form 10xxxxxx.
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // Tested before the following bytes are read, so a character cut off at the end of the name is
    // refused and not read past.
    if (len == 0 || i + len > name.size()) return std::nullopt;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return std::nullopt;
    i += len;
  }
  return name;
}

}  // namespace

const std::vector<std::string>& PlayerStore::AchievementIds() { return kAchievements; }
bool PlayerStore::KnownBoard(const std::string& b) { return std::find(kBoards.begin(), kBoards.end(), b) != kBoards.end(); }
bool PlayerStore::KnownAchievement(const std::string& a) {
  return std::find(kAchievements.begin(), kAchievements.end(), a) != kAchievements.end();
}

std::unique_ptr<PlayerStore> PlayerStore::Open(const std::string& path, std::string* error, long long maxPlayers) {
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<PlayerStore> s(new PlayerStore());
  s->maxPlayers_ = maxPlayers;
  if (sqlite3_open_v2(path.c_str(), &s->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually leaves a handle even when opening fails; it holds the message, and the
    // destructor closes it on the return below.
    if (error) *error = fmt::format("cannot open {}: {}", path, s->db_ ? sqlite3_errmsg(s->db_) : "no memory");
    return nullptr;
  }
  // Waits up to two seconds for a lock held by another connection before a statement fails as
  // busy.
  sqlite3_busy_timeout(s->db_, 2000);
  // Run at every Open, so each statement must do no harm to a database that already exists. A
  // column added to a CREATE TABLE here does not reach tables made earlier. The primary key of
  // achievements is what lets Unlock ignore a repeat.
  const char* schema =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE IF NOT EXISTS players (id TEXT PRIMARY KEY, token_hash TEXT NOT NULL, name TEXT NOT NULL,"
      " best_crowns INTEGER NOT NULL DEFAULT 0, best_rank INTEGER NOT NULL DEFAULT 0,"
      " created INTEGER NOT NULL DEFAULT (strftime('%s','now')));"
      "CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL REFERENCES players(id), achievement TEXT NOT NULL,"
      " unlocked INTEGER NOT NULL DEFAULT (strftime('%s','now')), PRIMARY KEY (player, achievement));"
      "CREATE INDEX IF NOT EXISTS players_crowns ON players(best_crowns DESC);"
      "CREATE INDEX IF NOT EXISTS players_rank ON players(best_rank DESC);";
  if (!s->Exec(schema, error)) return nullptr;
  return s;
}

PlayerStore::~PlayerStore() {
  // sqlite3_close refuses while statements are open; each Stmt is local to one call, so none is
  // left by now.
  if (db_) sqlite3_close(db_);
}

bool PlayerStore::Exec(const char* sql, std::string* error) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  if (error) *error = msg ? msg : "SQLite error";
  // SQLite allocated the message, so it is copied to the caller first and then freed with SQLite's
  // own function, which accepts null.
  sqlite3_free(msg);
  return false;
}

long long PlayerStore::PlayerCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  Stmt q(db_, "SELECT COUNT(*) FROM players");
  return q.Step() == SQLITE_ROW ? q.ColInt(0) : 0;
}

std::optional<PlayerStore::Created> PlayerStore::CreatePlayer(const std::string& name, std::string* error) {
  auto clean = CleanName(name);
  if (!clean) {
    // The /players route compares this very text to answer 400 instead of 503, so the two must
    // change together.
    if (error) *error = "bad name";
    return std::nullopt;
  }
  // PlayerCount locks mutex_ itself, and a std::mutex must not be locked twice by one thread, so
  // the count comes before the lock below.
  if (PlayerCount() >= maxPlayers_) {
    if (error) *error = "no room for more players";
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // 16 and 32 random bytes become 32 and 64 hex digits, the lengths Check demands.
  Created c{RandomHex(16), RandomHex(32)};
  Stmt q(db_, "INSERT INTO players (id, token_hash, name) VALUES (?1, ?2, ?3)");
  q.Text(1, c.id).Text(2, Sha256(c.token)).Text(3, *clean);
  if (q.Step() != SQLITE_DONE) {
    if (error) *error = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  return c;
}

bool PlayerStore::Check(const std::string& id, const std::string& token) {
  if (id.size() != 32 || token.size() != 64) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  Stmt q(db_, "SELECT token_hash FROM players WHERE id = ?1");
  q.Text(1, id);
  if (q.Step() != SQLITE_ROW) return false;
  const std::string want = q.Col(0), got = Sha256(token);
  // Compared in full whatever the contents.
  unsigned diff = want.size() ^ got.size();
  // A difference once found stays in diff, because OR never clears a bit: '3' against '7' sets 4,
  // whatever follows. The result is 0 only for equal lengths and equal characters.
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) diff |= unsigned(want[i] ^ got[i]);
  return diff == 0;
}

bool PlayerStore::SetName(const std::string& id, const std::string& name) {
  auto clean = CleanName(name);
  if (!clean) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  Stmt q(db_, "UPDATE players SET name = ?2 WHERE id = ?1");
  q.Text(1, id).Text(2, *clean);
  // An UPDATE that matches no row also ends in SQLITE_DONE, so the count of changed rows is what
  // tells an unknown id. It belongs to the connection's latest write and must be read under the
  // same lock.
  return q.Step() == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

bool PlayerStore::ReportScore(const std::string& id, const std::string& board, long long score) {
  if (!KnownBoard(board) || score < 0 || score > kMaxScore) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // The column comes from the fixed list above, never from the request.
  const char* sql = board == "best_crowns" ? "UPDATE players SET best_crowns = MAX(best_crowns, ?2) WHERE id = ?1"
                                           : "UPDATE players SET best_rank = MAX(best_rank, ?2) WHERE id = ?1";
  Stmt q(db_, sql);
  q.Text(1, id).Int(2, score);
  // True means the statement ran, not that the score rose: with 12 stored, a report of 9 succeeds
  // and leaves 12. An unknown id also gives true, so the route checks the player first.
  return q.Step() == SQLITE_DONE;
}

bool PlayerStore::Unlock(const std::string& id, const std::string& achievement) {
  if (!KnownAchievement(achievement)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Unlocking again keeps the first row and its time, and still counts as success.
  Stmt q(db_, "INSERT OR IGNORE INTO achievements (player, achievement) VALUES (?1, ?2)");
  q.Text(1, id).Text(2, achievement);
  return q.Step() == SQLITE_DONE;
}

std::vector<std::string> PlayerStore::Achievements(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Sorted as text, not by number or time, so crowns_10 comes before crowns_5.
  Stmt q(db_, "SELECT achievement FROM achievements WHERE player = ?1 ORDER BY achievement");
  q.Text(1, id);
  std::vector<std::string> out;
  while (q.Step() == SQLITE_ROW) out.push_back(q.Col(0));
  return out;
}

std::vector<PlayerStore::Entry> PlayerStore::Top(const std::string& board, int limit) {
  std::vector<Entry> out;
  if (!KnownBoard(board)) return out;
  // SQLite reads a negative LIMIT as no limit, so the lower bound matters as much as the upper: -1
  // becomes 1 and 5000 becomes 100. Equal scores rank the older player first.
  limit = std::clamp(limit, 1, 100);
  std::lock_guard<std::mutex> lock(mutex_);
  const char* sql = board == "best_crowns"
                        ? "SELECT name, best_crowns FROM players ORDER BY best_crowns DESC, created ASC LIMIT ?1"
                        : "SELECT name, best_rank FROM players ORDER BY best_rank DESC, created ASC LIMIT ?1";
  Stmt q(db_, sql);
  q.Int(1, limit);
  while (q.Step() == SQLITE_ROW) out.push_back({q.Col(0), q.ColInt(1)});
  return out;
}

// --- the routes ---------------------------------------------------------------------------

namespace {

constexpr size_t kMaxBody = 4096;

HttpResponse Json(int status, const nlohmann::json& j) {
  HttpResponse r;
  r.status = status;
  r.contentType = "application/json";
  r.body = j.dump();
  return r;
}

HttpResponse Error(int status, const std::string& why) { return Json(status, {{"error", why}}); }

// The request's JSON object, or why not.
std::optional<nlohmann::json> Body(const HttpRequest& req, HttpResponse& fail) {
  if (req.body.size() > kMaxBody) {
    fail = Error(413, "body too large");
    return std::nullopt;
  }
  // With exceptions off, broken JSON gives a discarded value, which is not an object either, so
  // one test covers it together with arrays and plain numbers.
  nlohmann::json j = nlohmann::json::parse(req.body, nullptr, false);
  if (!j.is_object()) {
    fail = Error(400, "not a JSON object");
    return std::nullopt;
  }
  return j;
}

// A missing key and a value of another type both read as empty, which the store's own checks then
// refuse.
std::string Str(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string TokenOf(const HttpRequest& req) {
  auto it = req.headers.find("Authorization");
  if (it == req.headers.end()) return "";
  const std::string& v = it->second;
  // rfind from position 0 tests only the start of the text; 7 is the length of "Bearer ", so
  // "Bearer abc" gives "abc".
  return v.rfind("Bearer ", 0) == 0 ? v.substr(7) : "";
}

}  // namespace

// The handlers keep a reference to the store, so it must live until the HTTP thread has been
// joined.
void AddPlayerRoutes(HttpSide& http, PlayerStore& store) {
  // A new player: the id and the token are told once.
  http.Post("/players", [&store](const HttpRequest& req) {
    HttpResponse fail;
    auto j = Body(req, fail);
    if (!j) return fail;
    std::string why;
    auto c = store.CreatePlayer(Str(*j, "name"), &why);
    if (!c) return Error(why == "bad name" ? 400 : 503, why);
    return Json(201, {{"id", c->id}, {"token", c->token}});
  });
  // The writes below name the player in the body and prove it with the token
  // ("Authorization: Bearer <token>").
  auto authed = [&store](const HttpRequest& req, nlohmann::json& j, HttpResponse& fail) {
    auto b = Body(req, fail);
    if (!b) return false;
    j = std::move(*b);
    // The id is taken from the same body the write will use, so a token opens only its own
    // player's data. On false, fail holds the answer to send.
    if (!store.Check(Str(j, "id"), TokenOf(req))) {
      fail = Error(401, "unknown player or wrong token");
      return false;
    }
    return true;
  };
  http.Post("/players/name", [&store, authed](const HttpRequest& req) {
    nlohmann::json j;
    HttpResponse fail;
    if (!authed(req, j, fail)) return fail;
    return store.SetName(Str(j, "id"), Str(j, "name")) ? Json(200, {{"ok", true}}) : Error(400, "bad name");
  });
  http.Post("/players/scores", [&store, authed](const HttpRequest& req) {
    nlohmann::json j;
    HttpResponse fail;
    if (!authed(req, j, fail)) return fail;
    auto s = j.find("score");
    // Refuses 12.5 and the string "12" alike; only a JSON integer passes.
    if (s == j.end() || !s->is_number_integer()) return Error(400, "no score");
    return store.ReportScore(Str(j, "id"), Str(j, "board"), s->get<long long>()) ? Json(200, {{"ok", true}})
                                                                                 : Error(400, "unknown board or score out of range");
  });
  http.Post("/players/achievements", [&store, authed](const HttpRequest& req) {
    nlohmann::json j;
    HttpResponse fail;
    if (!authed(req, j, fail)) return fail;
    return store.Unlock(Str(j, "id"), Str(j, "achievement")) ? Json(200, {{"ok", true}}) : Error(400, "unknown achievement");
  });
  http.Get("/players/achievements", [&store](const HttpRequest& req) {
    const std::string id = req.Param("id");
    if (!store.Check(id, TokenOf(req))) return Error(401, "unknown player or wrong token");
    return Json(200, {{"achievements", store.Achievements(id)}});
  });
  http.Get("/leaderboards", [&store](const HttpRequest& req) {
    const std::string board = req.Param("board", "best_crowns");
    if (!PlayerStore::KnownBoard(board)) return Error(404, "unknown leaderboard");
    // Stays 10 when stoi throws, for text without a leading number or one too large for int. Top
    // bounds whatever was read.
    int limit = 10;
    try {
      limit = std::stoi(req.Param("limit", "10"));
    } catch (...) {
    }
    // Made an array from the start, so a board without players is sent as [] and not as null.
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& e : store.Top(board, limit)) rows.push_back({{"name", e.name}, {"score", e.score}});
    return Json(200, {{"board", board}, {"top", rows}});
  });
}

}  // namespace tp::server
