// Fuzz target of the convex hull (quickhull and the hull of a float list): up to 300 points.
//
// On any input, NaN and infinities included, the build ends, the mesh's links are closed, the
// index list has whole triangles over the vertex list, and the hull of the floats read from
// caller memory equals the one built directly. On lattice and fixed-point input (whose float
// planes neither overflow nor underflow) that spans a solid and meets no unsolvable horizon,
// the hull checks of the test suite hold too: every point lies inside or on the hull within
// the tolerance, each directed edge occurs once with its reverse, and the hull has 2V − 4
// triangles for its V vertices.
//
// Input: a mode byte, then points until the input ends (hull_clouds.h reads it). Mode 0: any
// bits (4 bytes a coordinate). Mode 1: small lattice coordinates (1 signed byte each: flat,
// collinear and repeated points). Mode 2: fixed-point coordinates (2 signed bytes each) scaled
// and moved by a factor and an offset picked by the mode byte's high bits. The seeds in
// corpus/convex_hull/ are also the regression clouds of the hull tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "hull_checks.h"
#include "hull_clouds.h"
#include "hull_of_points.h"

namespace {

namespace meshkit = vatcore::meshkit;
using meshkit::Vec3;

// Whether the hull encloses a volume: more than the tolerance times the square of the cloud's
// diagonal. Points all within the tolerance of one line or one point give a collapsed
// starting tetrahedron whose faces face nowhere in particular.
bool SpansASolid(const meshkit::Mesh& mesh, const std::vector<Vec3>& points, double tolerance) {
  double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const Vec3& p : points) {
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], c[k]), high[k] = std::max(high[k], c[k]);
  }
  const double diagonalSquared = (high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                                 (high[2] - low[2]) * (high[2] - low[2]);
  // Six times the volume: the triple products of the faces seen from the cloud's low corner.
  double volume6 = 0;
  for (const uint32_t f : meshkit::testing::LiveFaces(mesh)) {
    const auto v = mesh.faceVertices(f);
    double q[3][3];
    for (int i = 0; i < 3; ++i) {
      const Vec3& p = points[v[i]];
      q[i][0] = p.x - low[0], q[i][1] = p.y - low[1], q[i][2] = p.z - low[2];
    }
    volume6 += q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
               q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
  }
  return std::fabs(volume6) / 6 > tolerance * diagonalSquared;
}

void Require(const ::testing::AssertionResult& result, const char* what) {
  FUZZ_REQUIRE(result, std::string(what) + ": " + result.message());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<float> coordinates = meshkit::testing::CloudCoordinates(data, size);
  const std::vector<Vec3> points = meshkit::testing::CloudPoints(coordinates);

  meshkit::testing::CapturedHull hull;
  hull.builder.build(points, meshkit::kHullTolerance);
  const meshkit::Mesh& mesh = hull.builder.mesh();
  const meshkit::ConvexHull direct(mesh, hull.builder.points());

  // Any input: closed links and whole triangles over the vertex list.
  Require(meshkit::testing::LinksClosed(mesh), "links");
  const std::vector<uint32_t>& indices = direct.indexBuffer();
  FUZZ_REQUIRE(indices.size() % 3 == 0, "an index list of " + std::to_string(indices.size()));
  for (const uint32_t index : indices) {
    FUZZ_REQUIRE(index < direct.vertexBuffer().size(), "index " + std::to_string(index) + " past the vertex list");
  }
  // The float list read from caller memory, an incomplete last triple ignored, gives that hull.
  std::ostringstream out, err;
  const meshkit::ConvexHull viaFloats = meshkit::HullOfPoints(
      meshkit::FloatInput{reinterpret_cast<const uint8_t*>(coordinates.data()), coordinates.size()}, out, err);
  const auto vertices = direct.vertexBuffer(), viaFloatsVertices = viaFloats.vertexBuffer();
  FUZZ_REQUIRE(
      viaFloats.indexBuffer() == indices && viaFloatsVertices.size() == vertices.size() &&
          (vertices.empty() || std::memcmp(viaFloatsVertices.data(), vertices.data(), vertices.size_bytes()) == 0),
      "the hull of the float list differs from the direct build");

  // A solid without an unsolvable horizon: the hull checks.
  const std::vector<uint32_t> used = meshkit::testing::UsedPoints(mesh);
  // Lattice and fixed-point coordinates (modes 1 and 2) keep the single-precision planes
  // finite and clear of underflow; any bits (mode 0) are only run for the checks above.
  const bool solid = data[0] % 3 != 0 && hull.err.str().empty() && !hull.builder.flatInput() && used.size() >= 4 &&
                     SpansASolid(mesh, points, hull.builder.tolerance());
  if (!solid) return 0;
  Require(meshkit::testing::ClosedAndOriented(mesh), "closed and oriented");
  const double slack = 1.01 * hull.builder.tolerance() + 1e-6 * hull.builder.scale();
  Require(meshkit::testing::AllPointsInside(mesh, points, slack), "points inside");
  const size_t faces = meshkit::testing::LiveFaces(mesh).size();
  FUZZ_REQUIRE(faces == 2 * used.size() - 4,
               std::to_string(faces) + " triangles for " + std::to_string(used.size()) + " vertices");
  FUZZ_REQUIRE(indices.size() == 3 * faces, "the hull leaves out faces of the mesh");
  return 0;
}
