#pragma once
// Plays a match from the outside, the way a player at the screen would: it
// starts an offline match from the menu, watches every round, writes what
// happened (level, how long the round ran, who qualified, the local player's
// result and reward) and clicks through the end screens back to the menu.
//
// Used by `tumblepods --offline [--autopilot]` and by the match benchmark.
// With the autopilot on (see player/k_ai.h) a bot brain steers the local pod,
// so a whole match plays itself.
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/engine/clock.h"

namespace tp {

class Context;

// A device clock that runs with the game's own time from a start picked by a
// seed, so everything that draws from the clock (names, skins, door shuffles)
// comes out the same on every run with that seed.
class RunClock : public IDeviceClock {
 public:
  RunClock(Context& ctx, int seed);
  DateTime Now() const override { return At(); }
  DateTime UtcNow() const override { return At(); }

 private:
  DateTime At() const;
  Context& ctx_;
  long long startMs_;
};

// The match's levels from a comma-separated list, as `--levels` takes them:
// exactly three known level names, one per round (a level may repeat). On a
// fault, `error` says what is wrong and false is returned.
bool ParseMatchLevels(const std::string& text, std::vector<std::string>& out, std::string& error);

class MatchDriver {
 public:
  struct Options {
    bool startOffline = true;   // press the menu's offline play
    bool startOnline = false;   // press PLAY instead: quick play on the room service
    bool clickThrough = true;   // press the end screens' buttons
    bool quitAtMenu = true;     // end the app when the match is back at the menu
    double maxRoundSeconds = 600;  // a round longer than this counts as stuck
  };
  struct RoundResult {
    int round = 0;
    std::string level;
    bool survival = false;
    bool roundOver = false;  // else only the local player's round was seen (it fell out first)
    double seconds = 0;  // from "GO!" to the end of the round (or of the local player's round)
    int participants = 0;   // who started the round
    int qualified = 0;      // who went through (round over), or reached the goal so far
    int standing = 0;       // survival: who is still on the platform
    int qualifiedMax = 0;   // how many go through
    std::vector<std::string> qualifiers;
    bool localQualified = false;
    int coins = 0, xp = 0, crowns = 0;
    // What happened on the course, and when each participant reached the goal
    // or fell out (seconds after "GO!", in order).
    int hits = 0, falls = 0, ragdolls = 0, dives = 0;
    std::vector<double> ends;
  };

  MatchDriver(Context& ctx, Options o, std::ostream* out);

  // Call after every frame of the client.
  void AfterFrame();

  bool done() const { return done_; }
  bool stuck() const { return stuck_; }
  bool won() const { return won_; }
  const std::vector<RoundResult>& rounds() const { return rounds_; }
  int matchesPlayed() const { return matches_; }

 private:
  void Say(const std::string& line);
  bool CallAnywhere(const std::string& method);
  void WatchLevel(const std::string& scene, double now);
  void FinishRound(const std::string& scene, double now, bool roundOver);

  Context& ctx_;
  Options o_;
  std::ostream* out_;
  std::string scene_;
  int sceneHandle_ = 0;  // a level played twice in a row is a new scene of the same name
  double sceneSince_ = 0;
  bool matchStarted_ = false;
  int matches_ = 0;
  bool done_ = false, stuck_ = false, won_ = false;

  // The round being watched.
  int round_ = 0;
  double goAt_ = -1;
  bool roundReported_ = false;
  double localEndAt_ = -1;
  bool leftLevel_ = false;
  bool watchDone_ = false;  // out early: the rest of the round was watched
  double roundOverAt_ = -1;  // when the round was seen complete
  std::vector<RoundResult> rounds_;
  bool endScreenDone_ = false;
};

}  // namespace tp
