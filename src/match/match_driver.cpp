#include "match/match_driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <ostream>

#include "match/connection_manager.h"
#include "game/global_info.h"
#include "match/player_spawner.h"
#include "game/round_stats.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_manager.h"
#include "platform/net/room_client.h"
#include "player/k_player.h"
#include "profile/game_player.h"

namespace tp {

namespace {
// Time in a scene before the driver presses anything: what a person needs to
// read the screen, and enough for the scene's own start-up steps.
constexpr double kMenuWait = 1.0;
constexpr double kEndPanelWait = 2.0;
constexpr double kEndSceneWait = 3.0;
constexpr double kCountdownLimit = 60.0;
// Time from the end of a round to its report: less than a watcher stays in
// the room after it (the room's pods go with the room).
constexpr double kRoundSettle = 0.8;
// Quick play: time at the menu to reach the server and find a room.
constexpr double kMenuConnectLimit = 60.0;
}  // namespace

RunClock::RunClock(Context& ctx, int seed) : ctx_(ctx) {
  // Any millisecond of a ten-hour day: the clock's milliseconds seed draws.
  long long v = static_cast<long long>(seed) * 1037339LL % 36000000LL;
  startMs_ = v < 0 ? v + 36000000LL : v;
}

DateTime RunClock::At() const {
  long long ms = startMs_ + static_cast<long long>(ctx_.time().time * 1000.0);
  DateTime d{2026, 12, 23, 8, 0, 0, 0};
  d.millisecond = int(ms % 1000);
  long long sec = ms / 1000;
  d.second = int(sec % 60);
  d.minute = int((sec / 60) % 60);
  d.hour = 8 + int((sec / 3600) % 16);
  return d;
}

bool ParseMatchLevels(const std::string& text, std::vector<std::string>& out, std::string& error) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (const std::string& name : names)
    if (!GameLevelFromName(name)) {
      std::string known;
      for (int i = 0; i < kGameLevelCount; ++i) known += std::string(i ? ", " : "") + GameLevelName(GameLevel(i));
      error = fmt::format("no level named \"{}\" (the levels are {})", name, known);
      return false;
    }
  if (names.size() != 3) {
    error = fmt::format("a match has three rounds: give three level names, not {} (\"{}\")", names.size(), text);
    return false;
  }
  out = std::move(names);
  return true;
}

MatchDriver::MatchDriver(Context& ctx, Options o, std::ostream* out) : ctx_(ctx), o_(o), out_(out) {}

void MatchDriver::Say(const std::string& line) {
  ctx_.log.Info(line);
  if (out_) *out_ << line << std::endl;
}

bool MatchDriver::CallAnywhere(const std::string& method) {
  for (const auto& go : ctx_.world.objects()) {
    if (!go || go->IsDestroyed() || !go->activeInHierarchy()) continue;
    for (const auto& c : go->components())
      if (c && InvokeOnComponent(c.get(), method, {})) return true;
  }
  return false;
}

void MatchDriver::AfterFrame() {
  if (done_) return;
  ContextScope scope(ctx_);
  Scene* s = ctx_.scenes().GetActiveScene();
  if (!s) return;
  double now = ctx_.time().time;
  if (s->name != scene_ || s->handle != sceneHandle_) {
    // Leaving a level before its round was reported: what is known so far.
    if (GameLevelFromName(scene_) && !roundReported_ && goAt_ >= 0) FinishRound(scene_, now, false);
    scene_ = s->name;
    sceneHandle_ = s->handle;
    sceneSince_ = now;
    goAt_ = -1;
    roundReported_ = false;
    localEndAt_ = -1;
    leftLevel_ = false;
    watchDone_ = false;
    roundOverAt_ = -1;
    endScreenDone_ = false;
    if (GameLevelFromName(scene_))
      if (GlobalInfoData* g = GlobalInfo::GlobalInfoData()) round_ = g->gameRound;
  }
  double inScene = now - sceneSince_;

  if (scene_ == "Menu") {
    if (matches_ > 0 && o_.quitAtMenu) {
      done_ = true;
      return;
    }
    if (o_.startOnline && !matchStarted_ && inScene > kMenuWait) {
      // A profile saved in offline mode goes online first.
      GamePlayer* p = GamePlayer::Instance();
      if (p && p->offlineMode) {
        if (ConnectionManager* cm = ConnectionManager::Instance()) cm->ToggleOnline(true);
      }
    }
    if (o_.startOnline && inScene > kMenuConnectLimit) {
      stuck_ = done_ = true;
      Say(fmt::format("STUCK: no room to play in after {} s at the menu ({})", int(inScene),
                      Context::Current().Get<net::RoomClient>().IsConnected() ? "connected" : "the room server cannot be reached"));
      return;
    }
    if (o_.startOnline && !matchStarted_ && inScene > kMenuWait && Context::Current().Get<net::RoomClient>().IsConnectedAndReady()) {
      matchStarted_ = CallAnywhere("Submit");
      if (matchStarted_) Say("Starting quick play");
    } else if (o_.startOffline && !o_.startOnline && !matchStarted_ && inScene > kMenuWait) {
      matchStarted_ = CallAnywhere("InstantConnect");
      if (matchStarted_) Say("Starting an offline match");
    }
    return;
  }
  if (GameLevelFromName(scene_)) {
    WatchLevel(scene_, now);
    return;
  }
  if (scene_ == "Winner" || scene_ == "Loser") {
    if (!endScreenDone_ && inScene > kEndSceneWait) {
      endScreenDone_ = true;
      won_ = scene_ == "Winner";
      int coins = 0, xp = 0;
      if (GlobalInfoData* g = GlobalInfo::GlobalInfoData()) {
        coins = std::accumulate(g->roundCoinWinnings.begin(), g->roundCoinWinnings.end(), 0);
        xp = std::accumulate(g->roundEXPWinnings.begin(), g->roundEXPWinnings.end(), 0);
      }
      Say(fmt::format("Match over: {} after {} round(s); winnings {} coins, {} XP", won_ ? "WINNER" : "LOSER",
                      rounds_.size(), coins, xp));
      matches_ += 1;
      if (o_.clickThrough && !CallAnywhere("Exit")) ctx_.scenes().LoadScene("Menu");
    }
  }
}

void MatchDriver::WatchLevel(const std::string& scene, double now) {
  PlayerSpawner* sp = PlayerSpawner::Instance();
  if (!sp) return;
  if (goAt_ < 0) {
    if (sp->gameState == GameState::Start || sp->gameState == GameState::GameEnd) {
      goAt_ = now;
      ctx_.Get<RoundStats>() = RoundStats{};
    } else if (now - sceneSince_ > kCountdownLimit) {
      stuck_ = done_ = true;
      Say(fmt::format("STUCK: {} never started its round ({} s in the level)", scene, int(now - sceneSince_)));
      return;
    }
  }
  bool eliminatedScreen = sp->endPanel && sp->endPanel->activeSelf();
  if (sp->RoundComplete && roundOverAt_ < 0) roundOverAt_ = now;
  if (!roundReported_) {
    if (sp->RoundComplete) {
      // The owners' last words on the round (a fall that crossed the one
      // that ended it here) are on their way: told a moment later.
      if (now - roundOverAt_ >= kRoundSettle) FinishRound(scene, now, true);
    } else if (eliminatedScreen) {
      FinishRound(scene, now, false);
    } else if (goAt_ >= 0 && now - goAt_ > o_.maxRoundSeconds) {
      FinishRound(scene, now, false);
      stuck_ = done_ = true;
      // Where the field is: the participants still in play, front runner first.
      std::vector<float> zs;
      for (const auto& p : sp->playerObjects)
        if (GameObject* go = p.get()) zs.push_back(go->transform()->position().z);
      std::sort(zs.rbegin(), zs.rend());
      std::string where;
      for (size_t i = 0; i < zs.size() && i < 5; ++i) where += fmt::format("{}{:.0f}", i ? ", " : "", zs[i]);
      Say(fmt::format("STUCK: round {} on {} still running after {} s ({} qualified, {} eliminated; {} in play, "
                      "front runners at z {})",
                      round_ + 1, scene, int(o_.maxRoundSeconds), sp->qualified, sp->eliminated, zs.size(), where));
      return;
    }
  }
  // Out of the round early, the player watches the others until the round is
  // over here (or the client has left the room, or the round runs past its
  // limit), and then the round is told in full.
  if (roundReported_ && eliminatedScreen && !rounds_.empty() && !rounds_.back().roundOver && !watchDone_) {
    bool over = sp->RoundComplete && now - roundOverAt_ >= kRoundSettle;
    if (over) {
      rounds_.pop_back();
      FinishRound(scene, now, true);
    }
    bool gone = !sp->RoundComplete && (sp->LeftRoom() || !Context::Current().Get<net::RoomClient>().InRoom());
    watchDone_ = over || gone || (goAt_ >= 0 && now - goAt_ > o_.maxRoundSeconds);
    if (!watchDone_) return;
  }
  // Out of the match: leave through the eliminated screen's button.
  if (roundReported_ && eliminatedScreen && o_.clickThrough && !leftLevel_) {
    if (localEndAt_ < 0) localEndAt_ = now;
    if (now - localEndAt_ > kEndPanelWait) {
      leftLevel_ = true;
      InvokeOnObject(sp->gameObject(), "GoToLoserScene", {});
    }
  }
}

namespace {
std::string Seconds(const std::vector<double>& ends) {
  const size_t n = ends.size();
  const double median = n % 2 ? ends[n / 2] : (ends[n / 2 - 1] + ends[n / 2]) / 2;
  return fmt::format("{:.1f} / {:.1f} / {:.1f} s", ends.front(), median, ends.back());
}
}  // namespace

void MatchDriver::FinishRound(const std::string& scene, double now, bool roundOver) {
  roundReported_ = true;
  RoundResult r;
  r.round = round_;
  r.level = scene;
  r.roundOver = roundOver;
  const auto level = GameLevelFromName(scene);
  r.survival = level && (*level == GameLevel::JumpChamp || *level == GameLevel::HexTiles);
  const double end = roundOver && roundOverAt_ >= 0 ? roundOverAt_ : now;
  r.seconds = goAt_ >= 0 ? end - goAt_ : 0;
  int eliminated = 0;
  if (PlayerSpawner* sp = PlayerSpawner::Instance()) {
    r.participants = sp->roomPlayersCount;
    r.qualified = sp->qualified;
    eliminated = sp->eliminated;
    r.localQualified = sp->LocalPlayerQualified;
    r.coins = sp->coinsToGive;
    r.xp = sp->EXPToGive;
    r.crowns = sp->crownsToGive;
  }
  if (GlobalInfoData* g = GlobalInfo::GlobalInfoData()) r.qualifiedMax = g->qualifiedMax;
  // Knock-backs, falls, ragdolls and dives are counted where a pod is
  // simulated; online that is only the pods this client runs.
  int pods = 0, podsRunHere = 0;
  for (KPlayer* k : ctx_.world.FindObjectsOfType<KPlayer>(true)) {
    if (k->playerState == PlayerState::Qualified) r.qualifiers.push_back(k->Name);
    ++pods;
    if (k->IsOwner()) ++podsRunHere;
  }
  const RoundStats& st = ctx_.Get<RoundStats>();
  r.hits = st.hits;
  r.falls = st.falls;
  r.ragdolls = st.ragdolls;
  r.dives = st.dives;
  for (double t : st.ends) r.ends.push_back(goAt_ >= 0 ? std::max(0.0, t - goAt_) : t);
  std::sort(r.ends.begin(), r.ends.end());

  std::string who;
  if (roundOver) {
    // Once the round is over, the ones who went through are the count.
    r.qualified = int(r.qualifiers.size());
    std::string names;
    for (const std::string& n : r.qualifiers) names += (names.empty() ? "" : ", ") + n;
    who = fmt::format("{} of {} went through ({} to go): {}", r.qualified, r.participants, r.qualifiedMax,
                      names.empty() ? "nobody" : names);
  } else if (r.survival) {
    // The local pod fell out while the round goes on: the live counter is
    // who is still standing.
    r.standing = std::max(0, r.participants - eliminated);
    r.qualified = 0;
    who = fmt::format("round still running: {} of {} standing, {} fallen, {} go through", r.standing, r.participants,
                      eliminated, r.qualifiedMax);
  } else {
    who = fmt::format("round still running: {} of {} at the goal, {} go through", r.qualified, r.participants,
                      r.qualifiedMax);
  }
  Say(fmt::format("Round {} {}: {:.1f} s{}; {}; you {}, reward {} coins {} XP {} crowns", r.round + 1, r.level,
                  r.seconds, roundOver ? "" : " (your round)", who, r.localQualified ? "QUALIFIED" : "ELIMINATED",
                  r.coins, r.xp, r.crowns));
  const char* ended = r.survival ? "fell out" : "finished";
  Say(fmt::format("Round {} {} figures: hits {}, falls {}, ragdolls {}, dives {}; {}{}", r.round + 1, r.level, r.hits,
                  r.falls, r.ragdolls, r.dives,
                  r.ends.empty() ? fmt::format("nobody {}", ended)
                                 : fmt::format("{} {} at {} (first / median / last)", r.ends.size(), ended,
                                               Seconds(r.ends)),
                  podsRunHere < pods ? fmt::format("; counted on the {} of {} pods run here", podsRunHere, pods)
                                     : std::string()));
  rounds_.push_back(std::move(r));
}

}  // namespace tp
