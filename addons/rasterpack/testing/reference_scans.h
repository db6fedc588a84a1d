// Straightforward formulations of the layer encoders: one image index per sample, one sample
// at a time, exactly as the formats describe them. The tests check the fast encoders against
// these, and the benchmarks measure them as the naive peer.
#pragma once

#include <cstdint>
#include <vector>

#include "chitu_v2_columns.h"
#include "column_run_encoder.h"
#include "screen_window.h"

namespace vatcore::rasterpack::testing::reference {

// Sample k of a scan over outer × inner positions; rowOrder picks the row scan.
inline bool Sample(const uint32_t* pixels, const ScreenWindow& w, uint32_t threshold, bool rowOrder, uint32_t k) {
  // inner is the number of samples in each outer step: the screen width in row order and the
  // screen height in column order.
  const uint32_t inner = rowOrder ? w.screenWidth : w.screenHeight;
  const uint32_t r = k % inner;
  // The outer index and the in-step position are kept to 16 bits, so large values wrap as 16-bit
  // coordinates.
  const uint32_t a = (k / inner) & 0xFFFFu;
  // In column order the row is taken as inner − r, so each column is walked from its bottom end
  // upward.
  const uint32_t b = rowOrder ? (r & 0xFFFFu) : ((inner - r) & 0xFFFFu);
  const uint32_t c = rowOrder ? b : a;  // screen column
  const uint32_t s = rowOrder ? a : b;  // screen row
  // Samples outside the image's place on the screen are dark.
  if (c < w.offsetX || s < w.offsetY || c >= w.offsetX + w.imageWidth || s >= w.offsetY + w.imageHeight) return false;
  const uint64_t index = uint64_t{s - w.offsetY} * w.imageWidth + (c - w.offsetX);
  return IsLit(pixels[index], threshold);
}

// Runs of equal samples are turned into bytes through Coding::Byte(lit, count). At most one
// counter is nonzero at a time, and a run is cut every 125 samples, so 300 lit samples give bytes
// for 125, 125 and 50.
template <typename Coding>
struct SampleRunSplitter {
  std::vector<uint8_t>& out;
  uint32_t lit = 0, dark = 0;
  // A change of sample first flushes the other kind's open run, which keeps the bytes in sample
  // order.
  void Feed(bool isLitSample) {
    if (!isLitSample) {
      if (lit > 0) {
        out.push_back(Coding::Byte(true, lit));
        lit = 0;
      }
      if (++dark == 125) {
        out.push_back(Coding::Byte(false, 125));
        dark = 0;
      }
    } else {
      if (dark > 0) {
        out.push_back(Coding::Byte(false, dark));
        dark = 0;
      }
      if (++lit == 125) {
        out.push_back(Coding::Byte(true, 125));
        lit = 0;
      }
    }
  }
  // Since only one counter can be open, the order of the two checks makes no difference.
  void Finish() {
    if (lit > 0) out.push_back(Coding::Byte(true, lit));
    if (dark > 0) out.push_back(Coding::Byte(false, dark));
  }
};

template <typename Coding>
std::vector<uint8_t> RunBytes(const uint32_t* pixels, const ScreenWindow& w, uint32_t threshold, bool rowOrder) {
  std::vector<uint8_t> out;
  SampleRunSplitter<Coding> splitter{out};
  // The screen's sample count is taken as a 32-bit product.
  const uint32_t n = w.screenWidth * w.screenHeight;
  for (uint32_t k = 0; k < n; ++k) splitter.Feed(Sample(pixels, w, threshold, rowOrder, k));
  splitter.Finish();
  return out;
}

// Column-order samples at the single-level threshold are packed eight to a byte, the first sample
// in bit 0. Ten samples give two bytes, the second holding only bits 0 and 1.
inline std::vector<uint8_t> SparkMakerWow(const uint32_t* pixels, const ScreenWindow& w) {
  std::vector<uint8_t> out;
  uint8_t slots = 0;
  uint32_t j = 0;
  const uint32_t n = w.screenWidth * w.screenHeight;
  for (uint32_t k = 0; k < n; ++k) {
    if (Sample(pixels, w, kSingleLevelThreshold, false, k)) slots |= static_cast<uint8_t>(1u << j);
    if (j == 7) {
      out.push_back(slots);
      slots = 0;
      j = 0;
    } else {
      ++j;
    }
  }
  if (j != 0) out.push_back(slots);
  return out;
}

// starts[i] and lengths[i] locate level i's chunk inside bytes.
struct V2Result {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> starts, lengths;
};

template <typename Coding>
V2Result ChituV2(const uint32_t* pixels, const ScreenWindow& w, uint8_t levelCount, bool rowOrder) {
  V2Result result;
  for (uint32_t i = 0; i < levelCount; ++i) {
    // The start is recorded before the chunk is appended, so it is that chunk's offset.
    result.starts.push_back(static_cast<uint32_t>(result.bytes.size()));
    // Each level is a full scan of its own at that level's threshold.
    std::vector<uint8_t> chunk = RunBytes<Coding>(pixels, w, LevelThreshold(levelCount, i), rowOrder);
    result.bytes.insert(result.bytes.end(), chunk.begin(), chunk.end());
    result.lengths.push_back(static_cast<uint32_t>(chunk.size()));
  }
  return result;
}

// Column walk with 16-bit values; a run still open at the last row ends there.
inline std::vector<uint8_t> Gr1(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t offsetX,
                                uint32_t offsetY) {
  std::vector<uint16_t> values;
  for (uint32_t x = 0; x < width; ++x) {
    bool previous = false;
    uint32_t start = 0;
    // y runs one past the last row as a dark sample, so a run still lit at the bottom closes
    // there.
    for (uint32_t y = 0; y <= height; ++y) {
      const bool lit = y < height && IsLit(pixels[uint64_t{y} * width + x], kSingleLevelThreshold);
      if (previous && !lit) {
        // Each run is stored as its first row, last row and column, with offsets added and cut to
        // 16 bits.
        values.push_back(static_cast<uint16_t>(start + offsetY));
        values.push_back(static_cast<uint16_t>(y - 1 + offsetY));
        values.push_back(static_cast<uint16_t>(x + offsetX));
      }
      if (!previous && lit) start = y;
      previous = lit;
    }
  }
  const uint32_t m = static_cast<uint32_t>(values.size() / 3);
  // The output is a big-endian 4-byte run count followed by each value big-endian. One run over
  // rows 2 to 5 in column 3 with no offsets gives 00 00 00 01 00 02 00 05 00 03.
  std::vector<uint8_t> out = {static_cast<uint8_t>(m >> 24), static_cast<uint8_t>(m >> 16),
                              static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
  for (uint16_t v : values) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

inline std::pair<double, double> SliceStats(const uint8_t* bytes, uint32_t width, uint32_t height, float a, float b) {
  double sum = 0, volume = 0;
  const double p = static_cast<double>(b) * static_cast<double>(a);
  for (uint32_t i = 0; i < height; ++i) {
    for (uint32_t j = 0; j < width; ++j) {
      // Only the first byte of each 4-byte pixel is read.
      const uint8_t v = bytes[4 * (uint64_t{i} * width + j)];
      if (v != 0) {
        // A nonzero pixel adds v / 255 to the sum (51 adds 0.2) and b × a to the volume.
        sum += static_cast<double>(v) / 255.0;
        volume += p;
      }
    }
  }
  return {sum, volume};
}

}  // namespace vatcore::rasterpack::testing::reference
