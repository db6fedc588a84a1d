// The layer stack of one support analysis (module-level state): the options, the compact
// records of every analysed layer (or only the last one, without keepLayers), the runs of the
// last one and the top-pixel map.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "group_bitmap.h"
#include "layer_analysis.h"
#include "layer_records.h"
#include "scan/layer_runs.h"
#include "scan/layer_scan.h"
#include "settings.h"

namespace vatcore::supportscan {

class LayerStack {
 public:
  LayerStack() = default;
  LayerStack(const LayerStack&) = delete;
  LayerStack& operator=(const LayerStack&) = delete;

  StackOptions options() const;
  // Stores `options`. With `reset` the analysed layers are freed and the top-pixel map is
  // cleared to width × height zeros (kept only while needBuffer is set: nothing else reads it).
  void Configure(const StackOptions& options, bool reset);
  // Frees every analysed layer; options and the top-pixel map stay.
  void Clean();

  // Analyses the layer `pixels` (width × height words, the stack's size) as the next layer.
  // With needBuffer, rewrites each solid pixel as kLabelFlag | group id. Throws
  // std::out_of_range when the size is not the stack's, std::bad_alloc when memory runs out
  // (before the append the layer is then not part of the stack). Analyses of one stack run
  // one at a time; Clean, Configure and lookups wait for a running one.
  LayerResult Analyse(uint32_t* pixels, uint16_t width, uint16_t height);
  // The same analysis of a layer given as bit planes (scan/bit_plane.h; `bits.candidate` may be
  // null: no candidates). The result is the word form's for the equivalent words. The raster
  // buffers need the layer's words: with needBuffer it throws std::invalid_argument, nothing
  // appended.
  LayerResult Analyse(const scan::LayerBits& bits, uint16_t width, uint16_t height);

  // Layers analysed since the stack was opened (or cleaned), kept or not.
  uint32_t LayerCount() const;
  // Layers whose records the stack holds: all of them with keepLayers, else at most one.
  uint32_t KeptLayerCount() const;
  // Copies what the bitmap of group `groupId` of layer `layerIndex` needs into `out`; false when
  // the stack holds no such layer or group (group 0 included, and a layer no longer kept).
  bool FindGroupBitmap(uint32_t layerIndex, uint32_t groupId, GroupBitmapSource& out) const;

  // For tests and the analysis: the record of layer `index`, which must be kept (not
  // synchronised; the host never analyses and reads at once).
  const StoredLayer& Layer(uint32_t index) const { return *layers_.at(index - firstKept_); }
  const std::vector<uint32_t>& topPixelMap() const { return topPixelMap_; }

 private:
  // One layer as the host gave it: its words (`pixels` set) or its bit planes.
  struct LayerInput {
    uint32_t* pixels = nullptr;
    scan::LayerBits bits;
  };
  // What an analysis reads of the stack when it starts: the options, the index the layer
  // takes and the record of the layer below (null for the first layer).
  struct LayerSlot {
    StackOptions options;
    uint32_t index = 0;
    StoredLayer* below = nullptr;
  };
  // The analysis in steps: open the slot (compacting the layer under the one below), check the
  // input, scan and append the record, inherit and place supports, fill the raster buffers,
  // report, then compact or free the layers below.
  LayerResult AnalyseLayer(const LayerInput& input, uint16_t width, uint16_t height);
  LayerSlot OpenSlot();
  StoredLayer& ScanAndAppend(const LayerInput& input, uint16_t width, uint16_t height, const LayerSlot& slot);
  void ReleaseBelow(const LayerSlot& slot);

  // Held for the whole analysis of a layer: a clean-up, a new analysis or a lookup made while
  // a layer is being analysed waits for it instead of freeing or reading records in use.
  mutable std::mutex analysis_;
  mutable std::mutex mutex_;  // held while layers_ changes or is looked up
  StackOptions options_;
  std::vector<std::unique_ptr<StoredLayer>> layers_;  // layers_[k] is layer firstKept_ + k
  uint32_t firstKept_ = 0;
  std::vector<uint32_t> topPixelMap_;
  // Working state of the analysis, kept between layers so its memory is reused.
  scan::LayerRuns lastRuns_;  // the runs of layers_.back()
  scan::LayerScanner scanner_;
  scan::LayerScanResult scan_;
  scan::GroupRunIndex groupRuns_;
};

}  // namespace vatcore::supportscan
