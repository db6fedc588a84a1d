// minimascan on the synthetic 1000-layer print of 3840 × 2400 (the supportscan scenes): total
// time and peak resident memory, against OpenCV's single-threaded 4-connectivity labelling of
// the same layers. Each side runs in its own child process so the peaks are its own.
#include <cstdio>
#include <cstdlib>

#include "minima_stack.h"
#include "synthetic_print.h"

#if MINIMASCAN_WITH_OPENCV
#include "opencv_labelling.h"
#endif

namespace {

using vatcore::bench::PrintFigures;
using vatcore::bench::PrintSide;
using vatcore::bench::RunPrintInChild;

// Each side's state in the print's child processes: the stack set up for the print, and the peer.
struct PrintAnalysis {
  vatcore::minimascan::MinimaStack stack;
#if MINIMASCAN_WITH_OPENCV
  vatcore::bench::OpenCvLabelling opencv;
#endif

  PrintAnalysis(const scenes::Canvas& c, int layers) {
    stack.options().width = c.width;
    stack.options().height = c.height;
    stack.options().numLayer = static_cast<uint32_t>(layers);
    stack.options().miniPixelNumber = 10;
#if MINIMASCAN_WITH_OPENCV
    cv::setNumThreads(1);
#endif
  }
  // The islands (groups that are minima) of the layer, analysed as one AnalyseSlice call does.
  double Ours(const scenes::Canvas& c) {
    vatcore::Block block = vatcore::bench::CopyToPooledBlock(c);
    const auto layer = stack.Analyse(stack.options(), block.as<uint32_t>(), nullptr);
    double islands = 0;
    for (const auto& g : layer.groups) islands += g.isMinima ? 1 : 0;
    return islands;
  }
#if MINIMASCAN_WITH_OPENCV
  double Peer(const scenes::Canvas& c) { return opencv.Run(c.pixels.data(), c.width, c.height); }
#endif
};

}  // namespace

int main(int argc, char** argv) {
  const int layers = argc > 1 ? std::atoi(argv[1]) : 1000;
  const PrintFigures base = RunPrintInChild<PrintAnalysis>(PrintSide::kGenerateOnly, layers);
  const PrintFigures ours = RunPrintInChild<PrintAnalysis>(PrintSide::kOurs, layers);
  std::printf("minimascan, %d layers of 3840 x 2400\n", layers);
  std::printf(
      "  minimascan            %8.2f s  %8.1f ms/layer  peak %7.1f MiB (generator alone %.1f MiB)  islands %.0f\n",
      ours.seconds, 1e3 * ours.seconds / layers, ours.peakMiB, base.peakMiB, ours.items);
#if MINIMASCAN_WITH_OPENCV
  const PrintFigures peer = RunPrintInChild<PrintAnalysis>(PrintSide::kPeer, layers);
  std::printf("  OpenCV labelling      %8.2f s  %8.1f ms/layer  peak %7.1f MiB\n", peer.seconds,
              1e3 * peer.seconds / layers, peer.peakMiB);
  std::printf("  ratio: %.2fx OpenCV's time (goal at most 2x); peak %.1f MiB (goal at most 512 MiB)\n",
              ours.seconds / peer.seconds, ours.peakMiB);
#else
  std::printf("  (OpenCV not found: no peer figure; npm run bench installs it)\n");
#endif
  return 0;
}
