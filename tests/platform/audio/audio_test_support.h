#pragma once
// Listening helpers for the audio tests: levels of rendered output.
#include <algorithm>
#include <cmath>
#include <vector>

namespace tp::audio_testing {

// RMS of interleaved stereo frames [from, to) (clamped), both channels.
inline double Rms(const std::vector<float>& s, size_t fromFrame = 0, size_t toFrame = size_t(-1)) {
  toFrame = std::min(toFrame, s.size() / 2);
  if (fromFrame >= toFrame) return 0;
  double sum = 0;
  for (size_t i = fromFrame * 2; i < toFrame * 2; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double((toFrame - fromFrame) * 2));
}

// RMS of one channel (0 left, 1 right).
inline double ChannelRms(const std::vector<float>& s, int ch) {
  double sum = 0;
  size_t n = s.size() / 2;
  for (size_t i = 0; i < n; ++i) sum += double(s[i * 2 + size_t(ch)]) * s[i * 2 + size_t(ch)];
  return n ? std::sqrt(sum / double(n)) : 0;
}

}  // namespace tp::audio_testing
