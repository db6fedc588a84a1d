/*
 * Codes one layer as single-level Chitu run bytes: the pixels are first packed into the column
 * scan's lit bits, and those bits then feed the run splitter.
 */
#include "chitu_columns.h"

#include "column_run_encoder.h"

namespace vatcore::rasterpack {

void EncodeChituColumns(const PackedColumns& packed, const ScreenWindow& w, GrowableBytes& out) {
  EncodeColumnRuns<ChituRunByte>(packed, w, out);
}

void EncodeChituColumns(const uint32_t* pixels, const ScreenWindow& w, GrowableBytes& out) {
  EncodeChituColumns(PackColumnScan(pixels, w, kSingleLevelThreshold), w, out);
}

}  // namespace vatcore::rasterpack
