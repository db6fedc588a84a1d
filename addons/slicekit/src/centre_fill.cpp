#include "centre_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vatcore::slicekit {

namespace {

// The rows [first, last) of the window whose centre r + 0.5 lies in [min(ya, yb), max(ya, yb)).
struct RowRange {
  int64_t first, last;
};

RowRange RowsCrossed(double ya, double yb, const RasterWindow& w) {
  const double lo = std::min(ya, yb), hi = std::max(ya, yb);
  const double first = std::clamp(std::ceil(lo - 0.5), static_cast<double>(w.y0), static_cast<double>(w.y1));
  const double last = std::clamp(std::ceil(hi - 0.5), static_cast<double>(w.y0), static_cast<double>(w.y1));
  return {static_cast<int64_t>(first), static_cast<int64_t>(last)};
}

// Pixel columns whose centre lies in [a, b), within the window.
void FillSpan(double a, double b, const RasterWindow& w, uint8_t* row, uint64_t& solid) {
  const double c0 = std::clamp(std::ceil(a - 0.5), static_cast<double>(w.x0), static_cast<double>(w.x1));
  const double c1 = std::clamp(std::ceil(b - 0.5), static_cast<double>(w.x0), static_cast<double>(w.x1));
  if (c1 > c0) {
    const auto from = static_cast<size_t>(c0), to = static_cast<size_t>(c1);
    std::memset(row + from, 255, to - from);
    solid += to - from;
  }
}

// Counts into `start` (rows + 1 entries, zeroed) the crossings of each window row, then turns
// the counts into each row's first index; returns the total.
size_t CountRowCrossings(std::span<const Segment> segments, const RasterWindow& window, std::vector<int32_t>& start) {
  const uint32_t rows = window.Height();
  size_t total = 0;
  for (const Segment& s : segments) {
    const RowRange r = RowsCrossed(s.y0, s.y1, window);
    for (int64_t y = r.first; y < r.last; ++y) ++start[y - window.y0 + 1];
    if (r.last > r.first) total += static_cast<size_t>(r.last - r.first);
  }
  for (uint32_t r = 1; r <= rows; ++r) start[r] += start[r - 1];
  return total;
}

// The x and direction of every crossing of a row centre, each row's from `start` on, in segment
// order.
void CollectCrossings(std::span<const Segment> segments, const RasterWindow& window, const std::vector<int32_t>& start,
                      double* xs, int8_t* ws) {
  std::vector<int32_t> cursor(start.begin(), start.end() - 1);
  for (const Segment& s : segments) {
    const RowRange r = RowsCrossed(s.y0, s.y1, window);
    const int8_t dir = s.y1 > s.y0 ? 1 : -1;
    const double slope = (s.x1 - s.x0) / (s.y1 - s.y0);
    for (int64_t y = r.first; y < r.last; ++y) {
      const int32_t k = cursor[y - window.y0]++;
      xs[k] = s.x0 + (static_cast<double>(y) + 0.5 - s.y0) * slope;
      ws[k] = dir;
    }
  }
}

// Insertion sort of crossings [from, to) by x, stable (rows hold few crossings).
inline void SortCrossings(double* xs, int8_t* ws, int32_t from, int32_t to) {
  for (int32_t i = from + 1; i < to; ++i) {
    const double x = xs[i];
    const int8_t w = ws[i];
    int32_t j = i - 1;
    while (j >= from && xs[j] > x) {
      xs[j + 1] = xs[j];
      ws[j + 1] = ws[j];
      --j;
    }
    xs[j + 1] = x;
    ws[j + 1] = w;
  }
}

// Fills the spans of nonzero winding between the sorted crossings [from, to) of one row.
inline void FillWindingSpans(const double* xs, const int8_t* ws, int32_t from, int32_t to, const RasterWindow& window,
                             uint8_t* row, uint64_t& solid) {
  int32_t winding = 0;
  double spanStart = 0;
  for (int32_t i = from; i < to; ++i) {
    const int32_t before = winding;
    winding += ws[i];
    if (before == 0 && winding != 0) {
      spanStart = xs[i];
    } else if (before != 0 && winding == 0) {
      FillSpan(spanStart, xs[i], window, row, solid);
    }
  }
}

}  // namespace

uint64_t FillCentres(std::span<const Segment> segments, const RasterWindow& window, uint8_t* mask,
                     CentreFillScratch& scratch) {
  const uint32_t rows = window.Height();
  if (rows == 0 || window.Width() == 0) return 0;
  std::vector<int32_t>& start = scratch.rowStart;
  start.assign(rows + 1, 0);
  const size_t total = CountRowCrossings(segments, window, start);
  scratch.crossX.resize(total);
  scratch.crossWinding.resize(total);
  double* xs = scratch.crossX.data();
  int8_t* ws = scratch.crossWinding.data();
  CollectCrossings(segments, window, start, xs, ws);
  uint64_t solid = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* row = mask + static_cast<size_t>(r + window.y0) * window.stride;
    std::memset(row + window.x0, 0, window.Width());
    SortCrossings(xs, ws, start[r], start[r + 1]);
    FillWindingSpans(xs, ws, start[r], start[r + 1], window, row, solid);
  }
  return solid;
}

}  // namespace vatcore::slicekit
