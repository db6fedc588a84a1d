// The screen scans. Both visit every screen position of a ScreenWindow once, in a fixed order,
// and report the lit and dark samples as runs: sink.Run(lit, n) stands for n consecutive
// samples of one colour (consecutive calls may repeat a colour).
//
// Column scan: screen columns 0 .. screenWidth - 1, each column completely before the next,
// within a column screen rows screenHeight down to 1 (row 0 is never visited).
// Row scan: screen rows 0 .. screenHeight - 1, within a row screen columns left to right.
// A sample outside the image is dark; inside it, image pixel (c - offsetX, s - offsetY) is
// tested with isLit against `threshold`.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "lit_bit_plane.h"
#include "screen_window.h"

namespace vatcore::rasterpack {

inline void RequireScreenSides(const ScreenWindow& w) {
  if (w.screenWidth > kMaxSide || w.screenHeight > kMaxSide) {
    throw std::invalid_argument("screen sides above 65535 are not supported");
  }
}

// `pixels` holds imageWidth × imageHeight words, row-major.
template <typename Sink>
void ScanColumns(const uint32_t* pixels, const ScreenWindow& w, uint32_t threshold, Sink& sink) {
  RequireScreenSides(w);
  const uint64_t height = w.screenHeight;
  const Span cols = VisibleSpan(w.offsetX, w.imageWidth, 0, w.screenWidth);
  const Span rows = VisibleSpan(w.offsetY, w.imageHeight, 1, w.screenHeight + 1);
  if (cols.empty() || rows.empty()) {
    sink.Run(false, uint64_t{w.screenWidth} * height);
    return;
  }
  sink.Run(false, uint64_t{cols.begin} * height);
  LitBitPlane plane;
  plane.Build(pixels, w.imageWidth, cols.size(), rows.begin - w.offsetY, rows.end - w.offsetY, threshold);
  const uint32_t above = w.screenHeight + 1 - rows.end;  // screen rows screenHeight .. rows.end
  const uint32_t below = rows.begin - 1;                 // screen rows rows.begin - 1 .. 1
  ForEachBitColumn(plane, [&](uint32_t, const uint64_t* bits) {
    sink.Run(false, above);
    ForEachRunDescending(bits, plane.rows(), [&](bool lit, uint32_t n) { sink.Run(lit, n); });
    sink.Run(false, below);
  });
  sink.Run(false, uint64_t{w.screenWidth - cols.end} * height);
}

template <typename Sink>
void ScanRows(const uint32_t* pixels, const ScreenWindow& w, uint32_t threshold, Sink& sink) {
  RequireScreenSides(w);
  const uint64_t width = w.screenWidth;
  const Span cols = VisibleSpan(w.offsetX, w.imageWidth, 0, w.screenWidth);
  const Span rows = VisibleSpan(w.offsetY, w.imageHeight, 0, w.screenHeight);
  if (cols.empty() || rows.empty()) {
    sink.Run(false, uint64_t{w.screenHeight} * width);
    return;
  }
  sink.Run(false, uint64_t{rows.begin} * width);
  std::vector<uint64_t> bits((cols.size() + 63) / 64);
  for (uint32_t s = rows.begin; s < rows.end; ++s) {
    PackLitRow(pixels + uint64_t{s - w.offsetY} * w.imageWidth, cols.size(), threshold, bits.data());
    sink.Run(false, cols.begin);
    ForEachRunAscending(bits.data(), cols.size(), [&](bool lit, uint32_t, uint32_t n) { sink.Run(lit, n); });
    sink.Run(false, w.screenWidth - cols.end);
  }
  sink.Run(false, uint64_t{w.screenHeight - rows.end} * width);
}

}  // namespace vatcore::rasterpack
