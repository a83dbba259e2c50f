/*
 * Supplies the engine's vector, matrix and quaternion types as GLM aliases, two colour structs and
 * small numeric helpers. The rotation helpers take and return angles in degrees and convert to
 * radians only where GLM is called, so callers should not convert first.
 */
#pragma once
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

namespace tp {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;
using Matrix4 = glm::mat4;

// Linear colour, 0..1 per channel.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.f) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(const Color&) const = default;
  static Color Lerp(const Color& x, const Color& y, float t) {
    // t is not clamped: 0 gives x, 1 gives y, and 2 goes as far again beyond y.
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  }
};

// 8-bit colour, as authored for UI highlights.
struct Color32 {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  bool operator==(const Color32&) const = default;
  // Dividing by a float avoids integer division, which would turn every value below 255 into 0.
  Color ToColor() const { return {r / 255.f, g / 255.f, b / 255.f, a / 255.f}; }
};

namespace math {
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.f;
constexpr float kRad2Deg = 180.f / kPi;

inline Vector3 Up() { return {0, 1, 0}; }
inline Vector3 Forward() { return {0, 0, 1}; }
inline Vector3 Right() { return {1, 0, 0}; }

// Euler angles in degrees, applied Z, then X, then Y (the usual game-engine order).
inline Quaternion Euler(const Vector3& deg) {
  Quaternion qy = glm::angleAxis(deg.y * kDeg2Rad, Vector3(0, 1, 0));
  Quaternion qx = glm::angleAxis(deg.x * kDeg2Rad, Vector3(1, 0, 0));
  Quaternion qz = glm::angleAxis(deg.z * kDeg2Rad, Vector3(0, 0, 1));
  // The rightmost factor acts on a vector first, hence qz last; ToEuler depends on this order.
  return qy * qx * qz;
}
inline Quaternion Euler(float x, float y, float z) { return Euler(Vector3(x, y, z)); }
Vector3 ToEuler(const Quaternion& q);  // degrees, each in [0, 360)
inline Quaternion AngleAxis(float deg, const Vector3& axis) {
  // GLM expects a unit axis, so any non-zero length is accepted here and scaled.
  return glm::angleAxis(deg * kDeg2Rad, glm::normalize(axis));
}
Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3(0, 1, 0));
// Rotation that turns `from` onto `to`.
Quaternion FromToRotation(const Vector3& from, const Vector3& to);
inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
// Never passes the target: from 2 towards 10 with maxDelta 3 the steps give 5, 8, 10. maxDelta
// must not be negative.
inline float MoveTowards(float cur, float target, float maxDelta) {
  if (target - cur > maxDelta) return cur + maxDelta;
  if (cur - target > maxDelta) return cur - maxDelta;
  return target;
}
}  // namespace math
}  // namespace tp
