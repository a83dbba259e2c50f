#pragma once
// The client's copy of the room clock. The server answers clock pings with
// its own time; a ping sent at local time t0 and answered at t1 says that the
// server's clock read `server` somewhere between t0 and t1. Taking the
// middle gives an offset whose error is at most half that round trip (plus
// the drift since), so the estimate keeps the sample with the shortest round
// trip among the recent ones: that one bounds the error tightest.
#include <cstddef>
#include <deque>

namespace tp::net {

class RoomClockEstimator {
 public:
  // How many recent samples the estimate picks from.
  explicit RoomClockEstimator(size_t window = 16) : window_(window) {}

  // A ping sent at local time `sentAt`, answered with `serverTime`, arrived at `receivedAt`.
  void AddSample(double sentAt, double serverTime, double receivedAt);

  bool HasEstimate() const { return !samples_.empty(); }
  // Room time at this local time. Never goes back from one call to the next,
  // so countdowns and timers keyed on it do not jump backwards when a better
  // sample moves the offset.
  double RoomTime(double localNow) const;
  // The offset as estimated, without the forward-only guard.
  double Offset() const { return offset_; }
  // Seconds by which RoomTime may be off (half the chosen sample's round trip).
  double ErrorBound() const { return bound_; }
  // Smoothed round-trip time in seconds.
  double RoundTrip() const { return rtt_; }
  size_t SampleCount() const { return total_; }

 private:
  struct Sample {
    double rtt, offset;
  };
  size_t window_;
  std::deque<Sample> samples_;
  size_t total_ = 0;
  double offset_ = 0, bound_ = 0, rtt_ = 0;
  mutable double lastReturned_ = -1e300;
};

}  // namespace tp::net
