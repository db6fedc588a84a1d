// A labelled layer kept as runs: every maximal horizontal stretch of solid pixels of one
// row, with the id of the group it belongs to. Slice layers are mostly long runs, so this is
// far smaller than a label per pixel and is what the next layer's scan reads.
#pragma once

#include <cstdint>
#include <vector>

namespace vatcore::scan {

struct Run {
  uint16_t x0;  // first pixel
  uint16_t x1;  // one past the last pixel
  uint32_t id;  // group id, 1-based
};

struct LayerRuns {
  uint16_t width = 0;
  uint16_t height = 0;
  // Runs of row y are runs[rowStart[y] .. rowStart[y + 1]), left to right.
  std::vector<uint32_t> rowStart;
  std::vector<Run> runs;

  bool empty() const { return rowStart.empty(); }
  // The group id of pixel (x, y), 0 for background. Binary search in the row.
  uint32_t LabelAt(uint16_t x, uint16_t y) const;
  // Forgets the layer, keeping the capacity.
  void Clear() {
    width = height = 0;
    rowStart.clear();
    runs.clear();
  }
};

// The runs of each group: CSR over group ids, run indices in row-major order.
struct GroupRunIndex {
  std::vector<uint32_t> start;  // groupCount + 2 entries; group g owns [start[g], start[g + 1])
  std::vector<uint32_t> runs;   // indices into LayerRuns::runs
  std::vector<uint16_t> rows;   // the row of each run index, parallel to `runs`
};

// Groups the runs of `layer` by id (ids 1 .. groupCount). Reuses `index`'s capacity.
void IndexRunsByGroup(const LayerRuns& layer, uint32_t groupCount, GroupRunIndex& index);

// Writes the label word (kLabelFlag | id) into every solid pixel of `pixels`
// (width × height words, row-major); background words are left as they are.
void WriteLabels(const LayerRuns& layer, uint32_t* pixels);

}  // namespace vatcore::scan
