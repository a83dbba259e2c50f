/*
 * Fetches an answer over HTTP to learn whether the network is reachable, then records the date and
 * time as text. Start launches getTime as a coroutine, which publishes the outcome in lastFetchOk
 * and the date in _currentDate. The free functions turn such text into comparable numbers and
 * durations into clock text.
 */
#include "profile/time_manager.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "platform/engine/manager.h"
#include "platform/web/http_get.h"

namespace tp {

TP_REGISTER_COMPONENT(TimeManager);

TimeManager* TimeManager::sharedInstance() { return ManagerInstance<TimeManager>("Managers/TimeManager"); }

void TimeManager::Awake() {
  if (!RegisterManager(this)) return;
  // Read here so that the address is settled before Start launches the request; an empty variable
  // is ignored.
  if (const char* env = std::getenv("TP_TIME_URL"); env && *env) _url = env;
}

void TimeManager::Start() {
  debug::Log("TimeManager script is Ready.");
  StartCoroutine(getTime());
}

Routine TimeManager::getTime() {
  debug::Log("connecting to php");
  // Counts attempts, including those that fail.
  ++fetches;
  auto get = HttpGet::Start(_url, timeoutSeconds);
  // The wait keeps a plain pointer: `get` lives in this routine until it ends.
  // (g++ 12 destroys a lambda temporary in a co_await expression twice, so a
  // captured shared_ptr would be released once too often.)
  HttpGet* request = get.get();
  co_await WaitUntil([request] { return request->Done(); });
  if (!get->ok()) {
    debug::Log("Error");
    Context::Current().log.Warning("The time check failed: " + get->error());
    // The date and time of an earlier success are kept.
    lastFetchOk = false;
    co_return;
  }
  debug::Log("got the php information");
  _timeData = get->body();
  const size_t slash = _timeData.find('/');
  if (slash == std::string::npos) {
    // Not the endpoint's form: the date stays as it was (unknown at first).
    Context::Current().log.Warning("The time endpoint answered without a date/time");
    lastFetchOk = false;
    co_return;
  }
  _currentDate = _timeData.substr(0, slash);
  _currentTime = _timeData.substr(slash + 1);
  // The device's UTC clock gives the figures; the answer only proves the
  // network is there.
  DateTime now = Context::Current().clock().UtcNow();
  _currentDate = fmt::format("{:02}-{:02}-{:04}", now.month, now.day, now.year);
  _currentTime = fmt::format("{:02}:{:02}:{:02}", now.hour, now.minute, now.second);
  lastFetchOk = true;
  debug::Log("The date is : " + _currentDate);
  debug::Log("The time is : " + _currentTime);
}

int DateKeyOf(const std::string& date) {
  // The form is MM-DD-YYYY: "03-07-2024" gives 3072024, the leading zero being lost. Anything
  // malformed, including an empty date, gives 0.
  if (date.size() != 10 || date[2] != '-' || date[5] != '-') return 0;
  int key = 0;
  for (size_t i = 0; i < date.size(); ++i) {
    if (i == 2 || i == 5) continue;
    if (date[i] < '0' || date[i] > '9') return 0;
    key = key * 10 + (date[i] - '0');
  }
  return key;
}

int TimeManager::getCurrentDateNow() const { return DateKeyOf(_currentDate); }

int TimeManager::getCurrentDay() const {
  int key = getCurrentDateNow();
  // Dropping the year from 3072024 leaves 307, and the remainder by 100 is day 7.
  return key / 10000 % 100;
}

int CompareDateKeys(int a, int b) {
  auto cmp = [](int x, int y) { return x < y ? -1 : (x > y ? 1 : 0); };
  // The keys start with the month, so they cannot be compared as plain numbers: 12312023 is larger
  // than 1012024 but earlier. Year, month and day are compared in that order.
  if (int c = cmp(a % 10000, b % 10000)) return c;
  if (int c = cmp(a / 1000000, b / 1000000)) return c;
  return cmp(a / 10000 % 100, b / 10000 % 100);
}

// Takes hours and minutes with optional seconds: "14:05" gives 50700. A part has at most six
// digits, so it cannot overflow, and `seconds` is written only on success.
bool ParseTimeOfDay(const std::string& s, long long& seconds) {
  long long parts[3] = {0, 0, 0};
  int n = 0;
  size_t i = 0;
  while (n < 3) {
    size_t start = i;
    long long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 6) v = v * 10 + (s[i++] - '0');
    if (i == start) return false;
    parts[n++] = v;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
  }
  if (i != s.size() || n < 2) return false;
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
  seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
  return true;
}

std::string FormatRemaining(double milliseconds) {
  // Negative durations show as 00:00:00.
  long long ms = milliseconds > 0 ? static_cast<long long>(milliseconds) : 0;
  long long total = ms / 1000;
  // Hours wrap at 24 and whole days are dropped: 90061000 ms is 25 hours, 1 minute and 1 second,
  // shown as "01:01:01".
  return fmt::format("{:02}:{:02}:{:02}", total / 3600 % 24, total / 60 % 60, total % 60);
}

}  // namespace tp
