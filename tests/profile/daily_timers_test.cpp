// The daily reward and the daily offers on the fetched clock: the countdown,
// days and years passing, a clock moved back, and an endpoint that is down.
#include <gtest/gtest.h>

#include "profile/daily_timers.h"
#include "profile/shop_buttons.h"
#include "menu_test_util.h"

namespace tp {
namespace {

using menu_test::At;

TEST(Clock, DateKeysCompareAsCalendarDays) {
  struct Case {
    int a, b, want;
  };
  // A key is month, day and year run together, so January loses its leading zero: 1012027 is 1
  // January 2027. Plain integer order would put 12312026 after it, although that is the day
  // before.
  const Case cases[] = {
      {12252026, 12252026, 0},  {12242026, 12252026, -1}, {12262026, 12252026, 1},
      {12312026, 1012027, -1},  // New Year's Eve before New Year's Day
      {1012027, 12312026, 1},   {2012026, 1312026, 1},    {1312026, 2012026, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareDateKeys(c.a, c.b), c.want) << c.a << " vs " << c.b;
  EXPECT_EQ(DateKeyOf("12-20-2024"), 12202024);
  EXPECT_EQ(DateKeyOf("01-01-2027"), 1012027);
  // One-digit months and days are not in the expected form and give key 0.
  EXPECT_EQ(DateKeyOf("1-1-2027"), 0);
  // The argument is in milliseconds; the last 999 are dropped, not rounded up to 07:05:10.
  EXPECT_EQ(FormatRemaining(7 * 3600e3 + 5 * 60e3 + 9e3 + 999), "07:05:09");
  EXPECT_EQ(FormatRemaining(-5), "00:00:00");
  long long s = 0;
  EXPECT_TRUE(ParseTimeOfDay("10:00:00", s));
  EXPECT_EQ(s, 36000);
  // Standby is what a claim stores until the time is known, so it must not parse as a time of day.
  for (const char* bad : {"", "Standby", "25:00:00", "10:00:00x", "10::00"}) EXPECT_FALSE(ParseTimeOfDay(bad, s)) << bad;
}

class DailyTimers : public menu_test::MenuFixture {
 protected:
  DailyReward& Reward() { return *DailyReward::Instance(); }
  // An idle reward alone proves nothing, as it may not have started checking; a counted fetch is
  // needed too.
  bool Settled() { return !Reward().checking && TimeManager::sharedInstance()->fetches > 0; }
  // Runs until the reward's checks are done.
  void Settle() {
    ASSERT_TRUE(RunUntilAnswered([&] { return Settled(); }, 5));
    Run(2);
  }
  std::string Label() { return Reward().timeLabel->text; }
};

TEST_F(DailyTimers, AClaimCountsDownAndARestartTheSameDayContinuesIt) {
  Open();
  EXPECT_TRUE(Reward().Available()) << "the first ever start can claim at once";
  EXPECT_EQ(Label(), "CLAIM REWARD");
  EXPECT_TRUE(Shop().ClaimButton->activeSelf());
  Reward().rewardClicked();
  // The claim leaves a placeholder first; the time and date replace it during Settle.
  EXPECT_EQ(P().timeSave, "Standby");
  Settle();
  EXPECT_EQ(P().timeSave, "10:00:00");
  EXPECT_EQ(P().dateSave, 12252026);
  EXPECT_FALSE(Reward().Available());
  // The wait is twelve hours from the stored 10:00:00. A few seconds have run by now, so the last
  // digit is left out: 11:59:50 to 11:59:59 pass.
  EXPECT_EQ(Label().rfind("NEXT REWARD: 11:59:5", 0), 0u) << Label();

  // Five of the twelve hours are gone at 15:00, so a little under seven remain.
  clock->Set(At(2026, 12, 25, 15));
  Open();
  Settle();
  EXPECT_FALSE(Reward().Available());
  EXPECT_EQ(Label().rfind("NEXT REWARD: 06:59:5", 0), 0u) << Label();

  // The same day after the countdown: available on the fresh check.
  clock->Set(At(2026, 12, 25, 22, 30));
  Open();
  Settle();
  EXPECT_TRUE(Reward().Available());
  EXPECT_EQ(Label(), "CLAIM REWARD");
}

TEST_F(DailyTimers, ALaterDayOrYearMakesItAvailableAndAnEarlierOneDoesNot) {
  struct Case {
    const char* name;
    int storedDate;
    DateTime now;
    bool available;
  };
  // A later date is enough, even inside the twelve hours: from 23:00 to 00:30 is only an hour and
  // a half. The New Year case has a stored key that is the larger integer. In the last case the
  // stored day is still to come, so the reward stays closed.
  const Case cases[] = {
      {"after UTC midnight", 12252026, At(2026, 12, 26, 0, 30), true},
      {"New Year", 12312026, At(2027, 1, 1, 9), true},
      {"clock moved back", 12262026, At(2026, 12, 25, 23), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock->Set(c.now);
    Open([&c](GamePlayer& p) {
      p.timeSave = "23:00:00";
      p.dateSave = c.storedDate;
    });
    Settle();
    EXPECT_EQ(Reward().Available(), c.available);
    if (!c.available) {
      EXPECT_EQ(Label(), "Checking the time");
    }
  }
}

TEST_F(DailyTimers, WithoutAnswerInTheEndpointsFormTheRewardWaitsAndSaysSo) {
  for (const char* answer : {"", "no date here"}) {
    SCOPED_TRACE(answer);
    time.Answer(answer);
    clock->Set(At(2026, 12, 26, 12));
    Open([](GamePlayer& p) {
      p.timeSave = "10:00:00";
      p.dateSave = 12252026;  // yesterday: available once the time is known
    });
    Settle();
    EXPECT_FALSE(Reward().Available());
    EXPECT_EQ(Label(), "No connection: reward unavailable");
    EXPECT_FALSE(Shop().ClaimButton->activeSelf());
    // The endpoint comes back: a later check makes the reward available.
    time.Answer("12-26-2026/12:00:00");
    // The limit follows the reward's own retry pause with ten seconds to spare, and the longer
    // frame step gets through that wait in fewer frames.
    ASSERT_TRUE(RunUntilAnswered([&] { return Reward().Available(); }, Reward().retrySeconds + 10, 0.25));
    EXPECT_EQ(Label(), "CLAIM REWARD");
  }
}

TEST_F(DailyTimers, TheOffersFollowTheDayOfTheMonth) {
  struct Case {
    int day, shopPage, dancePage;
  };
  for (Case c : {Case{1, 2, 1}, Case{30, 1, 2}}) {
    SCOPED_TRACE(c.day);
    clock->Set(At(2026, 11, c.day, 9));
    Open();
    ASSERT_TRUE(RunUntilAnswered([] { return DailyShop::Instance()->addedDailyShop; }, 5));
    EXPECT_EQ(DailyShop::Instance()->shopPage, c.shopPage);
    EXPECT_EQ(DailyShop::Instance()->dancePage, c.dancePage);
    // Pages lie four sprites apart: page 2 on the 1st starts at 269 + 8 = 277, page 1 on the 30th
    // at 273. The dance sprite is at its page plus 10, so 11 and 12.
    const int first = 269 + 4 * c.shopPage;
    EXPECT_EQ(Shop().dailyOffers[0]->skinSprite->sprite, Shop().allCharacters->characterSprites[size_t(first)]);
    EXPECT_EQ(Shop().danceOffer->danceSprite->sprite, Shop().tauntModel->danceSprite[size_t(c.dancePage + 10)]);
    // The day is padded to two digits, so the 1st reads 11-01-2026.
    char date[32];
    std::snprintf(date, sizeof date, "Today's Offers (11-%02d-2026)", c.day);
    EXPECT_EQ(Shop().dateText->text, date);
  }
}

}  // namespace
}  // namespace tp
