#pragma once
// Achievements and leaderboards: the ten achievements and two leaderboards
// of the game, reported through a service. The local service keeps them in
// the data folder and the menu shows them in its own panels.
#include <map>
#include <memory>
#include <set>
#include <string>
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
  void ShowLeaderboard(const LocalAchievements& s);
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
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, signedin, signedout, signedstatus, data);
  }

  // The service client of this run (the local one unless a test set another).
  IAchievementsService* platform() const { return platform_.get(); }
  void SetPlatform(std::shared_ptr<IAchievementsService> p) { platform_ = std::move(p); }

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
  std::unique_ptr<class InputActions> controls_;
};

}  // namespace tp
