/*
 * Keeps each group's prior supports in a four-slot ring: duplicates are skipped, free slots fill
 * first, and then the cursor's slot is overwritten.
 */
#include "prior_supports.h"

namespace vatcore::supportscan {

void MergePriorSupport(StoredGroup& group, const SupportRef& support) {
  for (uint8_t i = 0; i < group.priorCount; ++i) {
    if (group.priorSupports[i] == support) return;
  }
  if (group.priorCount < 4) {
    group.priorSupports[group.priorCount++] = support;
  } else {
    group.priorSupports[group.priorCursor] = support;
  }
  // The cursor advances during the fill too, so after four appends it is back at 0, the oldest
  // entry.
  group.priorCursor = static_cast<uint8_t>((group.priorCursor + 1) & 3);
}

void MergeLayerSupports(StoredGroup& group, std::span<const SupportPoint> supports, uint32_t layer) {
  size_t i = 0;
  // Fill the free slots first; from then on each new support overwrites the cursor's slot.
  while (i < supports.size() && group.priorCount < 4) {
    MergePriorSupport(group, {supports[i].x, supports[i].y, layer});
    ++i;
  }
  const size_t remaining = supports.size() - i;
  // Skips a multiple of four, each one whole turn of the ring; with 10 remaining, 4 are skipped
  // and the last 6 merged.
  if (remaining >= 8) i += (remaining - 4) / 4 * 4;  // whole turns, all overwritten later
  for (; i < supports.size(); ++i) MergePriorSupport(group, {supports[i].x, supports[i].y, layer});
}

void InheritPriorSupports(StoredLayer& layer, const StoredLayer& previous, const scan::LayerScanResult& scan) {
  for (uint32_t id = 1; id <= layer.groupCount(); ++id) {
    StoredGroup& group = layer.groups[id];
    // overlaps[overlapStart[id], overlapStart[id + 1]) lists the groups below that group id rests
    // on; previous must still hold its full records.
    for (uint32_t k = scan.overlapStart[id]; k < scan.overlapStart[id + 1]; ++k) {
      const StoredGroup& below = previous.groups[scan.overlaps[k].previousId];
      for (uint8_t p = 0; p < below.priorCount; ++p) MergePriorSupport(group, below.priorSupports[p]);
      MergeLayerSupports(group, std::span(previous.supports).subspan(below.supportsBegin, below.supportsCount),
                         previous.index);
    }
  }
}

}  // namespace vatcore::supportscan
