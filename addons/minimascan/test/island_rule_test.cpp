// The island rule, the labels kept as runs and the group bitmaps, on small layers drawn as text.
#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>
#include <vector>

#include "bit_layers.h"
#include "minima_stack.h"

namespace vatcore::minimascan {
namespace {

using supportscan::testing::BitLayer;
using supportscan::testing::Shape;

// Raster maps '#' to kSolid and '.' to kBlack. The two words differ only in their low 24 bits, and
// both are fully opaque.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kSolid = 0xFFFFFFFFu;

// '#' solid, '.' background; every row the same length.
std::vector<uint32_t> Raster(const std::vector<std::string>& rows) {
  std::vector<uint32_t> px;
  for (const std::string& row : rows)
    for (char c : row) px.push_back(c == '#' ? kSolid : kBlack);
  return px;
}

// Each Add analyses one more layer on the same stack with the options set here, so every layer is
// judged against the one added before it.
struct Analysis {
  MinimaStack stack;
  explicit Analysis(uint16_t width, uint16_t height, uint32_t mini) {
    stack.options().width = width;
    stack.options().height = height;
    stack.options().miniPixelNumber = mini;
  }
  MinimaStack::Report Add(const std::vector<std::string>& rows) {
    const std::vector<uint32_t> px = Raster(rows);
    // A null labels pointer means no labels are written, as with needBuffer off.
    return stack.Analyse(stack.options(), px.data(), nullptr);
  }
};

// Layer 1 is a 9-pixel run in row 0, below the limit of 10 and unsupported, so it becomes tiny.
// The pixel at x 11 of row 0 joins the two pixels of row 1 into a 3-pixel group 2. The second
// stack has exactly 10 pixels, which is not below 10, so the group stays a reported island.
TEST(IslandRule, FirstLayerGroupsFromMiniPixelNumberUp) {
  Analysis a(12, 2, 10);
  const MinimaStack::Report layer = a.Add({"#########..#", "..........##"});
  ASSERT_EQ(layer.groupCount(), 2u);
  EXPECT_EQ(layer.groups[1].measure.numPixel, 9u);
  EXPECT_FALSE(layer.groups[1].isMinima);
  EXPECT_TRUE(layer.groups[1].isTinyIsland);
  EXPECT_EQ(layer.groups[2].measure.numPixel, 3u);
  Analysis b(10, 1, 10);
  const MinimaStack::Report ten = b.Add({"##########"});
  EXPECT_TRUE(ten.groups[1].isMinima);
  EXPECT_FALSE(ten.groups[1].isTinyIsland);
}

// The new 5-pixel group covers only the left tiny island, so supportedPixel is 2. Because what
// lies below is tiny, isMinima stays true, and the supported pixels keep the group from being
// tiny.
TEST(IslandRule, RestingOnTinyIslandsStillCountsAsIsland) {
  Analysis a(8, 2, 4);
  a.Add({"##....##", "........"});  // two tiny islands (2 pixels each)
  const MinimaStack::Report layer = a.Add({"#####...", "........"});
  EXPECT_EQ(layer.groups[1].measure.supportedPixel, 2u);
  EXPECT_TRUE(layer.groups[1].isMinima);
  EXPECT_FALSE(layer.groups[1].isTinyIsland);
}

// The full row covers the tiny island of 2 and the normal group of 4, for 6 supported pixels. The
// overlap with the normal group alone is enough to clear isMinima.
TEST(IslandRule, PartlyOnANormalGroupIsNoIsland) {
  Analysis a(10, 1, 3);
  a.Add({"##..####.."});  // tiny island of 2, normal group of 4
  const MinimaStack::Report layer = a.Add({"##########"});
  EXPECT_EQ(layer.groups[1].measure.supportedPixel, 6u);
  EXPECT_FALSE(layer.groups[1].isMinima);
}

// The empty first layer has no groups, so the 2-pixel group above it is unsupported and below 3,
// making it tiny. The 4-pixel group rests only on that tiny island and stays an island. The final
// 2-pixel group rests on the 4-pixel group, which is not tiny, so it is neither an island nor
// tiny.
TEST(IslandRule, SmallUnsupportedGroupIsTinyAndItsSuccessorsAreIslands) {
  Analysis a(6, 1, 3);
  a.Add({"......"});
  const MinimaStack::Report small = a.Add({"##...."});
  EXPECT_FALSE(small.groups[1].isMinima);
  EXPECT_TRUE(small.groups[1].isTinyIsland);
  // Grows from the tiny island only: an island from here on.
  const MinimaStack::Report grown = a.Add({"####.."});
  EXPECT_TRUE(grown.groups[1].isMinima);
  // A small group resting on something solid is never a tiny island.
  const MinimaStack::Report next = a.Add({"##...."});
  EXPECT_FALSE(next.groups[1].isMinima);
  EXPECT_FALSE(next.groups[1].isTinyIsland);
}

// Both loops mark even columns, so the first layer has the same 300 one-pixel groups as the top.
// Each upper group sits on exactly one pixel of a lower group that is not tiny, since 1 is not
// below miniPixelNumber 1. The check covers ids above 255 as well as the lower ones.
TEST(IslandRule, GroupIdsAbove255LinkLikeTheOthers) {
  // 300 single-pixel-wide columns of height 2, separated by gaps: 300 groups per layer.
  const uint16_t width = 600;
  std::string top(width, '.');
  for (int i = 0; i < 300; ++i) top[2 * i] = '#';
  Analysis a(width, 1, 1);
  std::string first(width, '.');
  for (int i = 0; i < 255; ++i) first[2 * i] = '#';  // groups 256 … 300 start in mid-air
  for (int i = 255; i < 300; ++i) first[2 * i] = '#';
  const MinimaStack::Report below = a.Add({first});
  ASSERT_EQ(below.groupCount(), 300u);
  const MinimaStack::Report layer = a.Add({top});
  ASSERT_EQ(layer.groupCount(), 300u);
  for (uint32_t g = 1; g <= 300; ++g) {
    EXPECT_EQ(layer.groups[g].measure.supportedPixel, 1u) << g;
    EXPECT_FALSE(layer.groups[g].isMinima) << g;
  }
}

TEST(IslandRule, NonOpaquePixelsAreBackground) {
  MinimaStack stack;
  stack.options().width = 3;
  stack.options().height = 1;
  // The middle word differs from kSolid only in its top byte, and it is counted as background.
  // That splits the row into two one-pixel groups and gives a pixelCount of 2.
  const std::vector<uint32_t> px = {kSolid, 0xFEFFFFFFu, kSolid};
  std::vector<uint32_t> labelled = px;
  const MinimaStack::Report layer = stack.Analyse(stack.options(), px.data(), labelled.data());
  EXPECT_EQ(layer.groupCount(), 2u);
  EXPECT_EQ(layer.pixelCount, 2u);
  // Labels replace solid pixels; the host's bytes stay elsewhere.
  EXPECT_EQ(labelled, (std::vector<uint32_t>{0x80000001u, 0xFEFFFFFFu, 0x80000002u}));
}

// The ring covers rows 1 to 3 and columns 1 to 4, giving a 4 × 3 box of 12 bytes. Its middle row
// reads 255, 0, 0, 255 because the hole carries no label. The lone pixel at (0, 4) is group 2 with
// a 1 × 1 box.
TEST(GroupBitmap, RingShowsItsHole) {
  Analysis a(6, 5, 1);
  a.Add({"......", ".####.", ".#..#.", ".####.", "#....."});
  GroupBitmapSource ring;
  ASSERT_TRUE(a.stack.FindGroupBitmap(0, 1, ring));
  EXPECT_EQ(MakeGroupBitmap(ring), (std::vector<uint8_t>{255, 255, 255, 255, 255, 0, 0, 255, 255, 255, 255, 255}));
  GroupBitmapSource corner;
  ASSERT_TRUE(a.stack.FindGroupBitmap(0, 2, corner));
  EXPECT_EQ(MakeGroupBitmap(corner), (std::vector<uint8_t>{255}));
}

// "#..#" gives two groups. Id 0 is the placeholder, id 3 exceeds groupCount 2, and layer 1 has not
// been analysed. After Clean, layer 0 is gone and the count restarts at 0.
TEST(GroupBitmap, RefusesWhatTheStackDoesNotHold) {
  Analysis a(4, 1, 1);
  a.Add({"#..#"});
  GroupBitmapSource out;
  EXPECT_FALSE(a.stack.FindGroupBitmap(0, 0, out));
  EXPECT_FALSE(a.stack.FindGroupBitmap(0, 3, out));
  EXPECT_FALSE(a.stack.FindGroupBitmap(1, 1, out));
  EXPECT_TRUE(a.stack.FindGroupBitmap(0, 2, out));
  a.stack.Clean();
  EXPECT_FALSE(a.stack.FindGroupBitmap(0, 1, out));
  EXPECT_EQ(a.stack.LayerCount(), 0u);
}

// The bit-plane form (solid plane only) against the word form, layer by layer, on generated
// shapes over several sizes and seeds: the same groups, islands and group bitmaps.
TEST(IslandRuleBits, MatchesTheWordFormOnGeneratedLayers) {
  struct Size {
    uint16_t width, height;
  };
  // Widths 64 and 65 straddle one 64-bit word of a bit-plane row. Seeding with seed and width
  // makes every run repeatable.
  for (const Size size : {Size{1, 1}, Size{64, 7}, Size{65, 9}, Size{200, 31}}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      std::mt19937 rng(seed * 31 + size.width);
      MinimaStack words, bits;
      for (MinimaStack* s : {&words, &bits}) {
        s->options().width = size.width;
        s->options().height = size.height;
        s->options().miniPixelNumber = 4;
      }
      std::vector<Shape> order = supportscan::testing::AllShapes();
      std::shuffle(order.begin(), order.end(), rng);
      for (uint32_t z = 0; z < order.size(); ++z) {
        const BitLayer layer = supportscan::testing::MakeLayer(order[z], size.width, size.height, rng);
        const MinimaStack::Report a = words.Analyse(words.options(), layer.words.data(), nullptr);
        const MinimaStack::Report b = bits.Analyse(bits.options(), layer.solid.data());
        const std::string where = std::to_string(size.width) + " x " + std::to_string(size.height) + ", seed " +
                                  std::to_string(seed) + ", layer " + std::to_string(z);
        ASSERT_EQ(a.groupCount(), b.groupCount()) << where;
        EXPECT_EQ(a.pixelCount, b.pixelCount) << where;
        // Group 0, the placeholder, is compared too, but it has no bitmap, since FindGroupBitmap
        // refuses id 0.
        for (uint32_t g = 0; g <= a.groupCount(); ++g) {
          const MinimaGroup &x = a.groups[g], &y = b.groups[g];
          EXPECT_TRUE(x.measure.numPixel == y.measure.numPixel &&
                      x.measure.supportedPixel == y.measure.supportedPixel && x.measure.box == y.measure.box &&
                      x.isMinima == y.isMinima && x.isTinyIsland == y.isTinyIsland)
              << where << ", group " << g;
          if (g == 0) continue;
          GroupBitmapSource p, q;
          ASSERT_TRUE(words.FindGroupBitmap(z, g, p));
          ASSERT_TRUE(bits.FindGroupBitmap(z, g, q));
          EXPECT_EQ(MakeGroupBitmap(p), MakeGroupBitmap(q)) << where << ", group " << g;
        }
      }
    }
  }
}

// Without keepLayers the stack holds the last layer only, whatever the layer count, and every
// report and the last layer's bitmaps are those of a stack that keeps them all.
TEST(KeepLayers, OffKeepsOnlyTheLastLayerAndReportsTheSame) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    std::mt19937 rng(seed * 17);
    MinimaStack all, last;
    for (MinimaStack* s : {&all, &last}) {
      s->options().width = 65;
      s->options().height = 9;
      s->options().miniPixelNumber = 4;
    }
    last.options().keepLayers = false;
    std::vector<Shape> order = supportscan::testing::AllShapes();
    // Three shuffled rounds of all shapes give more layers than one pass. Because `all` keeps
    // every layer, its LayerCount is the absolute index z of the next layer.
    for (uint32_t round = 0; round < 3; ++round) {
      std::shuffle(order.begin(), order.end(), rng);
      for (const Shape shape : order) {
        const uint32_t z = all.LayerCount();
        const BitLayer layer = supportscan::testing::MakeLayer(shape, 65, 9, rng);
        const MinimaStack::Report a = all.Analyse(all.options(), layer.solid.data());
        const MinimaStack::Report b = last.Analyse(last.options(), layer.solid.data());
        const std::string where = "seed " + std::to_string(seed) + ", layer " + std::to_string(z);
        ASSERT_EQ(a.groupCount(), b.groupCount()) << where;
        EXPECT_EQ(a.pixelCount, b.pixelCount) << where;
        for (uint32_t g = 0; g <= a.groupCount(); ++g) {
          EXPECT_TRUE(a.groups[g].measure.numPixel == b.groups[g].measure.numPixel &&
                      a.groups[g].measure.supportedPixel == b.groups[g].measure.supportedPixel &&
                      a.groups[g].isMinima == b.groups[g].isMinima &&
                      a.groups[g].isTinyIsland == b.groups[g].isTinyIsland)
              << where << ", group " << g;
        }
        EXPECT_EQ(last.LayerCount(), z + 1) << where;
        // The absolute count grows with every layer, but `last` holds only the newest one.
        EXPECT_EQ(last.KeptLayerCount(), 1u) << where;
        GroupBitmapSource p, q;
        for (uint32_t g = 1; g <= a.groupCount(); ++g) {
          ASSERT_TRUE(all.FindGroupBitmap(z, g, p));
          ASSERT_TRUE(last.FindGroupBitmap(z, g, q)) << where << ", group " << g;
          EXPECT_EQ(MakeGroupBitmap(p), MakeGroupBitmap(q)) << where << ", group " << g;
        }
        // Layers below the last are gone, though the stack that keeps them still answers.
        if (z > 0 && all.FindGroupBitmap(z - 1, 1, p)) {
          EXPECT_FALSE(last.FindGroupBitmap(z - 1, 1, q)) << where;
        }
      }
    }
    EXPECT_EQ(all.KeptLayerCount(), all.LayerCount());
    // Clean also resets firstKept_, so the absolute count returns to 0 along with the kept count.
    last.Clean();
    EXPECT_EQ(last.LayerCount(), 0u);
    EXPECT_EQ(last.KeptLayerCount(), 0u);
  }
}

TEST(IslandRuleBits, NeedBufferRefusesTheBitFormAndAppendsNothing) {
  MinimaStack stack;
  stack.options().width = 4;
  stack.options().height = 1;
  stack.options().needBuffer = true;
  // One 64-bit word is enough for the single 4-pixel row. The needBuffer check throws before
  // Append, so LayerCount stays 0.
  const std::vector<uint64_t> solid = {0b1011};
  EXPECT_THROW(stack.Analyse(stack.options(), solid.data()), std::invalid_argument);
  EXPECT_EQ(stack.LayerCount(), 0u);
}

}  // namespace
}  // namespace vatcore::minimascan
