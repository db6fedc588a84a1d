// rasterpack encoders on a realistic layer and a full plate, at 3840 × 2400 and 11520 × 5120,
// each against one plain sequential read of the same image and against the per-sample loop; and
// the layer codecs' encoders, each whole call on the grey bytes of the realistic layer, against
// one plain read of those bytes.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chitu_columns.h"
#include "chitu_v2_columns.h"
#include "gr1_columns.h"
#include "layer_codecs.h"
#include "layer_fixtures.h"
#include "photons_columns.h"
#include "ratio_reporter.h"
#include "reference_scans.h"
#include "slice_stats.h"
#include "sparkmaker_wow.h"

namespace vatcore::rasterpack {
namespace {

// Identifies one test image. name is the cache key and the prefix of every benchmark name, and
// full picks the full plate over the realistic layer.
struct Layer {
  std::string name;
  uint32_t width, height;
  bool full;
};

const std::vector<uint32_t>& Pixels(const Layer& layer) {
  // The cache is keyed by name and holds unique_ptr, so a returned reference stays valid as other
  // images are added. Each image is generated on first request, which happens outside the timed
  // loop.
  static std::map<std::string, std::unique_ptr<std::vector<uint32_t>>> cache;
  auto& slot = cache[layer.name];
  if (!slot) {
    slot = std::make_unique<std::vector<uint32_t>>(layer.full ? bench::FullPlate(layer.width, layer.height)
                                                              : bench::RealisticLayer(layer.width, layer.height));
  }
  return *slot;
}

using Encoder = std::function<void(const uint32_t*, const ScreenWindow&)>;

// A named encoder paired with its per-sample loop. main registers both for every layer as
// "<layer>/<name>/fast" and "/naive".
struct Variant {
  std::string name;
  Encoder fast;
  Encoder naive;
};

using PixelEncoder = void (*)(const uint32_t*, const ScreenWindow&, GrowableBytes&);

// One encoding of the image into a fresh output, kept from the optimiser.
template <PixelEncoder Encode>
void EncodeInto(const uint32_t* p, const ScreenWindow& w) {
  // A new output in each call means the output's allocation and growth are timed as part of each
  // encoding.
  GrowableBytes o;
  Encode(p, w, o);
  benchmark::DoNotOptimize(o.data());
}

// The per-sample loop of a single-level run byte.
template <typename Coding>
void NaiveRunBytes(const uint32_t* p, const ScreenWindow& w) {
  // The reference loop's result is passed to DoNotOptimize so the call is kept.
  benchmark::DoNotOptimize(testing::reference::RunBytes<Coding>(p, w, kSingleLevelThreshold, false));
}

void NaiveSparkMakerWow(const uint32_t* p, const ScreenWindow& w) {
  benchmark::DoNotOptimize(testing::reference::SparkMakerWow(p, w));
}

// Chitu V2 at `Levels` levels, by columns or by rows, and its per-sample loop.
template <uint8_t Levels, bool Rows>
void EncodeChituV2Into(const uint32_t* p, const ScreenWindow& w) {
  // Levels and Rows are template arguments, so each combination is a plain function that fits the
  // Encoder type.
  ChituV2Chunks o;
  EncodeChituV2(p, w, Levels, Rows, o);
  benchmark::DoNotOptimize(o.bytes.data());
}

template <uint8_t Levels, bool Rows>
void NaiveChituV2(const uint32_t* p, const ScreenWindow& w) {
  benchmark::DoNotOptimize(testing::reference::ChituV2<ChituRunByte>(p, w, Levels, Rows));
}

// GR1 of the whole image at offset (0, 0), and its per-sample loop.
void EncodeGr1(const uint32_t* p, const ScreenWindow& w) {
  GrowableBytes o;
  // Width and height come from the window's image size, with offset (0, 0) as the comment above
  // states.
  EncodeGr1Columns(p, w.imageWidth, w.imageHeight, 0, 0, o);
  benchmark::DoNotOptimize(o.data());
}

void NaiveGr1(const uint32_t* p, const ScreenWindow& w) {
  benchmark::DoNotOptimize(testing::reference::Gr1(p, w.imageWidth, w.imageHeight, 0, 0));
}

// The slice statistics of the whole image (thresholds 0.05), and their per-sample loop.
void MeasureWholeSlice(const uint32_t* p, const ScreenWindow& w) {
  // The pixel words are passed as their bytes, along with the image's width and height.
  benchmark::DoNotOptimize(
      MeasureSlice(reinterpret_cast<const uint8_t*>(p), w.imageWidth, w.imageHeight, 0.05f, 0.05f));
}

void NaiveSliceStats(const uint32_t* p, const ScreenWindow& w) {
  benchmark::DoNotOptimize(
      testing::reference::SliceStats(reinterpret_cast<const uint8_t*>(p), w.imageWidth, w.imageHeight, 0.05f, 0.05f));
}

std::vector<Variant> Variants() {
  // Eight variants, each timed fast and naive on each of the four layers.
  return {
      {"chitu", EncodeInto<EncodeChituColumns>, NaiveRunBytes<ChituRunByte>},
      {"photons", EncodeInto<EncodePhotonSColumns>, NaiveRunBytes<PhotonSRunByte>},
      {"sparkmaker", EncodeInto<EncodeSparkMakerWow>, NaiveSparkMakerWow},
      {"chituv2-1level", EncodeChituV2Into<1, false>, NaiveChituV2<1, false>},
      {"chituv2-1level-rows", EncodeChituV2Into<1, true>, NaiveChituV2<1, true>},
      {"chituv2-8levels", EncodeChituV2Into<8, false>, NaiveChituV2<8, false>},
      {"gr1", EncodeGr1, NaiveGr1},
      {"analyse", MeasureWholeSlice, NaiveSliceStats},
  };
}

// One plain sequential read of the image bytes.
uint64_t SequentialSum(const std::vector<uint32_t>& px) {
  // A 64-bit sum touches every word once, giving the baseline each fast encoder is divided by. A
  // 3840 × 2400 image is 9 216 000 words, about 37 MB.
  uint64_t sum = 0;
  for (uint32_t p : px) sum += p;
  return sum;
}

// The grey bytes of a layer (the low colour byte of each word), cached like the words.
const std::vector<uint8_t>& GreyBytes(const Layer& layer) {
  static std::map<std::string, std::unique_ptr<std::vector<uint8_t>>> cache;
  auto& slot = cache[layer.name];
  if (!slot) {
    const std::vector<uint32_t>& px = Pixels(layer);
    slot = std::make_unique<std::vector<uint8_t>>(px.size());
    // The cast to uint8_t keeps bits 0–7 of each word. The words come from Pixels, so the grey
    // bytes and the words describe the same image.
    for (size_t i = 0; i < px.size(); ++i) (*slot)[i] = static_cast<uint8_t>(px[i]);
  }
  return *slot;
}

uint64_t SequentialByteSum(const std::vector<uint8_t>& bytes) {
  uint64_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return sum;
}

// Each of these four formats is registered for every realistic layer and printed against that
// layer's grey read.
constexpr LayerFormat kCodecFormats[] = {LayerFormat::kGoo, LayerFormat::kCtb, LayerFormat::kPw0,
                                         LayerFormat::kPhotons};

// "<layer>/grey/read" and "<layer>/grey/<format>": one read of the grey bytes and each encoder's
// whole call (its output block taken and given back included).
void RegisterLayerCodecs(const Layer& layer) {
  // The lambda captures the layer by value, so it holds its own copy of the name and size for when
  // it runs. Lookup of the grey bytes happens before the timed loop.
  benchmark::RegisterBenchmark((layer.name + "/grey/read").c_str(),
                               [layer](benchmark::State& state) {
                                 const auto& grey = GreyBytes(layer);
                                 for (auto _ : state) benchmark::DoNotOptimize(SequentialByteSum(grey));
                               })
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.3);
  for (LayerFormat format : kCodecFormats) {
    benchmark::RegisterBenchmark((layer.name + "/grey/" + LayerFormatName(format)).c_str(),
                                 [layer, format](benchmark::State& state) {
                                   const auto& grey = GreyBytes(layer);
                                   for (auto _ : state) {
                                     // Each iteration makes a new LayerBytes, so taking and
                                     // returning the output block is timed along with the
                                     // encoding.
                                     LayerBytes out = EncodeLayer(format, grey.data(), layer.width, layer.height);
                                     benchmark::DoNotOptimize(out.block.data());
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
  }
}

}  // namespace
}  // namespace vatcore::rasterpack

int main(int argc, char** argv) {
  using namespace vatcore::rasterpack;
  // Two image kinds at two screen sizes. The 11520 × 5120 ones are 58 982 400 words, about 236 MB
  // each.
  const std::vector<Layer> layers = {{"3840x2400/realistic", 3840, 2400, false},
                                     {"3840x2400/full", 3840, 2400, true},
                                     {"11520x5120/realistic", 11520, 5120, false},
                                     {"11520x5120/full", 11520, 5120, true}};
  const std::vector<Variant> variants = Variants();
  for (const Layer& layer : layers) {
    benchmark::RegisterBenchmark((layer.name + "/read").c_str(),
                                 [layer](benchmark::State& state) {
                                   const auto& px = Pixels(layer);
                                   for (auto _ : state) benchmark::DoNotOptimize(SequentialSum(px));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
    for (const Variant& v : variants) {
      for (bool naive : {false, true}) {
        // The chosen Encoder is copied into the lambda, so it does not depend on the variants
        // vector.
        const Encoder encode = naive ? v.naive : v.fast;
        benchmark::RegisterBenchmark((layer.name + "/" + v.name + (naive ? "/naive" : "/fast")).c_str(),
                                     [layer, encode](benchmark::State& state) {
                                       const auto& px = Pixels(layer);
                                       // The window is built once, before the timed loop, from the
                                       // layer's width and height.
                                       const ScreenWindow w{layer.width, layer.height, 0, 0, layer.width, layer.height};
                                       for (auto _ : state) encode(px.data(), w);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(naive ? 0.1 : 0.3);
      }
    }
  }
  for (const Layer& layer : layers) {
    // Only realistic layers get codec benchmarks. For full layers the ratios below find no times
    // and print nothing.
    if (!layer.full) RegisterLayerCodecs(layer);
  }
  benchmark::Initialize(&argc, argv);
  vatcore::bench::RatioReporter reporter;
  // This reporter records real time per iteration under each registered name, which is the name
  // PrintRatio looks up.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (Execute of each encoder, same run):\n");
  for (const Layer& layer : layers) {
    // Pixels returns the cached image here, so the lit fraction is measured on the same pixels
    // that were timed.
    std::printf(" %s (%.0f%% lit)\n", layer.name.c_str(), 100 * vatcore::bench::LitFraction(Pixels(layer)));
    for (const Variant& v : variants) {
      // The first ratio is fast over read. The second divides naive by fast, so a value above 1 is
      // the speed-up.
      reporter.PrintRatio(v.name + " / sequential read", layer.name + "/" + v.name + "/fast", layer.name + "/read");
      reporter.PrintRatio(v.name + " speed-up over per-sample loop", layer.name + "/" + v.name + "/naive",
                          layer.name + "/" + v.name + "/fast");
    }
  }
  std::printf("\nLayer codecs (whole EncodeLayer call on the grey bytes, same run):\n");
  for (const Layer& layer : layers) {
    for (LayerFormat format : kCodecFormats) {
      reporter.PrintRatio(layer.name + " " + LayerFormatName(format) + " / read of the grey bytes",
                          layer.name + "/grey/" + LayerFormatName(format), layer.name + "/grey/read");
    }
  }
  benchmark::Shutdown();
  return 0;
}
