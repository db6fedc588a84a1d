// Structural checks of hull meshes shared by the hull tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <utility>
#include <vector>

#include "quickhull/quick_hull.h"
#include "quickhull/structs/mesh.h"

namespace vatcore::meshkit::testing {

// A builder whose diagnostic lines are captured.
struct CapturedHull {
  // The streams are declared before builder, so they exist when builder is constructed from them.
  std::ostringstream out, err;
  QuickHull builder{out, err};
};

// Compares all four fields of every half-edge, index by index. A failure message names the index
// and the two end vertices only.
inline ::testing::AssertionResult SameHalfEdges(const Mesh& actual, const Mesh& expected) {
  if (actual.m_halfEdges.size() != expected.m_halfEdges.size()) {
    return ::testing::AssertionFailure() << actual.m_halfEdges.size() << " half-edges, expected "
                                         << expected.m_halfEdges.size();
  }
  for (size_t i = 0; i < actual.m_halfEdges.size(); ++i) {
    const HalfEdge& a = actual.m_halfEdges[i];
    const HalfEdge& e = expected.m_halfEdges[i];
    if (a.m_endVertex != e.m_endVertex || a.m_opp != e.m_opp || a.m_ownerFace != e.m_ownerFace ||
        a.m_nextEdge != e.m_nextEdge) {
      return ::testing::AssertionFailure()
             << "half-edge " << i << " ends at " << a.m_endVertex << ", expected " << e.m_endVertex;
    }
  }
  return ::testing::AssertionSuccess();
}

// Indices of faces whose m_firstEdge is not kNone, in ascending order.
inline std::vector<uint32_t> LiveFaces(const Mesh& mesh) {
  std::vector<uint32_t> live;
  for (uint32_t f = 0; f < mesh.m_faces.size(); ++f) {
    if (!mesh.m_faces[f].isDisabled()) live.push_back(f);
  }
  return live;
}

// Every live face is a 3-cycle of half-edges it owns, each with a symmetric opposite in a
// live face: the links of a closed mesh.
inline ::testing::AssertionResult LinksClosed(const Mesh& mesh) {
  for (const uint32_t f : LiveFaces(mesh)) {
    const auto edges = mesh.faceEdges(f);
    // Three steps must lead back to the first half-edge; a longer or broken cycle fails here.
    if (mesh.m_halfEdges[edges[2]].m_nextEdge != edges[0]) {
      return ::testing::AssertionFailure() << "face " << f << " is not a triangle";
    }
    for (const uint32_t e : edges) {
      const HalfEdge& edge = mesh.m_halfEdges[e];
      if (edge.m_ownerFace != f) return ::testing::AssertionFailure() << "half-edge " << e << " has a wrong owner";
      if (edge.m_endVertex == kNone)
        return ::testing::AssertionFailure() << "face " << f << " uses a retired half-edge";
      // opp must be its own inverse: the opposite of e's opposite is e again.
      if (mesh.m_halfEdges[edge.m_opp].m_opp != e)
        return ::testing::AssertionFailure() << "opp of " << e << " is not symmetric";
      if (mesh.m_faces[mesh.m_halfEdges[edge.m_opp].m_ownerFace].isDisabled()) {
        return ::testing::AssertionFailure() << "half-edge " << e << " borders a retired face";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Closed links, and every directed edge between two points occurs once with its reverse
// once: a closed, consistently oriented surface.
inline ::testing::AssertionResult ClosedAndOriented(const Mesh& mesh) {
  if (::testing::AssertionResult links = LinksClosed(mesh); !links) return links;
  // Each half-edge is counted under (start, end), where the start comes from its opposite's end
  // through edgeVertices.
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (const uint32_t f : LiveFaces(mesh)) {
    for (const uint32_t e : mesh.faceEdges(f)) ++directed[{mesh.edgeVertices(e)[0], mesh.m_halfEdges[e].m_endVertex}];
  }
  for (const auto& [edge, count] : directed) {
    // A count of 2 means two faces run the same edge the same way. For example, two faces both
    // holding 1→2 would fail here.
    if (count != 1)
      return ::testing::AssertionFailure()
             << "edge " << edge.first << "→" << edge.second << " occurs " << count << " times";
    // Each directed edge needs exactly one reverse, so every undirected edge is shared by two
    // faces with opposite windings.
    const auto reverse = directed.find({edge.second, edge.first});
    if (reverse == directed.end() || reverse->second != 1) {
      return ::testing::AssertionFailure() << "edge " << edge.first << "→" << edge.second << " has no single reverse";
    }
  }
  return ::testing::AssertionSuccess();
}

// Every point lies below every live face's plane, or above it by at most `slack` true
// distance. Computed in double so that the check itself adds no rounding of note.
inline ::testing::AssertionResult AllPointsInside(const Mesh& mesh, std::span<const Vec3> points, double slack) {
  for (const uint32_t f : LiveFaces(mesh)) {
    const auto v = mesh.faceVertices(f);
    const Vec3 &a = points[v[0]], &b = points[v[1]], &c = points[v[2]];
    const double ux = double(a.x) - c.x, uy = double(a.y) - c.y, uz = double(a.z) - c.z;
    const double wx = double(b.x) - c.x, wy = double(b.y) - c.y, wz = double(b.z) - c.z;
    // The normal is (a − c) × (b − c), formed in double from the float corners.
    const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A face with no area has no plane, and its points go unchecked.
    if (length == 0) continue;
    for (uint32_t i = 0; i < points.size(); ++i) {
      const Vec3& p = points[i];
      // The signed true distance from the face's plane, positive on the normal's side. Unlike
      // Plane, this divides by the normal's length, so slack is a real distance.
      const double distance = (nx * (p.x - a.x) + ny * (p.y - a.y) + nz * (p.z - a.z)) / length;
      if (distance > slack) {
        return ::testing::AssertionFailure() << "point " << i << " lies " << distance << " outside face " << f;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The distinct points the live faces use.
inline std::vector<uint32_t> UsedPoints(const Mesh& mesh) {
  std::vector<uint32_t> used;
  for (const uint32_t f : LiveFaces(mesh)) {
    for (const uint32_t v : mesh.faceVertices(f)) used.push_back(v);
  }
  std::sort(used.begin(), used.end());
  // Sorting and then unique leaves each point index once, in ascending order.
  used.erase(std::unique(used.begin(), used.end()), used.end());
  return used;
}

// Gaussian coordinates give a direction with no preferred orientation, and dividing by the length
// puts each point on the sphere of the given centre and radius, up to float rounding. The same
// seed always gives the same points.
inline std::vector<Vec3> SpherePoints(uint32_t count, uint32_t seed, Vec3 centre = {}, float radius = 1.0f) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<Vec3> points;
  while (points.size() < count) {
    const Vec3 d{normal(random), normal(random), normal(random)};
    const float length = std::sqrt(d.lengthSquared());
    // Skips near-zero vectors, whose direction division would blow up.
    if (length < 1e-3f) continue;
    points.push_back(
        {centre.x + radius * d.x / length, centre.y + radius * d.y / length, centre.z + radius * d.z / length});
  }
  return points;
}

// Each coordinate is uniform in [low, high); the same seed gives the same cloud.
inline std::vector<Vec3> CubePoints(uint32_t count, uint32_t seed, float low = -1.0f, float high = 1.0f) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(low, high);
  std::vector<Vec3> points(count);
  for (Vec3& p : points) p = {uniform(random), uniform(random), uniform(random)};
  return points;
}

}  // namespace vatcore::meshkit::testing
