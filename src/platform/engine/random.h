#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/engine/math.h"

namespace tp {

// The shared random generator (xorshift128). One per client context.
class Random {
 public:
  Random();
  void InitState(int32_t seed);
  // Integer in [min, maxExclusive); min when the range is empty.
  int Range(int min, int maxExclusive);
  // Float in [min, max] (inclusive both ends).
  float Range(float min, float max);
  float value();  // [0, 1]
  Vector3 insideUnitSphere();
  Vector2 insideUnitCircle();
  Vector3 onUnitSphere();
  // Shuffles `ts` in place: each place from the first swaps with itself or a later one.
  template <class T>
  void Shuffle(std::vector<T>& ts) {
    for (int i = 0; i + 1 < int(ts.size()); ++i) {
      int j = Range(i, int(ts.size()));
      std::swap(ts[size_t(i)], ts[size_t(j)]);
    }
  }

  struct State {
    uint32_t s[4];
  };
  State state() const { return st_; }
  void SetState(const State& s) { st_ = s; }

 private:
  uint32_t Next();
  State st_{};
};

}  // namespace tp
