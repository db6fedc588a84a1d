// Fuzz target of a model sliced with its supports: two meshes of corners on a small grid, with
// infinities, NaN and the largest floats among them, the supports welded (WeldMesh) and the
// model repaired, sliced at one level and at four. Every layer must be written within the
// window and nowhere else; the window must be the box of the model's and the supports' own
// windows; and the weld's counts must not depend on the order of the facets.
//
// Input: the image side − 1 (1 byte, at most 63), the layer count (1 byte, at most 15), the
// number of model facets (1 byte), then per corner of the model and then of the supports three
// coordinates (1 byte each: below 248 that many quarter millimetres from −16 mm, above one of
// kOdd) until the input ends, at most kMaxFacets facets of supports.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "layer_slicer.h"
#include "mesh_repair.h"

namespace {

namespace slicekit = vatcore::slicekit;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kOdd[] = {kInf, -kInf, std::numeric_limits<float>::quiet_NaN(), 3.4e38f, -3.4e38f, -0.0f, 1e-45f, 0.5f};
constexpr size_t kMaxFacets = 400;
constexpr uint8_t kSentinel = 7;

float Coordinate(fuzz::ByteReader& in) {
  const uint8_t b = in.Byte();
  return b < 248 ? static_cast<float>(b) * 0.25f - 16 : kOdd[b - 248];
}

std::vector<float> Facets(fuzz::ByteReader& in, size_t count) {
  std::vector<float> corners;
  for (size_t f = 0; f < count && !in.empty(); ++f) {
    for (int k = 0; k < 9; ++k) corners.push_back(Coordinate(in));
  }
  return corners;
}

// Slices `layers` layers of `slicer` into a sentinel-filled image and requires every pixel
// outside the window to keep the sentinel.
void SliceWithin(slicekit::LayerSlicer& slicer, const slicekit::SliceSettings& s, uint32_t layers) {
  const slicekit::RasterWindow w = slicer.Window();
  std::vector<uint8_t> mask(size_t{s.width} * s.height, kSentinel);
  for (uint32_t layer = 0; layer < layers; ++layer) {
    slicer.Slice(layer, mask.data());
    for (uint32_t y = 0; y < s.height; ++y) {
      for (uint32_t x = 0; x < s.width; ++x) {
        const bool inside = x >= w.x0 && x < w.x1 && y >= w.y0 && y < w.y1;
        FUZZ_REQUIRE(inside || mask[size_t{y} * s.width + x] == kSentinel,
                     "pixel " + std::to_string(x) + ", " + std::to_string(y) + " written outside the window");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  slicekit::SliceSettings s;
  s.width = s.height = in.Byte() % 64 + 1;
  s.pitch = 0.5;
  s.layerHeight = 0.5;
  s.centreX = 1.25;
  s.centreY = -0.75;
  s.zMin = -2;
  const uint32_t layers = in.Byte() % 16 + 1;
  const std::vector<float> model = Facets(in, in.Byte());
  const std::vector<float> supports = Facets(in, kMaxFacets);

  const slicekit::RepairedMesh repaired = slicekit::RepairMesh(model);
  const slicekit::RepairedMesh welded = slicekit::WeldMesh(supports);
  for (uint32_t levels : {1u, 4u}) {
    s.levels = levels;
    slicekit::LayerSlicer both(repaired, s, welded);
    SliceWithin(both, s, layers);
    const slicekit::RasterWindow m = slicekit::LayerSlicer(repaired, s).Window();
    const slicekit::RasterWindow u = slicekit::LayerSlicer(slicekit::RepairMesh({}), s, welded).Window();
    const slicekit::RasterWindow w = both.Window();
    // Windows are clipped boxes of points (every corner of the model read, the corners of the
    // supports when they have a facet kept), and clipping keeps order: the window of both is
    // the box of the two.
    if (!repaired.vertices.empty() && !welded.facets.empty()) {
      FUZZ_REQUIRE(w.x0 == std::min(m.x0, u.x0) && w.y0 == std::min(m.y0, u.y0) && w.x1 == std::max(m.x1, u.x1) &&
                       w.y1 == std::max(m.y1, u.y1),
                   "the window is not the box of the model's and the supports' windows");
    } else {
      const slicekit::RasterWindow& alone = welded.facets.empty() ? m : u;
      FUZZ_REQUIRE(w.x0 == alone.x0 && w.y0 == alone.y0 && w.x1 == alone.x1 && w.y1 == alone.y1,
                   "the window is not that of the one mesh with points");
    }
  }

  // Welding does not depend on the facet order: reversed, the same counts.
  std::vector<float> reversed;
  for (size_t f = supports.size() / 9; f-- > 0;) {
    reversed.insert(reversed.end(), supports.begin() + static_cast<std::ptrdiff_t>(f * 9),
                    supports.begin() + static_cast<std::ptrdiff_t>(f * 9 + 9));
  }
  const slicekit::MeshCheck a = slicekit::WeldMesh(supports).check, b = slicekit::WeldMesh(reversed).check;
  FUZZ_REQUIRE(a.facets == b.facets && a.degenerate == b.degenerate && a.vertices == b.vertices && a.edges == b.edges &&
                   a.openEdges == b.openEdges && a.nonManifoldEdges == b.nonManifoldEdges && a.closed == b.closed,
               "the weld's counts depend on the facet order");
  return 0;
}
