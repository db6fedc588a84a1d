#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "hull_checks.h"
#include "hull_clouds.h"

namespace vatcore::meshkit {
namespace {

using testing::CapturedHull;
using testing::ClosedAndOriented;
using testing::LiveFaces;
using testing::UsedPoints;

std::vector<uint32_t> Iota(uint32_t n) {
  std::vector<uint32_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

std::vector<Vec3> CubeCorners() {
  std::vector<Vec3> corners;
  for (int i = 0; i < 8; ++i) corners.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
  return corners;
}

// A regression cloud kept as a seed of the hull's fuzz target (fuzz/corpus/convex_hull/),
// read as that target reads it.
std::vector<Vec3> SeedCloud(const std::string& name) {
  const std::string path = std::string(VATCORE_HULL_SEEDS) + "/" + name;
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (bytes.empty()) ADD_FAILURE() << "no seed at " << path;
  return testing::CloudPoints(testing::CloudCoordinates(bytes.data(), bytes.size()));
}

TEST(QuickHullBuild, EmptyCloudGivesAnEmptyMeshAndNoLine) {
  CapturedHull hull;
  hull.builder.build({}, 0.0001f);
  EXPECT_TRUE(hull.builder.mesh().m_faces.empty());
  EXPECT_TRUE(hull.builder.mesh().m_halfEdges.empty());
  EXPECT_EQ(hull.out.str(), "");
}

TEST(QuickHullBuild, DegenerateInputsStopAtTheStartingTetrahedron) {
  const std::vector<std::vector<Vec3>> clouds = {
      {{1, 2, 3}},
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      std::vector<Vec3>(9, Vec3{1, 1, 1}),
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0.5f, 0.5f, 0.5f}, {7, 7, 7}},
  };
  for (const auto& cloud : clouds) {
    CapturedHull hull;
    hull.builder.build(cloud, 0.0001f);
    EXPECT_EQ(hull.out.str(), "6\n");
    EXPECT_EQ(hull.builder.mesh().m_faces.size(), 4u);
    EXPECT_EQ(hull.builder.mesh().m_halfEdges.size(), 12u);
  }
}

TEST(QuickHullBuild, CubeWithInsidePointsKeepsOnlyTheCorners) {
  std::vector<Vec3> points = testing::CubePoints(500, 3, 0.05f, 0.95f);
  for (const Vec3& corner : CubeCorners()) points.push_back(corner);
  CapturedHull hull;
  hull.builder.build(points, 0.0001f);
  const Mesh& mesh = hull.builder.mesh();
  EXPECT_EQ(LiveFaces(mesh).size(), 12u);
  EXPECT_EQ(UsedPoints(mesh), (std::vector<uint32_t>{500, 501, 502, 503, 504, 505, 506, 507}));
  EXPECT_TRUE(ClosedAndOriented(mesh));
  EXPECT_EQ(hull.err.str(), "");
}

TEST(QuickHullBuild, PointsOnASphereAllBecomeVertices) {
  const std::vector<Vec3> points = testing::SpherePoints(200, 5);
  CapturedHull hull;
  hull.builder.build(points, 0.0001f);
  const Mesh& mesh = hull.builder.mesh();
  EXPECT_EQ(LiveFaces(mesh).size(), 2 * 200u - 4);
  EXPECT_EQ(UsedPoints(mesh), Iota(200));
  EXPECT_TRUE(ClosedAndOriented(mesh));
  EXPECT_EQ(hull.builder.indexListPool().size(), 0u);  // emptied at the end of the build
}

TEST(QuickHullBuild, FarFromTheOriginMostSpherePointsFallWithinTheTolerance) {
  // The tolerance grows with the distance from the origin: about 0.3 here.
  const std::vector<Vec3> points = testing::SpherePoints(1000, 9, {1000, 2000, 3000});
  CapturedHull hull;
  hull.builder.build(points, 0.0001f);
  const size_t vertices = UsedPoints(hull.builder.mesh()).size();
  EXPECT_GE(vertices, 4u);
  EXPECT_LT(vertices, 100u);
  EXPECT_TRUE(ClosedAndOriented(hull.builder.mesh()));
  EXPECT_TRUE(testing::AllPointsInside(hull.builder.mesh(), points, 1.01 * hull.builder.tolerance()));
}

TEST(QuickHullBuild, FlatInputReplacesTheLiftedApexByPointZero) {
  std::vector<Vec3> points = {{0.5f, 0.5f, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (const Vec3& p : testing::CubePoints(50, 8, 0.1f, 0.9f)) points.push_back({p.x, p.y, 0});
  CapturedHull hull;
  hull.builder.build(points, 0.0001f);
  EXPECT_TRUE(hull.builder.flatInput());
  EXPECT_EQ(hull.builder.points().size(), points.size());  // the caller's list again
  const Mesh& mesh = hull.builder.mesh();
  for (const HalfEdge& edge : mesh.m_halfEdges) EXPECT_NE(edge.m_endVertex, points.size());
  EXPECT_EQ(UsedPoints(mesh), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(LiveFaces(mesh).size(), 6u);
}

// Seeded clouds of several shapes: the hull is closed and oriented, contains every point
// within the tolerance, and in general position has 2V − 4 triangles.
TEST(QuickHullBuild, SeededCloudsGiveClosedHullsContainingEveryPoint) {
  struct Shape {
    const char* name;
    std::vector<Vec3> (*make)(uint32_t seed);
    bool generalPosition;
  };
  const Shape shapes[] = {
      {"cube", [](uint32_t seed) { return testing::CubePoints(3000, seed); }, true},
      {"sphere", [](uint32_t seed) { return testing::SpherePoints(1500, seed); }, true},
      {"offset sphere",
       [](uint32_t seed) {
         return testing::SpherePoints(1500, seed, {40, -25, 7}, 3);
       },
       true},
      {"gaussian",
       [](uint32_t seed) {
         std::mt19937 random(seed);
         std::normal_distribution<float> normal(0.0f, 2.0f);
         std::vector<Vec3> points(3000);
         for (Vec3& p : points) p = {normal(random), normal(random), 0.2f * normal(random)};
         return points;
       },
       true},
      {"lattice",
       [](uint32_t seed) {
         std::mt19937 random(seed);
         std::uniform_int_distribution<int> cell(-6, 6);
         std::vector<Vec3> points(2000);
         for (Vec3& p : points) p = {float(cell(random)), float(cell(random)), float(cell(random))};
         return points;
       },
       false},
      {"soup with repeats",
       [](uint32_t seed) {
         std::vector<Vec3> base = testing::SpherePoints(300, seed);
         std::vector<Vec3> points;
         std::mt19937 random(seed);
         std::uniform_int_distribution<size_t> pick(0, base.size() - 1);
         for (int i = 0; i < 3000; ++i) points.push_back(base[pick(random)]);
         return points;
       },
       false},
  };
  for (const Shape& shape : shapes) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(::testing::Message() << shape.name << " seed " << seed);
      const std::vector<Vec3> points = shape.make(seed);
      CapturedHull hull;
      hull.builder.build(points, 0.0001f);
      const Mesh& mesh = hull.builder.mesh();
      EXPECT_TRUE(ClosedAndOriented(mesh));
      const double slack = 1.01 * hull.builder.tolerance() + 1e-6 * hull.builder.scale();
      EXPECT_TRUE(testing::AllPointsInside(mesh, points, slack));
      const size_t faces = LiveFaces(mesh).size();
      if (shape.generalPosition) {
        EXPECT_EQ(faces, 2 * UsedPoints(mesh).size() - 4);
      }
      EXPECT_EQ(hull.err.str(), "");
    }
  }
}

// Clouds that once left points outside the finished hull by more than the tolerance: points set
// aside as within the tolerance beside a thin edge, and squares of plane values beyond the
// float range. Those the fuzz sweep also starts from are read from its seeds.
TEST(QuickHullBuild, EveryPointEndsInsideWithinTheTolerance) {
  struct Case {
    const char* name;
    std::vector<Vec3> points;
  };
  std::vector<Vec3> farCube = testing::CubePoints(200, 11);
  for (Vec3& p : farCube) p = {1e8f * p.x, 1e8f * p.y, 1e8f * p.z};
  const Case cases[] = {
      // A slab one unit thick: (0, 0, 0) is within the tolerance of every plane of the starting
      // tetrahedron, whose edge beside it is nearly flat, yet 0.7 outside it.
      {"thin slab", SeedCloud("thin-slab")},
      // (0, 0, 0) twice, set aside early, ends 1.2 tolerances outside a face built later.
      {"sharp edge",
       {{1, 65, 65},
        {65, -84, 50},
        {0, 17, 4},
        {0, 0, 0},
        {65, 10, 10},
        {93, 50, 0},
        {17, 59, 16},
        {0, 0, 0},
        {0, 1, 0},
        {126, -126, 47},
        {0, -1, -1},
        {47, 41, -1}}},
      {"cube of side 2e8", farCube},
      // Fixed-point clouds in 1/256 units. A new apex lies 8e-6 above a neighbouring face whose
      // single-precision plane puts it exactly on it: that face stayed, and the thin new face
      // beside it tilted until a corner of the starting tetrahedron lay 2.8 tolerances outside.
      {"apex on a neighbour's plane", SeedCloud("apex-on-neighbour-plane")},
      // Two equal points set aside beside a corner of many faces end 1.3 tolerances outside
      // faces that share only that corner with the face holding them.
      {"corner of many faces", SeedCloud("corner-of-many-faces")},
      // Two points, fifteen at the origin, then ten more, six of them about (120.5, 120.5,
      // 120.5): a thin face between those nearly equal points had a single-precision plane that
      // put a point set aside as near 1.1 tolerances outside it.
      {"thin face among near-equal points", SeedCloud("thin-face-near-equal-points")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedHull hull;
    hull.builder.build(c.points, 0.0001f);
    EXPECT_EQ(hull.err.str(), "");
    EXPECT_TRUE(ClosedAndOriented(hull.builder.mesh()));
    EXPECT_TRUE(testing::AllPointsInside(hull.builder.mesh(), c.points, 1.01 * hull.builder.tolerance()));
  }
}

// A needle 1900 long and 0.2 thick: the tolerance (about 0.1) is of the needle's width, and
// one step finds a visible region whose horizon does not close.
const uint32_t kNeedleBits[] = {0x4399f919, 0xbaacc533, 0x3cea0c2d, 0x42317c86, 0xbdb17e29, 0x3da06138, 0x43339cb6,
                                0x3cfd7c7a, 0x3d261377, 0xc3c6ba7b, 0xbd4df7fd, 0x3c6a909a, 0x43ea45fc, 0xbd3c40cd,
                                0x3d2dc593, 0x43d6ab18, 0xbd366f0d, 0xbd9fc9a7, 0x432a758b, 0x3db222e8, 0x3d8ddbe3,
                                0x4211f6b3, 0x3dc5fd73, 0xbdbebc8b, 0x4473e1e2, 0xbd5e698d, 0xbc828bb7, 0xc3901b42,
                                0xbd4b16ca, 0xbaa003cd, 0xc3c552f8, 0x3dbb7580, 0x3d849e67, 0x4477a311, 0x3dae4f90,
                                0x3dc12a0b, 0x44319279, 0xbdb75c9a, 0x3db6dc68};

TEST(QuickHullBuild, UnsolvableHorizonIsReportedAndTheBuildCompletes) {
  std::vector<Vec3> points(13);
  std::memcpy(points.data(), kNeedleBits, sizeof kNeedleBits);
  CapturedHull hull;
  hull.builder.build(points, 0.0001f);
  EXPECT_EQ(hull.out.str(), "6\n");
  const std::string err = hull.err.str();
  ASSERT_FALSE(err.empty());
  // Only whole lines of the one message.
  for (size_t at = 0; at < err.size(); at += 30) EXPECT_EQ(err.substr(at, 30), "Failed to solve horizon edge.\n");
  // A failed step leaves the mesh as it was. (On this needle earlier steps already pinched
  // the surface at a vertex, so only the links, not the directed edges, are checked.)
  EXPECT_TRUE(testing::LinksClosed(hull.builder.mesh()));
  EXPECT_GT(LiveFaces(hull.builder.mesh()).size(), 4u);
}

TEST(QuickHullBuild, NaNAndInfiniteCoordinatesNeverCrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Vec3> withNaN = testing::CubePoints(200, 4);
  withNaN[3] = {nan, nan, nan};
  withNaN[17] = {0.5f, nan, 0.1f};
  withNaN[90] = {nan, 3, 0};
  CapturedHull nanHull;
  nanHull.builder.build(withNaN, 0.0001f);
  for (const uint32_t p : UsedPoints(nanHull.builder.mesh())) EXPECT_TRUE(p != 3 && p != 17 && p != 90);
  EXPECT_TRUE(ClosedAndOriented(nanHull.builder.mesh()));
  EXPECT_GT(LiveFaces(nanHull.builder.mesh()).size(), 4u);

  // A NaN first point is where every extreme search starts, and nothing can beat it.
  withNaN[0] = {nan, nan, nan};
  CapturedHull nanFirst;
  nanFirst.builder.build(withNaN, 0.0001f);
  EXPECT_TRUE(testing::SameHalfEdges(nanFirst.builder.mesh(), Mesh::makeTetrahedron(0, 1, 2, 3)));

  std::vector<Vec3> withInf = testing::CubePoints(200, 4);
  withInf[5] = {inf, 0, 0};
  withInf[6] = {0, -inf, 1};
  CapturedHull infHull;
  infHull.builder.build(withInf, 0.0001f);
  EXPECT_EQ(infHull.builder.mesh().m_faces.size(), 4u);  // an infinite scale: all points coincide

  std::vector<Vec3> huge = testing::CubePoints(300, 6, -3e38f, 3e38f);
  CapturedHull hugeHull;
  hugeHull.builder.build(huge, 0.0001f);
  EXPECT_FALSE(hugeHull.builder.mesh().m_faces.empty());
}

TEST(QuickHullBuild, ManyIdenticalPointsFinishAtOnce) {
  const std::vector<Vec3> points(2'000'000, Vec3{0.25f, -3, 8});
  CapturedHull hull;
  hull.builder.build(points, 0.0001f);
  EXPECT_EQ(hull.builder.mesh().m_faces.size(), 4u);
}

}  // namespace
}  // namespace vatcore::meshkit
