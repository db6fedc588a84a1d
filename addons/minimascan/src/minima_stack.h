// The layer stack of one island detection (module-level state): its options and, for every
// analysed layer (or only the last one, without keepLayers), the groups with their island flags
// and the layer's labels kept as runs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "scan/layer_runs.h"
#include "scan/layer_scan.h"

namespace vatcore::minimascan {

struct MinimaOptions {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t numLayer = 0;
  bool needBuffer = false;
  uint32_t miniPixelNumber = 1;  // the smallest island that is reported
  // Every analysed layer stays for GroupToBitmap; without it only the last one, which the next
  // layer's island rule reads, so memory does not grow with the layer count.
  bool keepLayers = true;
};

struct MinimaGroup {
  scan::GroupMeasure measure;  // as the scan measured it
  bool isMinima = true;        // an island worth reporting
  bool isTinyIsland = false;   // an island smaller than miniPixelNumber
};

struct MinimaLayer {
  uint16_t width = 0, height = 0;
  uint64_t pixelCount = 0;
  std::vector<MinimaGroup> groups;  // element 0 is the placeholder; element i is group i
  scan::LayerRuns runs;             // the labels, one run per horizontal stretch of a group

  uint32_t groupCount() const { return static_cast<uint32_t>(groups.size() - 1); }
};

// Sets isMinima and isTinyIsland of every group of a scanned layer. A group is an island
// unless some of its pixels lie on a group of `below` that is not a tiny island; an island
// with fewer than miniPixelNumber pixels and no pixel on anything solid is a tiny island and
// not reported. `below` is null for the first layer.
void ApplyIslandRule(const scan::LayerScanResult& scanned, const MinimaLayer* below, uint32_t miniPixelNumber,
                     std::vector<MinimaGroup>& groups);

// What GroupToBitmap needs of one group, copied out of the stack: its box and the runs of
// its rows that carry its label.
struct GroupBitmapSource {
  scan::Box box;
  std::vector<uint16_t> rows;  // per run: its row
  std::vector<scan::Run> runs;
};

// The w × h bitmap of a group's box, row-major: 255 where the pixel carries the group's
// label, 0 elsewhere.
std::vector<uint8_t> MakeGroupBitmap(const GroupBitmapSource& group);

class MinimaStack {
 public:
  MinimaStack() = default;
  MinimaStack(const MinimaStack&) = delete;
  MinimaStack& operator=(const MinimaStack&) = delete;

  // The options as the next layer will use them; written field by field by the set-up call.
  MinimaOptions& options() { return options_; }
  const MinimaOptions& options() const { return options_; }

  // Frees every analysed layer; waits for an analysis that is running.
  void Clean();

  // What an analysis reports of its layer, copied out of the stack.
  struct Report {
    uint64_t pixelCount = 0;
    std::vector<MinimaGroup> groups;  // element 0 is the placeholder

    uint32_t groupCount() const { return static_cast<uint32_t>(groups.size() - 1); }
  };

  // Scans `pixels` (options.width × options.height words, the options the call was made with)
  // as the next layer and appends it. When `labelled` is not null the labels are written into
  // it (a copy of the raster). Throws std::bad_alloc on memory exhaustion (the layer is then
  // not appended). Analyses of one stack run one at a time, whatever order the host calls in:
  // a second one waits for the first, and Clean waits for both.
  Report Analyse(const MinimaOptions& options, const uint32_t* pixels, uint32_t* labelled);
  // The same for a layer given as its solid bit plane (scan/bit_plane.h): the report is the word
  // form's for the equivalent words. There are no words to label, so options.needBuffer is
  // refused with std::invalid_argument (nothing appended).
  Report Analyse(const MinimaOptions& options, const uint64_t* solidBits);

  // Layers analysed since the stack was opened (or cleaned), kept or not.
  uint32_t LayerCount() const;
  // Layers whose records the stack holds: all of them with keepLayers, else at most one.
  uint32_t KeptLayerCount() const;
  // Copies group `groupId` of layer `layerIndex` into `out`; false when the stack holds no
  // such layer or group (group 0 included, and a layer no longer kept).
  bool FindGroupBitmap(uint32_t layerIndex, uint32_t groupId, GroupBitmapSource& out) const;

 private:
  // Scans the next layer with scan(below's runs or null) into scan_, then appends it.
  template <typename ScanLayer>
  Report Append(const MinimaOptions& options, uint32_t* labelled, ScanLayer&& scan);

  MinimaOptions options_;
  std::mutex analysis_;                               // held for a whole analysis (the scanner is one per stack)
  mutable std::mutex mutex_;                          // held while layers_ changes or is looked up
  std::vector<std::unique_ptr<MinimaLayer>> layers_;  // layers_[k] is layer firstKept_ + k
  uint32_t firstKept_ = 0;
  scan::LayerScanner scanner_;
  scan::LayerScanResult scan_;
};

}  // namespace vatcore::minimascan
