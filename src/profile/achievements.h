#pragma once
// Achievements and leaderboards: the ten achievements and two leaderboards
// of the game, reported through a service. The local service keeps them in
// the data folder and the menu shows them in its own panels.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

namespace tp {

// The catalogue: identifiers (settings) and what the panels show.
class AchievementsData : public Asset {
  TP_TYPE(AchievementsData)
  std::vector<std::string> achievementIds;     // ten, by index
  std::vector<std::string> achievementTitles;  // ten
  std::vector<std::string> leaderboardIds;     // crowns, rank
  std::vector<std::string> leaderboardTitles;
  void DeclareFields(Fields& f) override {
    Asset::DeclareFields(f);
    TP_FIELDS(f, achievementIds, achievementTitles, leaderboardIds, leaderboardTitles);
  }
};

class IAchievementsService {
 public:
  virtual ~IAchievementsService() = default;
  virtual bool Authenticate() = 0;
  virtual void SignOut() = 0;
  virtual bool IsAuthenticated() const = 0;
  virtual void ReportScore(const std::string& leaderboard, long long score) = 0;
  virtual void ReportProgress(const std::string& achievement, double progress) = 0;
  virtual void ShowLeaderboardUI() = 0;
  virtual void ShowAchievementsUI() = 0;
};

// Kept in <data folder>/achievements.json: the unlocked achievements and the
// best score of each leaderboard. Every report is also listed in `reports`.
class LocalAchievements : public IAchievementsService {
 public:
  explicit LocalAchievements(std::string path);
  bool Authenticate() override;
  void SignOut() override { signedIn_ = false; }
  bool IsAuthenticated() const override { return signedIn_; }
  void ReportScore(const std::string& leaderboard, long long score) override;
  void ReportProgress(const std::string& achievement, double progress) override;
  void ShowLeaderboardUI() override;
  void ShowAchievementsUI() override;

  const std::set<std::string>& unlocked() const { return unlocked_; }
  const std::map<std::string, long long>& best() const { return best_; }
  // Adds achievements unlocked elsewhere (the server's record), saving once.
  void Merge(const std::vector<std::string>& ids);
  std::vector<std::string> reports;  // "score <id> <n>", "progress <id> <p>"
  bool failSignIn = false;           // tests: the service refuses

 private:
  void Load();
  void Save() const;
  std::string path_;
  bool signedIn_ = false;
  std::set<std::string> unlocked_;
  std::map<std::string, long long> best_;
};

// A leaderboard's top places, as the room server's store lists them.
struct LeaderboardRow {
  std::string name;
  long long score = 0;
};
using Leaderboards = std::map<std::string, std::vector<LeaderboardRow>>;

// The room server's store (its HTTP side) over the local service: every
// report is kept locally first, so nothing is lost while the server cannot be
// reached, and the whole local record goes to the server whenever it can be.
// The player registers once per server; the server's id and secret token are
// kept in `accountFile`, readable by the user only, and never logged or shown.
// The exchanges run on a worker thread; Poll, each frame on the main thread,
// takes their answers and starts the next when something is left to send.
class ServerAchievements : public IAchievementsService {
 public:
  struct Settings {
    std::string url;                   // the HTTP side, "http://host:port"
    std::filesystem::path accountFile;  // the server's id and token
    std::string localPath;              // the local record
    std::vector<std::string> achievementIds, leaderboardIds;  // what the store knows
    double timeoutSeconds = 3;          // per request
    double retrySeconds = 30;           // after the server could not be reached
  };
  explicit ServerAchievements(Settings s);
  ~ServerAchievements() override;  // waits for an exchange under way (one request at most)

  bool Authenticate() override;
  void SignOut() override { local_.SignOut(); }
  bool IsAuthenticated() const override { return local_.IsAuthenticated(); }
  void ReportScore(const std::string& leaderboard, long long score) override;
  void ReportProgress(const std::string& achievement, double progress) override;
  void ShowLeaderboardUI() override;
  void ShowAchievementsUI() override;

  // The name the server shows for this player.
  void SetPlayerName(std::string name);
  void Poll(double now);

  const LocalAchievements& local() const { return local_; }
  LocalAchievements& local() { return local_; }
  bool reachable() const { return reachable_; }  // the last exchange got through
  bool busy() const { return worker_.joinable(); }
  bool pending() const { return dirty_ || busy(); }
  const Leaderboards& top() const { return top_; }
  bool HasAccount() const { return account_.has_value(); }
  int registrations = 0;  // players made on the server by this client
  int exchanges = 0;      // finished exchanges with the server, got through or not

 private:
  struct Account {
    std::string id, token;
  };
  struct Job {
    std::string url, name;
    std::optional<Account> account;
    std::vector<std::string> unlocked;
    std::map<std::string, long long> best;
    std::vector<std::string> boards;
  };
  struct Result {
    bool reached = false, done = false, rejected = false;
    std::optional<Account> created;
    std::vector<std::string> serverAchievements;
    Leaderboards top;
    std::string error;
  };
  static Result Exchange(const Job& job, double timeout, const std::atomic<bool>& cancel);
  void LoadAccount();
  void SaveAccount() const;
  void Start();
  void Finish(double now);

  Settings settings_;
  LocalAchievements local_;
  std::optional<Account> account_;
  std::string name_ = "Pod";
  bool dirty_ = false, reachable_ = false;
  bool saidUnreachable_ = false;  // said once until it answers again
  double nextTry_ = 0;
  Leaderboards top_;
  std::thread worker_;
  std::atomic<bool> finished_{false}, cancel_{false};
  Result result_;  // written by the worker before `finished_`
};

// The menu's achievements and leaderboard panels for the local service.
class ServicePanels : public Behaviour {
  TP_TYPE(ServicePanels)
 public:
  static ServicePanels* Instance();
  Ref<GameObject> achievementsPanel, leaderboardPanel;
  Ref<Text> achievementsText, leaderboardText;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, achievementsPanel, leaderboardPanel, achievementsText, leaderboardText);
  }
  void ShowAchievements(const LocalAchievements& s);
  // With the server's top places when it could be reached.
  void ShowLeaderboard(const LocalAchievements& s, const Leaderboards* top = nullptr);
  void Close();
  void Awake() override;
  void OnDestroy() override;
};

// The menu's achievements and leaderboard buttons (the service lives across
// scenes; the buttons belong to the menu).
class ServicesButtons : public Behaviour {
  TP_TYPE(ServicesButtons)
 public:
  void ShowAchivements();
  void ShowLeaderboard();
  void Start() override;
};

class GPGSAuthentication : public Behaviour {
  TP_TYPE(GPGSAuthentication)
 public:
  static GPGSAuthentication* Instance();
  Sprite* signedin = nullptr;
  Sprite* signedout = nullptr;
  Ref<Image> signedstatus;
  bool isSigned = false;
  AchievementsData* data = nullptr;
  // The room server's HTTP side holding players and their achievements (a
  // setting; TP_STORE_URL in the environment overrides it; empty: local only).
  std::string storeUrl;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, signedin, signedout, signedstatus, data, storeUrl);
  }

  // The service client of this run (the local one unless a test set another).
  IAchievementsService* platform() const { return platform_.get(); }
  void SetPlatform(std::shared_ptr<IAchievementsService> p) {
    platform_ = std::move(p);
    store_ = dynamic_cast<ServerAchievements*>(platform_.get());
  }
  ServerAchievements* store() const { return store_; }

  void ToggleSignIn();
  void ShowLeaderboard();
  void ShowAchivements();
  void AddScoreToLeaderboard();
  void UnlockAchievement(int val);
  void TriggerVexlaAchievements(int val) {}
  // Signs in now (what start does on the phone and desktop editions).
  void SignIn();

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnEnable() override;
  void OnDisable() override;
  GPGSAuthentication();
  ~GPGSAuthentication() override;

 private:
  bool Active() const;  // not a web edition, signed in
  bool WebEdition() const;
  std::string AchievementId(int i) const;
  std::string LeaderboardId(int i) const;
  std::shared_ptr<IAchievementsService> platform_;
  ServerAchievements* store_ = nullptr;  // platform_, when it is the server's
  std::unique_ptr<class InputActions> controls_;
};

}  // namespace tp
