#include "photons_columns.h"

#include "column_run_encoder.h"

namespace vatcore::rasterpack {

void EncodePhotonSColumns(const uint32_t* pixels, const ScreenWindow& w, GrowableBytes& out) {
  EncodeColumnRuns<PhotonSRunByte>(pixels, w, out);
}

}  // namespace vatcore::rasterpack
