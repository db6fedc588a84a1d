/*
 * Codes a layer as one Chitu run-byte chunk per grey level. EncodeChituV2 splits the levels into
 * batches sized by ChituV2LevelsPerSweep. For each batch, PackChituV2Levels reads the image once
 * into one lit-bit plane per level, and AppendChituV2Chunks codes each plane over the column or
 * row scan. Batches run in ascending level order, so `starts` and `lengths` stay in level order.
 * Packing and appending must get the same rowOrder, since it picks the region both use.
 */
#include "chitu_v2_columns.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "column_run_encoder.h"
#include "column_scan.h"

namespace vatcore::rasterpack {

uint8_t StoredLevelCount(uint32_t levelCount) {
  return static_cast<uint8_t>((levelCount == 0 ? 1u : levelCount) & 0xFFu);
}

uint8_t GreyLevel(uint32_t levelCount, uint32_t level) {
  // The steps in this order: the rounding of 255 / L shows for a few (L, i).
  const double step = 255.0 / static_cast<double>(levelCount);
  // Example: L = 16, i = 0 gives step 15.9375 and grey trunc(239.0625) = 239; i = 15 gives product
  // 255 and grey 0.
  const double product = static_cast<double>(level + 1) * step;
  const double grey = std::trunc(255.0 - product);  // within (−1, 255): the cast is defined
  return static_cast<uint8_t>(static_cast<int64_t>(grey) & 0xFF);
}

namespace {
ScanRegion ChituV2Region(const ScreenWindow& w, bool rowOrder) {
  return rowOrder ? RowScanRegion(w) : ColumnScanRegion(w);
}
}  // namespace

uint32_t ChituV2LevelsPerSweep(const ScreenWindow& w, uint8_t levelCount, bool rowOrder) {
  // Levels are packed in batches that share one sweep over the image, as many as fit the budget.
  constexpr uint64_t kPlaneBudget = uint64_t{64} << 20;
  const ScanRegion region = ChituV2Region(w, rowOrder);
  const uint64_t planeBytes = LitBitPlane::Bytes(region.columns.size(), region.rows.size());
  // Example: a 10 MiB plane gives 64 / 10 → 6 levels a sweep. The result is clamped to 1 .. max(1,
  // levelCount); an empty plane takes every level in one sweep.
  return static_cast<uint32_t>(
      std::clamp<uint64_t>(planeBytes == 0 ? levelCount : kPlaneBudget / planeBytes, 1, std::max(1, int{levelCount})));
}

PackedLevels PackChituV2Levels(const uint32_t* pixels, const ScreenWindow& w, uint8_t levelCount, bool rowOrder,
                               uint32_t first, uint32_t count) {
  PackedLevels packed{ChituV2Region(w, rowOrder), first, std::vector<LitBitPlane>(count)};
  std::vector<uint32_t> thresholds(count);
  for (uint32_t k = 0; k < count; ++k) thresholds[k] = LevelThreshold(levelCount, first + k);
  // For an empty region the planes stay default-built, which the scans never read.
  if (!packed.region.empty() && count != 0) {
    BuildRegionPlanes(pixels, w, packed.region, thresholds.data(), count, packed.planes.data());
  }
  return packed;
}

void AppendChituV2Chunks(const PackedLevels& packed, const ScreenWindow& w, bool rowOrder, ChituV2Chunks& out) {
  for (const LitBitPlane& plane : packed.planes) {
    const size_t start = out.bytes.size();
    // `starts` holds 32 bits, so a chunk may not begin past that range.
    if (start > UINT32_MAX) throw std::length_error("Chitu V2 chunks exceed 4 GiB");
    out.starts.push_back(static_cast<uint32_t>(start));
    // Each level gets a fresh splitter, so no run carries from one level's chunk into the next.
    // Finish then closes the open run, making each chunk complete on its own.
    ColumnRunEncoder<ChituRunByte> encoder(out.bytes);
    if (rowOrder) {
      ScanRows(plane, w, packed.region, encoder);
    } else {
      ScanColumns(plane, w, packed.region, encoder);
    }
    encoder.Finish();
    out.lengths.push_back(static_cast<uint32_t>(out.bytes.size() - start));
  }
}

void EncodeChituV2(const uint32_t* pixels, const ScreenWindow& w, uint8_t levelCount, bool rowOrder,
                   ChituV2Chunks& out) {
  const uint32_t batch = ChituV2LevelsPerSweep(w, levelCount, rowOrder);
  for (uint32_t first = 0; first < levelCount; first += batch) {
    // The last batch may be short: 16 levels in batches of 6 give counts 6, 6 and 4.
    const uint32_t count = std::min<uint32_t>(batch, levelCount - first);
    AppendChituV2Chunks(PackChituV2Levels(pixels, w, levelCount, rowOrder, first, count), w, rowOrder, out);
  }
}

}  // namespace vatcore::rasterpack
