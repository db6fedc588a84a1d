// The part of a layer image a slicer writes: columns [x0, x1) and rows [y0, y1) of an image
// `stride` bytes wide.
#pragma once

#include <cstdint>

namespace vatcore::slicekit {

struct RasterWindow {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t stride = 0;
  uint32_t Width() const { return x1 - x0; }
  uint32_t Height() const { return y1 - y0; }
};

}  // namespace vatcore::slicekit
