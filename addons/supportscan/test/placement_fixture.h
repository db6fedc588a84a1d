// One group of a small raster as support placement input, with the reference's view of the
// same layer, shared by the placement tests and the fuzz target.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "group_bitmap.h"
#include "raster.h"
#include "reference_model.h"
#include "scan/layer_scan.h"
#include "support_placement.h"

namespace vatcore::supportscan::testing {

// The raster's group `id` as placement input, plus the reference's view of the same layer.
struct PlacementFixture {
  // The fixture's own copy of the input raster; group.pixels points into it, so the fixture must
  // stay where it was built while group is in use.
  Raster raster;
  // Scan of the raster as a first layer, with no layer below.
  vatcore::scan::LayerScanResult scan;
  GroupPixels group;
  reference::Layer ref;

  // Builds the placement input for group id from this fixture's own scan: the box comes from the
  // group's measure, and the spans are gathered row by row from the run table. The runs of row y
  // are those from rowStart[y] up to rowStart[y + 1]. groups.at throws std::out_of_range for an id
  // the raster lacks.
  PlacementFixture(const Raster& r, uint32_t id) : raster(r) {
    vatcore::scan::LayerScanner scanner;
    scanner.Scan(raster.pixels.data(), raster.width, raster.height, nullptr, scan);
    const auto& m = scan.groups.at(id);
    group.pixels = raster.pixels.data();
    group.width = raster.width;
    group.box = m.box;
    for (uint32_t y = 0; y < raster.height; ++y) {
      for (uint32_t k = scan.runs.rowStart[y]; k < scan.runs.rowStart[y + 1]; ++k) {
        const auto& run = scan.runs.runs[k];
        if (run.id == id) group.spans.push_back({static_cast<uint16_t>(y), run.x0, run.x1});
      }
    }
    ref = reference::Layer{raster.width, raster.height, raster.pixels, {}, {}, 0, {}};
    // Scratch top-pixel buffer that the reference scan needs; its contents are not kept.
    std::vector<uint32_t> top(raster.pixels.size(), 0);
    reference::Scan(ref, nullptr, 0, top);
  }

  // Gives the reference the same box, count, steps, radii and order as the request, with prior
  // supports reduced to their x and y.
  reference::PlacementOutput Reference(uint32_t id, const PlacementRequest& request) const {
    reference::PlacementInput in{&ref.labels,          &ref.blue,
                                 raster.width,         id,
                                 group.box.xMin,       group.box.yMin,
                                 group.box.xMax,       group.box.yMax,
                                 request.supportCount, request.stepX,
                                 request.stepY,        request.bigRadius,
                                 request.smallRadius,  {},
                                 request.order};
    for (const vatcore::supportscan::SupportRef& p : request.priorSupports) in.priors.push_back({p.x, p.y});
    return reference::Place(in);
  }
};

inline std::vector<std::pair<uint16_t, uint16_t>> Points(const Placement& p) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (const vatcore::supportscan::SupportPoint& s : p.supports) out.push_back({s.x, s.y});
  return out;
}

// Bitmap of the group's box, painted from the placement's roles.
inline std::vector<uint8_t> Bitmap(const Placement& p, const GroupPixels& g) {
  vatcore::supportscan::GroupBitmapSource source{g.box.width(), g.box.height(), true, p.roles};
  return vatcore::supportscan::MakeGroupBitmap(source);
}

}  // namespace vatcore::supportscan::testing
