// The layer codecs: the formats' worked examples byte for byte, round trips on images that
// exercise every run form, RLE1 decoding of the Chitu V2 row-order encoder's level sets, and
// the decoders' refusals with their messages.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chitu_v2_columns.h"
#include "layer_codecs.h"

namespace vatcore::rasterpack {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr LayerFormat kGoo = LayerFormat::kGoo;
constexpr LayerFormat kCtb = LayerFormat::kCtb;
constexpr LayerFormat kPw0 = LayerFormat::kPw0;
constexpr LayerFormat kPhotons = LayerFormat::kPhotons;
constexpr LayerFormat kRle1 = LayerFormat::kRle1;
// kEncoded holds the formats that both encode and decode; RLE1 stays out because EncodeLayer
// refuses it, as SizesAreCheckedBeforeAnything expects.
constexpr LayerFormat kEncoded[] = {kGoo, kCtb, kPw0, kPhotons};

// The layer's bytes are copied into a vector so that EXPECT_EQ compares contents and prints both
// sides when they differ.
Bytes ToVector(const LayerBytes& layer) { return Bytes(layer.bytes().begin(), layer.bytes().end()); }

Bytes Encode(LayerFormat format, const Bytes& grey, uint32_t width, uint32_t height) {
  return ToVector(EncodeLayer(format, grey.data(), width, height));
}
// sets defaults to 1; only the RLE1 cases pass more level sets.
Bytes Decode(LayerFormat format, const Bytes& data, uint32_t width, uint32_t height, uint32_t sets = 1) {
  return ToVector(DecodeLayer(format, data.data(), data.size(), width, height, sets));
}

// The grey a format gives back for `grey`.
uint8_t Kept(LayerFormat format, uint8_t grey) {
  // Lossy formats give back a rounded grey. CTB maps 0x00 and 0x01 to 0 and sets the low bit of
  // the rest, so 0x80 becomes 0x81. Pw0 keeps the top four bits scaled by 17, so 0x80 becomes 8 ×
  // 17 = 0x88 and 0xFF stays 0xFF. Photons splits at 128, so 0x7F becomes 0 and 0x80 becomes 255.
  // Goo keeps every grey.
  switch (format) {
    case LayerFormat::kCtb:
      return grey >> 1 == 0 ? 0 : static_cast<uint8_t>(grey | 1);
    case LayerFormat::kPw0:
      return static_cast<uint8_t>((grey >> 4) * 17);
    case LayerFormat::kPhotons:
      return grey >= 128 ? 255 : 0;
    default:
      return grey;
  }
}
// grey is taken by value, so the caller's vector is left untouched and the copy is rewritten.
Bytes Kept(LayerFormat format, Bytes grey) {
  for (uint8_t& g : grey) g = Kept(format, g);
  return grey;
}

// Runs of (count, grey) one after another.
Bytes Runs(std::initializer_list<std::pair<size_t, uint8_t>> runs) {
  // Runs({{2, 0x00}, {3, 0xFF}}) gives 0x00 0x00 0xFF 0xFF 0xFF.
  Bytes grey;
  for (const auto& [n, g] : runs) grey.insert(grey.end(), n, g);
  return grey;
}

// Each case is encoded once as a single row of all its pixels and once as rows of rowWidth, for
// example Goo's 322 pixels as 46 rows of 7. The data must match the expected bytes both times.
TEST(LayerCodecs, WorkedExamplesByteForByte) {
  struct Case {
    LayerFormat format;
    Bytes grey;
    Bytes data;
    uint32_t rowWidth;  // divides the pixel count
  } cases[] = {
      {kGoo, Runs({{20, 0x00}, {300, 0xFF}, {2, 0x80}}), {0x55, 0x14, 0x01, 0xDC, 0x12, 0x42, 0x80, 0x3A}, 7},
      {kPw0, Runs({{5000, 0x00}, {3, 0xFF}, {2, 0x80}}), {0x0F, 0xFF, 0x03, 0x89, 0xF0, 0x03, 0x82}, 5},
      {kCtb, Runs({{200, 0x00}, {1, 0xFF}, {3, 0x80}}), {0x80, 0x80, 0xC8, 0x7F, 0xC0, 0x03}, 3},
      {kPhotons, Runs({{3, 0x00}, {1, 0xFF}, {130, 0x00}}), {0x40, 0x01, 0xFE, 0x80}, 2},
  };
  for (const Case& c : cases) {
    // The whole case is taken as one row whose width is its pixel count.
    const uint32_t width = static_cast<uint32_t>(c.grey.size());
    SCOPED_TRACE(LayerFormatName(c.format));
    EXPECT_EQ(Encode(c.format, c.grey, width, 1), c.data);
    // The decode is compared with Kept rather than with the input, because CTB, Pw0 and Photons
    // give back rounded greys.
    EXPECT_EQ(Decode(c.format, c.data, width, 1), Kept(c.format, c.grey));
    // The same pixels in short rows: runs cross the row ends unchanged.
    EXPECT_EQ(Encode(c.format, c.grey, c.rowWidth, width / c.rowWidth), c.data);
    EXPECT_EQ(Decode(c.format, c.data, c.rowWidth, width / c.rowWidth), Kept(c.format, c.grey));
  }
}

// The cases come in pairs on either side of a length limit, such as Goo at 15 and 16 or CTB at 127
// and 128. At each limit one more pixel costs one more byte, so an encoder that misses its
// shortest form changes the count.
TEST(LayerCodecs, EachRunTakesItsShortestForm) {
  // Bytes of the data of a layer that is one run of n pixels of `grey`.
  struct Case {
    LayerFormat format;
    uint8_t grey;
    size_t n;
    size_t bytes;
  } cases[] = {
      {kGoo, 0x00, 15, 3},       {kGoo, 0x00, 16, 4},       {kGoo, 0xFF, 0xFFF, 4},  {kGoo, 0xFF, 0x1000, 5},
      {kGoo, 0x40, 0xFFFFF, 6},  {kGoo, 0x40, 0x100000, 7}, {kCtb, 0x00, 1, 1},      {kCtb, 0x00, 2, 2},
      {kCtb, 0x10, 127, 2},      {kCtb, 0x10, 128, 3},      {kCtb, 0xFF, 0x3FFF, 3}, {kCtb, 0xFF, 0x4000, 4},
      {kCtb, 0xFF, 0x1FFFFF, 4}, {kCtb, 0x00, 0x200000, 5}, {kPw0, 0x00, 4095, 2},   {kPw0, 0xFF, 4096, 4},
      {kPw0, 0x80, 15, 1},       {kPw0, 0x80, 16, 2},       {kPw0, 0x80, 30, 2},     {kPhotons, 0xFF, 128, 1},
      {kPhotons, 0x00, 129, 2},  {kPhotons, 0x00, 256, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(LayerFormatName(c.format)) + " run of " + std::to_string(c.n));
    const Bytes grey(c.n, c.grey);
    // The whole layer is one row of n pixels, so the encoder sees exactly one run.
    const Bytes data = Encode(c.format, grey, static_cast<uint32_t>(c.n), 1);
    EXPECT_EQ(data.size(), c.bytes);
    EXPECT_EQ(Decode(c.format, data, static_cast<uint32_t>(c.n), 1), Kept(c.format, grey));
  }
}

// Every image goes through every encoded format, and the decode must equal what Kept says that
// format preserves.
TEST(LayerCodecs, RoundTripKeepsWhatEachFormatKeeps) {
  struct Image {
    const char* name;
    uint32_t width, height;
    Bytes grey;
  };
  std::vector<Image> images;
  // The one-pixel images sit at each format's cut points: 0x01 (CTB's zero), 0x7F and 0x80
  // (Photons' split at 128), and 0xFE and 0xFF.
  for (uint8_t g : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) images.push_back({"one pixel", 1, 1, {g}});
  Bytes ramp(256);
  for (int g = 0; g < 256; ++g) ramp[g] = static_cast<uint8_t>(g);
  images.push_back({"every grey in a row", 256, 1, ramp});
  // The same ramp is also laid out as 256 rows of width 1, so that each pixel is also a row end.
  images.push_back({"every grey in a column", 1, 256, ramp});
  // Two of each grey, so every value also makes runs of two.
  Bytes pairs(512);
  // i / 2 makes pixels 0 and 1 grey 0, pixels 2 and 3 grey 1, up to pixels 510 and 511 at grey
  // 255; 16 × 32 = 512.
  for (int i = 0; i < 512; ++i) pairs[i] = static_cast<uint8_t>(i / 2);
  images.push_back({"pairs of each grey", 16, 32, pairs});
  // A dark layer with a bright block whose edges are grey: long runs crossing row ends.
  const uint32_t w = 1001, h = 203;
  Bytes blob(size_t{w} * h, 0);
  for (uint32_t y = 50; y < 150; ++y) {
    for (uint32_t x = 300; x < 700; ++x) {
      // edge is the distance to the nearest side of the block. Edges 0 to 3 give 0x30, 0x68, 0xA0
      // and 0xD8, and anything further in is 0xFF. The loop bounds keep every subtraction from
      // going below zero.
      const uint32_t edge = std::min({x - 300, 699 - x, y - 50, 149 - y});
      blob[size_t{y} * w + x] = edge >= 4 ? 0xFF : static_cast<uint8_t>(0x30 + 0x38 * edge);
    }
  }
  images.push_back({"dark layer with a grey-edged block", w, h, blob});
  images.push_back({"all full", 99, 1000, Bytes(99000, 0xFF)});
  // The fixed seed makes the noise and the random runs the same on every run, so a failure
  // repeats.
  std::mt19937 random(7);
  Bytes noise(7 * 13);
  for (uint8_t& g : noise) g = static_cast<uint8_t>(random());
  images.push_back({"odd-sized noise", 7, 13, noise});
  // Runs of random lengths and values, some long.
  Bytes mixed;
  while (mixed.size() < 300000) {
    // One run in three is 1 to 9000 pixels long; the others are 1 to 20.
    const size_t n = random() % 3 == 0 ? 1 + random() % 9000 : 1 + random() % 20;
    // One run in four takes a random grey (its low byte); the rest are 0x00 or 0xFF.
    mixed.insert(mixed.end(), n, static_cast<uint8_t>(random() % 4 == 0 ? random() : (random() % 2) * 0xFF));
  }
  // Trimming the last run brings the image to exactly 600 × 500 = 300000 pixels.
  mixed.resize(300000);
  images.push_back({"random runs", 600, 500, mixed});

  for (const Image& image : images) {
    for (LayerFormat format : kEncoded) {
      SCOPED_TRACE(std::string(LayerFormatName(format)) + ": " + image.name);
      const Bytes data = Encode(format, image.grey, image.width, image.height);
      EXPECT_EQ(Decode(format, data, image.width, image.height), Kept(format, image.grey));
    }
  }
}

TEST(LayerCodecs, Rle1DecodesTheChituV2RowOrderLevelSets) {
  // Every grey, as pixel words, in rows of 64; their level sets from the Chitu V2 encoder.
  const uint32_t width = 64, height = 4;
  std::vector<uint32_t> words(width * height);
  // With 64 × 4 = 256 words, word i carries i in each of its three low bytes and has its top byte
  // set, so every grey appears once.
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0xFF000000u | i * 0x010101u;
  for (uint32_t sets : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE("sets " + std::to_string(sets));
    ChituV2Chunks chunks;
    // The true argument selects row order.
    EncodeChituV2(words.data(), {width, height, 0, 0, width, height}, static_cast<uint8_t>(sets), true, chunks);
    const Bytes data(chunks.bytes.data(), chunks.bytes.data() + chunks.bytes.size());
    Bytes expected(words.size());
    for (uint32_t i = 0; i < words.size(); ++i) {
      uint32_t c = 0;
      // c counts the levels whose threshold the whole word exceeds.
      for (uint32_t level = 0; level < sets; ++level) c += words[i] > LevelThreshold(sets, level) ? 1 : 0;
      // Expected greys for c levels out of sets: with 4 sets, c = 3 gives 3 × 256 / 4 − 1 = 191
      // and c = 4 gives 255. With 1 set, c = 1 gives 255. Zero levels stay 0.
      expected[i] = c == 0 ? 0 : static_cast<uint8_t>(c * 256 / sets - 1);
    }
    EXPECT_EQ(Decode(kRle1, data, width, height, sets), expected);
  }
}

TEST(LayerCodecs, GooDifferenceChunksAreRead) {
  // 2 × 0x80, then 2 × (previous + 2) and 1 × (previous − 1).
  Bytes data = {0x55, 0x42, 0x80, 0x92, 0x02, 0xA1};
  // The checksum byte is the low byte of the complemented sum of every byte after the lead. Here
  // the bytes sum to 0x1F7, so the checksum is 0x08. This matches the refusal case in which chunk
  // 0x04 wants 0xFB.
  uint32_t sum = 0;
  for (size_t i = 1; i < data.size(); ++i) sum += data[i];
  data.push_back(static_cast<uint8_t>(~sum));
  EXPECT_EQ(Decode(kGoo, data, 5, 1), (Bytes{0x80, 0x80, 0x82, 0x82, 0x81}));
}

// A Photons layer whose data runs out is not refused; the pixels it never reached stay 0.
TEST(LayerCodecs, PhotonsDataEndingEarlyLeaveTheRestDark) {
  EXPECT_EQ(Decode(kPhotons, {0x81}, 3, 2), (Bytes{0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(Decode(kPhotons, {}, 2, 1), (Bytes{0, 0}));
}

// Each case decodes a single row of `pixels` pixels and must throw LayerDataError with exactly the
// listed text, including the byte offset.
TEST(LayerCodecs, DecoderRefusalsNameTheFaultAndItsByte) {
  struct Case {
    LayerFormat format;
    Bytes data;
    uint32_t pixels;
    uint32_t sets;
    const char* message;
  } cases[] = {
      {kGoo, {}, 4, 1, "goo layer: no lead byte at byte 0"},
      {kGoo, {0x54, 0x04, 0xFB}, 4, 1, "goo layer: lead byte is 0x54, not 0x55 at byte 0"},
      {kGoo, {0x55}, 4, 1, "goo layer: no checksum byte at byte 1"},
      {kGoo, {0x55, 0x03, 0xFC}, 4, 1, "goo layer: data end after 3 of 4 pixels at byte 2"},
      {kGoo, {0x55, 0x14, 0xEB}, 4, 1, "goo layer: data end after 0 of 4 pixels at byte 2"},
      {kGoo, {0x55, 0x05, 0xFA}, 4, 1, "goo layer: run of 5 pixels passes the last pixel (0 of 4 filled) at byte 1"},
      {kGoo, {0x55, 0x04, 0x01, 0xFA}, 4, 1, "goo layer: 1 bytes left after the last pixel at byte 2"},
      {kGoo, {0x55, 0x04, 0xFA}, 4, 1, "goo layer: checksum is 0xFA, the chunks give 0xFB at byte 2"},
      {kGoo, {0x55, 0x00, 0x04, 0xFB}, 4, 1, "goo layer: run of length 0 at byte 1"},
      {kGoo, {0x55, 0x44, 0xFF, 0xBB}, 4, 1, "goo layer: grey run chunk holds 0xFF (0x01 to 0xFE only) at byte 1"},
      {kGoo, {0x55, 0x84, 0x7B}, 4, 1, "goo layer: difference chunk before any run at byte 1"},
      {kGoo, {0x55, 0xC1, 0x83, 0xBB}, 2, 1, "goo layer: difference chunk takes 0xFF out of 0x00 to 0xFF at byte 2"},
      {kCtb, {0x80}, 4, 1, "ctb layer: data end after 0 of 4 pixels at byte 1"},
      {kCtb, {0x80, 0x80}, 300, 1, "ctb layer: data end after 0 of 300 pixels at byte 2"},
      {kCtb, {0x80, 0x05}, 4, 1, "ctb layer: run of 5 pixels passes the last pixel (0 of 4 filled) at byte 0"},
      {kCtb, {0x80, 0x04, 0x00}, 4, 1, "ctb layer: 1 bytes left after the last pixel at byte 2"},
      {kCtb, {0x80, 0x00}, 4, 1, "ctb layer: run of length 0 at byte 0"},
      {kCtb, {0x80, 0xF0, 0, 0, 0, 4}, 4, 1, "ctb layer: run length byte 0xF0 has no length form at byte 1"},
      {kPw0, {0x82}, 4, 1, "pw0 layer: data end after 2 of 4 pixels at byte 1"},
      {kPw0, {0x00}, 4, 1, "pw0 layer: data end after 0 of 4 pixels at byte 1"},
      {kPw0, {0xF0, 0x05}, 4, 1, "pw0 layer: run of 5 pixels passes the last pixel (0 of 4 filled) at byte 0"},
      {kPw0, {0x84, 0x00}, 4, 1, "pw0 layer: 1 bytes left after the last pixel at byte 1"},
      {kPw0, {0x80, 0x84}, 4, 1, "pw0 layer: run of length 0 at byte 0"},
      {kPw0, {0x00, 0x00, 0x00, 0x04}, 4, 1, "pw0 layer: run of length 0 at byte 0"},
      {kPhotons, {0x20}, 4, 1, "photons layer: run of 5 pixels passes the last pixel (0 of 4 filled) at byte 0"},
      {kPhotons, {0xC0, 0x00}, 4, 1, "photons layer: 1 bytes left after the last pixel at byte 1"},
      {kRle1, {0x84}, 4, 2, "rle1 layer: level set 1: data end after 0 of 4 pixels at byte 1"},
      {kRle1, {0x02}, 4, 1, "rle1 layer: data end after 2 of 4 pixels at byte 1"},
      {kRle1, {0x05}, 4, 1, "rle1 layer: run of 5 pixels passes the last pixel (0 of 4 filled) at byte 0"},
      {kRle1, {0x84, 0x04}, 4, 1, "rle1 layer: 1 bytes left after the last pixel at byte 1"},
      {kRle1, {0x80, 0x84}, 4, 1, "rle1 layer: run of length 0 at byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      // A decode that returns counts as a failure. Any other exception leaves the loop and fails
      // the test through gtest.
      Decode(c.format, c.data, c.pixels, 1, c.sets);
      ADD_FAILURE() << "accepted";
    } catch (const LayerDataError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(LayerCodecs, SizesAreCheckedBeforeAnything) {
  // 65536 × 32768 = 2^31 pixels is accepted, while the case with one more row is refused below.
  EXPECT_EQ(LayerPixels(65536, 32768), size_t{1} << 31);
  for (const auto& [width, height] : {std::pair{0u, 5u}, {5u, 0u}, {65536u, 32769u}, {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    EXPECT_THROW(LayerPixels(width, height), std::invalid_argument) << width << " x " << height;
    // The data are never read: a size refused first refuses any pointer.
    EXPECT_THROW(DecodeLayer(kCtb, nullptr, 0, width, height, 1), std::invalid_argument);
    EXPECT_THROW(EncodeLayer(kGoo, nullptr, width, height), std::invalid_argument);
  }
  const uint8_t grey = 0;
  // RLE1 can only be decoded, and its set count must be 1 to 255: both 0 and 256 are refused.
  EXPECT_THROW(EncodeLayer(kRle1, &grey, 1, 1), std::invalid_argument);
  EXPECT_THROW(DecodeLayer(kRle1, &grey, 1, 1, 1, 0), std::invalid_argument);
  EXPECT_THROW(DecodeLayer(kRle1, &grey, 1, 1, 1, 256), std::invalid_argument);
}

TEST(LayerCodecs, FormatNames) {
  for (LayerFormat format : {kGoo, kCtb, kPw0, kPhotons, kRle1}) {
    // Each format's name must map back to the same format.
    EXPECT_EQ(LayerFormatByName(LayerFormatName(format)), format);
  }
  // The lookup is case-sensitive, because the name of kGoo is lower-case ("goo" in the refusal
  // messages), so "GOO" finds nothing.
  EXPECT_EQ(LayerFormatByName("GOO"), std::nullopt);
  EXPECT_EQ(LayerFormatByName(""), std::nullopt);
}

}  // namespace
}  // namespace vatcore::rasterpack
