// Small meshes for the slicekit tests: 9 floats per facet, counter-clockwise seen from outside.
#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace vatcore::slicekit::testing {

using Corners = std::vector<float>;

inline void AddFacet(Corners& out, std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
  out.insert(out.end(), {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
}

// Axis-aligned box, 12 facets.
inline Corners Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  const std::array<std::array<float, 3>, 8> p{
      {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
  Corners out;
  for (const auto& q : quads) {
    AddFacet(out, p[q[0]], p[q[1]], p[q[2]]);
    AddFacet(out, p[q[0]], p[q[2]], p[q[3]]);
  }
  return out;
}

// UV sphere of `rings` × `sectors` quads (the poles as fans).
inline Corners Sphere(float cx, float cy, float cz, float r, int rings, int sectors) {
  auto at = [&](int i, int j) {
    // Poles and the seam are exactly shared points, as a mesh writer welds them.
    if (i == 0) return std::array<float, 3>{cx, cy, cz + r};
    if (i == rings) return std::array<float, 3>{cx, cy, cz - r};
    j %= sectors;
    const double theta = M_PI * i / rings, phi = 2 * M_PI * j / sectors;
    return std::array<float, 3>{static_cast<float>(cx + r * std::sin(theta) * std::cos(phi)),
                                static_cast<float>(cy + r * std::sin(theta) * std::sin(phi)),
                                static_cast<float>(cz + r * std::cos(theta))};
  };
  Corners out;
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < sectors; ++j) {
      const auto a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if (i != 0) AddFacet(out, a, b, d);
      if (i != rings - 1) AddFacet(out, b, c, d);
    }
  }
  return out;
}

// A cube of side `side` with every face a grid of n × n squares, two facets each, outward.
inline Corners GridCube(float side, int n) {
  Corners out;
  const float h = side / static_cast<float>(n);
  // Per face: origin, the two grid directions (u × v outward).
  const std::array<std::array<std::array<float, 3>, 3>, 6> faces{{
      {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
      {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
      {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}},
      {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
      {{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
  }};
  for (const auto& f : faces) {
    auto at = [&](int i, int j) {
      std::array<float, 3> p;
      for (int a = 0; a < 3; ++a)
        p[a] = side * f[0][a] + h * static_cast<float>(i) * f[1][a] + h * static_cast<float>(j) * f[2][a];
      return p;
    };
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        testing::AddFacet(out, at(i, j), at(i + 1, j), at(i + 1, j + 1));
        testing::AddFacet(out, at(i, j), at(i + 1, j + 1), at(i, j + 1));
      }
    }
  }
  return out;
}

// Reverses the corner order of facet f.
inline void Flip(Corners& c, size_t f) {
  for (int a = 0; a < 3; ++a) std::swap(c[f * 9 + 3 + a], c[f * 9 + 6 + a]);
}

inline void Remove(Corners& c, size_t f) { c.erase(c.begin() + f * 9, c.begin() + f * 9 + 9); }

inline Corners Join(Corners a, const Corners& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace vatcore::slicekit::testing
