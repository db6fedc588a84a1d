// Worked examples, edge cases and seeded random comparisons against the per-sample
// formulations in reference_scans.h (through encoder_checks.h).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encoder_checks.h"
#include "lit_bit_plane.h"

namespace vatcore::rasterpack {
namespace {

using testing::Bytes;
using testing::ToVector;
// A lit word: alpha 255 and every colour byte 255, which is above the single-level threshold
// 0xFF000000.
constexpr uint32_t L = 0xFFFFFFFFu;
// A dark word: it equals the threshold, and a word is lit only when it is above the threshold.
constexpr uint32_t D = 0xFF000000u;

// Each helper passes the vector's data to the testing:: encoder of the same name.
Bytes Chitu(const std::vector<uint32_t>& px, ScreenWindow w) { return testing::Chitu(px.data(), w); }
Bytes PhotonS(const std::vector<uint32_t>& px, ScreenWindow w) { return testing::PhotonS(px.data(), w); }
Bytes Wow(const std::vector<uint32_t>& px, ScreenWindow w) { return testing::Wow(px.data(), w); }
Bytes Gr1(const std::vector<uint32_t>& px, uint32_t width, uint32_t height, uint32_t ox, uint32_t oy) {
  return testing::Gr1(px.data(), width, height, ox, oy);
}

// Each expected byte is colour × 0x80 + n − 1 with its eight bits reversed. A lit run of 6 gives
// 0x85, reversed 0xA1; a dark run of 125 gives 0x7C, reversed 0x3E.
TEST(RunBytes, PhotonSCodingExamples) {
  struct Case {
    bool lit;
    uint32_t n;
    uint8_t byte;
  } cases[] = {{false, 1, 0x00}, {true, 1, 0x01},  {false, 2, 0x80},   {true, 2, 0x81},  {true, 6, 0xA1},
               {true, 50, 0x8D}, {true, 64, 0xFD}, {false, 125, 0x3E}, {true, 125, 0x3F}};
  for (const Case& c : cases) EXPECT_EQ(PhotonSRunByte::Byte(c.lit, c.n), c.byte) << c.lit << " " << c.n;
  // The Chitu byte is colour × 0x80 + n, not reversed: dark 125 is 0x7D and lit 1 is 0x81.
  EXPECT_EQ(ChituRunByte::Byte(false, 125), 0x7D);
  EXPECT_EQ(ChituRunByte::Byte(true, 1), 0x81);
}

TEST(ColumnScan, WorkedExampleTwoByThree) {
  const std::vector<uint32_t> px(6, L);
  // With offsetY 0, each column samples screen row 3 (outside the image), then image rows 2 and 1.
  // That gives dark 1 and lit 2, once per column.
  EXPECT_EQ(Chitu(px, {2, 3, 0, 0, 2, 3}), (Bytes{0x01, 0x82, 0x01, 0x82}));
  EXPECT_EQ(PhotonS(px, {2, 3, 0, 0, 2, 3}), (Bytes{0x00, 0x81, 0x00, 0x81}));
  // One run of six crosses the column boundary.
  EXPECT_EQ(Chitu(px, {2, 3, 0, 1, 2, 3}), (Bytes{0x86}));
  EXPECT_EQ(PhotonS(px, {2, 3, 0, 1, 2, 3}), (Bytes{0xA1}));
  // Sample k is bit k. Column 0 gives bits 0 to 2 = 0, 1, 1 and column 1 gives bits 3 to 5 = 0, 1,
  // 1, so the byte is 0b110110 = 0x36. With offsetY 1 all six samples are lit, giving 0x3F.
  EXPECT_EQ(Wow(px, {2, 3, 0, 0, 2, 3}), (Bytes{0x36}));
  EXPECT_EQ(Wow(px, {2, 3, 0, 1, 2, 3}), (Bytes{0x3F}));
}

TEST(ColumnRunEncoder, LongStretchesSplitAt125) {
  const std::vector<uint32_t> column300(300, L);
  // 300 lit samples in one column split into runs of 125, 125 and 50; 0xB2 is 0x80 + 50.
  EXPECT_EQ(Chitu(column300, {1, 300, 0, 1, 1, 300}), (Bytes{0xFD, 0xFD, 0xB2}));
  EXPECT_EQ(PhotonS(column300, {1, 300, 0, 1, 1, 300}), (Bytes{0x3F, 0x3F, 0x8D}));
  const std::vector<uint32_t> column250(250, L);
  // 250 splits exactly into two runs of 125, with no empty third byte.
  EXPECT_EQ(Chitu(column250, {1, 250, 0, 1, 1, 250}), (Bytes{0xFD, 0xFD}));
  EXPECT_EQ(PhotonS(column250, {1, 250, 0, 1, 1, 250}), (Bytes{0x3F, 0x3F}));
}

TEST(ColumnScan, EmptyScreenGivesEmptyOutput) {
  const std::vector<uint32_t> px(6, L);
  // A zero screen width or height gives no output from any encoder, even though the image is fully
  // lit.
  for (ScreenWindow w : {ScreenWindow{2, 3, 0, 0, 0, 3}, ScreenWindow{2, 3, 0, 0, 2, 0}}) {
    EXPECT_TRUE(Chitu(px, w).empty());
    EXPECT_TRUE(PhotonS(px, w).empty());
    EXPECT_TRUE(Wow(px, w).empty());
  }
}

TEST(ColumnScan, ImageOffScreenIsAllDark) {
  const std::vector<uint32_t> px(4 * 4, L);
  // 30 × 10 = 300 samples: two runs of 125 and one of 50.
  for (ScreenWindow w : {ScreenWindow{4, 4, 30, 0, 30, 10}, ScreenWindow{4, 4, 0xFFFFFFFFu, 0, 30, 10},
                         ScreenWindow{4, 4, 0, 0xFFFFFFFEu, 30, 10}, ScreenWindow{4, 4, 0, 11, 30, 10}}) {
    // The four windows are: the image just right of the screen; offsets 0xFFFFFFFF and 0xFFFFFFFE,
    // whose sums with the side 4 wrap past 32 bits; and offsetY 11, below the sampled rows 1 to
    // 10. Each gives 300 dark samples.
    EXPECT_EQ(Chitu(px, w), (Bytes{0x7D, 0x7D, 50}));
    EXPECT_EQ(PhotonS(px, w), (Bytes{0x3E, 0x3E, PhotonSRunByte::Byte(false, 50)}));
    // ⌈300 / 8⌉ = 38 zero bytes.
    EXPECT_EQ(Wow(px, w), Bytes(38, 0x00));
  }
}

TEST(ColumnScan, ScreenRowZeroIsNeverSampled) {
  // Image row 0 lies on screen row 0: only rows 1 and 2 of the image are read, and every
  // column starts with one dark sample (screen row 3, outside the image).
  const std::vector<uint32_t> px = {L, D, D};
  // The samples are rows 3, 2 and 1: outside the image, then D, then D, so three dark samples give
  // 0x03.
  EXPECT_EQ(Chitu(px, {1, 3, 0, 0, 1, 3}), (Bytes{0x03}));
  // Screen row screenHeight reads the image when offsetY + imageHeight exceeds it.
  const std::vector<uint32_t> tall = {D, D, D, L};
  // With screen height 3 and image height 4, row 3 is the lit image row and rows 2 and 1 are dark,
  // giving 0x81 then 0x02.
  EXPECT_EQ(Chitu(tall, {1, 4, 0, 0, 1, 3}), (Bytes{0x81, 0x02}));
}

TEST(LitPixel, AlphaAndColourBytes) {
  struct Case {
    uint32_t word;
    bool lit;
  } cases[] = {
      {0xFF000000u, false}, {0xFF000001u, true}, {0xFEFFFFFFu, false}, {0x00FFFFFFu, false}, {0xFFFFFFFFu, true}};
  for (const Case& c : cases) {
    // The window {1, 1, 0, 1, 1, 1} puts the one pixel on screen row 1, the only sampled row. Only
    // words above 0xFF000000 are lit, so any alpha below 255 is dark whatever its colour.
    EXPECT_EQ(Chitu({c.word}, {1, 1, 0, 1, 1, 1}), (Bytes{ChituRunByte::Byte(c.lit, 1)})) << std::hex << c.word;
  }
}

TEST(ChituV2, GreyLevelTable) {
  struct Case {
    uint32_t levels;
    std::vector<int> greys;
  } cases[] = {{1, {0}},
               {2, {127, 0}},
               {3, {170, 85, 0}},
               {4, {191, 127, 63, 0}},
               {5, {204, 153, 102, 51, 0}},
               {8, {223, 191, 159, 127, 95, 63, 31, 0}},
               {16, {239, 223, 207, 191, 175, 159, 143, 127, 111, 95, 79, 63, 47, 31, 15, 0}}};
  // Each expected grey is 255 × (levels − 1 − i) / levels, rounded down. For example, four levels
  // at i = 0 give 765 / 4 = 191.25 → 191, and the last level is always 0.
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < c.levels; ++i) EXPECT_EQ(GreyLevel(c.levels, i), c.greys[i]) << c.levels << " " << i;
  }
  for (uint32_t i = 0; i < 255; ++i) EXPECT_EQ(GreyLevel(255, i), 254 - i);
  // Double rounding shows here; exact arithmetic would give 85 and 51.
  EXPECT_EQ(GreyLevel(201, 133), 84);
  EXPECT_EQ(GreyLevel(215, 171), 50);
  // The threshold word for grey 191 (0xBF) repeats that value in all three colour bytes, under
  // alpha 0xFF.
  EXPECT_EQ(LevelThreshold(4, 0), 0xFFBFBFBFu);
}

TEST(ChituV2, StoredLevelCountKeepsLowEightBits) {
  EXPECT_EQ(StoredLevelCount(0), 1);
  EXPECT_EQ(StoredLevelCount(1), 1);
  EXPECT_EQ(StoredLevelCount(255), 255);
  EXPECT_EQ(StoredLevelCount(256), 0);
  EXPECT_EQ(StoredLevelCount(257), 1);
}

// Wraps testing::V2, which encodes `levels` level sets in column order unless rowOrder is set.
ChituV2Chunks V2(const std::vector<uint32_t>& px, ScreenWindow w, uint8_t levels, bool rowOrder) {
  return testing::V2(px.data(), w, levels, rowOrder);
}

TEST(ChituV2, WorkedExampleBothOrders) {
  const std::vector<uint32_t> px = {0xFF404040u, 0xFF808080u, 0xFFC0C0C0u, 0xFFFFFFFFu};
  ChituV2Chunks columns = V2(px, {1, 4, 0, 1, 1, 4}, 4, false);
  // Screen rows 4 down to 1 read 0xFF, 0xC0, 0x80, 0x40. The level greys 191, 127, 63 and 0 light
  // 2, 3, 4 and 4 of them. Each level is therefore a lit run followed by any dark run: 0x82 0x02,
  // 0x83 0x01, 0x84, 0x84.
  EXPECT_EQ(ToVector(columns.bytes), (Bytes{0x82, 0x02, 0x83, 0x01, 0x84, 0x84}));
  // `starts` holds each level's byte offset in `bytes`, and `lengths` holds its byte count.
  EXPECT_EQ(columns.starts, (std::vector<uint32_t>{0, 2, 4, 5}));
  EXPECT_EQ(columns.lengths, (std::vector<uint32_t>{2, 2, 1, 1}));
  // Row order with offsetY 0 reads the same pixels top row first, starting with 0x40. So each
  // level's dark run comes before its lit run, while the byte counts per level stay the same.
  ChituV2Chunks rows = V2(px, {1, 4, 0, 0, 1, 4}, 4, true);
  EXPECT_EQ(ToVector(rows.bytes), (Bytes{0x02, 0x82, 0x01, 0x83, 0x84, 0x84}));
  EXPECT_EQ(rows.starts, columns.starts);
  EXPECT_EQ(rows.lengths, columns.lengths);
}

TEST(ChituV2, OneLevelEqualsChituAndNoLevelIsEmpty) {
  std::vector<uint32_t> px(7 * 9);
  // 7919 leaves 2 mod 3, so every third pixel is lit.
  for (size_t i = 0; i < px.size(); ++i) px[i] = (i * 7919) % 3 == 0 ? L : D;
  const ScreenWindow w{7, 9, 2, 3, 12, 15};
  // A single level must give exactly the plain Chitu bytes, as one chunk starting at 0.
  ChituV2Chunks one = V2(px, w, 1, false);
  EXPECT_EQ(ToVector(one.bytes), Chitu(px, w));
  EXPECT_EQ(one.starts, (std::vector<uint32_t>{0}));
  EXPECT_EQ(one.lengths, (std::vector<uint32_t>{static_cast<uint32_t>(one.bytes.size())}));
  ChituV2Chunks none = V2(px, w, 0, false);
  EXPECT_EQ(none.bytes.size(), 0u);
  EXPECT_TRUE(none.starts.empty() && none.lengths.empty());
  // A zero screen width still gives one empty chunk per level, each starting at 0.
  ChituV2Chunks empty = V2(px, {7, 9, 0, 0, 0, 15}, 3, true);
  EXPECT_EQ(empty.bytes.size(), 0u);
  EXPECT_EQ(empty.starts, (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(empty.lengths, (std::vector<uint32_t>{0, 0, 0}));
}

TEST(ChituV2, ColourBytesCompareAsOneNumber) {
  // Level 0 of four has g = 191: the third byte decides first.
  auto levelsLit = [](uint32_t word) {
    // In a 1 × 1 window sampled on screen row 1, each level's chunk is one byte: 0x81 when the
    // pixel is lit at that level.
    ChituV2Chunks c = V2({word}, {1, 1, 0, 1, 1, 1}, 4, false);
    std::vector<bool> lit;
    for (size_t i = 0; i < 4; ++i) lit.push_back(c.bytes.data()[c.starts[i]] == 0x81);
    return lit;
  };
  // 0xFFBFBFBF equals level 0's threshold, so it is dark there, because lit needs strictly above.
  EXPECT_EQ(levelsLit(0xFFBFBFBFu), (std::vector<bool>{false, true, true, true}));
  // 0xFFC00000 beats 0xFFBFBFBF at the third byte even though its lower bytes are 0, so it is lit
  // at all four levels.
  EXPECT_EQ(levelsLit(0xFFC00000u), (std::vector<bool>{true, true, true, true}));
  // 0xFF00FFFF loses at the third byte to 191, 127 and 63, so it is lit only at grey 0.
  EXPECT_EQ(levelsLit(0xFF00FFFFu), (std::vector<bool>{false, false, false, true}));
  // Alpha 0xFE is below every one of these thresholds.
  EXPECT_EQ(levelsLit(0xFEFFFFFFu), (std::vector<bool>{false, false, false, false}));
}

TEST(SparkMakerWow, BitOrderAndPartialLastByte) {
  // Sixteen samples alternating lit, dark: 55 55.
  std::vector<uint32_t> alternating(16);
  for (int i = 0; i < 16; ++i) alternating[i] = i % 2 == 0 ? L : D;
  // The screen is one row high with one sample per column, so sample k is pixel k. The lit even
  // samples set bits 0, 2, 4 and 6, giving 0x55 in each byte.
  EXPECT_EQ(Wow(alternating, {16, 1, 0, 1, 16, 1}), (Bytes{0x55, 0x55}));
  // First sample lit, next seven dark: 01.
  std::vector<uint32_t> first(8, D);
  first[0] = L;
  EXPECT_EQ(Wow(first, {8, 1, 0, 1, 8, 1}), (Bytes{0x01}));
  // N = 15: two bytes, bit 7 of the last is 0.
  const std::vector<uint32_t> lit15(15, L);
  // ⌈15 / 8⌉ = 2 bytes; bit 7 of the second byte would be sample 15, which does not exist.
  EXPECT_EQ(Wow(lit15, {15, 1, 0, 1, 15, 1}), (Bytes{0xFF, 0x7F}));
  const std::vector<uint32_t> lit16(16, L);
  EXPECT_EQ(Wow(lit16, {16, 1, 0, 1, 16, 1}), (Bytes{0xFF, 0xFF}));
}

TEST(Gr1, WorkedExamples) {
  // The output is a 32-bit big-endian count of 3, then one record per lit run in a column. Each
  // record is a start row, an inclusive end row and a column, each 16-bit big-endian with the
  // offsets added. So rows 1–2 become 101–102 (0x65–0x66), rows 4 and 6 become 104 and 106, and
  // column 0 becomes 5.
  EXPECT_EQ(Gr1({D, L, L, D, L, D, L, D, D, D}, 1, 10, 5, 100),
            (Bytes{0,    0,    0,    3,    0x00, 0x65, 0x00, 0x66, 0x00, 0x05, 0x00,
                   0x68, 0x00, 0x68, 0x00, 0x05, 0x00, 0x6A, 0x00, 0x6A, 0x00, 0x05}));
  // Column 0 is lit on rows 0–1 and column 1 on row 1, giving two records with the columns in
  // order.
  EXPECT_EQ(Gr1({L, D, L, L, D, D}, 2, 3, 0, 0), (Bytes{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1}));
}

TEST(Gr1, EmptyImagesGiveZeroCount) {
  // 0x00FFFFFF and 0xFEFFFFFF have alpha below 255, and D equals the threshold. None is lit, so
  // only the zero count remains; a zero width or height gives the same four bytes.
  EXPECT_EQ(Gr1({D, D, 0x00FFFFFFu, 0xFEFFFFFFu}, 2, 2, 0, 0), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Gr1({}, 0, 5, 0, 0), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Gr1({}, 5, 0, 0, 0), (Bytes{0, 0, 0, 0}));
}

TEST(Gr1, ValuesWrapAt65536) {
  // offsetY −1: rows 0 and 1 become FF FF and 00 00.
  EXPECT_EQ(Gr1({L, L, D}, 1, 3, 0, 0xFFFFFFFFu), (Bytes{0, 0, 0, 1, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}));
}

TEST(Gr1, RunOpenAtLastRowEndsThere) {
  // Nothing lit is lost: the run reaching the bottom row closes at imageHeight − 1.
  EXPECT_EQ(Gr1({D, L, L}, 1, 3, 0, 10), (Bytes{0, 0, 0, 1, 0, 11, 0, 12, 0, 0}));
  // The lone lit pixel of a one-row image gives a start row and end row of 0.
  EXPECT_EQ(Gr1({L}, 1, 1, 0, 0), (Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(Gr1, SidesAbove65535AreRefused) {
  GrowableBytes out;
  // Height 0 leaves no pixel to read, so only the side check can throw.
  EXPECT_THROW(EncodeGr1Columns(nullptr, 65536, 0, 0, 0, out), std::invalid_argument);
  EXPECT_THROW(EncodeGr1Columns(nullptr, 0, 70000, 0, 0, out), std::invalid_argument);
}

TEST(SliceStats, WorkedExampleAndEdges) {
  const uint8_t two[8] = {255, 0, 0, 0, 51, 9, 9, 0};
  SliceStats s = MeasureSlice(two, 2, 1, 0.5f, 0.25f);
  // First bytes 255 and 51 are both non-zero, so the sum is 255/255 + 51/255, and the 9s are
  // ignored.
  EXPECT_EQ(s.numPixelsNotBlack, 1.0 + 51.0 / 255.0);
  // 0.5 × 0.25 = 0.125, added once for each of the two pixels.
  EXPECT_EQ(s.layerVolume, 0.25);
  // Only the first byte counts; a factor of 0.1 is the float nearest to it.
  const uint8_t dim[8] = {1, 255, 255, 255, 0, 255, 255, 255};
  // Only the first pixel counts, with first byte 1; the second has first byte 0 despite its 255s.
  s = MeasureSlice(dim, 2, 1, 0.1f, 1.0f);
  EXPECT_EQ(s.numPixelsNotBlack, 1.0 / 255.0);
  EXPECT_EQ(s.layerVolume, static_cast<double>(0.1f));
  EXPECT_NE(s.layerVolume, 0.1);
  // With zero pixels, the null pointer is never read and both sums stay 0.
  s = MeasureSlice(nullptr, 0, 100, 1, 1);
  EXPECT_EQ(s.numPixelsNotBlack, 0);
  EXPECT_EQ(s.layerVolume, 0);
}

// ---- Bit helpers ----------------------------------------------------------------------------

TEST(LitBitPlane, TransposeMatchesDefinition) {
  std::mt19937_64 rng(7);
  uint64_t m[64], t[64];
  for (auto& word : m) word = rng();
  std::copy(m, m + 64, t);
  // Transpose64 must move bit j of word i to bit i of word j.
  Transpose64(t);
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) ASSERT_EQ((t[j] >> i) & 1, (m[i] >> j) & 1) << i << "," << j;
}

TEST(LitBitPlane, RunWalksMatchBitByBit) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    const uint32_t count = rng() % 300;
    // count may be 0; the vector still holds at least one word.
    std::vector<uint64_t> bits((count + 63) / 64 + 1, 0);
    std::vector<bool> plain(count);
    const int mode = trial % 3;  // noise, long runs, solid
    bool state = rng() & 1;
    for (uint32_t i = 0; i < count; ++i) {
      // Mode 0 flips the state about every other bit, mode 1 about one bit in 40, and mode 2
      // never, so mode 2 is one run.
      if (mode == 0 ? (rng() & 1) : mode == 1 ? (rng() % 40 == 0) : false) state = !state;
      plain[i] = state;
      if (state) bits[i / 64] |= uint64_t{1} << (i % 64);
    }
    std::vector<bool> up, down;
    // Ascending runs must start where the previous run ended and never be empty, so together they
    // rebuild the bits.
    ForEachRunAscending(bits.data(), count, [&](bool lit, uint32_t start, uint32_t n) {
      ASSERT_EQ(start, up.size());
      ASSERT_GT(n, 0u);
      up.insert(up.end(), n, lit);
    });
    // Descending runs come from the last bit down, so reversed they must rebuild the same bits.
    ForEachRunDescending(bits.data(), count, [&](bool lit, uint32_t n) {
      ASSERT_GT(n, 0u);
      down.insert(down.end(), n, lit);
    });
    EXPECT_EQ(up, plain);
    std::reverse(down.begin(), down.end());
    EXPECT_EQ(down, plain);
  }
}

// ---- Planes cut from a caller's lit bits ----------------------------------------------------

// Bit (x, y) of a lit bit image as the layout defines it, read one bit at a time.
bool ImageBit(const LitBitImage& image, uint32_t x, uint32_t y) {
  // Rows are RowWords(width) 64-bit words (8 bytes each) apart, and column x is bit x % 8 of byte
  // x / 8 within its row.
  const uint8_t byte = image.bytes[(uint64_t{y} * LitBitImage::RowWords(image.width) * 8) + x / 8];
  return (byte >> (x % 8)) & 1u;
}

TEST(LitBitPlane, CutFromBitsKeepsTheRegionBitForBit) {
  struct Case {
    const char* name;
    uint32_t width, height;  // the image
    uint32_t x0, columns, rowBegin, rowEnd;
  } cases[] = {
      {"whole image, one word per row", 64, 5, 0, 64, 0, 5},
      {"whole image, width not a multiple of 64", 200, 7, 0, 200, 0, 7},
      {"aligned start, narrower than the image", 200, 7, 64, 70, 1, 6},
      {"unaligned start, within one word", 200, 7, 3, 50, 0, 7},
      {"unaligned start, across a word boundary", 200, 7, 60, 9, 2, 4},
      {"unaligned start, several words", 300, 4, 37, 200, 0, 4},
      {"one column at the right edge", 200, 3, 199, 1, 0, 3},
      {"region reaching the right edge, unaligned", 200, 5, 77, 123, 1, 5},
      {"region reaching the right edge, last word partly used", 130, 3, 65, 65, 0, 3},
      {"last row only", 130, 9, 5, 100, 8, 9},
      {"no columns", 130, 3, 10, 0, 0, 3},
      {"no rows", 130, 3, 10, 40, 2, 2},
  };
  std::mt19937_64 rng(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Random bits everywhere, the bits past the width included: they must not reach the plane.
    // The image starts one byte into the buffer and ends at its end.
    std::vector<uint8_t> buffer(1 + LitBitImage::Bytes(c.width, c.height));
    for (uint8_t& byte : buffer) byte = static_cast<uint8_t>(rng());
    const LitBitImage image{buffer.data() + 1, c.width, c.height};
    LitBitPlane plane;
    // Cuts columns x0 to x0 + columns − 1 and rows rowBegin to rowEnd − 1 into the plane.
    plane.Build(image, c.x0, c.columns, c.rowBegin, c.rowEnd);
    ASSERT_EQ(plane.columns(), c.columns);
    ASSERT_EQ(plane.rows(), c.rowEnd - c.rowBegin);
    // Plane rows are padded to whole 64-bit words.
    ASSERT_EQ(plane.words_per_row(), (c.columns + 63) / 64);
    for (uint32_t r = 0; r < plane.rows(); ++r) {
      for (uint32_t x = 0; x < plane.words_per_row() * 64; ++x) {
        // Bits past `columns` in a padded row must read 0, whatever the image holds there.
        const bool expected = x < c.columns && ImageBit(image, c.x0 + x, c.rowBegin + r);
        ASSERT_EQ(TestBit(plane.Row(r), x), expected) << "row " << r << " column " << x;
      }
    }
  }
}

TEST(LitBitPlane, CutFromBitsEqualsPackedFromWords) {
  // The plane of a region from the words at the one-level threshold and from their bits.
  std::mt19937 rng(5);
  const uint32_t width = 333, height = 20;
  std::vector<uint32_t> px(width * height);
  // L and 0xFF00FFFF are above 0xFF000000 and so lit, while D is not.
  for (uint32_t& word : px) word = rng() % 3 == 0 ? L : rng() % 2 == 0 ? 0xFF00FFFFu : D;
  const Bytes bits = testing::PackLitBits(px.data(), width, height, 0xA5A5A5A5A5A5A5A5u);
  // Column counts are 0, 1, 64 (one full word), 100 and 333 (the whole width); rows 3 to 16 give
  // 14 rows.
  for (const uint32_t columns : {0u, 1u, 64u, 100u, 333u}) {
    LitBitPlane fromWords, fromBits;
    fromWords.Build(px.data(), width, columns, 3, 17, kSingleLevelThreshold);
    fromBits.Build(LitBitImage{bits.data(), width, height}, 0, columns, 3, 17);
    for (uint32_t r = 0; r < 14; ++r) {
      for (uint32_t k = 0; k < fromWords.words_per_row(); ++k) {
        ASSERT_EQ(fromBits.Row(r)[k], fromWords.Row(r)[k]) << columns << " columns, row " << r << " word " << k;
      }
    }
  }
}

TEST(LitBits, ImageOfAnotherSizeThanTheWindowIsRefused) {
  const std::vector<uint8_t> bits(64);
  // The bit image is 8 × 8, but the window gives its height as 7.
  EXPECT_THROW(PackColumnScan(LitBitImage{bits.data(), 8, 8}, ScreenWindow{8, 7, 0, 0, 10, 10}), std::invalid_argument);
  // A width of 65536 is past kMaxSide, even with no rows.
  EXPECT_THROW(PackGr1Image(LitBitImage{bits.data(), 65536, 0}), std::invalid_argument);
}

// Layers as the slicer hands them over: solid words, solid words with blue 0 (support
// candidates) and background, as blobs, noise or stripes.
std::vector<uint32_t> PipelineLayer(std::mt19937& rng, uint32_t width, uint32_t height) {
  constexpr uint32_t kCandidate = 0xFF00FFFFu;
  std::vector<uint32_t> px(size_t{width} * height);
  const int style = static_cast<int>(rng() % 3);
  // cx and cy may fall one past the last pixel; the radius is 1 to 40.
  const uint32_t cx = rng() % (width + 1), cy = rng() % (height + 1), radius = 1 + rng() % 40;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      bool lit;
      if (style == 0) {
        lit = rng() % 2 == 0;
      } else if (style == 1) {
        const int64_t dx = int64_t{x} - cx, dy = int64_t{y} - cy;
        // A disc of that radius, plus a lit pixel about one time in 97.
        lit = dx * dx + dy * dy < int64_t{radius} * radius || rng() % 97 == 0;
      } else {
        // Stripes 1 to 7 columns wide.
        lit = (x / (1 + radius % 7)) % 2 == 0;
      }
      // A quarter of the lit pixels are candidates, which are still above the single-level
      // threshold.
      px[size_t{y} * width + x] = !lit ? D : rng() % 4 == 0 ? kCandidate : L;
    }
  }
  return px;
}

TEST(Encoders, LitBitFormEqualsWordFormForEachEncoder) {
  struct Shape {
    const char* name;
    ScreenWindow w;  // image width, height, offsets, screen width, height
  } shapes[] = {
      {"image equals screen", {96, 80, 0, 0, 96, 80}},
      {"one pixel", {1, 1, 0, 1, 1, 1}},
      {"width not a multiple of 64, centred", {131, 70, 9, 13, 150, 100}},
      {"exactly 64 wide, image row 0 on screen row 0", {64, 64, 0, 0, 64, 64}},
      {"image past the right and bottom edges", {200, 150, 30, 20, 160, 120}},
      {"image taller than the screen", {70, 300, 0, 0, 90, 200}},
      {"image off the screen", {50, 50, 400, 0, 100, 100}},
      {"negative offsets", {80, 60, 0xFFFFFFF0u, 0xFFFFFFFFu, 100, 80}},
      {"no screen", {40, 40, 0, 0, 0, 40}},
      {"no image", {0, 30, 0, 0, 20, 20}},
      {"wide and short", {1000, 3, 2, 0, 1100, 4}},
  };
  for (const Shape& shape : shapes) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << shape.name << ", seed " << seed);
      std::mt19937 rng(seed);
      const std::vector<uint32_t> px = PipelineLayer(rng, shape.w.imageWidth, shape.w.imageHeight);
      // An empty string means no difference was found between the bit form and the word form.
      EXPECT_EQ(testing::FirstBitFormDifference(px.data(), shape.w), "");
      // With the bits past the width cleared and the image on an 8-byte boundary too.
      const Bytes bits = testing::PackLitBits(px.data(), shape.w.imageWidth, shape.w.imageHeight, 0);
      const LitBitImage image{bits.data(), shape.w.imageWidth, shape.w.imageHeight};
      // Chitu and Gr1 from the packed bits must equal their word forms byte for byte.
      EXPECT_EQ(testing::ChituBits(image, shape.w), Chitu(px, shape.w));
      EXPECT_EQ(testing::Gr1Bits(image, shape.w.offsetX, shape.w.offsetY),
                Gr1(px, shape.w.imageWidth, shape.w.imageHeight, shape.w.offsetX, shape.w.offsetY));
    }
  }
}

// ---- Seeded random comparison with the per-sample formulations --------------------------

struct RandomLayer {
  ScreenWindow window;
  std::vector<uint32_t> pixels;
};

// Half the time the offset lies in 0 to screen. Otherwise it is 0, one of the four highest 32-bit
// values, or up to 2 past the screen side.
uint32_t RandomOffset(std::mt19937& rng, uint32_t screen) {
  switch (rng() % 6) {
    case 0:
      return 0;
    case 1:
      return 0xFFFFFFFFu - rng() % 4;  // negative offsets
    case 2:
      return screen + rng() % 3;  // off the screen
    default:
      return rng() % (screen + 1);
  }
}

RandomLayer MakeRandomLayer(std::mt19937& rng) {
  RandomLayer layer;
  ScreenWindow& w = layer.window;
  // One screen side in eight is 0; otherwise the screen is 1 to 150 wide and 1 to 300 high. Image
  // sides are 0 one time in ten.
  w.screenWidth = rng() % 8 == 0 ? 0 : 1 + rng() % 150;
  w.screenHeight = rng() % 8 == 0 ? 0 : 1 + rng() % 300;
  w.imageWidth = rng() % 10 == 0 ? 0 : 1 + rng() % 140;
  w.imageHeight = rng() % 10 == 0 ? 0 : 1 + rng() % 280;
  w.offsetX = RandomOffset(rng, w.screenWidth);
  w.offsetY = RandomOffset(rng, w.screenHeight);
  layer.pixels.resize(size_t{w.imageWidth} * w.imageHeight);
  // Blobs of grey with noisy, anti-aliased edges and some transparent pixels.
  const int style = rng() % 3;
  for (uint32_t y = 0; y < w.imageHeight; ++y) {
    for (uint32_t x = 0; x < w.imageWidth; ++x) {
      uint32_t word;
      if (style == 0) {
        word = rng();
      } else {
        // The pattern repeats every 37 columns and 53 rows, centred at (18, 26) in each tile.
        const int dx = static_cast<int>(x % 37) - 18, dy = static_cast<int>(y % 53) - 26;
        const int d = dx * dx + dy * dy;
        // Below d 200 the pixel is full grey, from 200 to 259 it is a random grey edge, and
        // farther out it is 0.
        const uint32_t v = d < 200 ? 255 : d < 260 ? static_cast<uint32_t>(rng() % 256) : 0;
        // One pixel in 50 gets a random alpha byte.
        const uint32_t alpha = rng() % 50 == 0 ? rng() % 256 : 255;
        word = alpha << 24 | v * 0x010101u;
        // Style 2 also flips one random colour bit in one pixel out of 20.
        if (style == 2 && rng() % 20 == 0) word ^= 1u << (rng() % 24);
      }
      layer.pixels[size_t{y} * w.imageWidth + x] = word;
    }
  }
  return layer;
}

TEST(Encoders, MatchPerSampleFormulationOnRandomLayers) {
  // A fixed seed makes every trial reproducible.
  std::mt19937 rng(20261215);
  for (int trial = 0; trial < 250; ++trial) {
    const RandomLayer layer = MakeRandomLayer(rng);
    const ScreenWindow& w = layer.window;
    const uint32_t* px = layer.pixels.data();
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ": image " << w.imageWidth << "x" << w.imageHeight
                                      << " at " << w.offsetX << "," << w.offsetY << " on " << w.screenWidth << "x"
                                      << w.screenHeight);
    // Each trial uses one to six level sets.
    const uint8_t levels = static_cast<uint8_t>(1 + rng() % 6);
    // An empty string means the encoders agreed with the per-sample formulations for this layer.
    ASSERT_EQ(testing::FirstDifference(px, w, levels, 0.05f, 0.047f), "");
  }
}

}  // namespace
}  // namespace vatcore::rasterpack
