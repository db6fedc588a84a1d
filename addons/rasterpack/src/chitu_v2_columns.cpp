#include "chitu_v2_columns.h"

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
  const double product = static_cast<double>(level + 1) * step;
  const double grey = std::trunc(255.0 - product);  // within (−1, 255): the cast is defined
  return static_cast<uint8_t>(static_cast<int64_t>(grey) & 0xFF);
}

void EncodeChituV2(const uint32_t* pixels, const ScreenWindow& w, uint8_t levelCount, bool rowOrder,
                   ChituV2Chunks& out) {
  for (uint32_t level = 0; level < levelCount; ++level) {
    const size_t start = out.bytes.size();
    if (start > UINT32_MAX) throw std::length_error("Chitu V2 chunks exceed 4 GiB");
    out.starts.push_back(static_cast<uint32_t>(start));
    ColumnRunEncoder<ChituRunByte> encoder(out.bytes);
    const uint32_t threshold = LevelThreshold(levelCount, level);
    if (rowOrder) {
      ScanRows(pixels, w, threshold, encoder);
    } else {
      ScanColumns(pixels, w, threshold, encoder);
    }
    encoder.Finish();
    out.lengths.push_back(static_cast<uint32_t>(out.bytes.size() - start));
  }
}

}  // namespace vatcore::rasterpack
