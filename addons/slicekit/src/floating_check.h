// The check that a print stands: every 4-connected group of solid pixels of a layer above the
// first must have at least one pixel on a solid pixel of the layer below. A group that has none
// starts in mid-air and would cure stuck to the film, not to the print.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/bit_plane.h"
#include "scan/box.h"
#include "scan/layer_scan.h"

namespace vatcore::slicekit {

struct FloatingGroup {
  uint32_t layer = 0;  // 0-based
  uint32_t numPixel = 0;
  scan::Box box;
};

// Takes the layers bottom up as solid bit planes (rows of ceil(width / 64) words) and keeps
// only the labelled layer below between calls.
class FloatingCheck {
 public:
  FloatingCheck(uint16_t width, uint16_t height) : width_(width), height_(height) {}

  uint16_t Width() const { return width_; }
  uint16_t Height() const { return height_; }
  // The layer the next Add takes.
  uint32_t NextLayer() const { return next_; }

  // Scans the next layer and returns its groups that rest on nothing (none for the first layer:
  // it rests on the plate). Throws std::bad_alloc when memory runs out.
  std::vector<FloatingGroup> Add(const uint64_t* solid);

 private:
  uint16_t width_, height_;
  uint32_t next_ = 0;
  scan::LayerScanner scanner_;
  scan::LayerScanResult current_, below_;
};

}  // namespace vatcore::slicekit
