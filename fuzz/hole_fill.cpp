// Fuzz target of the hole filling of the mesh repair: a closed mesh (a box with gridded faces or
// a coarse sphere) with facets removed, flipped and corners moved as the input says, and facets
// of its own added, repaired. Every hole found is filled or left; every patch corner is finite;
// every edge a patch uses has two facets running it opposite ways; a mesh called closed has only
// such edges; the facets are the ones kept and the patches'; the same mesh repairs the same.
//
// Input: the shape (1 byte: below 128 a cube with n × n squares a face, n = 1 + byte % 4, else a
// sphere of 4 + byte % 8 rings), then one byte per facet (bit 0 removes it, bit 1 flips it),
// then per moved corner three bytes (the facet, the corner, a step of eighths of a millimetre
// along one axis), until a zero facet byte; the rest are added facets, 9 bytes each (quarter
// millimetres from −8 mm, or one of kOdd above 247).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "mesh_fixtures.h"
#include "mesh_repair.h"

namespace {

namespace slicekit = vatcore::slicekit;

constexpr float kOdd[] = {std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          3.4e38f,
                          -3.4e38f,
                          -0.0f,
                          1e-45f,
                          0.5f,
                          0.25f};

std::vector<float> Shape(fuzz::ByteReader& in) {
  const uint8_t b = in.Byte();
  if (b < 128) return slicekit::testing::GridCube(4, 1 + b % 4);
  return slicekit::testing::Sphere(0, 0, 0, 3, 4 + b % 8, 6 + b % 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  std::vector<float> shape = Shape(in);
  const size_t facets = shape.size() / 9;
  std::vector<float> corners;
  std::vector<uint8_t> actions(facets, 0);
  for (size_t f = 0; f < facets && !in.empty(); ++f) actions[f] = in.Byte();
  while (!in.empty()) {
    const uint8_t f = in.Byte();
    if (f == 0) break;
    const size_t at = (f % facets) * 9 + (in.Byte() % 3) * 3;
    const uint8_t step = in.Byte();
    // Every copy of the corner moves, so that the mesh stays welded there.
    const float x = shape[at], y = shape[at + 1], z = shape[at + 2];
    for (size_t c = 0; c < shape.size(); c += 3) {
      if (shape[c] == x && shape[c + 1] == y && shape[c + 2] == z) {
        shape[c + step % 3] += (static_cast<float>(step / 3) - 42) / 8;
      }
    }
  }
  for (size_t f = 0; f < facets; ++f) {
    if (actions[f] & 1) continue;
    const float* p = shape.data() + f * 9;
    if (actions[f] & 2) {
      corners.insert(corners.end(), {p[0], p[1], p[2], p[6], p[7], p[8], p[3], p[4], p[5]});
    } else {
      corners.insert(corners.end(), p, p + 9);
    }
  }
  for (size_t k = 0; k < 9 * 64 && !in.empty(); ++k) {
    const uint8_t b = in.Byte();
    corners.push_back(b < 248 ? static_cast<float>(b) * 0.25f - 8 : kOdd[b - 248]);
  }

  const slicekit::RepairedMesh mesh = slicekit::RepairMesh(corners);
  const slicekit::MeshCheck& c = mesh.check;
  FUZZ_REQUIRE(c.holes == c.holesFilled + c.holesLeft, "holes found are not those filled and those left");
  const uint64_t kept = c.facets - c.degenerate;
  uint64_t patchFacets = 0;
  for (const slicekit::FilledHole& h : c.filled) {
    patchFacets += h.facets;
    FUZZ_REQUIRE(std::isfinite(h.area) && std::isfinite(h.perimeter) && h.facets > 0, "a filled hole without a patch");
  }
  if (c.filled.size() == c.holesFilled) {
    FUZZ_REQUIRE(mesh.facets.size() == kept + patchFacets, "facets are not the kept and the patches'");
  }
  for (const slicekit::Vertex& v : mesh.vertices) {
    FUZZ_REQUIRE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z), "a corner not finite");
  }
  std::vector<int> uses(mesh.edgeCount, 0), balance(mesh.edgeCount, 0);
  for (const slicekit::Facet& f : mesh.facets) {
    for (int k = 0; k < 3; ++k) {
      FUZZ_REQUIRE(f.edges[k] < mesh.edgeCount, "an edge number past the count");
      ++uses[f.edges[k]];
      balance[f.edges[k]] += f.corners[k] < f.corners[(k + 1) % 3] ? 1 : -1;
    }
  }
  for (size_t f = kept; f < mesh.facets.size(); ++f) {
    for (uint32_t e : mesh.facets[f].edges) {
      FUZZ_REQUIRE(uses[e] == 2 && balance[e] == 0, "patch edge " + std::to_string(e) + " has " +
                                                        std::to_string(uses[e]) + " uses, balance " +
                                                        std::to_string(balance[e]));
    }
  }
  if (c.closed) {
    for (uint32_t e = 0; e < mesh.edgeCount; ++e) {
      FUZZ_REQUIRE(uses[e] == 2 && balance[e] == 0,
                   "a closed mesh with edge " + std::to_string(e) + " open or doubled");
    }
  }
  const slicekit::RepairedMesh again = slicekit::RepairMesh(corners);
  FUZZ_REQUIRE(again.vertices.size() == mesh.vertices.size() && again.facets.size() == mesh.facets.size() &&
                   again.check.filledArea == c.filledArea,
               "the same mesh repaired differently");
  return 0;
}
