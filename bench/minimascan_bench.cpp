// minimascan on the synthetic 1000-layer print of 3840 × 2400 (the supportscan scenes): total
// time and peak resident memory, against OpenCV's single-threaded 4-connectivity labelling of
// the same layers. Each side runs in its own child process so the peaks are its own.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "child_run.h"
#include "minima_stack.h"
#include "supportscan_scenes.h"
#include "vatcore/block_pool.h"

#if MINIMASCAN_WITH_OPENCV
#include "opencv_labelling.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double seconds = 0;
  double peakMiB = 0;
  double islands = 0;
};

enum class Side { kGenerateOnly, kOurs, kOpenCv };

Figures RunPrint(Side side, int layers) {
  return vatcore::bench::RunInChild<Figures>([&] {
    Figures f;
    scenes::Canvas c(3840, 2400);
    vatcore::minimascan::MinimaStack stack;
    stack.options().width = c.width;
    stack.options().height = c.height;
    stack.options().numLayer = static_cast<uint32_t>(layers);
    stack.options().miniPixelNumber = 10;
#if MINIMASCAN_WITH_OPENCV
    cv::setNumThreads(1);
    vatcore::bench::OpenCvLabelling opencv;
#endif
    for (int z = 0; z < layers; ++z) {
      scenes::PrintLayer(c, z, layers);
      const auto start = Clock::now();
      if (side == Side::kOurs) {
        // What one AnalyseSlice call does: copy the raster into a pooled block, analyse it.
        const size_t bytes = c.pixels.size() * 4;
        vatcore::Block block = vatcore::BlockPool::Shared().Acquire(bytes);
        std::memcpy(block.data(), c.pixels.data(), bytes);
        const auto layer = stack.Analyse(stack.options(), block.as<uint32_t>(), nullptr);
        for (const auto& g : layer.groups) f.islands += g.isMinima ? 1 : 0;
      } else if (side == Side::kOpenCv) {
#if MINIMASCAN_WITH_OPENCV
        f.islands += opencv.Run(c.pixels.data(), c.width, c.height);
#endif
      }
      f.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    f.peakMiB = vatcore::bench::PeakResidentMiB();
    return f;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int layers = argc > 1 ? std::atoi(argv[1]) : 1000;
  const Figures base = RunPrint(Side::kGenerateOnly, layers);
  const Figures ours = RunPrint(Side::kOurs, layers);
  std::printf("minimascan, %d layers of 3840 x 2400\n", layers);
  std::printf(
      "  minimascan            %8.2f s  %8.1f ms/layer  peak %7.1f MiB (generator alone %.1f MiB)  islands %.0f\n",
      ours.seconds, 1e3 * ours.seconds / layers, ours.peakMiB, base.peakMiB, ours.islands);
#if MINIMASCAN_WITH_OPENCV
  const Figures peer = RunPrint(Side::kOpenCv, layers);
  std::printf("  OpenCV labelling      %8.2f s  %8.1f ms/layer  peak %7.1f MiB\n", peer.seconds,
              1e3 * peer.seconds / layers, peer.peakMiB);
  std::printf("  ratio: %.2fx OpenCV's time (goal at most 2x); peak %.1f MiB (goal at most 512 MiB)\n",
              ours.seconds / peer.seconds, ours.peakMiB);
#else
  std::printf("  (OpenCV not found: no peer figure; npm run bench installs it)\n");
#endif
  return 0;
}
