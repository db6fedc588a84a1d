/*
 * Tests the builder's setup stage. prepare finds the six extreme point indices, the scale and the
 * tolerance. setUpTetrahedron then picks the four starting corners for coincident, collinear,
 * coplanar, NaN and general inputs. It also orients the faces outward, lifts an apex for flat
 * input and assigns points beyond the tolerance to faces. Starting meshes are compared with
 * makeTetrahedron through SameHalfEdges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hull_checks.h"

namespace vatcore::meshkit {
namespace {

using testing::CapturedHull;
using testing::SameHalfEdges;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// prepare must run before setUpTetrahedron, which reads the extremes and tolerance it records.
Mesh StartOf(CapturedHull& hull, const std::vector<Vec3>& points, float tolerance = 0.0001f) {
  hull.builder.prepare(points, tolerance);
  return hull.builder.setUpTetrahedron();
}

// Degenerate starts are expected to assign no points, so any list at all counts as a failure.
bool HasPointLists(const Mesh& mesh) {
  for (const Face& face : mesh.m_faces) {
    if (face.m_pointsOnPositiveSide) return true;
  }
  return false;
}

// Each face's plane has the tetrahedron's fourth corner strictly on its negative side.
void ExpectFacesOutward(const Mesh& mesh, std::span<const Vec3> points) {
  for (uint32_t f = 0; f < 4; ++f) {
    const auto v = mesh.faceVertices(f);
    uint32_t other = kNone;
    // Any other face of a tetrahedron holds the one corner that face f lacks.
    for (const uint32_t w : mesh.faceVertices((f + 1) % 4)) {
      if (w != v[0] && w != v[1] && w != v[2]) other = w;
    }
    ASSERT_NE(other, kNone);
    // The comparison is strict, so a corner lying on the plane fails.
    EXPECT_LT(mesh.m_faces[f].m_plane.valueAt(points[other]), 0.0f) << "face " << f;
  }
}

TEST(QuickHullExtremes, StrictComparisonsKeepTheEarliestAndSkipNaN) {
  CapturedHull hull;
  const std::vector<Vec3> points = {{1, 1, 1}, {1, kNaN, 1}, {2, 0, 1}, {2, 3, kNaN}, {-4, 3, 1}};
  hull.builder.prepare(points, 0.0001f);
  // The order is max x, min x, max y, min y, max z, min z. Point 3 ties point 2 at x = 2 and loses
  // under the strict comparison, and NaN never compares greater or less.
  EXPECT_EQ(hull.builder.extremes(), (std::array<uint32_t, 6>{2, 4, 3, 2, 0, 0}));
  // The largest |coordinate| along each extreme's own axis: |−4| of the minimum x.
  EXPECT_EQ(hull.builder.scale(), 4.0f);
  // The tolerance is the relative tolerance times the scale: 0.0001 × 4.
  EXPECT_EQ(hull.builder.tolerance(), 0.0001f * 4.0f);
}

TEST(QuickHullExtremes, ScaleGrowsWithTheDistanceFromTheOrigin) {
  CapturedHull hull;
  hull.builder.prepare(testing::SpherePoints(500, 7, {1000, 2000, 3000}), 0.0001f);
  // Points near (1000, 2000, 3000) give a largest |z| of about 3001, and so a tolerance of about
  // 0.3.
  EXPECT_NEAR(hull.builder.scale(), 3001.0f, 0.01f);
  EXPECT_NEAR(hull.builder.tolerance(), 0.3001f, 1e-4f);
}

TEST(QuickHullSetUp, OnePointIsACollapsedTetrahedron) {
  CapturedHull hull;
  const Mesh mesh = StartOf(hull, {{3, 4, 5}});
  EXPECT_TRUE(SameHalfEdges(mesh, Mesh::makeTetrahedron(0, 0, 0, 0)));
  EXPECT_FALSE(HasPointLists(mesh));
}

TEST(QuickHullSetUp, TwoAndThreePointsRepeatTheLastIndex) {
  CapturedHull two;
  // Point 1 comes first and point 0 second; the two free slots repeat index 1.
  EXPECT_TRUE(SameHalfEdges(StartOf(two, {{0, 0, 0}, {1, 2, 3}}), Mesh::makeTetrahedron(1, 0, 1, 1)));
  CapturedHull three;
  const Mesh mesh = StartOf(three, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  EXPECT_TRUE(SameHalfEdges(mesh, Mesh::makeTetrahedron(1, 0, 2, 2)));
  EXPECT_FALSE(HasPointLists(mesh));
}

TEST(QuickHullSetUp, FourPointsAreTheirOwnTetrahedronWhicheverWayTheyTurn) {
  CapturedHull up;
  const Mesh upward = StartOf(up, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // With the corner above the plane, the first two indices swap to (1, 0) to keep the faces
  // outward; below it they stay (0, 1).
  EXPECT_TRUE(SameHalfEdges(upward, Mesh::makeTetrahedron(1, 0, 2, 3)));
  CapturedHull down;
  const Mesh downward = StartOf(down, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}});
  EXPECT_TRUE(SameHalfEdges(downward, Mesh::makeTetrahedron(0, 1, 2, 3)));
  EXPECT_FALSE(HasPointLists(upward));
  EXPECT_FALSE(HasPointLists(downward));
}

TEST(QuickHullSetUp, CoincidentPointsGiveTetrahedron0123) {
  for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{5, -2, 7}}) {
    CapturedHull hull;
    const Mesh mesh = StartOf(hull, std::vector<Vec3>(6, p));
    EXPECT_TRUE(SameHalfEdges(mesh, Mesh::makeTetrahedron(0, 1, 2, 3)));
    EXPECT_FALSE(HasPointLists(mesh));
  }
  CapturedHull origin;
  StartOf(origin, std::vector<Vec3>(5, Vec3{}));
  // With every point at the origin, both values are exactly zero.
  EXPECT_EQ(origin.builder.scale(), 0.0f);
  EXPECT_EQ(origin.builder.tolerance(), 0.0f);
}

TEST(QuickHullSetUp, PointsOnALineUseTheFarthestExtremesThenOtherPositions) {
  CapturedHull hull;
  const std::vector<Vec3> line = {{2, 0, 0}, {0, 0, 0}, {5, 0, 0}, {2, 0, 0}, {-1, 0, 0}, {3, 0, 0}};
  // The extremes are index 2 (x = 5) and index 4 (x = −1). Then come the first positions unlike
  // both, index 0 at x = 2 and index 1 at x = 0.
  EXPECT_TRUE(SameHalfEdges(StartOf(hull, line), Mesh::makeTetrahedron(2, 4, 0, 1)));

  CapturedHull twoPositions;
  const std::vector<Vec3> pair = {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}};
  EXPECT_TRUE(SameHalfEdges(StartOf(twoPositions, pair), Mesh::makeTetrahedron(1, 0, 1, 1)));

  CapturedHull threePositions;
  const std::vector<Vec3> three = {{0, 0, 0}, {2, 2, 2}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  // Index 1 (2,2,2) and index 0 are the extremes, and index 3 is the only other position. With no
  // fourth position, index 1 fills the last slot.
  EXPECT_TRUE(SameHalfEdges(StartOf(threePositions, three), Mesh::makeTetrahedron(1, 0, 3, 1)));
}

TEST(QuickHullSetUp, NaNPointsOnALineDifferFromEveryPosition) {
  CapturedHull hull;
  const std::vector<Vec3> points = {{0, 0, 0}, {kNaN, 0, 0}, {4, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  // first = max x (2), second = min x (0); the NaN point is the first other position, and
  // as it differs even from itself it is the fourth too.
  EXPECT_TRUE(SameHalfEdges(StartOf(hull, points), Mesh::makeTetrahedron(2, 0, 1, 1)));
}

TEST(QuickHullSetUp, GeneralCloudGetsOutwardPlanesAndAssignedPoints) {
  CapturedHull hull;
  const std::vector<Vec3> points = testing::CubePoints(300, 11);
  const Mesh mesh = StartOf(hull, points);
  EXPECT_FALSE(hull.builder.flatInput());
  ExpectFacesOutward(mesh, points);
  // Every assigned point lies outside its face beyond the tolerance, and the farthest one
  // is recorded.
  size_t assigned = 0;
  for (const Face& face : mesh.m_faces) {
    if (!face.m_pointsOnPositiveSide) continue;
    EXPECT_FALSE(face.m_pointsOnPositiveSide->empty());
    float farthest = 0.0f;
    for (const uint32_t p : *face.m_pointsOnPositiveSide) {
      const float v = face.m_plane.valueAt(points[p]);
      // The plane is not normalised, so v² > tol²·|n|² stands for distance > tol without a square
      // root.
      EXPECT_GT(v * v, hull.builder.tolerance() * hull.builder.tolerance() * face.m_plane.m_normalLengthSquared);
      farthest = std::max(farthest, v);
      ++assigned;
    }
    // The recorded farthest value equals the largest value among the face's own points.
    EXPECT_EQ(face.m_farthestPointValue, farthest);
    EXPECT_EQ(face.m_plane.valueAt(points[face.m_farthestPoint]), farthest);
  }
  EXPECT_GT(assigned, 100u);
}

TEST(QuickHullSetUp, FlatInputLiftsAnApexAboveTheFirstPoint) {
  CapturedHull hull;
  const std::vector<Vec3> square = {{0.5f, 0.5f, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.25f, 0.75f, 0}};
  const Mesh mesh = StartOf(hull, square);
  ASSERT_TRUE(hull.builder.flatInput());
  const auto points = hull.builder.points();
  // The lifted apex is appended to the builder's point list, so its index is square.size().
  ASSERT_EQ(points.size(), square.size() + 1);
  const Vec3 apex = points.back();
  EXPECT_EQ(apex.x, square[0].x);
  EXPECT_EQ(apex.y, square[0].y);
  EXPECT_NE(apex.z, 0.0f);
  ExpectFacesOutward(mesh, points);
  // The apex is a corner of the tetrahedron, never an assigned point.
  EXPECT_EQ(testing::UsedPoints(mesh).back(), square.size());
  for (const Face& face : mesh.m_faces) {
    if (!face.m_pointsOnPositiveSide) continue;
    for (const uint32_t p : *face.m_pointsOnPositiveSide) EXPECT_LT(p, square.size());
  }
}

TEST(QuickHullSetUp, PointAtExactlyTheToleranceIsNotAssigned) {
  // Tolerance 0.125 × scale 8 = 1; the fifth point lies `depth` outside the face x = 0.
  for (const float depth : {1.0f, 1.5f}) {
    CapturedHull hull;
    // The scale is 8, the largest |coordinate|. The fifth point lies exactly 1 outside x = 0, and
    // the strict comparison leaves it unassigned.
    const std::vector<Vec3> points = {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}, {0, 0, 2}, {-depth, 2, 0.5f}};
    const Mesh mesh = StartOf(hull, points, 0.125f);
    ASSERT_EQ(hull.builder.tolerance(), 1.0f);
    EXPECT_EQ(testing::UsedPoints(mesh), (std::vector<uint32_t>{0, 1, 2, 3}));
    bool assigned = false;
    for (const Face& face : mesh.m_faces) {
      if (face.m_pointsOnPositiveSide) assigned = true;
    }
    EXPECT_EQ(assigned, depth > 1.0f) << "depth " << depth;
  }
}

}  // namespace
}  // namespace vatcore::meshkit
