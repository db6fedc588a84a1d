// The layer scan and the support analysis of layers given as bit planes, held to the word form
// of the same layers (generated shapes of several sizes, seeded), and the needBuffer refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bit_layers.h"
#include "layer_stack.h"
#include "scan/bit_plane.h"
#include "scan/layer_scan.h"
#include "typical_settings.h"

namespace {

using namespace vatcore;
using supportscan::testing::BitLayer;
using supportscan::testing::Shape;

struct Size {
  uint16_t width, height;
};
// Widths on both sides of the 64-pixel word edges.
const std::vector<Size> kSizes = {{1, 1}, {63, 5}, {64, 7}, {65, 9}, {130, 17}, {200, 31}};
// This is the number of seeds per shape and size. Each seed's generator also draws the shape of
// the layer below.
constexpr uint32_t kSeeds = 3;

// The first difference between two scans of one layer, or the empty text.
std::string ScanDifference(const scan::LayerScanResult& a, const scan::LayerScanResult& b) {
  // The checks run from sizes, through runs and groups, to overlaps, so the first mismatch found
  // is the one reported. The run and overlap loops walk a's entries and read b's at the same
  // index.
  if (a.runs.width != b.runs.width || a.runs.height != b.runs.height) return "size";
  if (a.runs.rowStart != b.runs.rowStart) return "row starts";
  for (size_t r = 0; r < a.runs.runs.size(); ++r) {
    const scan::Run &x = a.runs.runs[r], &y = b.runs.runs[r];
    if (x.x0 != y.x0 || x.x1 != y.x1 || x.id != y.id) return "run " + std::to_string(r);
  }
  if (a.pixelCount != b.pixelCount) return "pixel count";
  if (a.groups.size() != b.groups.size()) return "group count";
  for (size_t g = 0; g < a.groups.size(); ++g) {
    const scan::GroupMeasure &x = a.groups[g], &y = b.groups[g];
    if (x.numPixel != y.numPixel || x.supportedPixel != y.supportedPixel || x.candidateCount != y.candidateCount ||
        !(x.box == y.box)) {
      return "group " + std::to_string(g);
    }
  }
  if (a.overlapStart != b.overlapStart) return "overlap starts";
  for (size_t k = 0; k < a.overlaps.size(); ++k) {
    if (a.overlaps[k].previousId != b.overlaps[k].previousId || a.overlaps[k].count != b.overlaps[k].count) {
      return "overlap " + std::to_string(k);
    }
  }
  // The empty string means no difference; the ASSERT_EQ calls compare against it.
  return {};
}

TEST(BitPlaneScan, MatchesTheWordScanOnGeneratedLayers) {
  for (const Shape shape : supportscan::testing::AllShapes()) {
    for (const Size size : kSizes) {
      for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        // Mixing the width into the seed gives each size its own sequence. The same rng then draws
        // the below layer's shape and the contents of both layers, so the word and bit forms are
        // built from identical layers.
        std::mt19937 rng(seed * 7919 + size.width);
        const auto& shapes = supportscan::testing::AllShapes();
        const BitLayer below =
            supportscan::testing::MakeLayer(shapes[rng() % shapes.size()], size.width, size.height, rng);
        const BitLayer layer = supportscan::testing::MakeLayer(shape, size.width, size.height, rng);
        const std::string where = supportscan::testing::ShapeName(shape) + ", " + std::to_string(size.width) + " x " +
                                  std::to_string(size.height) + ", seed " + std::to_string(seed);
        scan::LayerScanner words, bits;
        scan::LayerScanResult wordsBelow, bitsBelow, wordsOut, bitsOut;
        // Each scanner first scans the layer below with no previous runs. It then scans the layer
        // over its own below runs, so the overlap tables of both forms are compared too.
        words.Scan(below.words.data(), size.width, size.height, nullptr, wordsBelow);
        bits.Scan(below.Bits(), size.width, size.height, nullptr, bitsBelow);
        ASSERT_EQ(ScanDifference(wordsBelow, bitsBelow), "") << where << ", layer below";
        words.Scan(layer.words.data(), size.width, size.height, &wordsBelow.runs, wordsOut);
        bits.Scan(layer.Bits(), size.width, size.height, &bitsBelow.runs, bitsOut);
        ASSERT_EQ(ScanDifference(wordsOut, bitsOut), "") << where;
        // Without a candidate plane: as if every candidate had blue 255.
        const std::vector<uint32_t> plain = layer.WordsWithoutCandidates();
        words.Scan(plain.data(), size.width, size.height, &wordsBelow.runs, wordsOut);
        bits.Scan(layer.Bits(false), size.width, size.height, &bitsBelow.runs, bitsOut);
        ASSERT_EQ(ScanDifference(wordsOut, bitsOut), "") << where << ", no candidate plane";
      }
    }
  }
}

TEST(BitPlaneScan, SetStretchesMatchThePlainLoop) {
  std::mt19937 rng(77);
  for (int round = 0; round < 2000; ++round) {
    // Rows are 1 to 4 words, each all zero, all one or random, so stretches start, end and cross
    // word edges.
    const uint32_t words = 1 + rng() % 4;
    std::vector<uint64_t> row(words);
    for (uint64_t& w : row) {
      const uint32_t kind = rng() % 4;
      // The mt19937 generator yields 32 bits per call, so two draws fill one 64-bit word.
      w = kind == 0 ? 0 : kind == 1 ? ~uint64_t{0} : (uint64_t{rng()} << 32 | rng());
    }
    // last ranges from 1 to the row's bit count and first from 0 to last. This includes first ==
    // last, an empty range that must report nothing.
    const uint32_t last = 1 + rng() % (words * 64);
    const uint32_t first = rng() % (last + 1);
    std::vector<std::pair<uint32_t, uint32_t>> got, want;
    vatcore::scan::ForEachSetStretch(row.data(), first, last, [&](uint32_t b, uint32_t e) { got.emplace_back(b, e); });
    // The reference walks bit by bit and records each maximal set stretch, clipped to [first,
    // last).
    for (uint32_t x = first; x < last;) {
      if (!((row[x / 64] >> (x % 64)) & 1u)) {
        ++x;
        continue;
      }
      const uint32_t begin = x;
      while (x < last && ((row[x / 64] >> (x % 64)) & 1u)) ++x;
      want.emplace_back(begin, x);
    }
    ASSERT_EQ(got, want) << "round " << round;
  }
}

// Everything the host sees of a layer's analysis, and every group's bitmap.
void ExpectSameAnalysis(const supportscan::LayerResult& words, const supportscan::LayerResult& bits,
                        const supportscan::LayerStack& wordStack, const supportscan::LayerStack& bitStack,
                        uint32_t layerIndex, const std::string& where) {
  using namespace supportscan;
  const LayerReport &a = words.report, &b = bits.report;
  // Group counts are asserted before the loop indexes both reports' groups. Group ids are 1-based
  // for FindGroupBitmap and in the messages.
  ASSERT_EQ(a.groupCount, b.groupCount) << where;
  EXPECT_EQ(a.pixelCount, b.pixelCount) << where;
  for (uint32_t g = 0; g < a.groupCount; ++g) {
    const GroupReport &x = a.groups[g], &y = b.groups[g];
    EXPECT_TRUE(x.measure.numPixel == y.measure.numPixel && x.measure.supportedPixel == y.measure.supportedPixel &&
                x.measure.candidateCount == y.measure.candidateCount && x.measure.box == y.measure.box)
        << where << ", group " << g + 1;
    // Support counts are asserted equal, so the inner loop can read both supports arrays over x's
    // count from each group's own begin.
    ASSERT_EQ(x.supportsCount, y.supportsCount) << where << ", group " << g + 1;
    for (uint32_t k = 0; k < x.supportsCount; ++k) {
      const SupportReport &s = a.supports[x.supportsBegin + k], &t = b.supports[y.supportsBegin + k];
      EXPECT_TRUE(s.x == t.x && s.y == t.y && s.z == t.z && s.isMinima == t.isMinima)
          << where << ", group " << g + 1 << ", support " << k;
    }
    GroupBitmapSource p, q;
    ASSERT_TRUE(wordStack.FindGroupBitmap(layerIndex, g + 1, p));
    ASSERT_TRUE(bitStack.FindGroupBitmap(layerIndex, g + 1, q));
    EXPECT_EQ(MakeGroupBitmap(p), MakeGroupBitmap(q)) << where << ", bitmap of group " << g + 1;
  }
}

TEST(BitPlaneAnalysis, MatchesTheWordAnalysisLayerByLayer) {
  const std::vector<Size> sizes = {{65, 9}, {130, 40}, {200, 61}};
  size_t supportsSeen = 0;
  for (const Size size : sizes) {
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
      for (const bool withCandidates : {true, false}) {
        // Both stacks get the same layers, since the shuffle and every MakeLayer call draw from
        // this one rng.
        std::mt19937 rng(seed * 104729 + size.height);
        supportscan::LayerStack wordStack, bitStack;
        const supportscan::StackOptions options =
            supportscan::testing::TypicalOptions(size.width, size.height, 6, false, true);
        wordStack.Configure(options, true);
        bitStack.Configure(options, true);
        // Every shape once, in a seeded order, over a small first layer: islands and overhangs.
        std::vector<Shape> order = supportscan::testing::AllShapes();
        std::shuffle(order.begin(), order.end(), rng);
        for (uint32_t z = 0; z < order.size(); ++z) {
          const BitLayer layer = supportscan::testing::MakeLayer(order[z], size.width, size.height, rng);
          // The word form without candidates is matched against Bits(false), so both read paths
          // run with and without a candidate plane.
          std::vector<uint32_t> words = withCandidates ? layer.words : layer.WordsWithoutCandidates();
          const supportscan::LayerResult a = wordStack.Analyse(words.data(), size.width, size.height);
          const supportscan::LayerResult b = bitStack.Analyse(layer.Bits(withCandidates), size.width, size.height);
          supportsSeen += b.report.supports.size();
          ExpectSameAnalysis(a, b, wordStack, bitStack, z,
                             std::to_string(size.width) + " x " + std::to_string(size.height) + ", seed " +
                                 std::to_string(seed) + ", layer " + std::to_string(z) + " (" +
                                 supportscan::testing::ShapeName(order[z]) +
                                 (withCandidates ? ")" : ", no candidate plane)"));
          // A failed ASSERT inside the helper only returns from the helper. This check stops the
          // whole test instead of comparing later layers against a diverged stack.
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(supportsSeen, 100u);  // the comparison reaches the placement
}

// Without keepLayers the stack holds the last layer only, whatever the layer count: every
// report (supports, their layer numbers and what prior supports steered) and the last layer's
// bitmaps are those of a stack that keeps every layer.
TEST(KeepLayers, OffKeepsOnlyTheLastLayerAndReportsTheSame) {
  size_t supportsSeen = 0;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    // The shape order is reshuffled each round, so later rounds stack shapes over different
    // predecessors.
    std::mt19937 rng(seed * 7919);
    supportscan::LayerStack all, last;
    supportscan::StackOptions options = supportscan::testing::TypicalOptions(130, 40, 6, false, true);
    all.Configure(options, true);
    // The options are the same except keepLayers, so any difference in reports comes from what the
    // stack keeps.
    options.keepLayers = false;
    last.Configure(options, true);
    std::vector<Shape> order = supportscan::testing::AllShapes();
    for (uint32_t round = 0; round < 3; ++round) {
      std::shuffle(order.begin(), order.end(), rng);
      for (const Shape shape : order) {
        // z is the index of the layer about to be analysed, read before Analyse appends it.
        const uint32_t z = all.LayerCount();
        const BitLayer layer = supportscan::testing::MakeLayer(shape, 130, 40, rng);
        const supportscan::LayerResult a = all.Analyse(layer.Bits(), 130, 40);
        const supportscan::LayerResult b = last.Analyse(layer.Bits(), 130, 40);
        supportsSeen += b.report.supports.size();
        const std::string where = "seed " + std::to_string(seed) + ", layer " + std::to_string(z);
        ExpectSameAnalysis(a, b, all, last, z, where);
        if (HasFatalFailure()) return;
        EXPECT_EQ(last.LayerCount(), z + 1) << where;
        EXPECT_EQ(last.KeptLayerCount(), 1u) << where;
        supportscan::GroupBitmapSource p, q;
        // A bitmap of an earlier layer that the keeping stack still finds must already be gone
        // from the other stack.
        if (z > 0 && all.FindGroupBitmap(z - 1, 1, p)) {
          EXPECT_FALSE(last.FindGroupBitmap(z - 1, 1, q)) << where;
        }
      }
    }
    // After every round, the keeping stack holds each analysed layer. Clean then empties the other
    // stack, resetting both counts.
    EXPECT_EQ(all.KeptLayerCount(), all.LayerCount());
    last.Clean();
    EXPECT_EQ(last.LayerCount(), 0u);
    EXPECT_EQ(last.KeptLayerCount(), 0u);
  }
  EXPECT_GT(supportsSeen, 100u);  // the comparison reaches the placement
}

TEST(BitPlaneAnalysis, NeedBufferRefusesTheBitFormAndAppendsNothing) {
  supportscan::LayerStack stack;
  stack.Configure(supportscan::testing::TypicalOptions(70, 4, 2, true, true), true);
  std::mt19937 rng(5);
  const BitLayer layer = supportscan::testing::MakeLayer(Shape::kRectangles, 70, 4, rng);
  // The bit form is refused with invalid_argument before any layer is appended. LayerCount stays
  // 0, and the same stack then takes the word form as its first layer.
  EXPECT_THROW(stack.Analyse(layer.Bits(), 70, 4), std::invalid_argument);
  EXPECT_EQ(stack.LayerCount(), 0u);
  std::vector<uint32_t> words = layer.words;
  const supportscan::LayerResult result = stack.Analyse(words.data(), 70, 4);
  // The word form of the same layer is accepted and returns buffers.
  EXPECT_TRUE(result.hasBuffers);
  EXPECT_EQ(stack.LayerCount(), 1u);
}

}  // namespace
