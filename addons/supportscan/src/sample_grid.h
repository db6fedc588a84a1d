// The staggered sampling grid over a group's bounding box, the crowding weight of a distance
// and the window of grid neighbours around a grid point.
//
// Box position (cx, cy) is a grid point when cy mod stepY = 0 and (cx − shift) mod stepX = 0,
// shift = ((cy / stepY) mod 2 × stepX) / 2: every second grid row is shifted by half a step.
// Grid points are addressed as (gy, gx): row gy = cy / stepY, gx-th point of that row.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "vatcore/portable_math.h"

namespace vatcore::supportscan {

// (1 − d / 96)^8 with d = √(dx² + dy²), all in floats: the square root of the integer sum as a
// float, then the power rounded once to float (the same on every platform, which a C
// runtime's powf is not). No cut-off: beyond 96 pixels the even power grows again.
inline float SampleWeight(int64_t dx, int64_t dy) {
  const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
  const float base = 1.0f - d / 96.0f;
  return pmath::PowFloat8(base);
}

// The grid predicate as stated, in signed arithmetic with truncating division.
bool IsGridPoint(int64_t cx, int64_t cy, int32_t stepX, int32_t stepY);

class SampleGrid {
 public:
  // stepX, stepY ≥ 1.
  SampleGrid(uint16_t boxWidth, uint16_t boxHeight, int32_t stepX, int32_t stepY);

  uint32_t rows() const { return rows_; }        // grid rows
  uint32_t columns() const { return columns_; }  // widest grid row
  int64_t Shift(uint32_t gy) const { return (gy & 1u) ? shiftOdd_ : 0; }
  uint32_t RowWidth(uint32_t gy) const { return (gy & 1u) ? widthOdd_ : widthEven_; }
  int64_t CellX(uint32_t gy, uint32_t gx) const { return Shift(gy) + static_cast<int64_t>(gx) * stepX_; }
  int64_t CellY(uint32_t gy) const { return static_cast<int64_t>(gy) * stepY_; }
  int32_t stepX() const { return stepX_; }
  int32_t stepY() const { return stepY_; }
  uint16_t boxWidth() const { return boxWidth_; }
  uint16_t boxHeight() const { return boxHeight_; }

 private:
  uint16_t boxWidth_, boxHeight_;
  int32_t stepX_, stepY_;
  int64_t shiftOdd_;
  uint32_t rows_, columns_, widthEven_, widthOdd_;
};

// The grid neighbours within a window of radius R (|dx| ≤ R and |dy| ≤ R in pixels) of a grid
// point in a row of either parity, row by row from the top, each row left to right, with their
// weights. The point itself is in the list (dgy = dgx = 0) and must be skipped by the user.
struct NeighbourRow {
  int64_t dgy;
  int64_t dgxMin;  // dgx runs over dgxMin .. dgxMin + weights.size() − 1
  std::vector<float> weights;
};

class NeighbourWindow {
 public:
  NeighbourWindow(const SampleGrid& grid, int32_t radius);
  const std::vector<NeighbourRow>& Rows(uint32_t gy) const { return (gy & 1u) ? odd_ : even_; }
  size_t size() const { return count_; }

 private:
  std::vector<NeighbourRow> even_, odd_;
  size_t count_ = 0;
};

}  // namespace vatcore::supportscan
