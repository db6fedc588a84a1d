// The screen scans. Both visit every screen position of a ScreenWindow once, in a fixed order,
// and report the lit and dark samples as runs: sink.Run(lit, n) stands for n consecutive
// samples of one colour (consecutive calls may repeat a colour).
//
// Column scan: screen columns 0 .. screenWidth - 1, each column completely before the next,
// within a column screen rows screenHeight down to 1 (row 0 is never visited).
// Row scan: screen rows 0 .. screenHeight - 1, within a row screen columns left to right.
// A sample outside the image is dark; inside it, image pixel (c - offsetX, s - offsetY) is
// tested with IsLit against the scan's threshold.
//
// The image part a scan reads (its ScanRegion) is first packed into a LitBitPlane, so the
// image is read once, row-major; the scans then work on whole words of bits. The plane comes
// from the pixel words or, for callers that hold the layer as lit bits already, is cut from
// those bits; everything after it is the same.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "lit_bit_plane.h"
#include "screen_window.h"

namespace vatcore::rasterpack {

inline void RequireScreenSides(const ScreenWindow& w) {
  if (w.screenWidth > kMaxSide || w.screenHeight > kMaxSide) {
    throw std::invalid_argument("screen sides above 65535 are not supported");
  }
}

// The screen columns and rows of a scan that show image pixels.
struct ScanRegion {
  Span columns;  // screen columns
  Span rows;     // screen rows
  bool empty() const { return columns.empty() || rows.empty(); }
};

// The column scan visits screen rows 1 .. screenHeight; the row scan rows 0 .. screenHeight − 1.
inline ScanRegion ColumnScanRegion(const ScreenWindow& w) {
  RequireScreenSides(w);
  return {VisibleSpan(w.offsetX, w.imageWidth, 0, w.screenWidth),
          VisibleSpan(w.offsetY, w.imageHeight, 1, w.screenHeight + 1)};
}
inline ScanRegion RowScanRegion(const ScreenWindow& w) {
  RequireScreenSides(w);
  return {VisibleSpan(w.offsetX, w.imageWidth, 0, w.screenWidth),
          VisibleSpan(w.offsetY, w.imageHeight, 0, w.screenHeight)};
}

// The lit bits of a region against one threshold (`pixels` holds imageWidth × imageHeight words).
inline void BuildRegionPlanes(const uint32_t* pixels, const ScreenWindow& w, const ScanRegion& region,
                              const uint32_t* thresholds, size_t count, LitBitPlane* planes) {
  LitBitPlane::BuildMany(pixels, w.imageWidth, region.columns.size(), region.rows.begin - w.offsetY,
                         region.rows.end - w.offsetY, thresholds, count, planes);
}

// The column scan of `w`, its region's bits taken from `plane` (unused when the region is empty).
template <typename Sink>
void ScanColumns(const LitBitPlane& plane, const ScreenWindow& w, const ScanRegion& region, Sink& sink) {
  const uint64_t height = w.screenHeight;
  if (region.empty()) {
    sink.Run(false, uint64_t{w.screenWidth} * height);
    return;
  }
  sink.Run(false, uint64_t{region.columns.begin} * height);
  const uint32_t above = w.screenHeight + 1 - region.rows.end;  // screen rows screenHeight .. rows.end
  const uint32_t below = region.rows.begin - 1;                 // screen rows rows.begin − 1 .. 1
  ForEachBitColumn(plane, [&](uint32_t, const uint64_t* bits) {
    sink.Run(false, above);
    ForEachRunDescending(bits, plane.rows(), [&](bool lit, uint32_t n) { sink.Run(lit, n); });
    sink.Run(false, below);
  });
  sink.Run(false, uint64_t{w.screenWidth - region.columns.end} * height);
}

// The row scan of `w`, its region's bits taken from `plane` (unused when the region is empty).
template <typename Sink>
void ScanRows(const LitBitPlane& plane, const ScreenWindow& w, const ScanRegion& region, Sink& sink) {
  const uint64_t width = w.screenWidth;
  if (region.empty()) {
    sink.Run(false, uint64_t{w.screenHeight} * width);
    return;
  }
  sink.Run(false, uint64_t{region.rows.begin} * width);
  const uint32_t left = region.columns.begin;
  const uint32_t right = w.screenWidth - region.columns.end;
  for (uint32_t r = 0; r < plane.rows(); ++r) {
    sink.Run(false, left);
    ForEachRunAscending(plane.Row(r), plane.columns(), [&](bool lit, uint32_t, uint32_t n) { sink.Run(lit, n); });
    sink.Run(false, right);
  }
  sink.Run(false, uint64_t{w.screenHeight - region.rows.end} * width);
}

// The lit bits the column scan of a window reads from its image at one threshold: the
// image's only read. Packing a layer this way is the first half of a column encoder; the
// encoder's run coding then works on these bits alone, so the image may be released (or
// reused by its owner) as soon as they are packed.
struct PackedColumns {
  ScanRegion region;
  LitBitPlane plane;  // empty when the region is
};

inline PackedColumns PackColumnScan(const uint32_t* pixels, const ScreenWindow& w, uint32_t threshold) {
  PackedColumns packed{ColumnScanRegion(w), {}};
  if (!packed.region.empty()) BuildRegionPlanes(pixels, w, packed.region, &threshold, 1, &packed.plane);
  return packed;
}

// The same from the image's lit bits, a bit set where the words' pixel would be lit: the
// region's bits are copied out of `image` (imageWidth × imageHeight of `w`), no pixel is
// tested. The one-level encoders' PackColumnScan(pixels, w, kSingleLevelThreshold) and this
// give the same plane for bits packed at that threshold.
inline PackedColumns PackColumnScan(const LitBitImage& image, const ScreenWindow& w) {
  if (image.width != w.imageWidth || image.height != w.imageHeight) {
    throw std::invalid_argument("the lit bit image is not the window's image");
  }
  PackedColumns packed{ColumnScanRegion(w), {}};
  if (!packed.region.empty()) {
    packed.plane.Build(image, packed.region.columns.begin - w.offsetX, packed.region.columns.size(),
                       packed.region.rows.begin - w.offsetY, packed.region.rows.end - w.offsetY);
  }
  return packed;
}

// The column scan of the window `packed` was made for.
template <typename Sink>
void ScanColumns(const PackedColumns& packed, const ScreenWindow& w, Sink& sink) {
  ScanColumns(packed.plane, w, packed.region, sink);
}

// The column scan of `w` against one threshold.
template <typename Sink>
void ScanColumns(const uint32_t* pixels, const ScreenWindow& w, uint32_t threshold, Sink& sink) {
  ScanColumns(PackColumnScan(pixels, w, threshold), w, sink);
}

}  // namespace vatcore::rasterpack
