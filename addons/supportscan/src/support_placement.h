// Support placement for one group: candidate pixels are sampled on the staggered grid the
// need model chose, thinned to 2N samples with the big radius, rescored with the small radius
// plus the repulsion of the prior supports, thinned to N, and the survivors become supports.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cell_roles.h"
#include "layer_records.h"
#include "placement_order.h"
#include "scan/box.h"

namespace vatcore::supportscan {

// A group's pixels as runs of its layer: run i covers [x0[i], x1[i]) of row y[i]. Its
// candidates are read from the layer's host words (blue byte below 255) when `pixels` is set,
// else from the layer's candidate bit plane when `candidateBits` is set; else it has none.
struct GroupPixels {
  const uint32_t* pixels = nullptr;         // the layer's host words, width words per row
  const uint64_t* candidateBits = nullptr;  // the layer's candidate plane, BitPlaneWordsPerRow(width) words per row
  uint16_t width = 0;
  scan::Box box;  // the group's box
  struct Span {
    uint16_t y, x0, x1;
  };
  std::vector<Span> spans;  // row-major
};

struct PlacementRequest {
  uint32_t supportCount = 0;  // N ≥ 1
  int32_t stepX = 2, stepY = 1;
  float bigRadius = 0.0f, smallRadius = 0.0f;
  std::span<const SupportRef> priorSupports;
  PlacementOrder order = PlacementOrder::kSpread;
};

struct Placement {
  std::vector<SupportPoint> supports;  // row-major
  CellRoles roles;
};

// Places the supports of one group. Reads the blue byte (or the candidate bit) of the group's
// pixels; never writes them. Throws std::bad_alloc (or std::length_error for a grid beyond 32-bit indices).
Placement PlaceSupports(const GroupPixels& group, const PlacementRequest& request);

}  // namespace vatcore::supportscan
