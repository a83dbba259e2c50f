#pragma once
// The two calendar timers of the menu: the daily reward (claimed once, then
// counting down to the next claim) and the daily offers of the crown shop.
// Both keep their start in the profile and trust only a fresh time check.
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

namespace tp {

class GamePlayer;

class DailyTimer : public Behaviour {
 public:
  int hours = 12, minutes = 0, seconds = 0;  // the countdown's length
  // Seconds between time checks after one failed.
  float retrySeconds = 30;

  bool _timerComplete = false;
  bool _timerIsReady = false;
  long long _startTime = 0, _endTime = 0, _remainingTime = 0;  // seconds
  float _value = 1;
  double tcounter = 0;  // milliseconds left
  std::string Timeformat;
  bool checking = false;     // a check is running
  bool checkFailed = false;  // the last check could not learn the time

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, hours, minutes, seconds, retrySeconds);
  }

  Routine CheckTime();
  void updateTime();
  void _configTimerSettings();
  static std::string GetRemainingTime(double x);
  void validateTime();
  virtual void enableButton() {}
  virtual void disableButton() {}
  virtual void rewardClicked();

  void Update() override;

 protected:
  // The profile fields this timer keeps.
  virtual std::string& StoredTime(GamePlayer& p) = 0;
  virtual int32_t& StoredDate(GamePlayer& p) = 0;
  virtual void OnCheckStarting() {}
  virtual void OnCheckFailed() {}
  virtual void OnTick() {}
  virtual bool IsReward() const { return false; }
  GamePlayer* Profile() const;
  Coroutine check_;
};

class DailyReward : public DailyTimer {
  TP_TYPE(DailyReward)
 public:
  static DailyReward* Instance();
  Ref<Text> timeLabel;
  Ref<Button> timerButton;
  int RewardToEarn = 100;
  Color readyColor{0.37f, 0.88f, 0.54f, 1};    // the claim control while it can be claimed
  Color waitingColor{0.62f, 0.66f, 0.8f, 1};   // and while it counts down
  void DeclareFields(Fields& f) override {
    DailyTimer::DeclareFields(f);
    TP_FIELDS(f, timeLabel, timerButton, RewardToEarn, readyColor, waitingColor);
  }
  void enableButton() override;
  void disableButton() override;
  void rewardClicked() override;
  void claimReward(int x);
  bool Available() const { return available_; }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 protected:
  std::string& StoredTime(GamePlayer& p) override;
  int32_t& StoredDate(GamePlayer& p) override;
  void OnCheckStarting() override;
  void OnCheckFailed() override;
  void OnTick() override;
  bool IsReward() const override { return true; }

 public:
  // A label cleared by a panel shows the reward's state again.
  void Update() override;

 private:
  bool available_ = false;
};

class DailyShop : public DailyTimer {
  TP_TYPE(DailyShop)
 public:
  static DailyShop* Instance();
  int shopPage = 1;
  int dancePage = 0;
  bool addedDailyShop = false;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 protected:
  std::string& StoredTime(GamePlayer& p) override;
  int32_t& StoredDate(GamePlayer& p) override;
  void OnTick() override;
  void OnCheckFailed() override;
};

}  // namespace tp
