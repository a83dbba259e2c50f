/*
 * Supplies elapsed real time for Time, and calendar time for SystemClock by splitting one system
 * clock reading and converting it to local time or UTC.
 */
#include "platform/engine/clock.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "platform/engine/time.h"

namespace tp {

double Time::realtimeSinceStartup() const {
  if (simulatedRealtime) return unscaledTime;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - startReal).count();
}

int DateTime::DayOfYear() const {
  static const int kCum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int m = month < 1 ? 1 : (month > 12 ? 12 : month);
  // Days before the month, plus the day, plus one from March on in a leap year: 1 March 2024 gives
  // 59 + 1 + 1 = 61.
  return kCum[m - 1] + day + ((leap && m > 2) ? 1 : 0);
}

std::string DateTime::TimeOfDay() const { return fmt::format("{:02}:{:02}:{:02}", hour, minute, second); }

namespace {
DateTime FromTm(const std::tm& t, int ms) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms};
}
// Both parts come from one reading, so they belong to the same instant: 1234567 ms gives 1234
// seconds and 567 ms.
void NowParts(std::time_t& secs, int& ms) {
  auto now = std::chrono::system_clock::now();
  auto total = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  secs = static_cast<std::time_t>(total / 1000);
  ms = static_cast<int>(total % 1000);
}
}  // namespace

DateTime SystemClock::Now() const {
  std::time_t s;
  int ms;
  NowParts(s, ms);
  std::tm t{};
  localtime_r(&s, &t);
  return FromTm(t, ms);
}

DateTime SystemClock::UtcNow() const {
  std::time_t s;
  int ms;
  NowParts(s, ms);
  std::tm t{};
  gmtime_r(&s, &t);
  return FromTm(t, ms);
}

}  // namespace tp
