/*
 * Tests the four-slot prior-support ring kept in each StoredGroup. MergePriorSupport ignores a
 * SupportRef the ring already holds; otherwise it writes at priorCursor and advances it, wrapping
 * after four. InheritPriorSupports fills each group of a layer from the groups below it overlaps,
 * taking each one's priors and then its own supports, tagged with that layer's index. The
 * randomized test checks that MergeLayerSupports, given a whole list, leaves the same slots and
 * cursor as merging the list one entry at a time.
 */
#include "prior_supports.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace vatcore::supportscan;

// Copies only the first priorCount slots, so a ring that is not yet full is compared without its
// unused slots.
std::vector<SupportRef> Priors(const StoredGroup& g) {
  return std::vector<SupportRef>(g.priorSupports.begin(), g.priorSupports.begin() + g.priorCount);
}

TEST(PriorSupports, RingKeepsTheFourLatestDistinct) {
  StoredGroup g;
  // Four distinct merges fill slots 0 to 3, and the cursor wraps back to 0.
  for (uint16_t i = 0; i < 4; ++i) MergePriorSupport(g, {i, 0, 0});
  EXPECT_EQ(g.priorCursor, 0);
  MergePriorSupport(g, {2, 0, 0});  // already held: no change, cursor stays
  EXPECT_EQ(g.priorCursor, 0);
  MergePriorSupport(g, {9, 0, 0});  // overwrites the oldest slot
  EXPECT_EQ(Priors(g), (std::vector<SupportRef>{{9, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  EXPECT_EQ(g.priorCursor, 1);
  MergePriorSupport(g, {9, 0, 1});  // same pixel, another layer: another support
  // The third field counts in the comparison, so {9, 0, 1} is new and lands at slot 1, where the
  // cursor pointed.
  EXPECT_EQ(g.priorSupports[1], (SupportRef{9, 0, 1}));
}

TEST(PriorSupports, GroupOnFiveSupportedGroupsKeepsTheLastFour) {
  StoredLayer below;
  below.index = 3;
  below.groups.resize(6);
  for (uint16_t id = 1; id <= 5; ++id) {
    below.groups[id].supportsBegin = static_cast<uint32_t>(below.supports.size());
    below.groups[id].supportsCount = 1;
    below.supports.push_back({static_cast<uint16_t>(10 * id), 7});
  }
  StoredLayer layer;
  layer.index = 4;
  layer.groups.resize(2);
  vatcore::scan::LayerScanResult scan;
  scan.groups.resize(2);
  // Group 0 owns no overlaps and group 1 owns overlaps 0 to 4, one for each group below in rising
  // id.
  scan.overlapStart = {0, 0, 5};
  for (uint32_t id = 1; id <= 5; ++id) scan.overlaps.push_back({id, 3});
  InheritPriorSupports(layer, below, scan);
  // The five supports merge in id order into four slots, so the fifth, (50, 7), overwrites slot 0.
  // Each one carries the below layer's index 3.
  EXPECT_EQ(Priors(layer.groups[1]), (std::vector<SupportRef>{{50, 7, 3}, {20, 7, 3}, {30, 7, 3}, {40, 7, 3}}));
  EXPECT_EQ(layer.groups[1].priorCursor, 1);
}

TEST(PriorSupports, PriorSupportsComeBeforeSupportsOfTheSameGroup) {
  StoredLayer below;
  below.index = 1;
  below.groups.resize(2);
  // The prior goes in before the support, whose supportsBegin stays 0 and so points at (5, 5).
  MergePriorSupport(below.groups[1], {1, 1, 0});
  below.groups[1].supportsCount = 1;
  below.supports.push_back({5, 5});
  StoredLayer layer;
  layer.index = 2;
  layer.groups.resize(2);
  vatcore::scan::LayerScanResult scan;
  scan.groups.resize(2);
  scan.overlapStart = {0, 0, 1};
  scan.overlaps.push_back({1, 4});
  InheritPriorSupports(layer, below, scan);
  EXPECT_EQ(Priors(layer.groups[1]), (std::vector<SupportRef>{{1, 1, 0}, {5, 5, 1}}));
}

// Skipping whole turns of the ring gives the same slots and cursor as merging one by one.
TEST(PriorSupports, LongSupportListsMergeAsOneByOne) {
  std::mt19937 rng(99);
  for (int round = 0; round < 500; ++round) {
    StoredGroup fast, plain;
    // Zero to five warm-up merges drawn from only five x values, so duplicates and partly filled
    // rings both occur.
    const int start = static_cast<int>(rng() % 6);
    for (int k = 0; k < start; ++k) {
      const SupportRef r{static_cast<uint16_t>(rng() % 5), 0, 0};
      MergePriorSupport(fast, r);
      MergePriorSupport(plain, r);
    }
    std::vector<SupportPoint> supports;
    // Up to 39 distinct supports, enough to turn the ring several times.
    const int count = static_cast<int>(rng() % 40);
    for (int k = 0; k < count; ++k) supports.push_back({static_cast<uint16_t>(k), 1});
    MergeLayerSupports(fast, supports, 7);
    for (const SupportPoint& s : supports) MergePriorSupport(plain, {s.x, s.y, 7});
    ASSERT_EQ(Priors(fast), Priors(plain));
    ASSERT_EQ(fast.priorCursor, plain.priorCursor);
  }
}

}  // namespace
