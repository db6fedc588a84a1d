// Multi-level Chitu V2 run bytes: one complete Chitu run-byte chunk per grey level.
#pragma once

#include <cstdint>
#include <vector>

#include "column_scan.h"
#include "screen_window.h"
#include "vatcore/block_pool.h"

namespace vatcore::rasterpack {

// The level count as the encoder keeps it: 0 counts as 1, then only the low 8 bits stay
// (so 256 gives no level and 257 one).
uint8_t StoredLevelCount(uint32_t levelCount);

// g(i) = 255 − (i + 1) × (255 / L) in double precision, truncated toward zero, modulo 256.
uint8_t GreyLevel(uint32_t levelCount, uint32_t level);

// The lit threshold of a level: alpha 255 and g(i) in each colour byte.
inline uint32_t LevelThreshold(uint32_t levelCount, uint32_t level) {
  return 0xFF000000u + uint32_t{GreyLevel(levelCount, level)} * 0x010101u;
}

struct ChituV2Chunks {
  GrowableBytes bytes;            // the chunks, level 0 first
  std::vector<uint32_t> starts;   // per level: offset of its chunk in `bytes`
  std::vector<uint32_t> lengths;  // per level: bytes of its chunk
};

// One pass per level i < levelCount over the column scan (rowOrder false) or the row scan
// (rowOrder true) of `w`, each coded with a fresh run splitter and Chitu run bytes.
void EncodeChituV2(const uint32_t* pixels, const ScreenWindow& w, uint8_t levelCount, bool rowOrder,
                   ChituV2Chunks& out);

// The parts of EncodeChituV2, for callers that pack the image's lit bits at one time and code
// the runs at another: levels are packed in sweeps of at most ChituV2LevelsPerSweep levels (one
// read of the image each, bounded in memory), and each sweep's chunks appended in level order.
struct PackedLevels {
  ScanRegion region;
  uint32_t first = 0;               // the level of planes[0]
  std::vector<LitBitPlane> planes;  // levels first, first + 1, ...
};
uint32_t ChituV2LevelsPerSweep(const ScreenWindow& w, uint8_t levelCount, bool rowOrder);
PackedLevels PackChituV2Levels(const uint32_t* pixels, const ScreenWindow& w, uint8_t levelCount, bool rowOrder,
                               uint32_t first, uint32_t count);
void AppendChituV2Chunks(const PackedLevels& packed, const ScreenWindow& w, bool rowOrder, ChituV2Chunks& out);

}  // namespace vatcore::rasterpack
