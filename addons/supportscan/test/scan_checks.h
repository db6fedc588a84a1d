// A layer scan compared with the column-walk fill of reference_model.h, shared by the seeded
// random test and the fuzz target: runs, labels, group measures and overlaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reference_model.h"
#include "scan/layer_scan.h"

namespace vatcore::supportscan::testing {

// The first difference between `scan` and `ref` (the reference's view of the same layer,
// scanned on the same previous layer), or the empty text when they agree. `host` holds the
// layer's words as scanned.
inline std::string DifferenceFromReference(const vatcore::scan::LayerScanResult& scan, const reference::Layer& ref,
                                           const std::vector<uint32_t>& host) {
  using vatcore::scan::Run;
  const vatcore::scan::LayerRuns& runs = scan.runs;
  if (scan.groups.size() != ref.groups.size()) {
    return std::to_string(scan.groupCount()) + " groups, the fill finds " + std::to_string(ref.groups.size() - 1);
  }
  if (scan.pixelCount != ref.pixelCount) return "pixel count " + std::to_string(scan.pixelCount);
  if (scan.overlapStart.size() != scan.groups.size() + 1 || scan.overlapStart.back() != scan.overlaps.size()) {
    return "overlap starts do not cover the overlaps";
  }
  // Runs: rows in order, each run non-empty, inside the row, and maximal (a gap before the next).
  if (runs.rowStart.size() != size_t{ref.height} + 1 || runs.rowStart[ref.height] != runs.runs.size()) {
    return "row starts do not cover the runs";
  }
  for (uint32_t y = 0; y < ref.height; ++y) {
    if (runs.rowStart[y] > runs.rowStart[y + 1]) return "row " + std::to_string(y) + " starts after the next";
    for (uint32_t r = runs.rowStart[y]; r < runs.rowStart[y + 1]; ++r) {
      const Run& run = runs.runs[r];
      const bool gapBefore = r == runs.rowStart[y] || runs.runs[r - 1].x1 < run.x0;
      if (run.x0 >= run.x1 || run.x1 > ref.width || !gapBefore) {
        return "run " + std::to_string(r) + " of row " + std::to_string(y) + " is not a maximal run";
      }
    }
  }
  std::vector<uint32_t> labelled = host;
  vatcore::scan::WriteLabels(runs, labelled.data());
  if (labelled != ref.pixels) return "labelled words differ";
  for (uint32_t y = 0; y < ref.height; ++y) {
    for (uint32_t x = 0; x < ref.width; ++x) {
      if (runs.LabelAt(static_cast<uint16_t>(x), static_cast<uint16_t>(y)) != ref.labels[size_t{y} * ref.width + x]) {
        return "LabelAt(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  for (size_t id = 1; id < ref.groups.size(); ++id) {
    const vatcore::scan::GroupMeasure& g = scan.groups[id];
    const reference::Group& r = ref.groups[id];
    const std::string group = "group " + std::to_string(id) + ": ";
    if (g.numPixel != r.numPixel) return group + "numPixel";
    if (g.supportedPixel != r.supportedPixel) return group + "supportedPixel";
    if (g.candidateCount != r.candidateCount) return group + "candidateCount";
    if (g.box.xMin != r.xMin || g.box.xMax != r.xMax || g.box.yMin != r.yMin || g.box.yMax != r.yMax)
      return group + "box";
    // Overlaps: rising previous ids, no zero count, the dense counts of the fill.
    std::vector<uint32_t> dense(r.overlap.size(), 0);
    for (uint32_t e = scan.overlapStart[id]; e < scan.overlapStart[id + 1]; ++e) {
      const vatcore::scan::Overlap& o = scan.overlaps[e];
      if (o.count == 0) return group + "an overlap of count 0";
      if (e > scan.overlapStart[id] && o.previousId <= scan.overlaps[e - 1].previousId) {
        return group + "overlaps not by rising id";
      }
      if (o.previousId >= dense.size()) return group + "overlap with a group the layer below lacks";
      dense[o.previousId] = o.count;
    }
    if (dense != r.overlap) return group + "overlap counts";
  }
  return {};
}

}  // namespace vatcore::supportscan::testing
