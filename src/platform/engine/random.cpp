/*
 * Steps four 32-bit words of state and derives integers, floats and points from them. Each draw
 * goes through Next(), so the same seed and order of calls repeat the same results.
 */
#include "platform/engine/random.h"

#include <cmath>

namespace tp {

Random::Random() { InitState(0); }

void Random::InitState(int32_t seed) {
  // The seed spreads over the four words through a linear congruential walk.
  uint32_t s = static_cast<uint32_t>(seed);
  st_.s[0] = s;
  // Seed 0 gives 0, 1, 1812433254 and so on: the + 1 keeps the state from being all zero, where
  // Next() would return 0 forever.
  st_.s[1] = st_.s[0] * 1812433253u + 1u;
  st_.s[2] = st_.s[1] * 1812433253u + 1u;
  st_.s[3] = st_.s[2] * 1812433253u + 1u;
}

uint32_t Random::Next() {
  uint32_t t = st_.s[0] ^ (st_.s[0] << 11);
  st_.s[0] = st_.s[1];
  st_.s[1] = st_.s[2];
  st_.s[2] = st_.s[3];
  st_.s[3] = st_.s[3] ^ (st_.s[3] >> 19) ^ t ^ (t >> 8);
  return st_.s[3];
}

int Random::Range(int min, int maxExclusive) {
  if (maxExclusive <= min) return min;
  // Subtracted in 64 bits, since -2000000000 to 2000000000 overflows int.
  uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(maxExclusive) - min);
  return static_cast<int>(static_cast<int64_t>(min) + Next() % span);
}

float Random::value() { return static_cast<float>(Next() & 0x7FFFFF) / static_cast<float>(0x7FFFFF); }

float Random::Range(float min, float max) { return min + (max - min) * value(); }

Vector3 Random::insideUnitSphere() {
  for (;;) {
    Vector3 v(Range(-1.f, 1.f), Range(-1.f, 1.f), Range(-1.f, 1.f));
    if (glm::dot(v, v) <= 1.f) return v;
  }
}

Vector2 Random::insideUnitCircle() {
  for (;;) {
    Vector2 v(Range(-1.f, 1.f), Range(-1.f, 1.f));
    if (glm::dot(v, v) <= 1.f) return v;
  }
}

Vector3 Random::onUnitSphere() {
  for (;;) {
    Vector3 v = insideUnitSphere();
    float l = glm::length(v);
    // Too short a vector would lose its direction; draw again.
    if (l > 1e-4f) return v / l;
  }
}

}  // namespace tp
