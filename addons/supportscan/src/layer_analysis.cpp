#include "layer_analysis.h"

#include "layer_stack.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "prior_supports.h"
#include "scan/pixel_encoding.h"
#include "strength_model.h"
#include "support_placement.h"
#include "task_pool.h"

namespace vatcore::supportscan {

namespace {

std::unique_ptr<StoredLayer> MakeRecord(const scan::LayerScanResult& scan, uint32_t index, bool firstLayer) {
  auto layer = std::make_unique<StoredLayer>();
  layer->index = index;
  layer->width = scan.runs.width;
  layer->height = scan.runs.height;
  layer->pixelCount = scan.pixelCount;
  layer->groups.resize(scan.groups.size());
  for (size_t id = 1; id < scan.groups.size(); ++id) {
    StoredGroup& g = layer->groups[id];
    g.measure = scan.groups[id];
    g.strength = firstLayer ? 1.0f : 0.0f;
  }
  return layer;
}

// The strength of each group of the layer below, by id (empty for the first layer).
std::vector<float> StrengthsOf(const StoredLayer* below) {
  std::vector<float> strengths;
  if (below != nullptr) {
    strengths.reserve(below->groups.size());
    for (const StoredGroup& g : below->groups) strengths.push_back(g.strength);
  }
  return strengths;
}

// The overlaps of group `id` with the layer below, by rising id there.
std::span<const scan::Overlap> OverlapsOf(const scan::LayerScanResult& scan, uint32_t id) {
  return std::span<const scan::Overlap>(scan.overlaps.data() + scan.overlapStart[id],
                                        scan.overlapStart[id + 1] - scan.overlapStart[id]);
}

// The pixels of group `id` as the placement reads them: its runs as spans, its box, and where
// its candidates are (`pixels` when set, else `candidateBits`).
GroupPixels PixelsOfGroup(const StoredLayer& layer, uint32_t id, const scan::LayerRuns& runs,
                          const scan::GroupRunIndex& groupRuns, const uint32_t* pixels, const uint64_t* candidateBits) {
  GroupPixels out;
  out.pixels = pixels;
  out.candidateBits = candidateBits;
  out.width = layer.width;
  out.box = layer.groups[id].measure.box;
  out.spans.reserve(groupRuns.start[id + 1] - groupRuns.start[id]);
  for (uint32_t k = groupRuns.start[id]; k < groupRuns.start[id + 1]; ++k) {
    const scan::Run& run = runs.runs[groupRuns.runs[k]];
    out.spans.push_back({groupRuns.rows[k], run.x0, run.x1});
  }
  return out;
}

PlacementRequest RequestFor(const GroupNeed& need, const StoredGroup& group, const SupportSettings& settings) {
  PlacementRequest request;
  request.supportCount = need.supportCount;
  request.stepX = need.stepX;
  request.stepY = need.stepY;
  request.bigRadius = settings.bigRadius;
  request.smallRadius = settings.smallRadius;
  request.order = settings.placementOrder;
  request.priorSupports = std::span<const SupportRef>(group.priorSupports.data(), group.priorCount);
  return request;
}

// Appends the supports and cell roles of `placement` to the layer as group `group`'s.
void StorePlacement(StoredLayer& layer, StoredGroup& group, Placement& placement) {
  // Make room first, so that nothing below can fail half-way.
  layer.supports.reserve(layer.supports.size() + placement.supports.size());
  layer.roles.reserve(layer.roles.size() + 1);
  group.supportsBegin = static_cast<uint32_t>(layer.supports.size());
  group.supportsCount = static_cast<uint32_t>(placement.supports.size());
  layer.supports.insert(layer.supports.end(), placement.supports.begin(), placement.supports.end());
  group.rolesIndex = static_cast<uint32_t>(layer.roles.size());
  layer.roles.push_back(std::move(placement.roles));
}

// Support need and placement of every group, one task per group in id order.
// Candidates are read from `pixels` when set, else from `candidateBits` (null: none).
void PlaceLayerSupports(StoredLayer& layer, const StoredLayer* below, const scan::LayerScanResult& scan,
                        const scan::LayerRuns& runs, scan::GroupRunIndex& groupRuns, const uint32_t* pixels,
                        const uint64_t* candidateBits, const SupportSettings& settings) {
  scan::IndexRunsByGroup(runs, layer.groupCount(), groupRuns);
  const std::vector<float> belowStrengths = StrengthsOf(below);
  const BaseStrengths base(belowStrengths, settings.strengthTransmited);

  auto task = [&](uint32_t id) {
    StoredGroup& group = layer.groups[id];
    const scan::GroupMeasure& m = group.measure;
    const GroupFacts facts{m.numPixel, m.supportedPixel, m.candidateCount, m.box.width(), m.box.height()};
    const GroupNeed need =
        ComputeGroupNeed(facts, below == nullptr, OverlapsOf(scan, id), below ? &base : nullptr, settings);
    group.strength = need.strength;
    group.isIsland = need.isIsland;
    if (need.supportCount == 0) return;
    Placement placement = PlaceSupports(PixelsOfGroup(layer, id, runs, groupRuns, pixels, candidateBits),
                                        RequestFor(need, group, settings));
    StorePlacement(layer, group, placement);
  };

  SingleThreadPool pool(task);
  for (uint32_t id = 1; id <= layer.groupCount(); ++id) pool.Submit(id);
  pool.Finish();
}

LayerReport MakeReport(const StoredLayer& layer) {
  LayerReport report;
  report.width = layer.width;
  report.height = layer.height;
  report.pixelCount = layer.pixelCount;
  report.groupCount = layer.groupCount();
  report.groups.reserve(layer.groupCount());
  report.supports.reserve(layer.supports.size());
  for (uint32_t id = 1; id <= layer.groupCount(); ++id) {
    const StoredGroup& g = layer.groups[id];
    GroupReport r;
    r.measure = g.measure;
    r.supportsBegin = static_cast<uint32_t>(report.supports.size());
    r.supportsCount = g.supportsCount;
    for (uint32_t k = 0; k < g.supportsCount; ++k) {
      const SupportPoint& p = layer.supports[g.supportsBegin + k];
      report.supports.push_back({p.x, p.y, layer.z(), g.isIsland});
    }
    report.groups.push_back(r);
  }
  return report;
}

// Refuses a layer the stack cannot analyse as configured, before anything is scanned.
void CheckLayerInput(bool hasPixels, uint16_t width, uint16_t height, const StackOptions& options,
                     size_t topPixelMapSize) {
  if (width != options.width || height != options.height) {
    throw std::out_of_range("the layer is not of the analysis size");
  }
  if (!hasPixels && options.needBuffer) {
    throw std::invalid_argument(
        "needBuffer needs the layer's pixels: a layer given as bit planes has no raster buffers");
  }
  if (options.needBuffer && topPixelMapSize != static_cast<size_t>(width) * height) {
    throw std::out_of_range("the top-pixel map is not of the layer size");
  }
}

// The raster buffers of a layer given as words: the blue byte of each solid pixel, the
// top-pixel map with this layer's solid pixels marked (`top`, updated in place, copied into
// the result) and `pixels` rewritten as group labels.
void FillRasterBuffers(const scan::LayerRuns& runs, uint32_t* pixels, uint32_t width, uint32_t height, uint32_t index,
                       uint32_t* top, LayerResult& result) {
  const size_t pixelTotal = static_cast<size_t>(width) * height;
  result.hasBuffers = true;
  result.blueMap = BlockPool::Shared().Acquire(pixelTotal);
  result.topPixels = BlockPool::Shared().Acquire(pixelTotal * 4);
  uint8_t* blue = result.blueMap.data();
  const uint32_t topWord = 0xFE000000u | (index & 0xFFFFFFu);
  if (pixelTotal != 0) std::memset(blue, 0, pixelTotal);
  for (uint32_t y = 0; y < height; ++y) {
    const size_t rowBase = static_cast<size_t>(y) * width;
    for (uint32_t r = runs.rowStart[y]; r < runs.rowStart[y + 1]; ++r) {
      const scan::Run& run = runs.runs[r];
      for (uint32_t x = run.x0; x < run.x1; ++x) blue[rowBase + x] = scan::BlueOf(pixels[rowBase + x]);
      std::fill(top + rowBase + run.x0, top + rowBase + run.x1, topWord);
    }
  }
  scan::WriteLabels(runs, pixels);
  if (pixelTotal != 0) std::memcpy(result.topPixels.data(), top, pixelTotal * 4);
}

}  // namespace

LayerResult LayerStack::Analyse(uint32_t* pixels, uint16_t width, uint16_t height) {
  return AnalyseLayer(LayerInput{pixels, {}}, width, height);
}

LayerResult LayerStack::Analyse(const scan::LayerBits& bits, uint16_t width, uint16_t height) {
  return AnalyseLayer(LayerInput{nullptr, bits}, width, height);
}

LayerResult LayerStack::AnalyseLayer(const LayerInput& input, uint16_t width, uint16_t height) {
  std::lock_guard<std::mutex> analysing(analysis_);
  const LayerSlot slot = OpenSlot();
  CheckLayerInput(input.pixels != nullptr, width, height, slot.options, topPixelMap_.size());
  StoredLayer& layer = ScanAndAppend(input, width, height, slot);
  const scan::LayerRuns& runs = lastRuns_;

  if (slot.below != nullptr) InheritPriorSupports(layer, *slot.below, scan_);
  if (slot.options.addSupport) {
    PlaceLayerSupports(layer, slot.below, scan_, runs, groupRuns_, input.pixels, input.bits.candidate,
                       slot.options.settings);
  }

  LayerResult result;
  if (slot.options.needBuffer) {  // the layer came as words (refused above otherwise)
    FillRasterBuffers(runs, input.pixels, width, height, slot.index, topPixelMap_.data(), result);
  }
  result.report = MakeReport(layer);
  ReleaseBelow(slot);
  return result;
}

LayerStack::LayerSlot LayerStack::OpenSlot() {
  std::lock_guard<std::mutex> lock(mutex_);
  LayerSlot slot;
  slot.options = options_;
  const size_t kept = layers_.size();
  slot.index = firstKept_ + static_cast<uint32_t>(kept);
  slot.below = kept == 0 ? nullptr : layers_.back().get();
  // Layers under the previous one are read no more except for group bitmaps (normally
  // compacted already at the end of the analysis above them).
  if (kept >= 2) layers_[kept - 2]->Compact();
  return slot;
}

StoredLayer& LayerStack::ScanAndAppend(const LayerInput& input, uint16_t width, uint16_t height,
                                       const LayerSlot& slot) {
  const scan::LayerRuns* previous = slot.below ? &lastRuns_ : nullptr;
  if (input.pixels != nullptr) {
    scanner_.Scan(input.pixels, width, height, previous, scan_);
  } else {
    scanner_.Scan(input.bits, width, height, previous, scan_);
  }
  std::unique_ptr<StoredLayer> record = MakeRecord(scan_, slot.index, slot.below == nullptr);
  StoredLayer& layer = *record;
  std::lock_guard<std::mutex> lock(mutex_);
  layers_.push_back(std::move(record));
  std::swap(lastRuns_, scan_.runs);
  return layer;
}

void LayerStack::ReleaseBelow(const LayerSlot& slot) {
  if (slot.below == nullptr) return;
  // Freed after the lock is let go.
  std::vector<std::unique_ptr<StoredLayer>> freed;
  std::lock_guard<std::mutex> lock(mutex_);
  if (slot.options.keepLayers) {
    slot.below->Compact();
    return;
  }
  const size_t drop = layers_.size() - 1;
  freed.reserve(drop);
  for (size_t k = 0; k < drop; ++k) freed.push_back(std::move(layers_[k]));
  layers_.erase(layers_.begin(), layers_.begin() + static_cast<std::ptrdiff_t>(drop));
  firstKept_ += static_cast<uint32_t>(drop);
}

}  // namespace vatcore::supportscan
