// The layer scan: splits a layer's solid pixels into 4-connected groups, numbers the groups
// in the order a row-major visit first meets them (from 1), measures each group and counts
// how its pixels rest on the groups of the previous layer.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/bit_plane.h"
#include "scan/box.h"
#include "scan/layer_runs.h"

namespace vatcore::scan {

struct GroupMeasure {
  uint32_t numPixel = 0;
  uint32_t supportedPixel = 0;  // pixels lying on a solid pixel of the previous layer
  uint32_t candidateCount = 0;  // pixels whose blue byte is below 255 (or candidate bit set)
  Box box;
};

// `count` pixels of a group lie on pixels of the previous layer's group `previousId`.
struct Overlap {
  uint32_t previousId;
  uint32_t count;
};

struct LayerScanResult {
  LayerRuns runs;
  std::vector<GroupMeasure> groups;  // element 0 is an all-zero placeholder; element i is group i
  uint64_t pixelCount = 0;
  // Overlaps of group g: overlaps[overlapStart[g] .. overlapStart[g + 1]), by rising previousId,
  // counts never 0.
  std::vector<uint32_t> overlapStart;
  std::vector<Overlap> overlaps;

  uint32_t groupCount() const { return static_cast<uint32_t>(groups.size() - 1); }
};

// Scans layers one after the other, keeping its working memory between calls.
class LayerScanner {
 public:
  // Reads `pixels` (width × height words, row-major, untouched) and fills `out`. `previous`,
  // when not null, is the labelled layer below, of the same size. Throws std::bad_alloc, or
  // std::length_error when the layer has more runs than 32-bit indices can hold.
  void Scan(const uint32_t* pixels, uint16_t width, uint16_t height, const LayerRuns* previous, LayerScanResult& out);
  // The same scan of a layer given as bit planes (BitPlaneWordsPerRow(width) words per row,
  // untouched); `out` is what the word scan gives for the equivalent words. Reads the planes a
  // word (64 pixels) at a time.
  void Scan(const LayerBits& bits, uint16_t width, uint16_t height, const LayerRuns* previous, LayerScanResult& out);

 private:
  // The runs of every row, from masksOfRow(y, base, count, solid, candidate), which gives the
  // solid and candidate bits of pixels [base, base + count) of row y (count ≤ 64, bit i for
  // pixel base + i, nothing above bit count − 1, candidates only where solid).
  template <typename MasksOfRow>
  void FindRuns(uint16_t width, uint16_t height, LayerRuns& runs, MasksOfRow&& masksOfRow);
  // What follows FindRuns, the same for both forms.
  void Finish(const LayerRuns* previous, LayerScanResult& out);
  void Link(LayerRuns& runs);
  void Measure(LayerScanResult& out);
  // The overlaps of each group with the layer below, by group then previous id: the rows are
  // swept into pairs (consecutive ones of one pair of groups merged), the pairs counting-sorted
  // by group, then each group's entries sorted and merged.
  void CountOverlaps(const LayerRuns& previous, LayerScanResult& out);
  void PairOverlaps(const LayerRuns& previous, LayerScanResult& out);
  void GroupPairs(LayerScanResult& out);

  std::vector<uint32_t> parent_;      // union-find over runs
  std::vector<uint32_t> candidates_;  // candidate pixels of each run
  std::vector<uint32_t> lastEntry_;   // per group, its latest overlap entry while counting
  struct Pair {
    uint32_t group;
    Overlap overlap;
  };
  std::vector<Pair> pairs_;
};

}  // namespace vatcore::scan
