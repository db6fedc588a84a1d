// Fuzz target of the layer scan: two small layers drawn from the input, the second scanned on
// the first, each compared with the column-walk fill of the test transcription (maximal runs,
// 4-connected group ids in the order a row-major visit meets them, pixel and candidate counts,
// boxes, and the overlaps with the layer below). Both layers are also scanned as bit planes
// (solid and candidate bits of the same words, with set bits past each row's end and candidate
// bits over background, which must change nothing) and held to the same fill.
//
// Input: width − 1 (1 byte; 0 to 149 after the modulo), height − 1 (1 byte; 0 to 19), then one
// byte per pixel of the first layer and of the second, row-major, each picking a pixel word.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "reference_model.h"
#include "scan/bit_plane.h"
#include "scan/layer_scan.h"
#include "scan/pixel_encoding.h"
#include "scan_checks.h"

namespace {

namespace reference = vatcore::supportscan::testing::reference;
using vatcore::supportscan::testing::DifferenceFromReference;

// Every kind of word a host may hand over: background, candidates, solid pixels whose blue is
// 255, and the words that are easy to mistake (red 0, alpha below 255, a label-like word).
constexpr uint32_t kWords[] = {
    0xFF000000u,  // background
    0xFF00FFFFu,  // solid, blue 0: a candidate
    0xFFFFFFFFu,  // solid, blue 255
    0xFFFEFF01u,  // red 1, blue 254: a candidate
    0xFFFFFF00u,  // red 0: background whatever the rest
    0xFE00FFFFu,  // alpha 254: background
    0x80000005u,  // looks like a label word: background
    0x00FFFFFFu,  // transparent
};

std::vector<uint32_t> ReadLayer(fuzz::ByteReader& in, size_t pixels) {
  std::vector<uint32_t> layer(pixels);
  // The high bit keeps half the byte values background, so shapes have room between them.
  for (uint32_t& word : layer) {
    const uint8_t b = in.Byte();
    word = b & 0x80 ? kWords[0] : kWords[b & 7];
  }
  return layer;
}

// The bit planes of `words`: solid and candidate bits, plus bits that carry nothing (past the
// row's end in both planes; candidate bits over background words whose blue byte is 0).
struct Planes {
  std::vector<uint64_t> solid, candidate;
};
Planes ToPlanes(const std::vector<uint32_t>& words, uint16_t width, uint16_t height) {
  using namespace vatcore::scan;
  const size_t perRow = BitPlaneWordsPerRow(width);
  Planes p{std::vector<uint64_t>(perRow * height), std::vector<uint64_t>(perRow * height)};
  for (size_t y = 0; y < height; ++y) {
    if (width % 64 != 0) {
      p.solid[(y + 1) * perRow - 1] |= ~uint64_t{0} << (width % 64);
      p.candidate[(y + 1) * perRow - 1] |= ~uint64_t{0} << (width % 64);
    }
    for (size_t x = 0; x < width; ++x) {
      const uint32_t v = words[y * width + x];
      const uint64_t bit = uint64_t{1} << (x % 64);
      if (IsSolid(v)) p.solid[y * perRow + x / 64] |= bit;
      if (IsCandidate(v) || (!IsSolid(v) && BlueOf(v) == 0)) p.candidate[y * perRow + x / 64] |= bit;
    }
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint16_t width = static_cast<uint16_t>(in.InRange(1, 150));
  const uint16_t height = static_cast<uint16_t>(in.InRange(1, 20));
  const size_t pixels = size_t{width} * height;
  const std::vector<uint32_t> below = ReadLayer(in, pixels);
  const std::vector<uint32_t> here = ReadLayer(in, pixels);

  vatcore::scan::LayerScanner scanner;
  vatcore::scan::LayerScanResult scanBelow, scanHere;
  scanner.Scan(below.data(), width, height, nullptr, scanBelow);
  scanner.Scan(here.data(), width, height, &scanBelow.runs, scanHere);

  std::vector<uint32_t> top(pixels, 0);
  reference::Layer refBelow{width, height, below, {}, {}, 0, {}};
  reference::Scan(refBelow, nullptr, 0, top);
  reference::Layer refHere{width, height, here, {}, {}, 0, {}};
  reference::Scan(refHere, &refBelow, 1, top);

  const std::string first = DifferenceFromReference(scanBelow, refBelow, below);
  FUZZ_REQUIRE(first.empty(), "layer below: " + first);
  const std::string second = DifferenceFromReference(scanHere, refHere, here);
  FUZZ_REQUIRE(second.empty(), "layer on it: " + second);

  const Planes planesBelow = ToPlanes(below, width, height), planesHere = ToPlanes(here, width, height);
  vatcore::scan::LayerScanResult bitsBelow, bitsHere;
  scanner.Scan(vatcore::scan::LayerBits{planesBelow.solid.data(), planesBelow.candidate.data()}, width, height, nullptr,
               bitsBelow);
  scanner.Scan(vatcore::scan::LayerBits{planesHere.solid.data(), planesHere.candidate.data()}, width, height,
               &bitsBelow.runs, bitsHere);
  const std::string third = DifferenceFromReference(bitsBelow, refBelow, below);
  FUZZ_REQUIRE(third.empty(), "layer below as bit planes: " + third);
  const std::string fourth = DifferenceFromReference(bitsHere, refHere, here);
  FUZZ_REQUIRE(fourth.empty(), "layer on it as bit planes: " + fourth);
  return 0;
}
