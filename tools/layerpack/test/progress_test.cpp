#include "progress.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vatcore::layerpack {
namespace {

// The values printed over a whole run, in order.
std::vector<int32_t> Lines(int32_t total) {
  std::vector<int32_t> lines;
  for (int64_t layer = 1; layer <= total; ++layer) {
    if (auto v = ProgressAfterLayer(layer, total)) lines.push_back(*v);
  }
  return lines;
}

TEST(Progress, TenLayersPrintAfterEveryLayer) {
  EXPECT_EQ(Lines(10), (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST(Progress, FewerThanTenLayersPrintEveryLayerWithoutDividingByZero) {
  EXPECT_EQ(Lines(1), (std::vector<int32_t>{100}));
  EXPECT_EQ(Lines(3), (std::vector<int32_t>{33, 66, 100}));
  EXPECT_EQ(Lines(9), (std::vector<int32_t>{11, 22, 33, 44, 55, 66, 77, 88, 100}));
}

TEST(Progress, LayersPastTheLastMultipleAreSilent) {
  const std::vector<int32_t> lines = Lines(455);
  EXPECT_EQ(lines, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(ProgressAfterLayer(450, 455), 100);
  EXPECT_EQ(ProgressAfterLayer(451, 455), std::nullopt);
}

TEST(Progress, ValuesPastHundredAreCappedAtHundred) {
  // 25 layers, step 2: the twelve multiples would read up to 120.
  EXPECT_EQ(Lines(25), (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100}));
  // 19 layers, step 1: every layer prints, the last ten at 100.
  std::vector<int32_t> nineteen = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  nineteen.resize(19, 100);
  EXPECT_EQ(Lines(19), nineteen);
}

TEST(Progress, NoLinesWithoutLayers) {
  EXPECT_EQ(ProgressAfterLayer(1, 0), std::nullopt);
  EXPECT_EQ(ProgressAfterLayer(1, -5), std::nullopt);
  // The largest count: step 214748364, the tenth multiple is 100 and the layers after it silent.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(ProgressAfterLayer(2147483640, kMax), 100);
  EXPECT_EQ(ProgressAfterLayer(kMax, kMax), std::nullopt);
}

}  // namespace
}  // namespace vatcore::layerpack
