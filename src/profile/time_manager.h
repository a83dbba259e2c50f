#pragma once
// The clock behind the daily reward and the daily offers: asks the date and
// time endpoint (an HTTP GET answering "date/time") whether the network is
// there, then takes today's date and the time of day from the device's UTC
// clock. A failed fetch leaves the date unknown, and the timers waiting for
// it keep their rewards unavailable.
#include <string>

#include "platform/engine/engine.h"

namespace tp {

class TimeManager : public Behaviour {
  TP_TYPE(TimeManager)
 public:
  // The client's clock manager, created from "Managers/TimeManager" on first use.
  static TimeManager* sharedInstance();

  std::string _url;            // the endpoint (a setting; TP_TIME_URL in the environment overrides it)
  double timeoutSeconds = 5;   // per request
  std::string _timeData;       // the endpoint's last answer
  std::string _currentDate;    // "MM-dd-yyyy"
  std::string _currentTime;    // "HH:mm:ss"
  bool lastFetchOk = false;    // the last fetch was answered in the endpoint's form
  int fetches = 0;             // requests made (each getTime makes one)

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, _url, timeoutSeconds);
  }

  // Fetches and sets the date and time (a routine to wait for).
  Routine getTime();
  // Today's date key (MMddyyyy as an integer); 0 while unknown.
  int getCurrentDateNow() const;
  int getCurrentDay() const;
  std::string getCurrentTimeNow() const { return _currentTime; }
  bool Known() const { return !_currentDate.empty() && !_currentTime.empty(); }

  void Awake() override;
  void Start() override;
};

// Date keys (MMddyyyy) compared as calendar days: -1, 0 or 1.
int CompareDateKeys(int a, int b);
// "MM-dd-yyyy" → MMddyyyy; 0 when it is not in that form.
int DateKeyOf(const std::string& date);
// "HH:mm:ss" (or "H:m:s") → seconds; false when it is not a time of day.
bool ParseTimeOfDay(const std::string& s, long long& seconds);
// "{0:D2}:{1:D2}:{2:D2}" of the hours, minutes and seconds components.
std::string FormatRemaining(double milliseconds);

}  // namespace tp
