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

// Support need and placement of every group, one task per group in id order.
// Candidates are read from `pixels` when set, else from `candidateBits` (null: none).
void PlaceLayerSupports(StoredLayer& layer, const StoredLayer* below, const scan::LayerScanResult& scan,
                        const scan::LayerRuns& runs, scan::GroupRunIndex& groupRuns, const uint32_t* pixels,
                        const uint64_t* candidateBits, const SupportSettings& settings) {
  scan::IndexRunsByGroup(runs, layer.groupCount(), groupRuns);
  std::vector<float> belowStrengths;
  if (below != nullptr) {
    belowStrengths.reserve(below->groups.size());
    for (const StoredGroup& g : below->groups) belowStrengths.push_back(g.strength);
  }
  const BaseStrengths base(belowStrengths, settings.strengthTransmited);

  auto task = [&](uint32_t id) {
    StoredGroup& group = layer.groups[id];
    const scan::GroupMeasure& m = group.measure;
    const GroupFacts facts{m.numPixel, m.supportedPixel, m.candidateCount, m.box.width(), m.box.height()};
    const std::span<const scan::Overlap> overlaps(scan.overlaps.data() + scan.overlapStart[id],
                                                  scan.overlapStart[id + 1] - scan.overlapStart[id]);
    const GroupNeed need = ComputeGroupNeed(facts, below == nullptr, overlaps, below ? &base : nullptr, settings);
    group.strength = need.strength;
    group.isIsland = need.isIsland;
    if (need.supportCount == 0) return;

    GroupPixels pixelsOfGroup;
    pixelsOfGroup.pixels = pixels;
    pixelsOfGroup.candidateBits = candidateBits;
    pixelsOfGroup.width = layer.width;
    pixelsOfGroup.box = group.measure.box;
    pixelsOfGroup.spans.reserve(groupRuns.start[id + 1] - groupRuns.start[id]);
    for (uint32_t k = groupRuns.start[id]; k < groupRuns.start[id + 1]; ++k) {
      const scan::Run& run = runs.runs[groupRuns.runs[k]];
      pixelsOfGroup.spans.push_back({groupRuns.rows[k], run.x0, run.x1});
    }
    PlacementRequest request;
    request.supportCount = need.supportCount;
    request.stepX = need.stepX;
    request.stepY = need.stepY;
    request.bigRadius = settings.bigRadius;
    request.smallRadius = settings.smallRadius;
    request.order = settings.placementOrder;
    request.priorSupports = std::span<const SupportRef>(group.priorSupports.data(), group.priorCount);
    Placement placement = PlaceSupports(pixelsOfGroup, request);

    // Make room first, so that nothing below can fail half-way.
    layer.supports.reserve(layer.supports.size() + placement.supports.size());
    layer.roles.reserve(layer.roles.size() + 1);
    group.supportsBegin = static_cast<uint32_t>(layer.supports.size());
    group.supportsCount = static_cast<uint32_t>(placement.supports.size());
    layer.supports.insert(layer.supports.end(), placement.supports.begin(), placement.supports.end());
    group.rolesIndex = static_cast<uint32_t>(layer.roles.size());
    layer.roles.push_back(std::move(placement.roles));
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

}  // namespace

LayerResult LayerStack::Analyse(uint32_t* pixels, uint16_t width, uint16_t height) {
  return AnalyseLayer(LayerInput{pixels, {}}, width, height);
}

LayerResult LayerStack::Analyse(const scan::LayerBits& bits, uint16_t width, uint16_t height) {
  return AnalyseLayer(LayerInput{nullptr, bits}, width, height);
}

LayerResult LayerStack::AnalyseLayer(const LayerInput& input, uint16_t width, uint16_t height) {
  LayerStack& stack = *this;
  uint32_t* const pixels = input.pixels;
  std::lock_guard<std::mutex> analysing(stack.analysis_);
  StackOptions options;
  uint32_t index;
  StoredLayer* below;
  {
    std::lock_guard<std::mutex> lock(stack.mutex_);
    options = stack.options_;
    const size_t kept = stack.layers_.size();
    index = stack.firstKept_ + static_cast<uint32_t>(kept);
    below = kept == 0 ? nullptr : stack.layers_.back().get();
    // Layers under the previous one are read no more except for group bitmaps (normally
    // compacted already at the end of the analysis above them).
    if (kept >= 2) stack.layers_[kept - 2]->Compact();
  }
  if (width != options.width || height != options.height) {
    throw std::out_of_range("the layer is not of the analysis size");
  }
  if (pixels == nullptr && options.needBuffer) {
    throw std::invalid_argument(
        "needBuffer needs the layer's pixels: a layer given as bit planes has no raster buffers");
  }
  const size_t pixelTotal = static_cast<size_t>(width) * height;
  if (options.needBuffer && stack.topPixelMap_.size() != pixelTotal) {
    throw std::out_of_range("the top-pixel map is not of the layer size");
  }

  const scan::LayerRuns* previous = below ? &stack.lastRuns_ : nullptr;
  if (pixels != nullptr) {
    stack.scanner_.Scan(pixels, width, height, previous, stack.scan_);
  } else {
    stack.scanner_.Scan(input.bits, width, height, previous, stack.scan_);
  }
  std::unique_ptr<StoredLayer> record = MakeRecord(stack.scan_, index, below == nullptr);
  StoredLayer& layer = *record;
  {
    std::lock_guard<std::mutex> lock(stack.mutex_);
    stack.layers_.push_back(std::move(record));
    std::swap(stack.lastRuns_, stack.scan_.runs);
  }
  const scan::LayerRuns& runs = stack.lastRuns_;

  if (below != nullptr) InheritPriorSupports(layer, *below, stack.scan_);
  if (options.addSupport) {
    PlaceLayerSupports(layer, below, stack.scan_, runs, stack.groupRuns_, pixels, input.bits.candidate,
                       options.settings);
  }

  LayerResult result;
  if (options.needBuffer) {  // the layer came as words (refused above otherwise)
    result.hasBuffers = true;
    result.blueMap = BlockPool::Shared().Acquire(pixelTotal);
    result.topPixels = BlockPool::Shared().Acquire(pixelTotal * 4);
    uint8_t* blue = result.blueMap.data();
    uint32_t* top = stack.topPixelMap_.data();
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
  result.report = MakeReport(layer);
  // The layer below is read no more except for group bitmaps; without keepLayers it goes.
  std::vector<std::unique_ptr<StoredLayer>> freed;
  if (below != nullptr) {
    std::lock_guard<std::mutex> lock(stack.mutex_);
    if (options.keepLayers) {
      below->Compact();
    } else {
      const size_t drop = stack.layers_.size() - 1;
      freed.reserve(drop);
      for (size_t k = 0; k < drop; ++k) freed.push_back(std::move(stack.layers_[k]));
      stack.layers_.erase(stack.layers_.begin(), stack.layers_.begin() + static_cast<std::ptrdiff_t>(drop));
      stack.firstKept_ += static_cast<uint32_t>(drop);
    }
  }
  return result;
}

}  // namespace vatcore::supportscan
