/*
 * Turns clock ping samples into a room time: AddSample updates the offset, which RoomTime adds to
 * the local clock.
 */
#include "platform/net/room_clock.h"

#include <algorithm>

namespace tp::net {

void RoomClockEstimator::AddSample(double sentAt, double serverTime, double receivedAt) {
  double rtt = receivedAt - sentAt;
  if (!(rtt >= 0)) return;  // a clock that went back, or garbage
  // Sent at 10, answered with 50, received at 12: the round trip is 2 and the offset 50 + 1 - 12 =
  // 39.
  double offset = serverTime + rtt / 2 - receivedAt;
  samples_.push_back({rtt, offset});
  while (samples_.size() > window_) samples_.pop_front();
  ++total_;
  const Sample* best = &samples_.front();
  for (const Sample& s : samples_)
    if (s.rtt < best->rtt) best = &s;
  offset_ = best->offset;
  bound_ = best->rtt / 2;
  rtt_ = total_ == 1 ? rtt : rtt_ * 0.8 + rtt * 0.2;
}

double RoomClockEstimator::RoomTime(double localNow) const {
  double t = localNow + offset_;
  if (t < lastReturned_) t = lastReturned_;
  lastReturned_ = t;
  return t;
}

}  // namespace tp::net
