/*
 * Configures, clears and queries the layer stack. Calls that free or read layer records take
 * analysis_ and then mutex_, so they wait for a running analysis; counts and options take mutex_
 * alone. Indices count every analysed layer, since layers_[k] is layer firstKept_ + k.
 */
#include "layer_stack.h"

namespace vatcore::supportscan {

StackOptions LayerStack::options() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_;
}

void LayerStack::Configure(const StackOptions& options, bool reset) {
  // analysis_ is taken before mutex_ here, in Clean and in FindGroupBitmap alike.
  std::lock_guard<std::mutex> wait(analysis_);
  std::lock_guard<std::mutex> lock(mutex_);
  options_ = options;
  if (!reset) return;
  layers_.clear();
  firstKept_ = 0;
  lastRuns_.Clear();
  if (options.needBuffer) {
    // The cast comes before the multiply because width and height are 16-bit and 65535 × 65535
    // overflows int.
    topPixelMap_.assign(static_cast<size_t>(options.width) * options.height, 0);
  } else {
    topPixelMap_.clear();
    topPixelMap_.shrink_to_fit();
  }
}

void LayerStack::Clean() {
  std::lock_guard<std::mutex> wait(analysis_);
  std::lock_guard<std::mutex> lock(mutex_);
  layers_.clear();
  layers_.shrink_to_fit();
  firstKept_ = 0;
  // Default-constructed objects replace the working state here, whereas Configure only calls Clear
  // on the runs.
  lastRuns_ = scan::LayerRuns{};
  scan_ = scan::LayerScanResult{};
  scanner_ = scan::LayerScanner{};
  groupRuns_ = scan::GroupRunIndex{};
}

uint32_t LayerStack::LayerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstKept_ + static_cast<uint32_t>(layers_.size());
}

uint32_t LayerStack::KeptLayerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(layers_.size());
}

bool LayerStack::FindGroupBitmap(uint32_t layerIndex, uint32_t groupId, GroupBitmapSource& out) const {
  std::lock_guard<std::mutex> wait(analysis_);
  std::lock_guard<std::mutex> lock(mutex_);
  // Testing firstKept_ first keeps the subtraction from wrapping; with firstKept_ 5 and one kept
  // layer, only index 5 is found.
  if (layerIndex < firstKept_ || layerIndex - firstKept_ >= layers_.size()) return false;
  const StoredLayer& layer = *layers_[layerIndex - firstKept_];
  if (groupId == 0 || groupId > layer.groupCount()) return false;
  const GroupBox box = layer.Box(groupId);
  out.width = box.box.width();
  out.height = box.box.height();
  out.placed = box.rolesIndex != StoredGroup::kNoRoles;
  out.roles = out.placed ? layer.roles[box.rolesIndex] : CellRoles{};
  return true;
}

}  // namespace vatcore::supportscan
