// layerpack on 200 slice-like 1440 × 2560 grey PNG layers packed for a Pellix30 machine, against
// Qt's own loading and grey conversion of the same files in the same run. Packing adds the run-
// length code and the file writing to that load; the figure is the ratio of the two times.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QString>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "layer_fixtures.h"
#include "packer.h"
#include "qt_image_source.h"
#include "ratio_reporter.h"
#include "run_length.h"

namespace {

namespace fs = std::filesystem;
namespace layerpack = vatcore::layerpack;

constexpr int kLayers = 200;
constexpr uint32_t kWidth = 1440;
constexpr uint32_t kHeight = 2560;

// Layer `layer` of a print: a wall whose radius swells with height, a solid part, a part with a
// hole, support pillars on the lower layers and scattered small islands; anti-aliased edges.
QImage SliceLayer(int layer) {
  using vatcore::bench::AddRing;
  // Every pixel starts as opaque black (Grey(0)), and AddRing only ever raises a pixel's
  // brightness, so overlapping shapes keep the brighter coverage.
  std::vector<uint32_t> px(size_t{kWidth} * kHeight, vatcore::bench::Grey(0));
  // Layers run from 0 to kLayers − 1, so t lies in [0, 1) and drives how the shapes change with
  // height.
  const double t = layer / static_cast<double>(kLayers);
  // The wall's outer radius swings by ±0.06 of the width around 0.30: for 1440 pixels, between
  // about 346 and 518, with a ring 28 pixels thick.
  const double wall = kWidth * (0.30 + 0.06 * std::sin(t * 6.0));
  AddRing(px, kWidth, kHeight, kWidth * 0.5, kHeight * 0.33, wall, wall - 28);
  // The solid disc shrinks from 0.17 of the width on layer 0 towards half that on the top layer.
  AddRing(px, kWidth, kHeight, kWidth * 0.30, kHeight * 0.76, kWidth * 0.17 * (1.0 - 0.5 * t), 0);
  AddRing(px, kWidth, kHeight, kWidth * 0.72, kHeight * 0.76, kWidth * 0.15, kWidth * 0.06);
  // Support pillars appear only on the first 60 layers, so lower layers carry more small features
  // than upper ones.
  if (layer < 60) {
    for (double y = kHeight * 0.58; y < kHeight * 0.66; y += 30)
      for (double x = kWidth * 0.08; x < kWidth * 0.92; x += 30) AddRing(px, kWidth, kHeight, x, y, 4.5, 0);
  }
  // The seed depends on the layer, so each layer's islands differ but a given layer is the same on
  // every run.
  std::mt19937 rng(static_cast<uint32_t>(1000 + layer));
  std::uniform_real_distribution<double> ux(0, kWidth), uy(0, kHeight), ur(1.5, 6);
  for (int i = 0; i < 150; ++i) AddRing(px, kWidth, kHeight, ux(rng), uy(rng), ur(rng), 0);

  QImage image(static_cast<int>(kWidth), static_cast<int>(kHeight), QImage::Format_Grayscale8);
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = image.scanLine(static_cast<int>(y));
    // Grey() repeats the brightness in every channel, so the low byte alone gives the grey value.
    for (uint32_t x = 0; x < kWidth; ++x) row[x] = static_cast<uint8_t>(px[size_t{y} * kWidth + x] & 0xFF);
  }
  return image;
}

// The input folder: parameter.cfg for a Pellix30, a preview and the numbered layers.
struct Fixture {
  fs::path folder;
  std::vector<QString> layerFiles;

  Fixture() {
    // The process id in the folder name keeps concurrent runs from writing into the same folder.
    folder = fs::temp_directory_path() / ("layerpack_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The resolution given here matches kWidth × kHeight, and totalLayer matches the number of
    // files written below.
    std::ofstream(folder / "parameter.cfg")
        << "machineName:Pellix30\nmachineX:68.04\nmachineY:120.96\nmachineZ:170\nresolutionX:1440\n"
           "resolutionY:2560\nZThick:0.05\nlayerTime_ms:2500\nbottomLayerTime_ms:30000\nliftDistance:6\n"
           "liftSpeed:60\nliftBottomSpeed:40\ntotalLayer:"
        << kLayers << "\n";
    SliceLayer(kLayers / 2).scaled(480, 854).save(QString::fromStdString((folder / "preview.png").string()));
    // Files are numbered from 1, so file i holds layer i − 1.
    for (int i = 1; i <= kLayers; ++i) {
      layerFiles.push_back(QString::fromStdString((folder / (std::to_string(i) + ".png")).string()));
      SliceLayer(i - 1).save(layerFiles.back(), "PNG");
    }
  }
  // The fixture lives in a function-local static, so the folder is removed only at program exit,
  // after every benchmark has run.
  ~Fixture() { fs::remove_all(folder); }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

class NullBuffer : public std::streambuf {
 protected:
  // Returning c rather than EOF makes every write succeed and discards it, so progress output
  // costs no I/O.
  int overflow(int c) override { return c; }
};

void QtLoadAndGrey(benchmark::State& state) {
  const Fixture& fixture = TheFixture();
  for (auto _ : state) {
    for (const QString& file : fixture.layerFiles) {
      QImage image;
      if (!image.load(file)) state.SkipWithError("layer did not load");
      const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
      benchmark::DoNotOptimize(grey.constBits());
    }
  }
  state.SetItemsProcessed(state.iterations() * kLayers);
}

// A new packer is built in each iteration, so every timed pass reads and packs all 200 layers from
// scratch.
void Layerpack(benchmark::State& state) {
  const Fixture& fixture = TheFixture();
  // The working directory is saved before the loop and restored after it, so later benchmarks
  // start from the same directory.
  const fs::path home = fs::current_path();
  NullBuffer nothing;
  std::ostream progress(&nothing);
  for (auto _ : state) {
    layerpack::Packer packer(fixture.folder.string(), "bench.vtr");
    layerpack::QtImageSource images;
    if (packer.Run(images, progress) != layerpack::kOk) state.SkipWithError("packing failed");
  }
  fs::current_path(home);
  state.SetItemsProcessed(state.iterations() * kLayers);
}

// Only the run-length code of each layer (loading paused), to show what packing adds.
void RunLengthCode(benchmark::State& state) {
  const Fixture& fixture = TheFixture();
  std::vector<uint8_t> code;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const QString& file : fixture.layerFiles) {
      // Loading and conversion are paused, so only EncodeLayer counts towards the time.
      state.PauseTiming();
      QImage grey;
      grey.load(file);
      grey = grey.convertToFormat(QImage::Format_Grayscale8);
      state.ResumeTiming();
      layerpack::EncodeLayer(
          layerpack::GreyView{grey.constBits(), static_cast<uint32_t>(grey.width()),
                              static_cast<uint32_t>(grey.height()), static_cast<size_t>(grey.bytesPerLine())},
          code);
      bytes += code.size();
    }
  }
  state.SetItemsProcessed(state.iterations() * kLayers);
  // Total code bytes divided by iterations × 200: with one iteration, the mean code size of a
  // layer.
  state.counters["code_bytes_per_layer"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations() * kLayers);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Writing 200 layers takes a while; the flush shows this message before that work starts.
  std::printf("Writing %d layers of %u x %u ...\n", kLayers, kWidth, kHeight);
  std::fflush(stdout);
  // Building the fixture here keeps file writing out of the first benchmark's time.
  TheFixture();
  benchmark::RegisterBenchmark("qt_load_grey/200_layers", QtLoadAndGrey)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("layerpack/200_layers", Layerpack)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("run_length_code/200_layers", RunLengthCode)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  vatcore::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatio per layer, same run (target <= 1.30x):\n");
  reporter.PrintRatio("layerpack / Qt load + grey conversion", "layerpack/200_layers", "qt_load_grey/200_layers");
  reporter.PrintRatio("run-length code alone / Qt load + grey conversion", "run_length_code/200_layers",
                      "qt_load_grey/200_layers");
  if (reporter.Has("layerpack/200_layers") && reporter.Has("qt_load_grey/200_layers")) {
    // Seconds are turned into milliseconds per layer by multiplying by 1000 and dividing by the
    // 200 layers.
    std::printf("  per layer: layerpack %.2f ms, Qt load + grey conversion %.2f ms\n",
                reporter.Seconds("layerpack/200_layers") * 1e3 / kLayers,
                reporter.Seconds("qt_load_grey/200_layers") * 1e3 / kLayers);
  }
  benchmark::Shutdown();
  return 0;
}
