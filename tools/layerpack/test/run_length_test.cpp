#include "run_length.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vatcore::layerpack {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& pixels, uint32_t width, uint32_t height, size_t stride = 0) {
  Bytes code;
  EncodeLayer(GreyView{pixels.data(), width, height, stride == 0 ? width : stride}, code);
  return code;
}

// The plain formulation: walk every pixel, close a run on each level change.
Bytes EncodeSlowly(const Bytes& pixels, uint32_t width, uint32_t height, size_t stride) {
  Bytes code;
  uint64_t length = 0;
  uint8_t level = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t l = pixels[y * stride + x] & 0xF0;
      if (length > 0 && l != level) {
        std::vector<uint8_t> digits;
        for (uint64_t n = length; n > 0; n /= 16) digits.insert(digits.begin(), static_cast<uint8_t>(level | (n % 16)));
        code.insert(code.end(), digits.begin(), digits.end());
        length = 0;
      }
      level = l;
      ++length;
    }
  }
  std::vector<uint8_t> digits;
  for (uint64_t n = length; n > 0; n /= 16) digits.insert(digits.begin(), static_cast<uint8_t>(level | (n % 16)));
  code.insert(code.end(), digits.begin(), digits.end());
  return code;
}

TEST(EncodeLayer, AllBlackMachine10LayerIsOneRun) {
  // 480 × 854 = 409920 = 0x64140.
  EXPECT_EQ(Encode(Bytes(480 * 854, 0), 480, 854), (Bytes{0x06, 0x04, 0x01, 0x04, 0x00}));
}

TEST(EncodeLayer, AllWhiteMachine30LayerIsOneRun) {
  // 1440 × 2560 = 3686400 = 0x384000.
  EXPECT_EQ(Encode(Bytes(1440 * 2560, 0xFF), 1440, 2560), (Bytes{0xF3, 0xF8, 0xF4, 0xF0, 0xF0, 0xF0}));
}

TEST(EncodeLayer, RunLengthDigits) {
  struct Case {
    size_t count;
    uint8_t grey;
    Bytes code;
  };
  const Case cases[] = {
      {1, 0xFF, {0xF1}},
      {15, 0xF0, {0xFF}},
      {16, 0xF0, {0xF1, 0xF0}},
      {300, 0x00, {0x01, 0x02, 0x0C}},
      {256, 0x80, {0x81, 0x80, 0x80}},
      {17, 0x3A, {0x31, 0x31}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(Bytes(c.count, c.grey), static_cast<uint32_t>(c.count), 1), c.code) << c.count;
  }
}

TEST(EncodeLayer, GreysOfOneLevelExtendOneRun) {
  EXPECT_EQ(Encode(Bytes{0x1F, 0x10, 0x1F, 0x10}, 4, 1), (Bytes{0x14}));
  EXPECT_EQ(Encode(Bytes{0x1F, 0x20, 0x0F}, 3, 1), (Bytes{0x11, 0x21, 0x01}));
}

TEST(EncodeLayer, RunsContinueAcrossRowEnds) {
  // Row 0 ends white, row 1 starts white: one white run of 4.
  const Bytes image = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  EXPECT_EQ(Encode(image, 4, 2), (Bytes{0x02, 0xF4, 0x02}));
}

TEST(EncodeLayer, PaddingBetweenRowsIsNotPixels) {
  // Stride 4, width 3: the fourth byte of each row would break the run if it were read.
  const Bytes image = {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(Encode(image, 3, 2, 4), (Bytes{0xF6}));
}

TEST(EncodeLayer, ReusesTheBufferAndClearsIt) {
  Bytes code(100, 0xAA);
  const Bytes image(20, 0);
  EncodeLayer(GreyView{image.data(), 20, 1, 20}, code);
  EXPECT_EQ(code, (Bytes{0x01, 0x04}));
}

TEST(EncodeLayer, EmptyImageGivesNoBytes) {
  Bytes code(3, 1);
  EncodeLayer(GreyView{}, code);
  EXPECT_TRUE(code.empty());
}

TEST(EncodeLayer, MatchesPlainLoopOnSeededSliceImages) {
  std::mt19937 random(20261215);
  for (int round = 0; round < 200; ++round) {
    const uint32_t width = 1 + random() % 70;
    const uint32_t height = 1 + random() % 20;
    const size_t stride = width + random() % 9;
    Bytes pixels(stride * height);
    // Long runs with occasional anti-aliased edges, as in slice images, plus noise rounds.
    const bool noise = round % 4 == 0;
    uint8_t grey = 0;
    for (uint8_t& p : pixels) {
      if (noise || random() % 23 == 0) grey = static_cast<uint8_t>(random());
      p = grey;
    }
    EXPECT_EQ(Encode(pixels, width, height, stride), EncodeSlowly(pixels, width, height, stride))
        << width << "x" << height << " stride " << stride;
  }
}

// A black-and-white image held one bit a pixel codes as the same image held a byte a pixel:
// widths around word and byte edges, padding bits and bytes set, runs over many rows and words.
TEST(EncodeLayer, OneBitImagesCodeAsTheirGreyTwins) {
  std::mt19937 random(151226);
  for (int round = 0; round < 300; ++round) {
    const uint32_t width = round < 140 ? 1 + round : 1 + random() % 300;
    const uint32_t height = 1 + random() % 12;
    const size_t rowBytes = (width + 7) / 8;
    const size_t stride = rowBytes + random() % 3;
    Bytes grey(size_t{width} * height);
    Bytes bits(stride * height, 0);
    // Runs of every length, long runs most of the time (whole rows of one level too).
    bool lit = random() % 2 == 0;
    const uint32_t meanRun = round % 3 == 0 ? 3 : round % 3 == 1 ? 40 : 400;
    uint32_t left = 1 + random() % meanRun;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        if (left-- == 0) {
          lit = !lit;
          left = random() % meanRun;
        }
        grey[size_t{y} * width + x] = lit ? 255 : 0;
        if (lit) bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
      }
      // Bits past the row's end and padding bytes are not pixels.
      for (uint32_t x = width; x < stride * 8; ++x) bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
    Bytes code;
    GreyView view{bits.data(), width, height, stride, nullptr};
    view.oneBit = true;
    EncodeLayer(view, code);
    EXPECT_EQ(code, Encode(grey, width, height)) << width << "x" << height << " stride " << stride;
  }
}

TEST(AppendRun, LongRunsUseAllDigits) {
  Bytes code;
  AppendRun(0x123456789ull, 0x70, code);
  EXPECT_EQ(code, (Bytes{0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79}));
  code.clear();
  AppendRun(~uint64_t{0}, 0x00, code);
  EXPECT_EQ(code, Bytes(16, 0x0F));
}

}  // namespace
}  // namespace vatcore::layerpack
