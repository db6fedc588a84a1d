// slicekit: the repair of a mesh and the slicing of one layer, against one sequential read of a
// layer mask of the same screen (the least any per-layer stage costs), measured in the same run.
// The model is a torus of 200 000 facets lying flat on a 1440 × 2560 screen of 47.25 µm pixels,
// 18 mm tall in layers of 0.05 mm; each iteration slices the next layer (bottom up, then again).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "layer_slicer.h"
#include "mesh_repair.h"
#include "ratio_reporter.h"

namespace {

namespace slicekit = vatcore::slicekit;

constexpr uint32_t kWidth = 1440, kHeight = 2560;
constexpr double kPitch = 0.04725, kLayerHeight = 0.05;
constexpr uint32_t kLayers = 360;

const std::vector<float>& Torus() {
  static const std::vector<float> corners = [] {
    const int around = 500, across = 200;
    const double pi = 3.14159265358979323846;
    auto point = [&](int i, int j) {
      const double u = 2 * pi * (i % around) / around, v = 2 * pi * (j % across) / across;
      const double r = 20 + 9 * std::cos(v);
      return std::array<float, 3>{float(r * std::cos(u)), float(r * std::sin(u)), float(9 + 9 * std::sin(v))};
    };
    std::vector<float> f;
    for (int i = 0; i < around; ++i) {
      for (int j = 0; j < across; ++j) {
        const auto a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
        for (const auto& p : {a, b, c, a, c, d}) f.insert(f.end(), p.begin(), p.end());
      }
    }
    return f;
  }();
  return corners;
}

slicekit::SliceSettings Settings(uint32_t levels) {
  slicekit::SliceSettings s;
  s.pitch = kPitch;
  s.width = kWidth;
  s.height = kHeight;
  s.layerHeight = kLayerHeight;
  s.levels = levels;
  return s;
}

void BM_RepairMesh(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(slicekit::RepairMesh(Torus()).check.volume);
}
BENCHMARK(BM_RepairMesh)->Unit(benchmark::kMillisecond);

void SliceLayers(benchmark::State& state, uint32_t levels) {
  slicekit::LayerSlicer slicer(slicekit::RepairMesh(Torus()), Settings(levels));
  std::vector<uint8_t> mask(size_t{kWidth} * kHeight);
  uint32_t layer = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(slicer.Slice(layer, mask.data()).solid);
    layer = (layer + 1) % kLayers;
  }
}
void BM_SliceLayerPlain(benchmark::State& state) { SliceLayers(state, 1); }
void BM_SliceLayerGrey(benchmark::State& state) { SliceLayers(state, 16); }
BENCHMARK(BM_SliceLayerPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceLayerGrey)->Unit(benchmark::kMillisecond);

void BM_MaskRead(benchmark::State& state) {
  std::vector<uint8_t> mask(size_t{kWidth} * kHeight, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::accumulate(mask.begin(), mask.end(), uint64_t{0}));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MaskRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vatcore::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nslicekit time / one read of a 1440 x 2560 mask (same run):\n");
  reporter.PrintRatio("one layer, black and white", "BM_SliceLayerPlain", "BM_MaskRead");
  reporter.PrintRatio("one layer, 16 levels", "BM_SliceLayerGrey", "BM_MaskRead");
  reporter.PrintRatio("repair of 200 000 facets", "BM_RepairMesh", "BM_MaskRead");
  benchmark::Shutdown();
  return 0;
}
