// Which of several equally crowded samples the thinning removes first.
//
// kRowMajor: the first in row-major order of the grid. On a regular grid every interior
// sample has the same neighbourhood, so at the start all their scores are equal, and removing
// them in row-major order sweeps the overhang from its first rows again and again: when the
// wanted count is reached, the first rows have been swept once more than the last, and the
// survivors pile up towards the last rows.
// kSpread: the grid rows in bit-reversed order of their index (0, then the middle row, then
// the quarter rows, ...), each row in one direction or the other as a fixed pseudo-random bit
// of its index says. Successive sweeps then fall evenly over the whole overhang, so wherever
// the count is reached the extra sweep is spread thinly over all of it, with no direction; the
// rank depends on the grid position alone, so the result is the same on every machine and
// thread count; distinct grid points never share a rank. Like the row-major order, a row is
// swept from one end to the other before the next starts, so successive removals stay close
// together in memory and the thinning keeps its speed.
#pragma once

#include <cstdint>

namespace vatcore::supportscan {

enum class PlacementOrder : uint8_t { kSpread, kRowMajor };

// The part of the spread rank that grid row gy gives its points: its index bit-reversed in the
// high 16 bits, and in bit 0 the direction of its sweep (a fixed pseudo-random bit, an integer
// mix of the index).
inline uint32_t SpreadRowRank(uint32_t gy) {
  uint32_t r = gy & 0xFFFFu;
  r = ((r >> 1) & 0x5555u) | ((r & 0x5555u) << 1);
  r = ((r >> 2) & 0x3333u) | ((r & 0x3333u) << 2);
  r = ((r >> 4) & 0x0F0Fu) | ((r & 0x0F0Fu) << 4);
  r = ((r >> 8) & 0x00FFu) | ((r & 0x00FFu) << 8);
  uint32_t h = (gy & 0xFFFFu) * 0x9E3779B1u;
  h ^= h >> 15;
  h *= 0x85EBCA77u;
  h ^= h >> 13;
  return (r << 16) | ((h >> 16) & 1u);
}

// The rank of the gx-th point of a row whose SpreadRowRank is `row`.
inline uint32_t SpreadRankInRow(uint32_t row, uint32_t gx) {
  const uint32_t column = gx & 0xFFFFu;
  return (row & 0xFFFF0000u) | ((row & 1u) ? 0xFFFFu - column : column);
}

// The rank of grid point (gx, gy) (the gx-th point of grid row gy) in the spread order; lower
// goes first.
inline uint32_t SpreadRank(uint32_t gx, uint32_t gy) { return SpreadRankInRow(SpreadRowRank(gy), gx); }

}  // namespace vatcore::supportscan
