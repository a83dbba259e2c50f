// The headless autopilot's match driver: the level list it takes, and what it
// reports of whole matches played on the game's own data.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "game/global_info.h"
#include "match/match_driver.h"
#include "match/player_spawner.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_manager.h"
#include "player/k_ai.h"
#include "player/k_player.h"
#include "test_support.h"

using namespace tp;

namespace {

TEST(MatchLevels, ThreeKnownNamesOrAReason) {
  struct Case {
    const char* text;
    bool ok;
    const char* reason;  // part of the error
  };
  const Case cases[] = {
      {"FakeDoors,HexTiles,CrownRace", true, ""},
      {"FakeDoors,FakeDoors,FakeDoors", true, ""},
      {"FakeDoors,HexTiles", false, "three level names, not 2"},
      {"CrownRace", false, "not 1"},
      {"FakeDoors,HexTiles,CrownRace,JumpChamp", false, "not 4"},
      {"FakeDoors,Lava,CrownRace", false, "no level named \"Lava\""},
      {"", false, "no level named \"\""},
      {"FakeDoors,,CrownRace", false, "no level named \"\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    std::string error;
    EXPECT_EQ(ParseMatchLevels(c.text, out, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out.size(), 3u) << c.text;
    } else {
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
      EXPECT_TRUE(out.empty()) << c.text;
    }
  }
}

// A whole offline match under the autopilot, on the game's data.
struct Match {
  tp::testing::TempDir dir;
  Context ctx;
  ContextScope scope;
  std::ostringstream out;
  MatchDriver driver;

  Match(int seed, const std::vector<std::string>& levels)
      : ctx(Options(seed, dir)), scope(ctx), driver(ctx, MatchDriver::Options{}, &out) {
    ctx.SetClock(std::make_shared<RunClock>(ctx, seed));
    GlobalInfo::SetLevelsOverride(levels);
    Autopilot::SetEnabled(true);
    ctx.scenes().LoadScene(ctx.scenes().NameOf(0));
  }
  static ContextOptions Options(int seed, const tp::testing::TempDir& dir) {
    ContextOptions co = tp::testing::Options("match", dir.path() / "data", TP_ASSETS_DIR);
    co.headless = true;
    co.seed = seed;
    return co;
  }
  KPlayer* Local() {
    for (KPlayer* k : ctx.world.FindObjectsOfType<KPlayer>())
      if (k->playerControl == PlayerControl::Human) return k;
    return nullptr;
  }
  // Plays on until the driver is done; `each` sees every frame.
  void Play(const std::function<void()>& each = nullptr) {
    while (!driver.done() && ctx.time().time < 1800) {
      ctx.Step(1.0 / 30);
      driver.AfterFrame();
      if (each) each();
    }
  }
  std::string Scene() {
    ::tp::Scene* s = ctx.scenes().GetActiveScene();
    return s ? s->name : "";
  }
};

TEST(MatchDriverRun, ALevelPlayedTwiceInARowIsTwoRoundsAndTheSecondIsSteered) {
  // The seed decides whether the local pod gets through the first round.
  for (int seed : {3, 4, 5, 6}) {
    Match m(seed, {"FakeDoors", "FakeDoors", "FakeDoors"});
    int sceneOpenings = 0;
    int last = 0;  // scene handle: a reloaded level is a new scene
    float furthest = 0;
    m.Play([&] {
      ::tp::Scene* s = m.ctx.scenes().GetActiveScene();
      if (s && s->handle != last && s->name == "FakeDoors") ++sceneOpenings;
      if (s) last = s->handle;
      if (sceneOpenings == 2)
        if (KPlayer* k = m.Local()) furthest = std::max(furthest, k->transform()->position().z);
    });
    ASSERT_TRUE(m.driver.done());
    ASSERT_FALSE(m.driver.stuck()) << m.out.str();
    const auto& rounds = m.driver.rounds();
    ASSERT_GE(rounds.size(), 1u);
    if (!rounds[0].localQualified) continue;
    ASSERT_GE(rounds.size(), 2u) << m.out.str();
    EXPECT_EQ(sceneOpenings, int(rounds.size()));
    for (size_t i = 0; i < rounds.size(); ++i) {
      EXPECT_EQ(rounds[i].round, int(i));
      EXPECT_EQ(rounds[i].level, "FakeDoors");
      EXPECT_GT(rounds[i].seconds, 10) << "round " << i;
      EXPECT_FALSE(rounds[i].ends.empty()) << "round " << i;
      EXPECT_TRUE(std::is_sorted(rounds[i].ends.begin(), rounds[i].ends.end()));
    }
    EXPECT_GT(furthest, 100.f) << "the autopilot did not run the second round";
    EXPECT_NE(m.out.str().find("Round 2 FakeDoors:"), std::string::npos) << m.out.str();
    EXPECT_NE(m.out.str().find("Round 2 FakeDoors figures: hits "), std::string::npos) << m.out.str();
    const std::string over = "after " + std::to_string(rounds.size()) + " round(s)";
    EXPECT_NE(m.out.str().find(over), std::string::npos) << m.out.str();
    return;
  }
  FAIL() << "no seed got the local pod through the first round";
}

// Out early, the autopilot says at once who is still standing, watches the
// rest of the round (the player stays in the room) and then tells the round
// in full, once.
TEST(MatchDriverRun, FallingOutOfASurvivalRoundSaysWhoIsStillStandingThenWatchesItsEnd) {
  Match m(1, {"HexTiles", "JumpChamp", "CrownRace"});
  double since = -1;
  bool pushed = false;
  m.Play([&] {
    PlayerSpawner* sp = m.Scene() == "HexTiles" ? PlayerSpawner::Instance() : nullptr;
    if (!sp || sp->gameState != GameState::Start || pushed) return;
    if (since < 0) since = m.ctx.time().time;
    // A few seconds in, the local pod drops off the arena.
    if (m.ctx.time().time - since > 4)
      if (KPlayer* k = m.Local()) {
        k->motor()->SetPosition(Vector3(0, -20, 0));
        pushed = true;
      }
  });
  ASSERT_TRUE(pushed);
  const std::string out = m.out.str();
  // The line at the fall: the live count of who still stands.
  const std::string running = "(your round); round still running: ";
  size_t at = out.find(running);
  ASSERT_NE(at, std::string::npos) << out;
  int standing = std::stoi(out.substr(at + running.size()));
  EXPECT_GE(standing, 18) << "the round would be over";
  EXPECT_LT(standing, 24);
  EXPECT_NE(out.find(" of 24 standing, " + std::to_string(24 - standing) + " fallen, 18 go through"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("qualified ()"), std::string::npos) << out;
  // Then the round's end, watched from the room: one round in the record.
  const auto& rounds = m.driver.rounds();
  ASSERT_EQ(rounds.size(), 1u) << out;
  const auto& r = rounds[0];
  EXPECT_TRUE(r.survival);
  EXPECT_TRUE(r.roundOver) << out;
  EXPECT_FALSE(r.localQualified);
  EXPECT_EQ(r.participants, 24);
  EXPECT_EQ(r.qualified, 18);
  EXPECT_EQ(r.qualifiers.size(), 18u);
  EXPECT_EQ(int(r.ends.size()), 6) << "six fell out in all";
  EXPECT_GT(out.find("18 of 24 went through (18 to go): "), at) << out;
  EXPECT_NE(out.find("Match over: LOSER after 1 round(s)"), std::string::npos) << out;
}

}  // namespace
