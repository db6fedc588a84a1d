// Prior-support inheritance: each group keeps the (at most four) supports of lower layers that
// hold it up, taken from the groups it rests on. A group's list is a four-slot ring that keeps
// the four most recently merged distinct supports.
#pragma once

#include <cstdint>
#include <span>

#include "layer_records.h"
#include "scan/layer_scan.h"

namespace vatcore::supportscan {

// Merges one support into `group`'s prior supports: nothing if already there; else appended
// while fewer than four are held, or written over slot priorCursor; the cursor then advances.
void MergePriorSupport(StoredGroup& group, const SupportRef& support);

// Merges the supports of one group of layer `layer` in order. Those are cells of one layer
// that `group` cannot hold yet, so only the last few writes survive; the earlier ones are
// skipped in whole turns of the ring.
void MergeLayerSupports(StoredGroup& group, std::span<const SupportPoint> supports, uint32_t layer);

// For each group of `layer` in id order and each group below it rests on (rising id), merges
// that group's prior supports, then its supports.
void InheritPriorSupports(StoredLayer& layer, const StoredLayer& previous, const scan::LayerScanResult& scan);

}  // namespace vatcore::supportscan
