#include "profile/achievements.h"

#include <nlohmann/json.hpp>

#include <fstream>

#include "game/global_info.h"
#include "platform/engine/manager.h"
#include "platform/input/input_actions.h"
#include "profile/badge_manager.h"
#include "profile/game_player.h"
#include "profile/save_system.h"

namespace tp {

TP_REGISTER_COMPONENT(ServicePanels);
TP_REGISTER_COMPONENT(GPGSAuthentication);
TP_REGISTER_DATA_ASSET(AchievementsData);
TP_REGISTER_METHOD(ServicePanels, Close);
TP_REGISTER_COMPONENT(ServicesButtons);
TP_REGISTER_METHOD(ServicesButtons, ShowAchivements);
TP_REGISTER_METHOD(ServicesButtons, ShowLeaderboard);
TP_REGISTER_METHOD(GPGSAuthentication, ToggleSignIn);
TP_REGISTER_METHOD(GPGSAuthentication, ShowLeaderboard);
TP_REGISTER_METHOD(GPGSAuthentication, ShowAchivements);

// --- the local service -------------------------------------------------------------------

LocalAchievements::LocalAchievements(std::string path) : path_(std::move(path)) { Load(); }

void LocalAchievements::Load() {
  std::ifstream in(path_);
  if (!in) return;
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return;
  if (auto u = j.find("unlocked"); u != j.end() && u->is_array())
    for (const auto& id : *u)
      if (id.is_string() && unlocked_.size() < 64) unlocked_.insert(id.get<std::string>());
  if (auto b = j.find("best"); b != j.end() && b->is_object())
    for (auto it = b->begin(); it != b->end() && best_.size() < 16; ++it)
      if (it->is_number_integer()) best_[it.key()] = it->get<long long>();
}

void LocalAchievements::Save() const {
  nlohmann::json j;
  j["unlocked"] = unlocked_;
  j["best"] = best_;
  const std::string text = j.dump(1);
  SaveSystem::WriteFileAtomically(path_, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool LocalAchievements::Authenticate() {
  signedIn_ = !failSignIn;
  return signedIn_;
}

void LocalAchievements::ReportScore(const std::string& leaderboard, long long score) {
  reports.push_back("score " + leaderboard + " " + std::to_string(score));
  if (leaderboard.empty()) return;
  auto [it, added] = best_.emplace(leaderboard, score);
  if (!added && score > it->second) it->second = score;
  Save();
}

void LocalAchievements::ReportProgress(const std::string& achievement, double progress) {
  reports.push_back("progress " + achievement + " " + std::to_string(int(progress)));
  if (achievement.empty() || progress < 100) return;
  if (unlocked_.insert(achievement).second) Save();
}

void LocalAchievements::ShowLeaderboardUI() {
  if (ServicePanels* p = ServicePanels::Instance()) p->ShowLeaderboard(*this);
}

void LocalAchievements::ShowAchievementsUI() {
  if (ServicePanels* p = ServicePanels::Instance()) p->ShowAchievements(*this);
}

// --- the menu's panels -------------------------------------------------------------------

ServicePanels* ServicePanels::Instance() { return Context::Current().Slot<ServicePanels>().get(); }
void ServicePanels::Awake() {
  Ref<ServicePanels>& slot = Context::Current().Slot<ServicePanels>();
  if (!slot) slot = this;
}
void ServicePanels::OnDestroy() {
  Ref<ServicePanels>& slot = Context::Current().Slot<ServicePanels>();
  if (slot.get() == this) slot = Ref<ServicePanels>();
}

void ServicePanels::Close() {
  if (achievementsPanel) achievementsPanel->SetActive(false);
  if (leaderboardPanel) leaderboardPanel->SetActive(false);
}

void ServicePanels::ShowAchievements(const LocalAchievements& s) {
  Close();
  GPGSAuthentication* g = GPGSAuthentication::Instance();
  AchievementsData* d = g ? g->data : nullptr;
  std::string text;
  int got = 0;
  const size_t n = d ? d->achievementIds.size() : 0;
  for (size_t i = 0; i < n; ++i) {
    const bool on = s.unlocked().count(d->achievementIds[i]) > 0;
    got += on;
    const std::string title = i < d->achievementTitles.size() ? d->achievementTitles[i] : d->achievementIds[i];
    text += (on ? "<color=#ffd23f>\u2605 " : "<color=#9aa0c8>\u2606 ") + EscapeRichText(title) + "</color>\n";
  }
  text = "<b>" + std::to_string(got) + " / " + std::to_string(n) + " unlocked</b>\n\n" + text;
  if (achievementsText) achievementsText->text = text;
  if (achievementsPanel) achievementsPanel->SetActive(true);
}

void ServicePanels::ShowLeaderboard(const LocalAchievements& s) {
  Close();
  GPGSAuthentication* g = GPGSAuthentication::Instance();
  AchievementsData* d = g ? g->data : nullptr;
  std::string text;
  const size_t n = d ? d->leaderboardIds.size() : 0;
  for (size_t i = 0; i < n; ++i) {
    auto it = s.best().find(d->leaderboardIds[i]);
    const std::string title = i < d->leaderboardTitles.size() ? d->leaderboardTitles[i] : d->leaderboardIds[i];
    text += "<b>" + EscapeRichText(title) + "</b>   " + (it == s.best().end() ? std::string("-") : std::to_string(it->second)) + "\n";
  }
  if (leaderboardText) leaderboardText->text = text;
  if (leaderboardPanel) leaderboardPanel->SetActive(true);
}

void ServicesButtons::Start() { GPGSAuthentication::Instance(); }
void ServicesButtons::ShowAchivements() {
  if (GPGSAuthentication* g = GPGSAuthentication::Instance()) g->ShowAchivements();
}
void ServicesButtons::ShowLeaderboard() {
  if (GPGSAuthentication* g = GPGSAuthentication::Instance()) g->ShowLeaderboard();
}

// --- sign-in, scores and achievements ------------------------------------------------------

GPGSAuthentication::GPGSAuthentication() = default;
GPGSAuthentication::~GPGSAuthentication() = default;

GPGSAuthentication* GPGSAuthentication::Instance() {
  return ManagerInstance<GPGSAuthentication>("Managers/GPGSAuthentication");
}

void GPGSAuthentication::Awake() {
  if (!RegisterManager(this)) return;
  controls_ = std::make_unique<InputActions>();
  Ref<GPGSAuthentication> self(this);
  auto& ui = controls_->UI;
  if (ui.ToggleOnline) ui.ToggleOnline->performed += [self](auto&) { if (self) self->ToggleSignIn(); };
  if (ui.OpenLeader) ui.OpenLeader->performed += [self](auto&) { if (self) self->ShowLeaderboard(); };
  if (ui.ShowAchieve) ui.ShowAchieve->performed += [self](auto&) { if (self) self->ShowAchivements(); };
}

void GPGSAuthentication::OnEnable() {
  if (controls_) controls_->Enable();
}
void GPGSAuthentication::OnDisable() {
  if (controls_) controls_->Disable();
}

bool GPGSAuthentication::WebEdition() const {
  GlobalInfoData* info = GlobalInfo::GlobalInfoData();
  return info && !info->isMobile;
}

bool GPGSAuthentication::Active() const { return !WebEdition() && platform_ && platform_->IsAuthenticated(); }

std::string GPGSAuthentication::AchievementId(int i) const {
  if (!data || i < 0 || i >= int(data->achievementIds.size())) return "";
  return data->achievementIds[size_t(i)];
}

std::string GPGSAuthentication::LeaderboardId(int i) const {
  if (!data || i < 0 || i >= int(data->leaderboardIds.size())) return "";
  return data->leaderboardIds[size_t(i)];
}

void GPGSAuthentication::Start() {
  if (WebEdition()) return;
  SignIn();
}

void GPGSAuthentication::SignIn() {
  if (WebEdition()) return;
  if (!platform_) {
    Context& ctx = Context::Current();
    platform_ = std::make_shared<LocalAchievements>((ctx.dataDir() / "achievements.json").string());
    debug::Log("Achievements: the local service");
  }
  if (!platform_->Authenticate()) {
    isSigned = false;
    if (signedstatus) signedstatus->sprite = signedout;
    return;
  }
  isSigned = true;
  if (signedstatus) signedstatus->sprite = signedin;
  AddScoreToLeaderboard();
  GamePlayer* p = GamePlayer::Instance();
  const int crowns = p ? p->trophies : 0;
  // Lowest first: 9 (any crown) up to 4 (a hundred).
  const struct {
    int index;
    bool holds;
  } steps[] = {{9, crowns > 0}, {8, crowns > 4}, {7, crowns > 9}, {6, crowns > 24}, {5, crowns >= 50}, {4, crowns >= 100}};
  for (const auto& s : steps)
    if (s.holds) UnlockAchievement(s.index);
}

void GPGSAuthentication::ToggleSignIn() {
  if (WebEdition()) return;
  if (platform_ && platform_->IsAuthenticated()) {
    platform_->SignOut();
    isSigned = false;
    if (signedstatus) signedstatus->sprite = signedout;
    return;
  }
  SignIn();
}

void GPGSAuthentication::AddScoreToLeaderboard() {
  if (!Active()) return;
  GamePlayer* p = GamePlayer::Instance();
  BadgeManager* ranks = BadgeManager::Instance();
  platform_->ReportScore(LeaderboardId(0), p ? p->trophies : 0);
  platform_->ReportScore(LeaderboardId(1), ranks ? ranks->myLevel : 1);
}

void GPGSAuthentication::ShowLeaderboard() {
  if (Active()) platform_->ShowLeaderboardUI();
}

void GPGSAuthentication::ShowAchivements() {
  if (Active()) platform_->ShowAchievementsUI();
}

void GPGSAuthentication::UnlockAchievement(int val) {
  if (Active()) platform_->ReportProgress(AchievementId(val), 100);
}

}  // namespace tp
