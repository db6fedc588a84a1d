// The analysis of one layer, as an AnalyseSlice worker runs it: scan, append to the stack,
// inherit prior supports, then (with addSupport) the need model and the placement of every
// group on a one-thread task pool, then the raster buffers the host asked for.
#pragma once

#include <cstdint>
#include <vector>

#include "layer_stack.h"
#include "vatcore/block_pool.h"

namespace vatcore::supportscan {

struct GroupReport {
  uint32_t numPixel = 0;
  uint32_t supportedPixel = 0;
  uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint32_t supportsBegin = 0, supportsCount = 0;  // into LayerReport::supports
};

struct SupportReport {
  uint16_t x, y, z;
  bool isMinima;
};

struct LayerReport {
  uint16_t width = 0, height = 0;
  uint64_t pixelCount = 0;
  uint32_t groupCount = 0;
  std::vector<GroupReport> groups;  // ids 1, 2, ... in order
  std::vector<SupportReport> supports;
};

struct LayerResult {
  LayerReport report;
  // With needBuffer only: the layer's pixels hold their labels, and these hold copies of the
  // blue map (width × height bytes) and of the top-pixel map after this layer (width × height
  // little-endian words).
  bool hasBuffers = false;
  Block blueMap;
  Block topPixels;
};

class LayerAnalysis {
 public:
  // Analyses the layer `pixels` (width × height words, the stack's size) as the next layer of
  // `stack`. With needBuffer, rewrites each solid pixel as kLabelFlag | group id. Throws
  // std::out_of_range when the size is not the stack's, std::bad_alloc when memory runs out
  // (before the append the layer is then not part of the stack).
  static LayerResult Run(LayerStack& stack, uint32_t* pixels, uint16_t width, uint16_t height);
};

}  // namespace vatcore::supportscan
