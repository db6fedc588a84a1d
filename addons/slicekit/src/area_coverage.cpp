#include "area_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vatcore::slicekit {

namespace {

// Coverage below this (or this close to 1) is read as none (or whole): the float sums of an
// edge's cells leave a little noise in the pixels it does not touch.
constexpr float kEpsilon = 1.0f / 4096;

// Adds to one row of cells the signed area `d` (the row height crossed, signed by direction) of
// a segment piece spanning [x0, x1] (clamped to the window), so that summing the cells from the
// left gives each pixel's covered area.
inline void AddRowPiece(double x0, double x1, double d, float* row) {
  const double x0floor = std::floor(x0);
  const auto x0i = static_cast<size_t>(x0floor);
  const double x1ceil = std::ceil(x1);
  const auto x1i = static_cast<size_t>(x1ceil);
  if (x1i <= x0i + 1) {
    // Within one pixel: the part right of the segment's middle.
    const double xmf = 0.5 * (x0 + x1) - x0floor;
    row[x0i] += static_cast<float>(d - d * xmf);
    row[x0i + 1] += static_cast<float>(d * xmf);
    return;
  }
  // Across pixels: a trapezoid in each column the segment crosses.
  const double s = 1 / (x1 - x0);
  const double x0f = x0 - x0floor;
  const double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
  const double x1f = x1 - x1ceil + 1;
  const double am = 0.5 * s * x1f * x1f;
  row[x0i] += static_cast<float>(d * a0);
  if (x1i == x0i + 2) {
    row[x0i + 1] += static_cast<float>(d * (1 - a0 - am));
  } else {
    const double a1 = s * (1.5 - x0f);
    row[x0i + 1] += static_cast<float>(d * (a1 - a0));
    for (size_t xi = x0i + 2; xi + 1 < x1i; ++xi) row[xi] += static_cast<float>(d * s);
    const double a2 = a1 + static_cast<double>(x1i - x0i - 3) * s;
    row[x1i - 1] += static_cast<float>(d * (1 - a2 - am));
  }
  row[x1i] += static_cast<float>(d * am);
}

// Adds the signed area of segment (ax, ay) → (bx, by) (window coordinates) to the cells, so
// that summing a row's cells from the left gives each pixel's covered area.
void AddSegment(double ax, double ay, double bx, double by, uint32_t width, uint32_t rows, float* cells) {
  if (ay == by) return;
  double dir = 1;
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
    dir = -1;
  }
  const double top = std::max(ay, 0.0), bottom = std::min(by, static_cast<double>(rows));
  if (!(top < bottom)) return;
  const double dxdy = (bx - ax) / (by - ay);
  const size_t stride = size_t{width} + 2;
  const double right = width;
  // Outside the window an outline only shifts whole pixels: clamping keeps what lies inside
  // (and a slope too steep for doubles, giving no number, lands on the window's edge).
  auto clampX = [right](double v) { return v > 0 ? (v < right ? v : right) : 0.0; };
  double x = ax + (top - ay) * dxdy;
  const auto firstRow = static_cast<uint32_t>(top);
  const auto endRow = static_cast<uint32_t>(std::ceil(bottom));
  for (uint32_t y = firstRow; y < endRow; ++y) {
    const double dy = std::min(static_cast<double>(y) + 1, bottom) - std::max(static_cast<double>(y), top);
    const double xnext = x + dxdy * dy;
    AddRowPiece(clampX(std::min(x, xnext)), clampX(std::max(x, xnext)), dy * dir, cells + y * stride);
    x = xnext;
  }
}

bool IsPartial(float c) { return c > kEpsilon && c < 1 - kEpsilon; }

// Running sums along each row: the covered area of each pixel (at most 1).
void SumRows(float* cells, uint32_t width, uint32_t rows, size_t stride) {
  for (uint32_t y = 0; y < rows; ++y) {
    float* row = cells + y * stride;
    float sum = 0;
    for (uint32_t x = 0; x < width; ++x) {
      sum += row[x];
      row[x] = std::min(std::fabs(sum), 1.0f);
    }
  }
}

// The mask bytes of one row of coverage: whole or empty pixels at 255 or 0, partial ones at the
// nearest of `levels` levels with the error passed on to the partial pixels right and below
// (`below` null on the last row; `carryDown` holds the row's error from above and takes this
// row's). Returns the pixels at 128 or above.
uint64_t QuantiseRow(const float* row, const float* below, uint32_t width, uint32_t levels, float* carryDown,
                     uint8_t* out) {
  const float top = static_cast<float>(levels - 1);
  uint64_t solid = 0;
  float carryRight = 0;
  for (uint32_t x = 0; x < width; ++x) {
    const float c = row[x];
    uint8_t value = 0;
    if (!IsPartial(c)) {
      value = c >= 0.5f ? 255 : 0;
      carryRight = 0;
      carryDown[x] = 0;
    } else {
      const float wanted = c + carryRight + carryDown[x];
      const float level = std::clamp(std::nearbyint(wanted * top), 0.0f, top);
      value = LevelValue(static_cast<uint32_t>(level), levels);
      const float error = wanted - level / top;
      const bool toRight = x + 1 < width && IsPartial(row[x + 1]);
      const bool toBelow = below != nullptr && IsPartial(below[x]);
      const float share = toRight && toBelow ? 0.5f : 1.0f;
      carryRight = toRight ? error * share : 0;
      carryDown[x] = toBelow ? error * share : 0;
    }
    out[x] = value;
    solid += value >= 128 ? 1 : 0;
  }
  return solid;
}

}  // namespace

uint64_t FillCoverage(std::span<const Segment> segments, const RasterWindow& window, uint32_t levels, uint8_t* mask,
                      CoverageScratch& scratch) {
  const uint32_t width = window.Width(), rows = window.Height();
  if (width == 0 || rows == 0) return 0;
  const size_t stride = size_t{width} + 2;
  scratch.cells.assign(stride * rows, 0.0f);
  float* cells = scratch.cells.data();
  for (const Segment& s : segments) {
    AddSegment(s.x0 - window.x0, s.y0 - window.y0, s.x1 - window.x0, s.y1 - window.y0, width, rows, cells);
  }
  SumRows(cells, width, rows, stride);
  scratch.carryDown.assign(width, 0.0f);
  uint64_t solid = 0;
  for (uint32_t y = 0; y < rows; ++y) {
    const float* row = cells + y * stride;
    const float* below = y + 1 < rows ? row + stride : nullptr;
    uint8_t* out = mask + static_cast<size_t>(y + window.y0) * window.stride + window.x0;
    solid += QuantiseRow(row, below, width, levels, scratch.carryDown.data(), out);
  }
  return solid;
}

}  // namespace vatcore::slicekit
