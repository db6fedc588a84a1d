/*
 * Turns each scanned layer into a record of groups flagged by the island rule, with the layer's
 * labels kept as runs, and stacks these records so that the next layer can be judged against the
 * one below and a group can later be drawn as a bitmap. Both Analyse overloads pass a scanning
 * lambda to Append. Append holds analysis_ for the whole run, because scanner_ and scan_ are
 * shared by every analysis of the stack. It takes mutex_ only to read or change layers_.
 * firstKept_ turns a layer's absolute index into its place in layers_, so LayerCount and
 * FindGroupBitmap still work after older layers are dropped.
 */
#include "minima_stack.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vatcore::minimascan {

void ApplyIslandRule(const scan::LayerScanResult& scanned, const MinimaLayer* below, uint32_t miniPixelNumber,
                     std::vector<MinimaGroup>& groups) {
  // groups gets one entry per scanned group, placeholder 0 included, and each starts with isMinima
  // true and isTinyIsland false.
  groups.assign(scanned.groups.size(), MinimaGroup{});
  for (size_t g = 0; g < scanned.groups.size(); ++g) {
    const scan::GroupMeasure& m = scanned.groups[g];
    MinimaGroup& group = groups[g];
    group.measure = m;
    if (below != nullptr && g >= 1) {
      // The overlaps of group g with the layer below are overlaps[overlapStart[g]] up to but not
      // including overlaps[overlapStart[g + 1]]. Each previousId must index below->groups.
      for (uint32_t k = scanned.overlapStart[g]; k < scanned.overlapStart[g + 1]; ++k) {
        // A single pixel on a group below that is not a tiny island is enough to clear isMinima.
        // Resting only on tiny islands keeps the group an island.
        if (!below->groups[scanned.overlaps[k].previousId].isTinyIsland) {
          group.isMinima = false;
          break;
        }
      }
    }
    // The placeholder too, as every other group.
    if (m.numPixel < miniPixelNumber && m.supportedPixel == 0) {
      group.isMinima = false;
      group.isTinyIsland = true;
    }
  }
}

std::vector<uint8_t> MakeGroupBitmap(const GroupBitmapSource& group) {
  const scan::Box& box = group.box;
  const size_t w = box.width();
  const size_t h = box.height();
  std::vector<uint8_t> bitmap(w * h, 0);
  for (size_t k = 0; k < group.runs.size(); ++k) {
    const scan::Run& run = group.runs[k];
    const uint16_t x0 = std::max(run.x0, box.xMin);
    const uint16_t x1 = std::min(run.x1, box.xMax);
    // Runs are half-open in x, and box.yMax is exclusive. A run that is empty after clipping, or
    // whose row lies outside the box, is skipped.
    if (x0 >= x1 || group.rows[k] < box.yMin || group.rows[k] >= box.yMax) continue;
    uint8_t* row = bitmap.data() + (group.rows[k] - box.yMin) * w;
    std::fill(row + (x0 - box.xMin), row + (x1 - box.xMin), uint8_t{255});
  }
  return bitmap;
}

void MinimaStack::Clean() {
  std::vector<std::unique_ptr<MinimaLayer>> freed;
  {
    // Locks are taken in the same order as in Append, analysis_ then mutex_. Swapping into freed
    // lets the layers be destroyed after both locks are released.
    std::lock_guard<std::mutex> wait(analysis_);
    std::lock_guard<std::mutex> lock(mutex_);
    freed.swap(layers_);
    firstKept_ = 0;
  }
}

template <typename ScanLayer>
MinimaStack::Report MinimaStack::Append(const MinimaOptions& options, uint32_t* labelled, ScanLayer&& scan) {
  // The layer below stays alive while this lock is held: only Clean and the analysis itself
  // free layers.
  std::lock_guard<std::mutex> analysing(analysis_);
  const MinimaLayer* below = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!layers_.empty()) below = layers_.back().get();
  }
  // A stack set up again with another size starts afresh: the layer below no longer matches.
  if (below != nullptr && (below->width != options.width || below->height != options.height)) below = nullptr;

  auto layer = std::make_unique<MinimaLayer>();
  layer->width = options.width;
  layer->height = options.height;
  scan(below ? &below->runs : nullptr);
  ApplyIslandRule(scan_, below, options.miniPixelNumber, layer->groups);
  layer->pixelCount = scan_.pixelCount;
  // Keep the runs compactly: the scanner's arrays keep their capacity for the next layer.
  layer->runs.width = scan_.runs.width;
  layer->runs.height = scan_.runs.height;
  // assign copies only the elements, so the stored layer does not keep the scanner's spare
  // capacity.
  layer->runs.rowStart.assign(scan_.runs.rowStart.begin(), scan_.runs.rowStart.end());
  layer->runs.runs.assign(scan_.runs.runs.begin(), scan_.runs.runs.end());
  if (labelled != nullptr) scan::WriteLabels(layer->runs, labelled);

  // The report copies the groups before the layer is moved into layers_.
  Report report{layer->pixelCount, layer->groups};
  // freed is declared before lock, so dropped layers are destroyed after mutex_ is released but
  // while analysis_ is still held.
  std::vector<std::unique_ptr<MinimaLayer>> freed;
  std::lock_guard<std::mutex> lock(mutex_);
  layers_.push_back(std::move(layer));
  // For example, with keepLayers off, layers_ holds the old top and the new layer, so drop is 1.
  // firstKept_ goes from 4 to 5, and layers_[0] becomes layer 5.
  if (!options.keepLayers && layers_.size() > 1) {
    // Only the new layer is read again (by the next layer's island rule).
    const size_t drop = layers_.size() - 1;
    freed.reserve(drop);
    for (size_t k = 0; k < drop; ++k) freed.push_back(std::move(layers_[k]));
    layers_.erase(layers_.begin(), layers_.begin() + static_cast<std::ptrdiff_t>(drop));
    firstKept_ += static_cast<uint32_t>(drop);
  }
  return report;
}

MinimaStack::Report MinimaStack::Analyse(const MinimaOptions& options, const uint32_t* pixels, uint32_t* labelled) {
  return Append(options, labelled, [&](const scan::LayerRuns* below) {
    scanner_.Scan(pixels, options.width, options.height, below, scan_);
  });
}

MinimaStack::Report MinimaStack::Analyse(const MinimaOptions& options, const uint64_t* solidBits) {
  // This check runs before Append, so a refused call leaves the stack unchanged.
  if (options.needBuffer) {
    throw std::invalid_argument("needBuffer needs the layer's pixels: a layer given as bit planes has none to label");
  }
  // Candidates mean nothing to the island rule.
  const scan::LayerBits bits{solidBits, nullptr};
  return Append(options, nullptr, [&](const scan::LayerRuns* below) {
    scanner_.Scan(bits, options.width, options.height, below, scan_);
  });
}

uint32_t MinimaStack::LayerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // For example, with firstKept_ 5 and one kept layer, this returns 6.
  return firstKept_ + static_cast<uint32_t>(layers_.size());
}

uint32_t MinimaStack::KeptLayerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(layers_.size());
}

bool MinimaStack::FindGroupBitmap(uint32_t layerIndex, uint32_t groupId, GroupBitmapSource& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first test keeps the unsigned subtraction from wrapping. With firstKept_ 5, index 4 is
  // refused and index 5 reads layers_[0].
  if (layerIndex < firstKept_ || layerIndex - firstKept_ >= layers_.size()) return false;
  const MinimaLayer& layer = *layers_[layerIndex - firstKept_];
  // Only ids 1 to groupCount() are valid, so the placeholder 0 is never copied out.
  if (groupId == 0 || groupId > layer.groupCount()) return false;
  const MinimaGroup& g = layer.groups[groupId];
  out.box = g.measure.box;
  out.rows.clear();
  out.runs.clear();
  const scan::LayerRuns& runs = layer.runs;
  // Only the box's rows are searched, reading rowStart[y + 1], so rowStart needs an entry past
  // each box row.
  for (uint32_t y = out.box.yMin; y < out.box.yMax; ++y) {
    for (uint32_t r = runs.rowStart[y]; r < runs.rowStart[y + 1]; ++r) {
      if (runs.runs[r].id != groupId) continue;
      out.rows.push_back(static_cast<uint16_t>(y));
      out.runs.push_back(runs.runs[r]);
    }
  }
  return true;
}

}  // namespace vatcore::minimascan
