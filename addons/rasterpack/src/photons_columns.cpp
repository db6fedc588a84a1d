/*
 * Photon S column-order run bytes: the pixel form packs lit bits with PackColumnScan at the
 * single-level threshold, then both forms share EncodeColumnRuns.
 */
#include "photons_columns.h"

#include "column_run_encoder.h"

namespace vatcore::rasterpack {

void EncodePhotonSColumns(const PackedColumns& packed, const ScreenWindow& w, GrowableBytes& out) {
  EncodeColumnRuns<PhotonSRunByte>(packed, w, out);
}

void EncodePhotonSColumns(const uint32_t* pixels, const ScreenWindow& w, GrowableBytes& out) {
  EncodePhotonSColumns(PackColumnScan(pixels, w, kSingleLevelThreshold), w, out);
}

}  // namespace vatcore::rasterpack
