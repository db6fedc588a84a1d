// A point or vector of three single-precision floats. All hull geometry is computed in
// single precision, in the order written (the build disables contraction into fused
// multiply-adds), so results are reproducible bit for bit.
#pragma once

namespace vatcore::meshkit {

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  Vec3 operator-(const Vec3& other) const { return {x - other.x, y - other.y, z - other.z}; }
  Vec3 operator+(const Vec3& other) const { return {x + other.x, y + other.y, z + other.z}; }

  float dot(const Vec3& other) const { return x * other.x + y * other.y + z * other.z; }
  float lengthSquared() const { return x * x + y * y + z * z; }

  // Right-handed cross product this × other.
  Vec3 cross(const Vec3& other) const {
    return {y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x};
  }

  // Squared distance to `other`.
  float distanceSquared(const Vec3& other) const { return (*this - other).lengthSquared(); }

  // True when any coordinate compares unequal (so a NaN coordinate always differs).
  bool differs(const Vec3& other) const { return x != other.x || y != other.y || z != other.z; }
};

}  // namespace vatcore::meshkit
