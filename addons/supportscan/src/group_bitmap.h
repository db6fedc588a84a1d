// The bitmap of one analysed group: one byte per cell of its bounding box showing the role the
// cell played in the support placement (0 not a candidate, 150 excluded, 255 a support,
// 25 an active sample never committed). All 0 for a group without placement.
#pragma once

#include <cstdint>
#include <vector>

#include "cell_roles.h"

namespace vatcore::supportscan {

struct GroupBitmapSource {
  uint16_t width = 0;   // the box: xMax − xMin
  uint16_t height = 0;  // yMax − yMin
  bool placed = false;  // roles hold the placement's cells
  CellRoles roles;
};

// width × height bytes, row-major.
std::vector<uint8_t> MakeGroupBitmap(const GroupBitmapSource& source);

}  // namespace vatcore::supportscan
