/*
 * Turns rotations into Euler degrees and builds them from directions. ToEuler relies on the
 * multiplication order of Euler in the header, so the two must change together.
 */
#include "platform/engine/math.h"

#include <cmath>

namespace tp::math {

Vector3 ToEuler(const Quaternion& q) {
  // Inverse of Euler(): q = qy * qx * qz.
  Matrix4 m = glm::mat4_cast(q);
  float sx = -m[2][1];
  // Rounding can push the sine just past 1, where asin would return NaN.
  sx = sx > 1 ? 1 : (sx < -1 ? -1 : sx);
  float x = std::asin(sx);
  float y, z;
  if (std::fabs(sx) < 0.9999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // With x near ±90°, y and z turn about the same axis; z is fixed at 0 and y carries the whole
    // turn.
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0;
  }
  auto wrap = [](float d) {
    d = std::fmod(d, 360.f);
    return d < 0 ? d + 360.f : d;
  };
  return {wrap(x * kRad2Deg), wrap(y * kRad2Deg), wrap(z * kRad2Deg)};
}

Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
  float len = glm::length(forward);
  if (len < 1e-6f) return Quaternion(1, 0, 0, 0);
  Vector3 f = forward / len;
  Vector3 r = glm::cross(up, f);
  // When up is parallel to forward the cross product vanishes, so right is derived from the x axis
  // instead.
  if (glm::length(r) < 1e-6f) r = glm::cross(Vector3(1, 0, 0), f);
  r = glm::normalize(r);
  Vector3 u = glm::cross(f, r);
  glm::mat3 m(r, u, f);
  return glm::normalize(glm::quat_cast(m));
}

Quaternion FromToRotation(const Vector3& from, const Vector3& to) {
  Vector3 a = glm::normalize(from), b = glm::normalize(to);
  float d = glm::dot(a, b);
  if (d > 0.999999f) return Quaternion(1, 0, 0, 0);
  // Opposite vectors have no unique axis; any perpendicular one serves for the half turn.
  if (d < -0.999999f) {
    Vector3 axis = glm::cross(Vector3(1, 0, 0), a);
    if (glm::length(axis) < 1e-6f) axis = glm::cross(Vector3(0, 1, 0), a);
    return glm::angleAxis(kPi, glm::normalize(axis));
  }
  Vector3 c = glm::cross(a, b);
  // This is the half-angle form before scaling: at 90°, d = 0 and |c| = 1, so w becomes 0.707 =
  // cos 45°.
  Quaternion q(1 + d, c.x, c.y, c.z);
  return glm::normalize(q);
}

}  // namespace tp::math
