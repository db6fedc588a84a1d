// The synthetic print of the analysis benchmarks (supportscan_scenes.h), run side by side: each
// side (the generator alone, ours, the peer) draws the layers in a child process of its own, so
// that its peak resident memory is its own, and times its analysis of every layer. Also the copy
// of a layer that one AnalyseSlice call makes before it analyses.
#pragma once

#include <chrono>
#include <cstring>

#include "child_run.h"
#include "supportscan_scenes.h"
#include "vatcore/block_pool.h"

namespace vatcore::bench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What one side measured in its child: the analysis time summed over the layers (drawing them
// not included), the child's peak resident memory, and the side's own count summed over the
// layers (supports and groups, islands, labels).
struct PrintFigures {
  double seconds = 0;
  double peakMiB = 0;
  double items = 0;
};

// kGenerateOnly draws the layers and analyses none: its peak is the generator's own.
enum class PrintSide { kGenerateOnly, kOurs, kPeer };

// Draws the `layers` layers of the 3840 × 2400 synthetic print one after another in a child
// process and times `side`'s analysis of each. `Analysis` is made once in the child from the
// canvas and the layer count, whatever the side (so every side holds the same state); it has
// `double Ours(const scenes::Canvas&)` and, where the peer is built in, `double Peer(...)` of the
// same form, each returning what it adds to `items` (without Peer the peer's side draws only).
// A default PrintFigures when the child fails.
template <typename Analysis>
PrintFigures RunPrintInChild(PrintSide side, int layers) {
  return RunInChild<PrintFigures>([&] {
    PrintFigures f;
    scenes::Canvas c(3840, 2400);
    Analysis analysis(c, layers);
    for (int z = 0; z < layers; ++z) {
      scenes::PrintLayer(c, z, layers);
      const auto start = Clock::now();
      if (side == PrintSide::kOurs) f.items += analysis.Ours(c);
      if constexpr (requires { analysis.Peer(c); }) {
        if (side == PrintSide::kPeer) f.items += analysis.Peer(c);
      }
      f.seconds += Since(start);
    }
    f.peakMiB = PeakResidentMiB();
    return f;
  });
}

// The layer's words copied into a pooled block, as one AnalyseSlice call copies the host's raster.
inline Block CopyToPooledBlock(const scenes::Canvas& c) {
  const size_t bytes = c.pixels.size() * 4;
  Block block = BlockPool::Shared().Acquire(bytes);
  std::memcpy(block.data(), c.pixels.data(), bytes);
  return block;
}

}  // namespace vatcore::bench
