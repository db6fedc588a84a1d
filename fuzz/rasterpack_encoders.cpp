// Fuzz target of the rasterpack encoders: one small layer in a window on a small screen, every
// encoder (Chitu, Photon S, SparkMaker WOW, Chitu V2 in both scan orders, GR1, the slice
// statistics) compared with its per-sample formulation from the test transcriptions, and the
// one-level encoders from the image's lit bits compared with their word form.
//
// Input: screen width and height (1 byte each, 0 to 100), image width and height (1 byte each,
// 0 to 90), offset x and y (1 byte picking the kind, then 4 bytes), the Chitu V2 level count
// (1 byte, 0 to 24), the two statistics factors (4 bytes each, any bits), then one byte per
// image pixel, row-major, picking its word.
#include <cstdint>
#include <string>
#include <vector>

#include "encoder_checks.h"
#include "fuzz_input.h"

namespace {

using vatcore::rasterpack::ScreenWindow;

// Offsets inside the screen, just off it, or "negative" (near 2^32), where sums wrap.
uint32_t ReadOffset(fuzz::ByteReader& in, uint32_t screen) {
  const uint8_t kind = in.Byte();
  const uint32_t value = in.U32();
  switch (kind % 4) {
    case 0:
      return value % (screen + 1);
    case 1:
      return screen + value % 4;
    case 2:
      return 0xFFFFFFFFu - value % 100;
    default:
      return value;
  }
}

// Words around every threshold the encoders use: dark, lit, each grey level with alpha 255
// and with alpha 254, and from 0xF0 up, any word at all (4 more bytes).
uint32_t ReadWord(fuzz::ByteReader& in) {
  const uint8_t b = in.Byte();
  if (b >= 0xF0) return in.U32();
  const uint32_t grey = static_cast<uint32_t>(b & 0x3F) * 0x41 / 0x10;  // 0 .. 255
  switch (b >> 6) {
    case 0:
      return 0xFF000000u;
    case 1:
      return 0xFF000000u | grey * 0x010101u;
    case 2:
      return 0xFF000000u | grey << 16 | (255 - grey) << 8 | grey;  // colour bytes that differ
    default:
      return 0xFE000000u | grey * 0x010101u;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  ScreenWindow w;
  w.screenWidth = in.InRange(0, 100);
  w.screenHeight = in.InRange(0, 100);
  w.imageWidth = in.InRange(0, 90);
  w.imageHeight = in.InRange(0, 90);
  w.offsetX = ReadOffset(in, w.screenWidth);
  w.offsetY = ReadOffset(in, w.screenHeight);
  const uint8_t levels = static_cast<uint8_t>(in.InRange(0, 24));
  const float factorA = in.FloatBits();
  const float factorB = in.FloatBits();
  std::vector<uint32_t> pixels(size_t{w.imageWidth} * w.imageHeight);
  for (uint32_t& word : pixels) word = ReadWord(in);

  const std::string difference =
      vatcore::rasterpack::testing::FirstDifference(pixels.data(), w, levels, factorA, factorB);
  FUZZ_REQUIRE(difference.empty(), difference + " differs from its per-sample formulation on image " +
                                       std::to_string(w.imageWidth) + "x" + std::to_string(w.imageHeight) + " at " +
                                       std::to_string(w.offsetX) + "," + std::to_string(w.offsetY) + " on screen " +
                                       std::to_string(w.screenWidth) + "x" + std::to_string(w.screenHeight));
  return 0;
}
