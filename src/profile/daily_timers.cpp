/*
 * Runs the countdowns behind the daily reward and the shop's daily offers. CheckTime fetches the
 * time, updateTime compares it with the start kept in the profile, and _configTimerSettings turns
 * the difference into a remaining duration. Update then counts down by frame time and at zero asks
 * for another check instead of unlocking anything itself. A stored time is empty before a first
 * start, Standby while a restart waits for a successful check, and otherwise the start's time of
 * day. Subclasses pick the profile fields and react through the virtual hooks.
 */
#include "profile/daily_timers.h"

#include "profile/avatar_manager.h"
#include "profile/game_player.h"
#include "profile/time_manager.h"

namespace tp {

TP_REGISTER_COMPONENT(DailyReward);
TP_REGISTER_COMPONENT(DailyShop);
TP_REGISTER_METHOD(DailyReward, rewardClicked);

namespace {
constexpr const char* kStandby = "Standby";
}

GamePlayer* DailyTimer::Profile() const { return GamePlayer::Instance(); }

std::string DailyTimer::GetRemainingTime(double x) { return FormatRemaining(x); }

Routine DailyTimer::CheckTime() {
  OnCheckStarting();
  checking = true;
  debug::Log("==> Checking for new time");
  TimeManager* tm = TimeManager::sharedInstance();
  if (tm) co_await Run(tm->getTime());
  checking = false;
  if (!tm || !tm->lastFetchOk || !tm->Known()) {
    // Without a fresh time nothing is decided: the reward stays unavailable
    // and the check is tried again a little later.
    checkFailed = true;
    OnCheckFailed();
    co_await WaitForSeconds(retrySeconds);
    // A success during the wait would have cleared the flag, so it is tested again. The retry is a
    // new coroutine, and keeping its handle in check_ lets validateTime and rewardClicked stop it.
    if (checkFailed) check_ = StartCoroutine(CheckTime());
    co_return;
  }
  checkFailed = false;
  updateTime();
  debug::Log("==> Time check complete!");
}

void DailyTimer::updateTime() {
  GamePlayer* p = Profile();
  TimeManager* tm = TimeManager::sharedInstance();
  if (!p || !tm) return;
  // These are references into the profile, so assigning them changes what SavePlayer writes.
  std::string& stored = StoredTime(*p);
  int32_t& date = StoredDate(*p);
  const int today = tm->getCurrentDateNow();
  // Only the success of the parse matters here; _configTimerSettings parses the text again for its
  // value.
  long long parsed = 0;
  if (stored == kStandby || (!stored.empty() && !ParseTimeOfDay(stored, parsed))) {
    // A pending restart (or a stored time that is not one): start now.
    stored = tm->getCurrentTimeNow();
    // Date and time are set together before saving, because the time of day is only used for a
    // countdown when the date is today's.
    date = today;
    p->SavePlayer();
    debug::Log("Day had passed - configuring now");
    _configTimerSettings();
    return;
  }
  if (stored.empty()) return;
  const int c = CompareDateKeys(date, today);
  // A time of day cannot be subtracted across midnight, so an earlier date makes the reward
  // claimable without looking at the hours.
  if (c < 0) {
    debug::Log("Day has passed");
    if (IsReward()) enableButton();
  } else if (c > 0) {
    debug::Log("error with date");
  } else {
    debug::Log("Same Day - configuring now");
    _configTimerSettings();
  }
}

// Both times must belong to the same day, which updateTime ensures. With the default 12 hours
// _endTime is 43200; a start at second 28800 checked at second 36000 gives 7200 elapsed, 36000
// remaining, tcounter 36000000 and _value about 0.83.
void DailyTimer::_configTimerSettings() {
  GamePlayer* p = Profile();
  TimeManager* tm = TimeManager::sharedInstance();
  if (!p || !tm) return;
  long long start = 0, now = 0;
  ParseTimeOfDay(StoredTime(*p), start);
  ParseTimeOfDay(tm->getCurrentTimeNow(), now);
  _startTime = start;
  _endTime = (long long)hours * 3600 + (long long)minutes * 60 + seconds;
  const long long elapsed = now - _startTime;
  _remainingTime = _endTime - elapsed;
  tcounter = double(_remainingTime) * 1000.0;
  // The test avoids dividing by zero when the length is set to nothing; such a timer counts as
  // complete below.
  _value = _endTime > 0 ? float(double(_remainingTime) / double(_endTime)) : 0.f;
  if (elapsed >= _endTime) {
    _timerComplete = true;
    if (IsReward()) enableButton();
  } else {
    _timerComplete = false;
    if (IsReward()) disableButton();
    // Lets Update begin counting. It is set only here, so nothing ticks before a successful check
    // has found time remaining.
    _timerIsReady = true;
  }
}

void DailyTimer::validateTime() {
  debug::Log("==> Validating time to make sure no speed hack!");
  // The old check, which may be waiting to retry, is stopped first so that two do not run side by
  // side.
  StopCoroutine(check_);
  check_ = StartCoroutine(CheckTime());
}

void DailyTimer::rewardClicked() {
  debug::Log("==> Claim Button Clicked");
  GamePlayer* p = Profile();
  if (!p) return;
  // Saving the marker before the check keeps the restart pending even if the game closes while the
  // time is unknown. The next successful check replaces it with the real start.
  StoredTime(*p) = kStandby;
  p->SavePlayer();
  StopCoroutine(check_);
  check_ = StartCoroutine(CheckTime());
}

void DailyTimer::Update() {
  GamePlayer* p = Profile();
  if (!p || !_timerIsReady || _timerComplete || StoredTime(*p).empty()) return;
  const double dt = CurrentTime().deltaTime;
  // _value falls from its starting fraction towards 0 while tcounter holds the same countdown in
  // milliseconds: a 0.02 second frame takes 20 from tcounter.
  if (_endTime > 0) _value -= float(dt / double(_endTime));
  tcounter -= dt * 1000.0;
  Timeformat = GetRemainingTime(tcounter);
  OnTick();
  if (_value <= 0 && !_timerComplete) {
    validateTime();
    // Stops the ticking, so a new check is not requested each frame. If that check finds time
    // left, _configTimerSettings clears the flag and the countdown resumes.
    _timerComplete = true;
  }
}

// --- the daily reward --------------------------------------------------------------------

DailyReward* DailyReward::Instance() { return Context::Current().Slot<DailyReward>().get(); }

void DailyReward::Awake() {
  Ref<DailyReward>& slot = Context::Current().Slot<DailyReward>();
  // The first instance keeps the slot; a later one leaves it alone, and OnDestroy empties it only
  // for the instance that holds it.
  if (!slot) slot = this;
}

void DailyReward::OnDestroy() {
  Ref<DailyReward>& slot = Context::Current().Slot<DailyReward>();
  if (slot.get() == this) slot = Ref<DailyReward>();
}

std::string& DailyReward::StoredTime(GamePlayer& p) { return p.timeSave; }
int32_t& DailyReward::StoredDate(GamePlayer& p) { return p.dateSave; }

void DailyReward::Start() {
  GamePlayer* p = Profile();
  // An empty start means the reward has not been claimed yet, so it is offered without waiting for
  // a time check.
  if (p && p->timeSave.empty()) {
    debug::Log("==> Enableing button");
    enableButton();
  } else {
    disableButton();
    check_ = StartCoroutine(CheckTime());
  }
}

void DailyReward::enableButton() {
  available_ = true;
  if (AvatarManager* shop = AvatarManager::Instance(); shop && shop->ClaimButton) shop->ClaimButton->SetActive(true);
  if (timerButton) timerButton->interactable = true;
  if (Image* img = timerButton ? timerButton->GetComponent<Image>() : nullptr) img->color = readyColor;
  if (timeLabel) timeLabel->text = "CLAIM REWARD";
}

// Leaves the label alone: the check hooks write their own text after calling this, and OnTick
// writes the countdown.
void DailyReward::disableButton() {
  available_ = false;
  if (AvatarManager* shop = AvatarManager::Instance(); shop && shop->ClaimButton) shop->ClaimButton->SetActive(false);
  if (timerButton) timerButton->interactable = false;
  if (Image* img = timerButton ? timerButton->GetComponent<Image>() : nullptr) img->color = waitingColor;
}

void DailyReward::OnCheckStarting() {
  disableButton();
  if (timeLabel) timeLabel->text = "Checking the time";
}

void DailyReward::OnCheckFailed() {
  disableButton();
  if (timeLabel) timeLabel->text = "No connection: reward unavailable";
}

void DailyReward::OnTick() {
  if (timeLabel) timeLabel->text = "NEXT REWARD: " + Timeformat;
}

void DailyReward::Update() {
  DailyTimer::Update();
  // Only an empty label is filled in, so text written by the hooks or by a panel stays. The base
  // update runs first because its tick may already have supplied the countdown.
  if (!timeLabel || !timeLabel->text.empty()) return;
  if (available_) timeLabel->text = "CLAIM REWARD";
  else if (checkFailed) timeLabel->text = "No connection: reward unavailable";
  else if (checking) timeLabel->text = "Checking the time";
}

void DailyReward::claimReward(int x) { debug::Log("YOU EARN " + std::to_string(x) + " REWARDS"); }

void DailyReward::rewardClicked() {
  claimReward(RewardToEarn);
  // Cleared before the check starts, so Available() turns false at once.
  available_ = false;
  DailyTimer::rewardClicked();
}

// --- the daily offers --------------------------------------------------------------------

DailyShop* DailyShop::Instance() { return Context::Current().Slot<DailyShop>().get(); }

void DailyShop::Awake() {
  Ref<DailyShop>& slot = Context::Current().Slot<DailyShop>();
  if (!slot) slot = this;
}

void DailyShop::OnDestroy() {
  Ref<DailyShop>& slot = Context::Current().Slot<DailyShop>();
  if (slot.get() == this) slot = Ref<DailyShop>();
}

std::string& DailyShop::StoredTime(GamePlayer& p) { return p.timeShopSave; }
int32_t& DailyShop::StoredDate(GamePlayer& p) { return p.dateShopSave; }

void DailyShop::Start() {
  GamePlayer* p = Profile();
  if (p && p->timeShopSave.empty()) debug::Log("==> Enableing button");
  // The offers' timer restarts at every visit; the offers appear once the
  // visit's first check has configured it.
  rewardClicked();
}

void DailyShop::OnCheckFailed() {
  AvatarManager* shop = AvatarManager::Instance();
  // Once the offers have been shown, a failed check no longer replaces the date text.
  if (shop && shop->dateText && !addedDailyShop)
    shop->dateText->text = "No connection: today's offers appear once the time is checked";
}

void DailyShop::OnTick() {
  TimeManager* tm = TimeManager::sharedInstance();
  if (!tm) return;
  const int day = tm->getCurrentDay();
  // shopPage runs from 1 to 5 and dancePage from 0 to 6: day 17 gives 17 % 5 + 1 = 3 and 17 % 7 =
  // 3.
  shopPage = day % 5 + 1;
  dancePage = day % 7;
  AvatarManager* shop = AvatarManager::Instance();
  if (shop && shop->dateText) shop->dateText->text = "Today's Offers (" + tm->_currentDate + ")";
  // The date text is rewritten on each tick, but the pages are handed over just once, before
  // ShowDailyOffers is called.
  if (!addedDailyShop && shop) {
    shop->shopPage = shopPage;
    shop->dancePage = dancePage;
    shop->ShowDailyOffers();
  }
  addedDailyShop = true;
}

}  // namespace tp
