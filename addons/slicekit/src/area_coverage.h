// The anti-aliased fill of a section: the exact area of each pixel covered by the section,
// quantised to a few grey levels.
//
// Coverage is accumulated as signed area cell by cell from each segment and summed along the
// row, so it is exact for any outline; where shells overlap (winding 2 or more) it is clamped
// to 1. Levels: with N levels (2 to 16), pixel value = round(level × 255 / (N − 1)) for a level
// 0 … N − 1. A pixel wholly inside is 255 and one wholly outside 0; an edge pixel takes the level
// nearest its coverage plus the rounding error carried from the edge pixels before it (to its
// right or below), so that along a straight edge the grey adds up to the covered area.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "raster_window.h"
#include "section_loops.h"

namespace vatcore::slicekit {

struct CoverageScratch {
  std::vector<float> cells;  // (width + 2) per window row
  std::vector<float> carryDown;
};

// The value of `level` out of `levels` (2 to 16).
inline uint8_t LevelValue(uint32_t level, uint32_t levels) {
  return static_cast<uint8_t>((level * 255 + (levels - 1) / 2) / (levels - 1));
}

// Writes every pixel of `window` in `mask` with its grey value and returns the number of
// pixels at least half covered (value ≥ 128).
uint64_t FillCoverage(std::span<const Segment> segments, const RasterWindow& window, uint32_t levels, uint8_t* mask,
                      CoverageScratch& scratch);

}  // namespace vatcore::slicekit
