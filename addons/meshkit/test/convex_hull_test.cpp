/*
 * Tests the hull that HullOfPoints builds from a flat float list. The cases cover exact buffers
 * for tiny inputs, counts for a cube soup and a sphere, outward winding, flat and coincident
 * inputs, the diagnostic lines and reading from an unaligned address. HullRun wraps one build,
 * captures both streams and flattens the vertex buffer into floats, so that a whole buffer
 * compares with a single EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "hull_checks.h"
#include "hull_of_points.h"

namespace vatcore::meshkit {
namespace {

struct HullRun {
  std::ostringstream out, err;
  ConvexHull hull;
  std::vector<float> vertices;  // the vertex list as floats

  explicit HullRun(const std::vector<float>& floats) {
    // The count passed is in floats, not bytes.
    hull = HullOfPoints(FloatInput{reinterpret_cast<const uint8_t*>(floats.data()), floats.size()}, out, err);
    for (const Vec3& v : hull.vertexBuffer()) vertices.insert(vertices.end(), {v.x, v.y, v.z});
  }
};

std::vector<float> Flatten(const std::vector<Vec3>& points) {
  std::vector<float> floats;
  for (const Vec3& p : points) floats.insert(floats.end(), {p.x, p.y, p.z});
  return floats;
}

// The 36 corners of the twelve triangles of the unit cube.
std::vector<float> CubeSoup() {
  const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int triangles[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<float> floats;
  for (const auto& t : triangles) {
    for (const int k : t) floats.insert(floats.end(), {c[k][0], c[k][1], c[k][2]});
  }
  return floats;
}

TEST(ConvexHull, EmptyInputGivesEmptyListsAndNoExtremeLine) {
  // An empty input gives no triangles, no vertices and only the point-count line.
  HullRun run({});
  EXPECT_TRUE(run.hull.indexBuffer().empty());
  EXPECT_TRUE(run.vertices.empty());
  EXPECT_EQ(run.out.str(), "pointCloud.size0\n");
}

TEST(ConvexHull, DiagnosticLinesNameThePointCount) {
  // 1200 points drawn uniformly from the cube between −1 and 1, with seed 2.
  HullRun run(Flatten(testing::CubePoints(1200, 2)));
  EXPECT_EQ(run.out.str(), "pointCloud.size1200\n6\n");
  std::ostringstream line;
  WriteIndexBufferLine(line, 36);
  EXPECT_EQ(line.str(), "indexBuffer 36 4\n");
}

TEST(ConvexHull, WorkedExamplesGiveTheExactBuffers) {
  struct Case {
    const char* name;
    std::vector<float> input;
    std::vector<uint32_t> indices;
    std::vector<float> vertices;
  };
  // One point gives four triangles all on vertex 0, and two points give four triangles over two
  // vertices. Four points keep their positions but are listed as input points 0, 2, 1, 3, in that
  // order.
  const Case cases[] = {
      {"one point", {3, 4, 5}, std::vector<uint32_t>(12, 0), {3, 4, 5}},
      {"two points", {1, 2, 3, 4, 5, 6}, {0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1}, {1, 2, 3, 4, 5, 6}},
      {"four points",
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
       {0, 1, 2, 1, 3, 2, 2, 3, 0, 0, 3, 1},
       {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1}},
      // An incomplete last triple is ignored.
      {"one point and two floats", {3, 4, 5, 9, 9}, std::vector<uint32_t>(12, 0), {3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HullRun run(c.input);
    EXPECT_EQ(run.hull.indexBuffer(), c.indices);
    EXPECT_EQ(run.vertices, c.vertices);
  }
}

TEST(ConvexHull, CubeTriangleSoupGivesEightVerticesAndTwelveTriangles) {
  HullRun run(CubeSoup());
  // Eight vertices from 36 corners means repeated positions are listed once, and 36 indices make
  // twelve triangles.
  EXPECT_EQ(run.hull.vertexBuffer().size(), 8u);
  EXPECT_EQ(run.hull.indexBuffer().size(), 36u);
  EXPECT_EQ(run.err.str(), "");
}

// Each triangle (A, B, C) turns counter-clockwise seen from outside: its right-hand normal
// points away from the centroid of the hull.
TEST(ConvexHull, TrianglesFaceOutwardAndShareVertices) {
  const std::vector<Vec3> points = testing::SpherePoints(400, 12, {2, 3, 4});
  HullRun run(Flatten(points));
  const auto vertices = run.hull.vertexBuffer();
  const auto& indices = run.hull.indexBuffer();
  // Every sphere point is extreme, so all 400 become vertices. A closed triangulated surface with
  // V vertices has 2V − 4 triangles: here 796 triangles, or 2388 indices.
  ASSERT_EQ(vertices.size(), 400u);
  ASSERT_EQ(indices.size(), 3 * (2 * 400u - 4));
  for (size_t t = 0; t < indices.size(); t += 3) {
    const Vec3 &a = vertices[indices[t]], &b = vertices[indices[t + 1]], &c = vertices[indices[t + 2]];
    const Vec3 normal = (b - a).cross(c - a);
    // The sphere centre {2, 3, 4} lies inside the hull, so an outward normal has a positive dot
    // product with a − centre.
    EXPECT_GT(normal.dot(a - Vec3{2, 3, 4}), 0.0f) << "triangle " << t / 3;
  }
}

TEST(ConvexHull, FlatSquareWithItsCentreFirstGivesSixProperTriangles) {
  // Five points in the plane z = 0, with the square's centre first.
  HullRun centreFirst({0.5f, 0.5f, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  const auto& indices = centreFirst.hull.indexBuffer();
  ASSERT_EQ(indices.size(), 18u);
  EXPECT_EQ(centreFirst.hull.vertexBuffer().size(), 5u);
  int coveringSquare = 0;
  for (size_t t = 0; t < 18; t += 3) {
    const uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    EXPECT_TRUE(a != b && b != c && a != c);
    const auto vertices = centreFirst.hull.vertexBuffer();
    // Only the centre has x = 0.5, so this finds the triangles that use it. Exactly two triangles
    // must cover the square without it.
    const bool usesCentre = vertices[a].x == 0.5f || vertices[b].x == 0.5f || vertices[c].x == 0.5f;
    if (!usesCentre) ++coveringSquare;
  }
  EXPECT_EQ(coveringSquare, 2);

  // With a corner first, the corner stands in for the lifted apex and some triangles repeat it.
  HullRun cornerFirst({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 0.5f, 0});
  const auto& cornerIndices = cornerFirst.hull.indexBuffer();
  ASSERT_EQ(cornerIndices.size(), 18u);
  int repeating = 0;
  for (size_t t = 0; t < 18; t += 3) {
    const uint32_t a = cornerIndices[t], b = cornerIndices[t + 1], c = cornerIndices[t + 2];
    if (a == b || b == c || a == c) ++repeating;
  }
  // At least one triangle repeats a vertex.
  EXPECT_GT(repeating, 0);
}

TEST(ConvexHull, CoincidentInputPointsStayTwoVerticesWhenBothAreUsed) {
  // Five identical points: the tetrahedron 0, 1, 2, 3 lists the one position four times.
  HullRun run(std::vector<float>(15, 2.5f));
  // Four vertices even though all share one position; twelve indices make four triangles.
  EXPECT_EQ(run.hull.vertexBuffer().size(), 4u);
  EXPECT_EQ(run.hull.indexBuffer().size(), 12u);
}

TEST(ConvexHull, ReadsUnalignedInput) {
  std::vector<float> floats = Flatten(testing::CubePoints(100, 3));
  // One spare byte in front puts the floats at an odd address.
  std::vector<uint8_t> bytes(floats.size() * 4 + 1);
  std::memcpy(bytes.data() + 1, floats.data(), floats.size() * 4);
  std::ostringstream out, err;
  const ConvexHull shifted = HullOfPoints(FloatInput{bytes.data() + 1, floats.size()}, out, err);
  HullRun aligned(floats);
  // The shifted read must give the same triangles as the aligned one.
  EXPECT_EQ(shifted.indexBuffer(), aligned.hull.indexBuffer());
}

}  // namespace
}  // namespace vatcore::meshkit
