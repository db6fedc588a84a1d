// The fast encoders of one layer against the per-sample formulations of reference_scans.h,
// and the lit-bit form of the one-level encoders against their word form, shared by the seeded
// random tests and the fuzz target.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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

namespace vatcore::rasterpack::testing {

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
// The lit bits of `pixels` (width × height words) as a caller packs them, one pixel at a time:
// bit set where IsLit(word, kSingleLevelThreshold). The bits past the width in each row's last
// word are set to `slack` (the encoders must ignore them). `lead` bytes come first, so the
// image can start at any alignment; the image is LitBitImage{bytes.data() + lead, ...}.
inline Bytes PackLitBits(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t slack, size_t lead = 0) {
  const uint64_t words = LitBitImage::RowWords(width);
  std::vector<uint64_t> row(words);
  Bytes bytes(lead + LitBitImage::Bytes(width, height));
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (uint32_t x = 0; x < width; ++x) {
      if (IsLit(pixels[uint64_t{y} * width + x], kSingleLevelThreshold)) row[x / 64] |= uint64_t{1} << (x % 64);
    }
    if (width % 64 != 0) row[words - 1] |= slack & ~((uint64_t{1} << (width % 64)) - 1);
    if (words != 0) std::memcpy(bytes.data() + lead + y * words * 8, row.data(), words * 8);
  }
  return bytes;
}

// The one-level encoders from lit bits (imageWidth × imageHeight of `w`).
inline Bytes ChituBits(const LitBitImage& bits, const ScreenWindow& w) {
  GrowableBytes out;
  EncodeChituColumns(PackColumnScan(bits, w), w, out);
  return ToVector(out);
}
inline Bytes PhotonSBits(const LitBitImage& bits, const ScreenWindow& w) {
  GrowableBytes out;
  EncodePhotonSColumns(PackColumnScan(bits, w), w, out);
  return ToVector(out);
}
inline Bytes WowBits(const LitBitImage& bits, const ScreenWindow& w) {
  GrowableBytes out;
  EncodeSparkMakerWow(PackColumnScan(bits, w), w, out);
  return ToVector(out);
}
inline Bytes Gr1Bits(const LitBitImage& bits, uint32_t offsetX, uint32_t offsetY) {
  GrowableBytes out;
  EncodeGr1Columns(PackGr1Image(bits), offsetX, offsetY, out);
  return ToVector(out);
}

// The first one-level encoder whose bit form differs from its word form on `pixels`
// (imageWidth × imageHeight words of `w`), or the empty text. The bits are packed with ones
// past the width and start one byte off an 8-byte boundary.
inline std::string FirstBitFormDifference(const uint32_t* pixels, const ScreenWindow& w) {
  const Bytes packed = PackLitBits(pixels, w.imageWidth, w.imageHeight, ~uint64_t{0}, 1);
  const LitBitImage bits{packed.data() + 1, w.imageWidth, w.imageHeight};
  if (ChituBits(bits, w) != Chitu(pixels, w)) return "Chitu from lit bits";
  if (PhotonSBits(bits, w) != PhotonS(pixels, w)) return "Photon S from lit bits";
  if (WowBits(bits, w) != Wow(pixels, w)) return "SparkMaker WOW from lit bits";
  if (w.imageWidth <= kMaxSide && w.imageHeight <= kMaxSide &&
      Gr1Bits(bits, w.offsetX, w.offsetY) != Gr1(pixels, w.imageWidth, w.imageHeight, w.offsetX, w.offsetY)) {
    return "GR1 from lit bits";
  }
  return {};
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
// `levels` levels in both scan orders, the slice statistics with the factors a and b; the
// one-level encoders also from the image's lit bits.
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
  if (std::string bits = FirstBitFormDifference(pixels, w); !bits.empty()) return bits;
  const auto bytes = reinterpret_cast<const uint8_t*>(pixels);
  const SliceStats stats = MeasureSlice(bytes, w.imageWidth, w.imageHeight, a, b);
  const auto plain = reference::SliceStats(bytes, w.imageWidth, w.imageHeight, a, b);
  if (!SameDouble(stats.numPixelsNotBlack, plain.first) || !SameDouble(stats.layerVolume, plain.second)) {
    return "slice statistics";
  }
  return {};
}

}  // namespace vatcore::rasterpack::testing
