#include "chitu_columns.h"

#include "column_run_encoder.h"

namespace vatcore::rasterpack {

void EncodeChituColumns(const uint32_t* pixels, const ScreenWindow& w, GrowableBytes& out) {
  EncodeColumnRuns<ChituRunByte>(pixels, w, out);
}

}  // namespace vatcore::rasterpack
