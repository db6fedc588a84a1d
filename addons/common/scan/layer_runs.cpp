/*
 * Answers questions about a LayerRuns from its runs alone: LabelAt binary-searches one row,
 * IndexRunsByGroup counting-sorts run indices by group id into CSR form, and WriteLabels expands
 * the runs back into label words.
 */
#include "scan/layer_runs.h"

#include <algorithm>

#include "scan/pixel_encoding.h"

namespace vatcore::scan {

uint32_t LayerRuns::LabelAt(uint16_t x, uint16_t y) const {
  if (y >= height || x >= width) return 0;
  const Run* first = runs.data() + rowStart[y];
  const Run* last = runs.data() + rowStart[y + 1];
  // The first run ending after x. With runs [2,5) and [8,10) and x = 6, this is [8,10); since 8 >
  // 6, x is background and the result is 0.
  const Run* it = std::upper_bound(first, last, x, [](uint16_t value, const Run& run) { return value < run.x1; });
  return (it != last && it->x0 <= x) ? it->id : 0;
}

void IndexRunsByGroup(const LayerRuns& layer, uint32_t groupCount, GroupRunIndex& index) {
  const size_t groups = static_cast<size_t>(groupCount) + 2;
  index.start.assign(groups, 0);
  // Counts go one slot up, so the prefix sum below leaves start[g] at group g's first slot.
  for (const Run& run : layer.runs) ++index.start[run.id + 1];
  for (size_t g = 1; g < groups; ++g) index.start[g] += index.start[g - 1];
  index.runs.resize(layer.runs.size());
  index.rows.resize(layer.runs.size());
  // Fill cursors, one per id. Rows are walked top to bottom, so each group's runs land in
  // row-major order.
  std::vector<uint32_t> next(index.start.begin(), index.start.end() - 1);
  for (uint32_t y = 0; y < layer.height; ++y) {
    for (uint32_t r = layer.rowStart[y]; r < layer.rowStart[y + 1]; ++r) {
      const uint32_t slot = next[layer.runs[r].id]++;
      index.runs[slot] = r;
      index.rows[slot] = static_cast<uint16_t>(y);
    }
  }
}

void WriteLabels(const LayerRuns& layer, uint32_t* pixels) {
  for (uint32_t y = 0; y < layer.height; ++y) {
    uint32_t* row = pixels + static_cast<size_t>(y) * layer.width;
    for (uint32_t r = layer.rowStart[y]; r < layer.rowStart[y + 1]; ++r) {
      const Run& run = layer.runs[r];
      std::fill(row + run.x0, row + run.x1, LabelWord(run.id));
    }
  }
}

}  // namespace vatcore::scan
