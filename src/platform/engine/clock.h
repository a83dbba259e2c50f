#pragma once
#include <memory>
#include <string>

namespace tp {

struct DateTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int DayOfYear() const;  // 1..366
  std::string TimeOfDay() const;  // "HH:mm:ss"
  bool operator==(const DateTime&) const = default;
};

// The device clock: local time and UTC, with milliseconds. Tests set their own.
class IDeviceClock {
 public:
  virtual ~IDeviceClock() = default;
  virtual DateTime Now() const = 0;
  virtual DateTime UtcNow() const = 0;
};

class SystemClock : public IDeviceClock {
 public:
  DateTime Now() const override;
  DateTime UtcNow() const override;
};

// A clock that says what it is told; advances only when asked.
class FixedClock : public IDeviceClock {
 public:
  explicit FixedClock(DateTime t = {}) : local_(t), utc_(t) {}
  DateTime Now() const override { return local_; }
  DateTime UtcNow() const override { return utc_; }
  void Set(const DateTime& local, const DateTime& utc) { local_ = local; utc_ = utc; }
  void Set(const DateTime& both) { local_ = utc_ = both; }

 private:
  DateTime local_, utc_;
};

}  // namespace tp
