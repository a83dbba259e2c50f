/*
 * Keeps achievements and best scores in a local JSON file and, when a store address is set,
 * exchanges them with a room server. GPGSAuthentication picks the service at sign-in, reports
 * progress to it and polls the server-backed one each frame, while ServicePanels renders the
 * results as rich text. ServerAchievements writes to its local copy first and marks itself dirty;
 * Poll later hands a snapshot to one worker thread and joins it before Finish merges the answer.
 * The worker therefore works on copies and shares just the result, the finished flag and the
 * cancel flag.
 */
#include "profile/achievements.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "game/global_info.h"
#include "platform/engine/manager.h"
#include "platform/input/input_actions.h"
#include "platform/web/http_get.h"
#include "platform/web/web_address.h"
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
  // With exceptions turned off, broken JSON yields a discarded value, which fails the object test.
  // A missing or damaged file thus leaves the collections empty.
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return;
  // Entries of the wrong type are skipped one by one, and the caps of 64 ids and 16 boards bound
  // what a file can load.
  if (auto u = j.find("unlocked"); u != j.end() && u->is_array())
    for (const auto& id : *u)
      if (id.is_string() && unlocked_.size() < 64) unlocked_.insert(id.get<std::string>());
  if (auto b = j.find("best"); b != j.end() && b->is_object())
    for (auto it = b->begin(); it != b->end() && best_.size() < 16; ++it)
      if (it->is_number_integer()) best_[it.key()] = it->get<long long>();
}

// Writes both collections in full, replacing the file's earlier content.
void LocalAchievements::Save() const {
  nlohmann::json j;
  j["unlocked"] = unlocked_;
  j["best"] = best_;
  const std::string text = j.dump(1);
  SaveSystem::WriteFileAtomically(path_, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Signing in is no more than a flag here; failSignIn makes it fail.
bool LocalAchievements::Authenticate() {
  signedIn_ = !failSignIn;
  return signedIn_;
}

void LocalAchievements::ReportScore(const std::string& leaderboard, long long score) {
  // Each call is recorded, even one with an empty id, which is then not stored.
  reports.push_back("score " + leaderboard + " " + std::to_string(score));
  if (leaderboard.empty()) return;
  // emplace leaves an existing entry alone and returns it. With a best of 12, a report of 9
  // changes nothing and 15 replaces it.
  auto [it, added] = best_.emplace(leaderboard, score);
  if (!added && score > it->second) it->second = score;
  Save();
}

void LocalAchievements::ReportProgress(const std::string& achievement, double progress) {
  reports.push_back("progress " + achievement + " " + std::to_string(int(progress)));
  // Partial progress is recorded above but not kept: 99.9 is listed as 99 and unlocks nothing.
  if (achievement.empty() || progress < 100) return;
  // The insert reports whether the id was new, so repeated unlocks do not rewrite the file.
  if (unlocked_.insert(achievement).second) Save();
}

void LocalAchievements::ShowLeaderboardUI() {
  if (ServicePanels* p = ServicePanels::Instance()) p->ShowLeaderboard(*this);
}

void LocalAchievements::ShowAchievementsUI() {
  if (ServicePanels* p = ServicePanels::Instance()) p->ShowAchievements(*this);
}

// Adds ids and removes none, so an unlock known only locally survives an answer that lacks it. The
// file is written once, after the loop, and only if something was new.
void LocalAchievements::Merge(const std::vector<std::string>& ids) {
  bool added = false;
  for (const auto& id : ids)
    if (!id.empty() && unlocked_.size() < 64) added |= unlocked_.insert(id).second;
  if (added) Save();
}

// --- the room server's store -----------------------------------------------------------------

namespace {

// At most `max` bytes of `s`, cut at a character boundary.
std::string Clip(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte to be cut off. While it is a UTF-8 continuation byte, the cut moves
  // back: "aé" takes three bytes, and with a maximum of 2 the result is "a".
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// The name the store accepts: 1 to 32 bytes, no control characters.
std::string StoreName(const std::string& name) {
  std::string out;
  // The unsigned type matters: as negative signed chars, the bytes of non-ASCII letters would fail
  // the 0x20 test and be dropped.
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7F) out += char(c);
  // Clipping follows the filter, so removed control characters do not use up the 32 bytes.
  out = Clip(out, 32);
  return out.empty() ? "Pod" : out;
}

// Percent-encodes all but letters, digits and four marks, byte by byte: a space becomes %20 and
// "é" becomes %C3%A9.
std::string QueryValue(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep c >> 4 within 0 to 15, the range of the digit table.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Members are initialised in declaration order, so settings_ has to be declared before local_,
// which reads its path. Trailing slashes go because request paths begin with one.
ServerAchievements::ServerAchievements(Settings s) : settings_(std::move(s)), local_(settings_.localPath) {
  while (!settings_.url.empty() && settings_.url.back() == '/') settings_.url.pop_back();
  // Runs after the slashes are trimmed, because the address is the key under which the account is
  // filed.
  LoadAccount();
  // What was kept while the server could not be reached goes at the first chance.
  dirty_ = true;
}

// The flag makes the worker stop before its next cancellable request, but one already under way is
// waited for. Without the join, the thread would go on using a destroyed object, and destroying a
// joinable std::thread ends the program.
ServerAchievements::~ServerAchievements() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void ServerAchievements::LoadAccount() {
  std::error_code ec;
  // The error_code form reports a failure as false instead of throwing.
  if (!std::filesystem::exists(settings_.accountFile, ec)) return;
  // Whoever made the file, it is the user's alone from now on.
  ::chmod(settings_.accountFile.c_str(), S_IRUSR | S_IWUSR);
  std::ifstream in(settings_.accountFile);
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return;
  auto servers = j.find("servers");
  if (servers == j.end() || !servers->is_object()) return;
  auto it = servers->find(settings_.url);
  if (it == servers->end() || !it->is_object()) return;
  const std::string id = it->value("id", ""), token = it->value("token", "");
  // The store's ids and tokens are hex of a fixed length.
  auto hex = [](const std::string& v, size_t n) {
    return v.size() == n && std::all_of(v.begin(), v.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  };
  // Both parts must fit, or the account stays empty and the first exchange registers a new player.
  if (hex(id, 32) && hex(token, 64)) account_ = Account{id, token};
}

void ServerAchievements::SaveAccount() const {
  // One account per server; the others in the file are kept.
  nlohmann::json j = nlohmann::json::object();
  {
    // The file is read again before each write, so entries of other servers are carried over;
    // unreadable content is replaced by an empty object.
    std::ifstream in(settings_.accountFile);
    if (in) j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) j = nlohmann::json::object();
  }
  if (!j.contains("servers") || !j["servers"].is_object()) j["servers"] = nlohmann::json::object();
  auto& servers = j["servers"];
  // Without an account the entry is removed, which is how a rejected registration is forgotten on
  // disk too.
  if (account_) servers[settings_.url] = {{"id", account_->id}, {"token", account_->token}};
  else servers.erase(settings_.url);
  while (servers.size() > 8) servers.erase(servers.begin());
  const std::string text = j.dump(1);
  std::string error;
  // Mode 0600 limits the file to its owner, since the token in it is what identifies the player. A
  // failed write is only logged: the account still serves for this run.
  if (!SaveSystem::WriteFileAtomically(settings_.accountFile,
                                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                       &error, 0600))
    debug::LogWarning("Achievements: the server account could not be kept: " + error);
}

// Success depends on the local service alone, so an unreachable server does not prevent sign-in.
// Resetting nextTry_ lifts any retry pause.
bool ServerAchievements::Authenticate() {
  const bool ok = local_.Authenticate();
  dirty_ = true;
  nextTry_ = 0;
  return ok;
}

void ServerAchievements::ReportScore(const std::string& leaderboard, long long score) {
  local_.ReportScore(leaderboard, score);
  dirty_ = true;
}

void ServerAchievements::ReportProgress(const std::string& achievement, double progress) {
  local_.ReportProgress(achievement, progress);
  dirty_ = true;
}

void ServerAchievements::ShowLeaderboardUI() {
  // Without a completed last exchange the panel gets a null pointer and shows local scores alone.
  if (ServicePanels* p = ServicePanels::Instance()) p->ShowLeaderboard(local_, reachable_ ? &top_ : nullptr);
  // The top places are asked again for the next look.
  dirty_ = true;
}

void ServerAchievements::ShowAchievementsUI() { local_.ShowAchievementsUI(); }

void ServerAchievements::SetPlayerName(std::string name) {
  name = StoreName(name);
  // The cleaned name is compared, so calling this every frame with the same name does not trigger
  // an exchange.
  if (name == name_) return;
  name_ = std::move(name);
  dirty_ = true;
}

// Must be called regularly, as it both collects a finished exchange and starts the next. It does
// not wait for the network: while the worker is busy it returns at once.
void ServerAchievements::Poll(double now) {
  if (worker_.joinable()) {
    // The acquire pairs with the worker's release store, so result_ is fully written once the flag
    // reads true.
    if (!finished_.load(std::memory_order_acquire)) return;
    worker_.join();
    Finish(now);
  }
  // A change made during an exchange leaves dirty_ set, so another one can follow directly after a
  // success.
  if (dirty_ && now >= nextTry_ && !settings_.url.empty() && local_.IsAuthenticated()) Start();
}

// Copies all that the worker needs into the job, so later reports can change the local collections
// while it runs.
void ServerAchievements::Start() {
  Job job;
  job.url = settings_.url;
  job.name = name_;
  job.account = account_;
  job.unlocked.assign(local_.unlocked().begin(), local_.unlocked().end());
  // Only what the store knows is sent.
  auto known = [](const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
  };
  job.unlocked.erase(std::remove_if(job.unlocked.begin(), job.unlocked.end(),
                                    [&](const std::string& a) { return !known(settings_.achievementIds, a); }),
                     job.unlocked.end());
  for (const auto& [board, score] : local_.best())
    if (known(settings_.leaderboardIds, board)) job.best[board] = score;
  job.boards = settings_.leaderboardIds;
  // Cleared before the thread starts: a report arriving during the exchange sets it again and is
  // not lost.
  dirty_ = false;
  // Must be reset before the launch. A leftover true would let Poll join a running worker and
  // block the frame.
  finished_ = false;
  const double timeout = settings_.timeoutSeconds;
  // Capturing this relies on the destructor joining the thread.
  worker_ = std::thread([this, job = std::move(job), timeout] {
    result_ = Exchange(job, timeout, cancel_);
    finished_.store(true, std::memory_order_release);
  });
}

// Runs after the join, so result_ can be moved out without a lock.
void ServerAchievements::Finish(double now) {
  Result r = std::move(result_);
  result_ = Result{};
  ++exchanges;
  // Handled before success is judged: a registration followed by a lost connection is still kept,
  // and the retry does not create a second player.
  if (r.created) {
    account_ = r.created;
    ++registrations;
    SaveAccount();
    debug::Log("Achievements: registered with the room server's store");
  }
  if (r.rejected) {
    // The server no longer knows this player (its store was replaced): a new
    // registration, after the usual pause so a confused server is not flooded.
    account_.reset();
    SaveAccount();
    debug::LogWarning("Achievements: the room server's store no longer knows this player; registering again");
  }
  // Reaching the server is not enough; the exchange must have run to its end for the top lists to
  // count as current.
  reachable_ = r.reached && r.done;
  if (reachable_) {
    if (saidUnreachable_) debug::Log("Achievements: the room server's store is reachable again");
    saidUnreachable_ = false;
    std::vector<std::string> known;
    // Ids outside the configured list are dropped, so the server cannot add unknown entries to the
    // local file.
    for (const auto& id : r.serverAchievements)
      if (std::find(settings_.achievementIds.begin(), settings_.achievementIds.end(), id) != settings_.achievementIds.end())
        known.push_back(id);
    local_.Merge(known);
    top_ = std::move(r.top);
    return;
  }
  // Kept locally; sent again later.
  dirty_ = true;
  // At time 100 a rejected player may try again at 101, while other failures wait the full
  // retrySeconds.
  nextTry_ = now + (r.rejected ? 1.0 : settings_.retrySeconds);
  // Said when it goes away, not at every try.
  if (!r.error.empty() && !saidUnreachable_) {
    debug::Log("Achievements: the room server's store is not reachable (" + r.error + "); kept locally");
    saidUnreachable_ = true;
  }
}

// Runs on the worker and uses its arguments alone. The order is registration if needed, name,
// achievements, scores, then the two kinds of reads. An early return leaves done false, which
// makes Finish schedule a complete new exchange.
ServerAchievements::Result ServerAchievements::Exchange(const Job& job, double timeout, const std::atomic<bool>& cancel) {
  Result r;
  std::optional<Account> account = job.account;
  auto send = [&](const char* method, const std::string& path, const nlohmann::json* body) {
    HttpExchange x;
    x.method = method;
    x.url = job.url + path;
    if (body) x.body = body->dump();
    // The account is captured by reference, so requests sent after a registration carry the new
    // token.
    if (account) x.headers.emplace_back("Authorization", "Bearer " + account->token);
    HttpAnswer a = HttpSend(x, timeout);
    if (!a.reached) r.error = a.error;
    return a;
  };
  auto json = [](const HttpAnswer& a) { return nlohmann::json::parse(a.body, nullptr, false); };

  if (!account) {
    const nlohmann::json body = {{"name", job.name}};
    HttpAnswer a = send("POST", "/players", &body);
    if (!a.reached) return r;
    r.reached = true;
    nlohmann::json j = json(a);
    // The object test has to come first, since indexing a JSON string or number throws. On an
    // object, a missing key reads as null and fails the string test.
    if (a.status != 201 || !j.is_object() || !j["id"].is_string() || !j["token"].is_string()) {
      r.error = "registration refused (" + a.error + ")";
      return r;
    }
    account = Account{j["id"].get<std::string>(), j["token"].get<std::string>()};
    r.created = account;
  }
  // Every write names the player; a 401 means the server does not know it.
  auto write = [&](const std::string& path, nlohmann::json body) {
    // Checked before each write, so a shutdown waits for one request at most, not for the whole
    // list.
    if (cancel) return false;
    body["id"] = account->id;
    HttpAnswer a = send("POST", path, &body);
    if (!a.reached) return false;
    r.reached = true;
    if (a.status == 401) {
      r.rejected = true;
      return false;
    }
    return true;  // a refused value (out of range, unknown) is the server's to judge
  };
  // A false result means cancelled, unreachable or rejected, and ends the exchange.
  if (!write("/players/name", {{"name", job.name}})) return r;
  for (const auto& id : job.unlocked)
    if (!write("/players/achievements", {{"achievement", id}})) return r;
  for (const auto& [board, score] : job.best)
    if (!write("/players/scores", {{"board", board}, {"score", score}})) return r;

  // What the server holds: this player's achievements and the top places.
  HttpAnswer a = send("GET", "/players/achievements?id=" + QueryValue(account->id), nullptr);
  if (!a.reached) return r;
  // Collects only ids the job did not already contain, at most 16 and each clipped to 64 bytes.
  if (nlohmann::json j = json(a); a.ok && j.is_object() && j["achievements"].is_array())
    for (const auto& id : j["achievements"])
      if (id.is_string() && std::find(job.unlocked.begin(), job.unlocked.end(), id.get<std::string>()) == job.unlocked.end() &&
          r.serverAchievements.size() < 16)
        r.serverAchievements.push_back(Clip(id.get<std::string>(), 64));
  // An unusable answer skips that board alone, whereas a lost connection ends the exchange.
  for (const auto& board : job.boards) {
    if (cancel) return r;
    HttpAnswer t = send("GET", "/leaderboards?limit=5&board=" + QueryValue(board), nullptr);
    if (!t.reached) return r;
    nlohmann::json j = json(t);
    if (!t.ok || !j.is_object() || !j["top"].is_array()) continue;
    // Creates the entry even if no row follows, so an empty board still counts as present.
    auto& rows = r.top[board];
    for (const auto& e : j["top"]) {
      // Holds the list to five rows whatever the answer contains.
      if (rows.size() >= 5) break;
      if (!e.is_object()) continue;
      auto name = e.find("name"), score = e.find("score");
      if (name == e.end() || score == e.end() || !name->is_string() || !score->is_number_integer()) continue;
      rows.push_back({Clip(name->get<std::string>(), 32), score->get<long long>()});
    }
  }
  // Reached only after the last board; Finish accepts the top lists on this flag.
  r.done = true;
  return r;
}

// --- the menu's panels -------------------------------------------------------------------

ServicePanels* ServicePanels::Instance() { return Context::Current().Slot<ServicePanels>().get(); }
void ServicePanels::Awake() {
  Ref<ServicePanels>& slot = Context::Current().Slot<ServicePanels>();
  // The first instance keeps the slot; later ones leave it alone.
  if (!slot) slot = this;
}
void ServicePanels::OnDestroy() {
  Ref<ServicePanels>& slot = Context::Current().Slot<ServicePanels>();
  // Only the holder empties the slot, so destroying a second instance does not unregister the
  // first.
  if (slot.get() == this) slot = Ref<ServicePanels>();
}

void ServicePanels::Close() {
  if (achievementsPanel) achievementsPanel->SetActive(false);
  if (leaderboardPanel) leaderboardPanel->SetActive(false);
}

void ServicePanels::ShowAchievements(const LocalAchievements& s) {
  // Closing both panels first means the two are not shown together.
  Close();
  GPGSAuthentication* g = GPGSAuthentication::Instance();
  AchievementsData* d = g ? g->data : nullptr;
  std::string text;
  int got = 0;
  // Without data the count is zero and the panel reads "0 / 0 unlocked".
  const size_t n = d ? d->achievementIds.size() : 0;
  for (size_t i = 0; i < n; ++i) {
    const bool on = s.unlocked().count(d->achievementIds[i]) > 0;
    got += on;
    // A title list shorter than the id list falls back to the raw id.
    const std::string title = i < d->achievementTitles.size() ? d->achievementTitles[i] : d->achievementIds[i];
    text += (on ? "<color=#ffd23f>\u2605 " : "<color=#9aa0c8>\u2606 ") + EscapeRichText(title) + "</color>\n";
  }
  // The heading is put in front after the loop, once the total is known: three of ten gives "3 /
  // 10 unlocked".
  text = "<b>" + std::to_string(got) + " / " + std::to_string(n) + " unlocked</b>\n\n" + text;
  if (achievementsText) achievementsText->text = text;
  if (achievementsPanel) achievementsPanel->SetActive(true);
}

void ServicePanels::ShowLeaderboard(const LocalAchievements& s, const Leaderboards* top) {
  Close();
  GPGSAuthentication* g = GPGSAuthentication::Instance();
  AchievementsData* d = g ? g->data : nullptr;
  std::string text;
  const size_t n = d ? d->leaderboardIds.size() : 0;
  for (size_t i = 0; i < n; ++i) {
    auto it = s.best().find(d->leaderboardIds[i]);
    const std::string title = i < d->leaderboardTitles.size() ? d->leaderboardTitles[i] : d->leaderboardIds[i];
    // A dash marks a board with no score yet, which differs from a score of 0.
    text += "<b>" + EscapeRichText(title) + "</b>   " + (it == s.best().end() ? std::string("-") : std::to_string(it->second)) + "\n";
    // Online: the server's best players under each board.
    if (!top) continue;
    auto rows = top->find(d->leaderboardIds[i]);
    if (rows == top->end()) continue;
    int place = 0;
    for (const auto& row : rows->second)
      text += "<size=30><color=#c9cbe8>" + std::to_string(++place) + ". " + EscapeRichText(row.name) + "   " +
              std::to_string(row.score) + "</color></size>\n";
    text += "\n";
  }
  if (top) text += "<size=26><color=#8c8fb0>Online: the room server's leaderboards</color></size>";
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
  // An instance that is not accepted as the manager stops here without controls, which is why
  // OnEnable and OnDisable test for them.
  if (!RegisterManager(this)) return;
  controls_ = std::make_unique<InputActions>();
  // The handlers hold a Ref and test it, so input arriving after this object is gone does nothing.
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

// Missing global info counts as not the web edition, so sign-in goes ahead.
bool GPGSAuthentication::WebEdition() const {
  GlobalInfoData* info = GlobalInfo::GlobalInfoData();
  return info && !info->isMobile;
}

// The gate for reports and panels: while signed out they are skipped, not queued.
bool GPGSAuthentication::Active() const { return !WebEdition() && platform_ && platform_->IsAuthenticated(); }

// An index out of range gives an empty id, which the local service records but does not store.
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
  // The service is created once; signing out and in again reuses it along with its collections.
  if (!platform_) {
    Context& ctx = Context::Current();
    const std::string local = (ctx.dataDir() / "achievements.json").string();
    std::string url = storeUrl;
    // A non-empty environment variable overrides the configured address, and an address that is
    // not a web address leads to the local service.
    if (const char* env = std::getenv("TP_STORE_URL"); env && *env) url = env;
    if (url.empty() || !IsWebAddress(url)) {
      SetPlatform(std::make_shared<LocalAchievements>(local));
      debug::Log("Achievements: the local service");
    } else {
      ServerAchievements::Settings s;
      s.url = url;
      s.accountFile = ctx.dataDir() / "store_account.json";
      s.localPath = local;
      // These lists decide what may be exchanged. Without data they stay empty, and no achievement
      // or score is sent.
      if (data) s.achievementIds = data->achievementIds, s.leaderboardIds = data->leaderboardIds;
      SetPlatform(std::make_shared<ServerAchievements>(std::move(s)));
      debug::Log("Achievements: the room server's store at " + url + ", kept locally as well");
    }
  }
  // Set before signing in, so that the first exchange already carries the player's name.
  if (store_)
    if (GamePlayer* p = GamePlayer::Instance()) store_->SetPlayerName(p->playerName);
  if (!platform_->Authenticate()) {
    isSigned = false;
    if (signedstatus) signedstatus->sprite = signedout;
    return;
  }
  isSigned = true;
  if (signedstatus) signedstatus->sprite = signedin;
  // Has to follow a successful Authenticate, because reports are dropped until Active is true.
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

// Drives the exchange: without these calls nothing would be sent or collected. With the local
// service store_ is empty and there is nothing to do.
void GPGSAuthentication::Update() {
  if (!store_) return;
  if (GamePlayer* p = GamePlayer::Instance()) store_->SetPlayerName(p->playerName);
  store_->Poll(CurrentTime().realtimeSinceStartup());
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

// Board 0 takes the trophies and board 1 the level; with no profile or badge manager they get 0
// and 1.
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
  // 100 is the value from which the local service counts an achievement as unlocked.
  if (Active()) platform_->ReportProgress(AchievementId(val), 100);
}

}  // namespace tp
