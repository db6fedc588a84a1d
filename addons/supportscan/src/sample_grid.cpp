/*
 * Computes the staggered grid's size from the box and the two steps, then builds, for each row
 * parity, the list of neighbour offsets and weights that scoring walks. The grid's row count, row
 * widths and odd-row shift are fixed at construction. NeighbourWindow reads them through Shift and
 * the step getters, so it needs a fully built grid.
 */
#include "sample_grid.h"

#include <algorithm>

namespace vatcore::supportscan {

namespace {
int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  // Truncating division rounds toward zero, so a negative a with a remainder steps down by one:
  // FloorDiv(−7, 2) gives q = −3, then −4.
  if ((a % b) != 0 && a < 0) --q;
  return q;
}
// Rounds up by negating twice: CeilDiv(7, 2) = −FloorDiv(−7, 2) = −(−4) = 4.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }
}  // namespace

bool IsGridPoint(int64_t cx, int64_t cy, int32_t stepX, int32_t stepY) {
  if (cy % stepY != 0) return false;
  const int64_t shift = (((cy / stepY) % 2) * stepX) / 2;
  return (cx - shift) % stepX == 0;
}

SampleGrid::SampleGrid(uint16_t boxWidth, uint16_t boxHeight, int32_t stepX, int32_t stepY)
    : boxWidth_(boxWidth), boxHeight_(boxHeight), stepX_(stepX), stepY_(stepY) {
  shiftOdd_ = static_cast<int64_t>(stepX) / 2;
  rows_ = static_cast<uint32_t>(CeilDiv(boxHeight, stepY));
  auto width = [&](int64_t shift) -> uint32_t {
    // A shift at or past the right edge leaves a row with no points. For example, box width 1 and
    // stepX 3 give an odd shift of 1 ≥ 1, so the width is 0.
    if (shift >= boxWidth) return 0;
    return static_cast<uint32_t>(CeilDiv(boxWidth - shift, stepX));
  };
  widthEven_ = width(0);
  // With a single grid row there is no odd row, so its width stays 0 and columns comes from the
  // even row alone.
  widthOdd_ = rows_ > 1 ? width(shiftOdd_) : 0;
  columns_ = std::max(widthEven_, widthOdd_);
}

NeighbourWindow::NeighbourWindow(const SampleGrid& grid, int32_t radius) {
  // A negative radius leaves both lists empty and size() at 0.
  if (radius < 0) return;
  // A window wider than the box reaches the same points as one exactly as wide.
  const int64_t R = std::min<int64_t>(radius, std::max<int64_t>(grid.boxWidth(), grid.boxHeight()));
  const int64_t rowReach = R / grid.stepY();
  for (uint32_t parity = 0; parity < 2; ++parity) {
    std::vector<NeighbourRow>& rows = parity ? odd_ : even_;
    const int64_t shiftHere = grid.Shift(parity);
    for (int64_t dgy = -rowReach; dgy <= rowReach; ++dgy) {
      // The double modulo keeps the neighbour row's parity in 0..1 for a negative dgy: parity 0
      // with dgy −1 gives (−1 % 2 + 2) % 2 = 1.
      const uint32_t otherParity = static_cast<uint32_t>(((parity + dgy) % 2 + 2) % 2);
      const int64_t delta = grid.Shift(otherParity) - shiftHere;
      const int64_t dy = dgy * grid.stepY();
      // dx = delta + dgx × stepX must lie in [−R, R].
      const int64_t lo = CeilDiv(-R - delta, grid.stepX());
      const int64_t hi = FloorDiv(R - delta, grid.stepX());
      // The shift offset can push every dx out of range. With R 0 and stepX 2 on a shifted row,
      // delta is 1, lo = 0 and hi = −1, so the row is left out rather than stored empty.
      if (hi < lo) continue;
      NeighbourRow row{dgy, lo, {}};
      row.weights.reserve(static_cast<size_t>(hi - lo + 1));
      for (int64_t dgx = lo; dgx <= hi; ++dgx) row.weights.push_back(SampleWeight(delta + dgx * grid.stepX(), dy));
      count_ += row.weights.size();
      rows.push_back(std::move(row));
    }
  }
}

}  // namespace vatcore::supportscan
