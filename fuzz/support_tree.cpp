// Fuzz target of the support structure: a small model of boxes of pixels and layers, support
// points anywhere on the screen, and sizes anywhere in their ranges, built into the structure
// and its mesh. Every coordinate must be finite, no pillar segment or brace may come within its
// radius of a solid cell (the plain check of the tests), and every mesh shell must be closed,
// consistently wound and of positive volume.
//
// Input: width − 1, height − 1, layers − 1 (1 byte each, modulo 48, 48, 40), the cell size in
// pixels − 1 (1 byte, modulo 8), the pitch and the layer height (1 byte each, from kPitches and
// kLayerShares; the pitch byte divided by the count of kPitches also picks the row pitch from
// kRowShares), one byte per numeric size in SupportSizeRanges' order, `sides` left out (its
// place in the range, 0 the low end, 255 the high), the pad (1 byte, odd on), the sides
// (1 byte), the number of points (1 byte, modulo 24) and each point's layer, column and row
// (1 byte each, modulo the screen), then boxes of six bytes (first and last column, row and
// layer, each modulo the screen), at most kMaxBoxes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "support_mesh.h"
#include "support_scenes.h"
#include "support_tree.h"

namespace {

namespace slicekit = vatcore::slicekit;

constexpr double kPitches[] = {0.05, 0.035, 0.1, 0.5, 0.0219, 1};
// Layer heights as a share of the pitch: the plain check's samples are spaced by the finer.
constexpr double kLayerShares[] = {1, 0.5, 2, 0.7, 1.5};
// Row pitches as a share of the pitch: pixels need not be square.
constexpr double kRowShares[] = {1, 1.25, 0.8, 1.5};
constexpr size_t kMaxBoxes = 10;

using Corner = std::array<float, 3>;

std::string ShellProblem(const slicekit::SupportMesh& mesh, size_t shell) {
  const size_t first = mesh.shells[shell];
  const size_t end = shell + 1 < mesh.shells.size() ? mesh.shells[shell + 1] : mesh.Triangles();
  std::map<std::pair<Corner, Corner>, int> edges;
  double volume = 0;
  for (size_t t = first; t < end; ++t) {
    const float* f = &mesh.corners[t * 9];
    const Corner c[3] = {{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}};
    for (int k = 0; k < 3; ++k) {
      for (const float v : c[k]) {
        if (!std::isfinite(v)) return "a corner not finite";
      }
      if (++edges[{c[k], c[(k + 1) % 3]}] > 1) return "an edge used twice the same way";
    }
    const double ax = c[0][0], ay = c[0][1], az = c[0][2], bx = c[1][0], by = c[1][1], bz = c[1][2];
    const double cx = c[2][0], cy = c[2][1], cz = c[2][2];
    volume += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  }
  for (const auto& [edge, count] : edges) {
    if (edges.count({edge.second, edge.first}) == 0) return "an open edge";
  }
  if (!(volume > 0)) return "volume " + std::to_string(volume / 6);
  return "";
}

bool Finite(const slicekit::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  slicekit::testing::Scene scene;
  scene.width = in.Byte() % 48 + 1u;
  scene.height = in.Byte() % 48 + 1u;
  scene.layers = in.Byte() % 40 + 1u;
  const uint32_t cellPixels = in.Byte() % 8 + 1u;
  const uint8_t pitchByte = in.Byte();
  scene.pitch = kPitches[pitchByte % std::size(kPitches)];
  scene.pitchY = scene.pitch * kRowShares[pitchByte / std::size(kPitches) % std::size(kRowShares)];
  scene.layerHeight = scene.pitch * kLayerShares[in.Byte() % std::size(kLayerShares)];
  for (const slicekit::SupportSizeRange& r : slicekit::SupportSizeRanges()) {
    if (r.field == nullptr) continue;
    const double share = in.Byte() / 255.0;
    scene.sizes.*r.field = std::min(r.high, r.low + (r.high - r.low) * share);
  }
  scene.sizes.pad = in.Byte() % 2 == 1;
  scene.sizes.sides = 6 + in.Byte() % 59u;
  FUZZ_REQUIRE(!slicekit::Check(scene.sizes), *slicekit::Check(scene.sizes));
  const uint32_t points = in.Byte() % 24;
  for (uint32_t k = 0; k < points; ++k) {
    const uint32_t layer = in.Byte() % scene.layers, column = in.Byte() % scene.width, row = in.Byte() % scene.height;
    scene.points.push_back({layer, column, row, k % 2 == 0});
  }
  while (!in.empty() && scene.boxes.size() < kMaxBoxes) {
    const uint32_t c0 = in.Byte() % scene.width, c1 = in.Byte() % scene.width;
    const uint32_t r0 = in.Byte() % scene.height, r1 = in.Byte() % scene.height;
    const uint32_t l0 = in.Byte() % scene.layers, l1 = in.Byte() % scene.layers;
    scene.boxes.push_back({std::min(c0, c1), std::max(c0, c1) + 1, std::min(r0, r1), std::max(r0, r1) + 1,
                           std::min(l0, l1), std::max(l0, l1) + 1});
  }

  const slicekit::SupportColumns columns = slicekit::testing::Columns(scene, cellPixels);
  const slicekit::SupportStructure s = slicekit::BuildSupports(scene.points, columns, scene.sizes);
  const double step = std::min({scene.pitch, scene.pitchY, scene.layerHeight}) / 4;
  for (const slicekit::SupportTip& t : s.tips) {
    FUZZ_REQUIRE(Finite(t.top) && Finite(t.bottom) && t.top.z > t.bottom.z && t.bottom.z >= 0,
                 "a tip of point " + std::to_string(t.point) + " not finite or upside down");
  }
  for (const slicekit::SupportPillar& p : s.pillars) {
    for (const slicekit::SupportSegment& g : p.segments) {
      FUZZ_REQUIRE(Finite(g.from) && Finite(g.to) && g.from.z > g.to.z,
                   "a pillar segment of point " + std::to_string(p.point) + " not finite or not going down");
      FUZZ_REQUIRE(!slicekit::testing::ComesWithin(columns, g.from, g.to, g.fromRadius, step),
                   "the pillar of point " + std::to_string(p.point) + " comes into the model");
    }
  }
  for (const slicekit::SupportBrace& b : s.braces) {
    FUZZ_REQUIRE(!slicekit::testing::ComesWithin(columns, b.from, b.to, b.radius, step),
                 "a brace of point " + std::to_string(b.pointA) + " comes into the model");
  }
  const slicekit::SupportMesh mesh = slicekit::MeshSupports(s);
  for (size_t shell = 0; shell < mesh.shells.size(); ++shell) {
    const std::string problem = ShellProblem(mesh, shell);
    FUZZ_REQUIRE(problem.empty(), "shell " + std::to_string(shell) + ": " + problem);
  }
  FUZZ_REQUIRE(std::isfinite(mesh.volume) && mesh.volume >= 0, "mesh volume " + std::to_string(mesh.volume));
  return 0;
}
