// Fuzz target of the pre-print checks: a small stack of layers and every option drawn from the
// input, checked by PrintCheck and by the plain formulation of the tests (3D flood fills,
// pixel-by-pixel erosions); the cups, traps, peel jumps and thin groups must be the same, each
// delivered with the layer after its last (or by Finish), and every trap's drain a pixel of it
// in its lowest layer. Bits past each row's end, set or not, must change nothing.
//
// Input: width − 1 (1 byte, modulo 80), height − 1 (1 byte, modulo 12), layers − 1 (1 byte,
// modulo 8), the window x0, x1, y0, y1 (1 byte each, into their ranges), a flags byte (bit 0
// cavities, bits 1-3 the thin width from kThinWidths, bits 4-6 the peel factor from
// kPeelFactors, bit 7 the bits past the rows' ends set), the minima thinMinPixels,
// peelMinPixels, minTrapPixels, minCupPixels (1 byte each, modulo 6); then per layer a byte
// (bit 0: start from the layer below) and ceil(width / 8) bytes a row that flip pixels, 8 a byte.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "plain_print_check.h"
#include "print_check.h"
#include "scan/bit_plane.h"

namespace {

namespace slicekit = vatcore::slicekit;

constexpr uint32_t kThinWidths[] = {0, 2, 3, 4, 5, 6, 9, 255};
constexpr double kPeelFactors[] = {0, 1.0000001, 1.5, 2, 3, 10, 999.5, 1000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  slicekit::PrintCheckOptions o;
  o.width = static_cast<uint16_t>(in.Byte() % 80 + 1);
  o.height = static_cast<uint16_t>(in.Byte() % 12 + 1);
  const uint32_t layers = in.Byte() % 8 + 1u;
  o.x0 = static_cast<uint16_t>(in.InRange(0, o.width - 1u));
  o.x1 = static_cast<uint16_t>(in.InRange(o.x0 + 1u, o.width));
  o.y0 = static_cast<uint16_t>(in.InRange(0, o.height - 1u));
  o.y1 = static_cast<uint16_t>(in.InRange(o.y0 + 1u, o.height));
  const uint8_t flags = in.Byte();
  o.cavities = (flags & 1) != 0;
  o.thinWidth = kThinWidths[flags >> 1 & 7];
  o.peelFactor = kPeelFactors[flags >> 4 & 7];
  const bool tailSet = (flags & 0x80) != 0;
  o.thinMinPixels = in.Byte() % 6;
  o.peelMinPixels = in.Byte() % 6;
  o.minTrapPixels = in.Byte() % 6;
  o.minCupPixels = in.Byte() % 6;

  const uint32_t perRow = vatcore::scan::BitPlaneWordsPerRow(o.width);
  std::vector<std::vector<uint64_t>> planes(layers, std::vector<uint64_t>(size_t{o.height} * perRow, 0));
  for (uint32_t k = 0; k < layers; ++k) {
    if ((in.Byte() & 1) != 0 && k > 0) planes[k] = planes[k - 1];
    for (uint32_t y = 0; y < o.height; ++y) {
      uint64_t* row = planes[k].data() + size_t{y} * perRow;
      for (uint32_t x = 0; x < o.width; x += 8) row[x / 64] ^= uint64_t{in.Byte()} << (x % 64);
      const uint64_t past = o.width % 64 == 0 ? 0 : ~uint64_t{0} << (o.width % 64);
      row[perRow - 1] = tailSet ? row[perRow - 1] | past : row[perRow - 1] & ~past;
    }
  }
  const std::string difference = slicekit::testing::DifferenceFromPlain(o, planes);
  FUZZ_REQUIRE(difference.empty(), difference);
  return 0;
}
