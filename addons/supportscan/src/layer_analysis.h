// What the analysis of one layer reports (LayerStack::Analyse, defined in layer_analysis.cpp:
// scan, append to the stack, inherit prior supports, then, with addSupport, the need model and
// the placement of every group on a one-thread task pool, then the raster buffers the host
// asked for).
#pragma once

#include <cstdint>
#include <vector>

#include "scan/layer_scan.h"
#include "vatcore/block_pool.h"

namespace vatcore::supportscan {

struct GroupReport {
  scan::GroupMeasure measure;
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

}  // namespace vatcore::supportscan
