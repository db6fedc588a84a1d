// The plane N·p + D = 0 of a hull face, with N not normalised. The plane value N·p + D is
// positive on the outer side; true distances are never formed: tests that need one compare
// squares against |N|² instead.
#pragma once

#include "quickhull/structs/vec3.h"

namespace vatcore::meshkit {

struct Plane {
  Vec3 m_normal;
  float m_offset = 0.0f;
  float m_normalLengthSquared = 0.0f;

  // The plane through `a` with normal `normal`.
  static Plane through(const Vec3& normal, const Vec3& a) {
    return Plane{normal, -normal.dot(a), normal.lengthSquared()};
  }

  // N·p + D in single precision.
  float valueAt(const Vec3& p) const { return m_normal.dot(p) + m_offset; }
};

}  // namespace vatcore::meshkit
