// The black-and-white fill of a section: a pixel is solid (255) when its centre lies inside the
// section by the nonzero winding rule, 0 otherwise.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "raster_window.h"
#include "section_loops.h"

namespace vatcore::slicekit {

// Reusable memory of the fill between layers.
struct CentreFillScratch {
  std::vector<int32_t> rowStart;
  std::vector<double> crossX;
  std::vector<int8_t> crossWinding;
};

// Writes every pixel of `window` in `mask` (stride × rows bytes) and returns the number of
// solid pixels. A row's crossings are taken at its centre (r + 0.5); a span [a, b) of nonzero
// winding fills the pixels whose centre c + 0.5 lies in it.
uint64_t FillCentres(std::span<const Segment> segments, const RasterWindow& window, uint8_t* mask,
                     CentreFillScratch& scratch);

}  // namespace vatcore::slicekit
