/*
 * Scans each layer against the runs of the layer below, reports its groups (numbered from 1) with
 * no supported pixel, then swaps so this result becomes the layer below.
 */
#include "floating_check.h"

#include <utility>

namespace vatcore::slicekit {

std::vector<FloatingGroup> FloatingCheck::Add(const uint64_t* solid) {
  scan::LayerBits bits;
  bits.solid = solid;
  const bool first = next_ == 0;
  scanner_.Scan(bits, width_, height_, first ? nullptr : &below_.runs, current_);
  std::vector<FloatingGroup> floating;
  if (!first) {
    for (uint32_t g = 1; g <= current_.groupCount(); ++g) {
      const scan::GroupMeasure& m = current_.groups[g];
      if (m.supportedPixel == 0) floating.push_back({next_, m.numPixel, m.box});
    }
  }
  std::swap(current_, below_);
  ++next_;
  return floating;
}

}  // namespace vatcore::slicekit
