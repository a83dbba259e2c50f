#pragma once
// The server's players, their best crowns and rank, and their achievements,
// kept in SQLite. A player is made by the server, which hands out its id and
// a secret token once; every later write names both, and only a hash of the
// token is stored. Everything stored is bounded: names, the known
// leaderboards and achievements, scores, and the number of players.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace tp::server {

class HttpSide;

class PlayerStore {
 public:
  static constexpr size_t kMaxName = 32;          // bytes
  static constexpr long long kMaxScore = 1000000000;

  static constexpr long long kDefaultMaxPlayers = 1000000;

  // Opens (creating) the database at `path`; null and the reason when it cannot.
  static std::unique_ptr<PlayerStore> Open(const std::string& path, std::string* error = nullptr,
                                           long long maxPlayers = kDefaultMaxPlayers);
  ~PlayerStore();

  struct Created {
    std::string id, token;
  };
  std::optional<Created> CreatePlayer(const std::string& name, std::string* error = nullptr);
  // True when `token` is the player's.
  bool Check(const std::string& id, const std::string& token);
  bool SetName(const std::string& id, const std::string& name);
  // Keeps the best score of a known leaderboard.
  bool ReportScore(const std::string& id, const std::string& board, long long score);
  bool Unlock(const std::string& id, const std::string& achievement);
  std::vector<std::string> Achievements(const std::string& id);
  struct Entry {
    std::string name;
    long long score = 0;
  };
  std::vector<Entry> Top(const std::string& board, int limit);
  long long PlayerCount();

  static bool KnownBoard(const std::string& board);
  static bool KnownAchievement(const std::string& id);
  static const std::vector<std::string>& AchievementIds();

 private:
  PlayerStore() = default;
  bool Exec(const char* sql, std::string* error = nullptr);
  sqlite3* db_ = nullptr;
  long long maxPlayers_ = kDefaultMaxPlayers;
  std::mutex mutex_;
};

// POST /players, /players/name, /players/scores, /players/achievements;
// GET /players/achievements, /leaderboards.
void AddPlayerRoutes(HttpSide& http, PlayerStore& store);

}  // namespace tp::server
