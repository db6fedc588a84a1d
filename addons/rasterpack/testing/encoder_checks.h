// The fast encoders of one layer against the per-sample formulations of reference_scans.h,
// shared by the seeded random test and the fuzz target.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "chitu_columns.h"
#include "chitu_v2_columns.h"
#include "column_run_encoder.h"
#include "gr1_columns.h"
#include "photons_columns.h"
#include "reference_scans.h"
#include "slice_stats.h"
#include "sparkmaker_wow.h"

namespace vatcore::rasterpack::checks {

using Bytes = std::vector<uint8_t>;

inline Bytes ToVector(const GrowableBytes& bytes) { return Bytes(bytes.data(), bytes.data() + bytes.size()); }

// Each encoder's output as a plain byte list. `pixels` as the encoders take them.
inline Bytes Chitu(const uint32_t* pixels, const ScreenWindow& w) {
  GrowableBytes out;
  EncodeChituColumns(pixels, w, out);
  return ToVector(out);
}
inline Bytes PhotonS(const uint32_t* pixels, const ScreenWindow& w) {
  GrowableBytes out;
  EncodePhotonSColumns(pixels, w, out);
  return ToVector(out);
}
inline Bytes Wow(const uint32_t* pixels, const ScreenWindow& w) {
  GrowableBytes out;
  EncodeSparkMakerWow(pixels, w, out);
  return ToVector(out);
}
inline Bytes Gr1(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t offsetX, uint32_t offsetY) {
  GrowableBytes out;
  EncodeGr1Columns(pixels, width, height, offsetX, offsetY, out);
  return ToVector(out);
}
inline ChituV2Chunks V2(const uint32_t* pixels, const ScreenWindow& w, uint8_t levels, bool rowOrder) {
  ChituV2Chunks out;
  EncodeChituV2(pixels, w, levels, rowOrder, out);
  return out;
}

// Equal bits, or both NaN.
inline bool SameDouble(double a, double b) {
  return (a != a && b != b) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// The first encoder whose output differs from its formulation on `pixels` (imageWidth ×
// imageHeight words) in window `w`, or the empty text when all agree. Chitu V2 runs with
// `levels` levels in both scan orders, the slice statistics with the factors a and b.
inline std::string FirstDifference(const uint32_t* pixels, const ScreenWindow& w, uint8_t levels, float a, float b) {
  if (Chitu(pixels, w) != reference::RunBytes<ChituRunByte>(pixels, w, kSingleLevelThreshold, false)) return "Chitu";
  if (PhotonS(pixels, w) != reference::RunBytes<PhotonSRunByte>(pixels, w, kSingleLevelThreshold, false)) {
    return "Photon S";
  }
  if (Wow(pixels, w) != reference::SparkMakerWow(pixels, w)) return "SparkMaker WOW";
  for (const bool rowOrder : {false, true}) {
    const ChituV2Chunks fast = V2(pixels, w, levels, rowOrder);
    const reference::V2Result plain = reference::ChituV2<ChituRunByte>(pixels, w, levels, rowOrder);
    const std::string name = std::string("Chitu V2 in ") + (rowOrder ? "rows" : "columns");
    if (ToVector(fast.bytes) != plain.bytes) return name + ": bytes";
    if (fast.starts != plain.starts || fast.lengths != plain.lengths) return name + ": chunk table";
  }
  if (Gr1(pixels, w.imageWidth, w.imageHeight, w.offsetX, w.offsetY) !=
      reference::Gr1(pixels, w.imageWidth, w.imageHeight, w.offsetX, w.offsetY)) {
    return "GR1";
  }
  const auto bytes = reinterpret_cast<const uint8_t*>(pixels);
  const SliceStats stats = MeasureSlice(bytes, w.imageWidth, w.imageHeight, a, b);
  const auto plain = reference::SliceStats(bytes, w.imageWidth, w.imageHeight, a, b);
  if (!SameDouble(stats.numPixelsNotBlack, plain.first) || !SameDouble(stats.layerVolume, plain.second)) {
    return "slice statistics";
  }
  return {};
}

}  // namespace vatcore::rasterpack::checks
