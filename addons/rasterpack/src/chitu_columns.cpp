#include "chitu_columns.h"

#include "column_run_encoder.h"
#include "column_scan.h"

namespace vatcore::rasterpack {

void EncodeChituColumns(const uint32_t* pixels, const ScreenWindow& w, GrowableBytes& out) {
  ColumnRunEncoder<ChituRunByte> encoder(out);
  ScanColumns(pixels, w, kSingleLevelThreshold, encoder);
  encoder.Finish();
}

}  // namespace vatcore::rasterpack
