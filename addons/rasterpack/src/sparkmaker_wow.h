// SparkMaker WOW bit plane of one layer.
#pragma once

#include <cstdint>

#include "column_scan.h"
#include "screen_window.h"
#include "vatcore/block_pool.h"

namespace vatcore::rasterpack {

// Replaces `out` with ⌈N / 8⌉ bytes, N = screenWidth × screenHeight: sample k of the column
// scan (threshold 0xFF000000) is bit k % 8 of byte k / 8, 1 = lit; unused high bits are 0.
void EncodeSparkMakerWow(const uint32_t* pixels, const ScreenWindow& w, GrowableBytes& out);
// The same from the layer's lit bits, packed by PackColumnScan(pixels, w, kSingleLevelThreshold)
// or cut from the caller's bits by PackColumnScan(litBits, w).
void EncodeSparkMakerWow(const PackedColumns& packed, const ScreenWindow& w, GrowableBytes& out);

}  // namespace vatcore::rasterpack
