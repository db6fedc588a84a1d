// supportscan benchmarks. Figures are ratios against OpenCV's single-threaded 4-connectivity
// connectedComponentsWithStats (its mask conversion included), measured in the same run.
//   BM_LayerScan      one realistic 3840 × 2400 layer, addSupport off (the scan)
//   BM_ScanAlone      the layer scan of that layer alone, against one sequential read of it
//   BM_BitsAgainstWords one AnalyseSlice's work (input copy and analysis, addSupport on) with the
//                     layer as bit planes against the same layer as words, 3840 × 2400 and
//                     1440 × 2560, and both against one sequential read of the words
//   BM_IslandPlacement a 2000 × 2000 island above a small part: the second layer's analysis, in
//                     the spread order against the limit of 1 s and the row-major order
//   BM_Print1000      a synthetic print of 1000 layers of 3840 × 2400: total time and peak
//                     resident memory, each side in its own child process
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layer_stack.h"
#include "scan/bit_plane.h"
#include "scan/layer_scan.h"
#include "supportscan_scenes.h"
#include "synthetic_print.h"
#include "typical_settings.h"
#include "vatcore/block_pool.h"

#if SUPPORTSCAN_WITH_OPENCV
#include "opencv_labelling.h"
#endif

namespace {

using namespace vatcore::supportscan;
using vatcore::bench::Clock;
using vatcore::bench::Since;
using vatcore::supportscan::testing::TypicalOptions;

// Seconds of one sequential read of the words (their sum), the yardstick of the layer figures.
double ReadSeconds(const std::vector<uint32_t>& words) {
  const auto start = Clock::now();
  uint64_t sum = 0;
  for (const uint32_t word : words) sum += word;
  benchmark::DoNotOptimize(sum);
  return Since(start);
}

StackOptions BenchOptions(uint16_t w, uint16_t h, bool addSupport) {
  return TypicalOptions(w, h, 1000, false, addSupport);
}

// What one AnalyseSlice call does: copy the host's raster into a pooled block, analyse it.
size_t AnalyseCopy(LayerStack& stack, const scenes::Canvas& c) {
  vatcore::Block block = vatcore::bench::CopyToPooledBlock(c);
  const LayerResult result = stack.Analyse(block.as<uint32_t>(), c.width, c.height);
  return result.report.supports.size() + result.report.groupCount;
}

#if SUPPORTSCAN_WITH_OPENCV
// The peer, with the share of its time spent converting the layer to a mask.
struct TimedOpenCvLabelling : vatcore::bench::OpenCvLabelling {
  double maskSeconds = 0;
  int Run(const scenes::Canvas& c) {
    const auto start = Clock::now();
    BuildMask(c.pixels.data(), c.width, c.height);
    maskSeconds += Since(start);
    return LabelMask();
  }
};
#endif

void BM_LayerScan(benchmark::State& state) {
  scenes::Canvas c(3840, 2400);
  scenes::RealisticLayer(c);
  LayerStack stack;
  double ours = 0, peer = 0;
  int64_t groups = 0;
#if SUPPORTSCAN_WITH_OPENCV
  cv::setNumThreads(1);
  TimedOpenCvLabelling opencv;
#endif
  for (auto _ : state) {
    // The layer is analysed as the second layer of a stack, on the same layer below.
    stack.Configure(BenchOptions(c.width, c.height, false), true);
    AnalyseCopy(stack, c);
    const auto start = Clock::now();
    groups = static_cast<int64_t>(AnalyseCopy(stack, c));
    const double seconds = Since(start);
    ours += seconds;
    state.SetIterationTime(seconds);
#if SUPPORTSCAN_WITH_OPENCV
    const auto peerStart = Clock::now();
    benchmark::DoNotOptimize(opencv.Run(c));
    peer += Since(peerStart);
#endif
  }
  (void)peer;  // without OpenCV there is no peer figure
  const double n = static_cast<double>(state.iterations());
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["ours_ms"] = 1e3 * ours / n;
#if SUPPORTSCAN_WITH_OPENCV
  if (peer > 0) {
    state.counters["opencv_ms"] = 1e3 * peer / n;
    state.counters["opencv_mask_ms"] = 1e3 * opencv.maskSeconds / n;
    state.counters["ratio_vs_opencv"] = ours / peer;
  }
#endif
}

// The solid and candidate planes of a canvas, as the slicer hands them over.
struct Planes {
  std::vector<uint64_t> solid, candidate;
};
Planes PackPlanes(const scenes::Canvas& c) {
  const size_t perRow = vatcore::scan::BitPlaneWordsPerRow(c.width);
  Planes p{std::vector<uint64_t>(perRow * c.height), std::vector<uint64_t>(perRow * c.height)};
  for (size_t y = 0; y < c.height; ++y) {
    for (size_t x = 0; x < c.width; ++x) {
      const uint32_t v = c.pixels[y * c.width + x];
      const bool solid = (v & 0xFFu) != 0 && (v >> 24) == 0xFFu;
      p.solid[y * perRow + x / 64] |= uint64_t{solid} << (x % 64);
      p.candidate[y * perRow + x / 64] |= uint64_t{solid && ((v >> 16) & 0xFFu) != 0xFFu} << (x % 64);
    }
  }
  return p;
}

// What one AnalyseSlice call of the bit form does: copy both planes into pooled blocks, analyse.
size_t AnalyseBitsCopy(LayerStack& stack, const scenes::Canvas& c, const Planes& planes) {
  const size_t bytes = planes.solid.size() * 8;
  vatcore::Block solid = vatcore::BlockPool::Shared().Acquire(bytes);
  vatcore::Block candidate = vatcore::BlockPool::Shared().Acquire(bytes);
  std::memcpy(solid.data(), planes.solid.data(), bytes);
  std::memcpy(candidate.data(), planes.candidate.data(), bytes);
  const vatcore::scan::LayerBits bits{solid.as<uint64_t>(), candidate.as<uint64_t>()};
  const LayerResult result = stack.Analyse(bits, c.width, c.height);
  return result.report.supports.size() + result.report.groupCount;
}

// The work of one AnalyseSlice call (input copy and analysis, addSupport on, as the second layer
// on the same layer) with the realistic layer (or a cut of it) as words and as bit planes, and one sequential read
// of the words, each timed in every iteration; the ratios are the medians of the iterations'.
void BM_BitsAgainstWords(benchmark::State& state) {
  // The realistic 3840 × 2400 layer, cut to the size asked for (its rows repeated downwards).
  scenes::Canvas full(3840, 2400);
  scenes::RealisticLayer(full);
  scenes::Canvas c(static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(1)));
  for (size_t y = 0; y < c.height; ++y) {
    const uint32_t* from = full.pixels.data() + (y % full.height) * full.width;
    std::copy(from, from + std::min<size_t>(c.width, full.width), c.pixels.data() + y * c.width);
  }
  const Planes planes = PackPlanes(c);
  LayerStack words, bits;
  std::vector<double> bitsVsWords, wordsVsRead, bitsVsRead;
  double wordSeconds = 0, bitSeconds = 0, readSeconds = 0;
  size_t wordOut = 0, bitOut = 0;
  for (auto _ : state) {
    words.Configure(BenchOptions(c.width, c.height, true), true);
    bits.Configure(BenchOptions(c.width, c.height, true), true);
    AnalyseCopy(words, c);
    AnalyseBitsCopy(bits, c, planes);
    const double read = ReadSeconds(c.pixels);
    auto start = Clock::now();
    wordOut = AnalyseCopy(words, c);
    const double word = Since(start);
    start = Clock::now();
    bitOut = AnalyseBitsCopy(bits, c, planes);
    const double bit = Since(start);
    state.SetIterationTime(bit);
    bitsVsWords.push_back(bit / word);
    wordsVsRead.push_back(word / read);
    bitsVsRead.push_back(bit / read);
    wordSeconds += word;
    bitSeconds += bit;
    readSeconds += read;
  }
  if (wordOut != bitOut) state.SkipWithError("the two forms disagree");
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double n = static_cast<double>(state.iterations());
  state.counters["words_ms"] = 1e3 * wordSeconds / n;
  state.counters["bits_ms"] = 1e3 * bitSeconds / n;
  state.counters["read_ms"] = 1e3 * readSeconds / n;
  state.counters["bits_vs_words"] = median(bitsVsWords);
  state.counters["words_vs_read"] = median(wordsVsRead);
  state.counters["bits_vs_read"] = median(bitsVsRead);
}

// The layer scan alone (runs, groups, measures, overlaps with the layer below: here the same
// layer) against one sequential read of the raster (a sum of its words), both timed in every
// iteration; the reported ratio is the median of the iterations' ratios.
void BM_ScanAlone(benchmark::State& state) {
  scenes::Canvas c(3840, 2400);
  scenes::RealisticLayer(c);
  vatcore::scan::LayerScanner scanner;
  vatcore::scan::LayerScanResult below, result;
  scanner.Scan(c.pixels.data(), c.width, c.height, nullptr, below);
  std::vector<double> ratios;
  double scanSeconds = 0, readSeconds = 0;
  for (auto _ : state) {
    const double read = ReadSeconds(c.pixels);
    auto start = Clock::now();
    scanner.Scan(c.pixels.data(), c.width, c.height, &below.runs, result);
    const double scan = Since(start);
    benchmark::DoNotOptimize(result.overlaps.data());
    state.SetIterationTime(scan);
    ratios.push_back(scan / read);
    scanSeconds += scan;
    readSeconds += read;
  }
  std::sort(ratios.begin(), ratios.end());
  const double n = static_cast<double>(state.iterations());
  state.counters["groups"] = static_cast<double>(result.groupCount());
  state.counters["scan_ms"] = 1e3 * scanSeconds / n;
  state.counters["read_ms"] = 1e3 * readSeconds / n;
  state.counters["scan_vs_read"] = ratios[ratios.size() / 2];
}

// The second layer's analysis in each placement order, one after the other in every
// iteration; the spread order's time is reported as a ratio to the row-major order's.
void BM_IslandPlacement(benchmark::State& state) {
  scenes::Canvas first(2100, 2100), second(2100, 2100);
  first.Rect(2050, 2050, 2090, 2090);
  second.Rect(2050, 2050, 2090, 2090);
  second.Rect(20, 20, 2020, 2020);
  int64_t supports = 0;
  double seconds[2] = {0, 0};
  for (auto _ : state) {
    for (const PlacementOrder order : {PlacementOrder::kRowMajor, PlacementOrder::kSpread}) {
      LayerStack stack;
      StackOptions options = BenchOptions(first.width, first.height, true);
      options.settings.placementOrder = order;
      stack.Configure(options, true);
      AnalyseCopy(stack, first);
      const auto start = Clock::now();
      supports = static_cast<int64_t>(AnalyseCopy(stack, second));
      const double elapsed = Since(start);
      seconds[order == PlacementOrder::kSpread] += elapsed;
      if (order == PlacementOrder::kSpread) state.SetIterationTime(elapsed);
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["supports_and_groups"] = static_cast<double>(supports);
  state.counters["row_major_s"] = seconds[0] / n;
  state.counters["spread_s"] = seconds[1] / n;
  state.counters["spread_vs_row_major"] = seconds[1] / seconds[0];
  constexpr double kLimitSeconds = 1.0;
  state.counters["limit_s"] = kLimitSeconds;
  state.counters["spread_vs_limit"] = seconds[1] / n / kLimitSeconds;
}

// ---- The 1000-layer print, one child process per side -------------------------------------

// Each side's state in the print's child processes: the stack configured for the print, and the peer.
struct PrintAnalysis {
  LayerStack stack;
#if SUPPORTSCAN_WITH_OPENCV
  TimedOpenCvLabelling opencv;
#endif

  PrintAnalysis(const scenes::Canvas& c, int /*layers*/) {
    stack.Configure(BenchOptions(c.width, c.height, true), true);
#if SUPPORTSCAN_WITH_OPENCV
    cv::setNumThreads(1);
#endif
  }
  double Ours(const scenes::Canvas& c) { return static_cast<double>(AnalyseCopy(stack, c)); }
#if SUPPORTSCAN_WITH_OPENCV
  double Peer(const scenes::Canvas& c) { return opencv.Run(c); }
#endif
};

void BM_Print1000(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  using vatcore::bench::PrintSide;
  const auto runPrint = [layers](PrintSide side) {
    return vatcore::bench::RunPrintInChild<PrintAnalysis>(side, layers);
  };
  vatcore::bench::PrintFigures base, ours, peer;
  for (auto _ : state) {
    base = runPrint(PrintSide::kGenerateOnly);
    ours = runPrint(PrintSide::kOurs);
#if SUPPORTSCAN_WITH_OPENCV
    peer = runPrint(PrintSide::kPeer);
#endif
    state.SetIterationTime(ours.seconds);
  }
  state.counters["ours_s"] = ours.seconds;
  state.counters["peak_MiB"] = ours.peakMiB;
  state.counters["peak_limit_MiB"] = 1024;
  state.counters["generator_peak_MiB"] = base.peakMiB;
  state.counters["peak_above_generator_MiB"] = ours.peakMiB - base.peakMiB;
  state.counters["supports_and_groups"] = ours.items;
  if (peer.seconds > 0) {
    state.counters["opencv_s"] = peer.seconds;
    state.counters["opencv_peak_MiB"] = peer.peakMiB;
    state.counters["ratio_vs_opencv"] = ours.seconds / peer.seconds;
  }
}

// The print first: its child processes then start from a small parent.
BENCHMARK(BM_Print1000)->Arg(1000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_LayerScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ScanAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_BitsAgainstWords)
    ->Args({3840, 2400})
    ->Args({1440, 2560})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(BM_IslandPlacement)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
