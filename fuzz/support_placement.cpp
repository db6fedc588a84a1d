// Fuzz target of the support placement (sampling grid, weighted sample elimination, prior
// supports): one group of a small raster, placed in both placement orders and compared with
// the plain transcription of the test suite, supports and cell bitmap alike. Radii that are
// not finite or far beyond any box are run too, for crashes and hangs only (the transcription
// cannot take them).
//
// Input: width and height (1 byte each, 1 to 24), which group (1 byte), the support count
// (1 byte; 0xFF reads 4 more), the steps (1 byte each; 0xFF reads 4 more, kept at least 1),
// the big and small radius (1 byte each; 0xFF reads 4 bytes of any bits), the prior support
// count (1 byte, 0 to 4) and per prior x and y (2 bytes each), then one byte per pixel.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "placement_fixture.h"
#include "raster.h"

namespace {

using namespace vatcore::supportscan;

uint32_t ReadCount(fuzz::ByteReader& in) {
  const uint8_t b = in.Byte();
  if (b != 0xFF) return 1 + b % 40;
  const uint32_t count = in.U32();
  return count < 1 ? 1 : count;  // N ≥ 1
}

int32_t ReadStep(fuzz::ByteReader& in) {
  const uint8_t b = in.Byte();
  if (b != 0xFF) return 1 + b % 7;
  const int32_t step = static_cast<int32_t>(in.U32() & 0x7FFFFFFFu);
  return step < 1 ? 1 : step;
}

// Whole and fractional radii around the box sizes, negative ones, or any bits.
float ReadRadius(fuzz::ByteReader& in) {
  const uint8_t b = in.Byte();
  if (b == 0xFF) return in.FloatBits();
  return static_cast<float>(static_cast<int>(b) - 16) * 0.5f;
}

// The transcription truncates radii to int: only radii well inside that range are compared.
bool Comparable(float radius) { return std::fabs(radius) < 1e6f; }

// Background, candidates with blue 0 and 254, and solid pixels with blue 255.
uint32_t ReadPixel(fuzz::ByteReader& in) {
  switch (in.Byte() % 5) {
    case 0:
      return testing::kBackground;
    case 1:
      return testing::kSolidOnly;
    case 2:
      return testing::Pixel(9, 0, 254, 255);
    default:
      return testing::kCandidate;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  testing::Raster raster(static_cast<uint16_t>(in.InRange(1, 24)), static_cast<uint16_t>(in.InRange(1, 24)));
  const uint8_t groupChoice = in.Byte();
  PlacementRequest request;
  request.supportCount = ReadCount(in);
  request.stepX = ReadStep(in);
  request.stepY = ReadStep(in);
  request.bigRadius = ReadRadius(in);
  request.smallRadius = ReadRadius(in);
  std::vector<SupportRef> priors(in.InRange(0, 4));
  for (SupportRef& prior : priors) {
    prior.x = in.U16() % (raster.width + 8);
    prior.y = in.U16() % (raster.height + 8);
  }
  request.priorSupports = priors;
  for (uint32_t& word : raster.pixels) word = ReadPixel(in);

  vatcore::scan::LayerScanner scanner;
  vatcore::scan::LayerScanResult scan;
  scanner.Scan(raster.pixels.data(), raster.width, raster.height, nullptr, scan);
  if (scan.groupCount() == 0) return 0;
  const uint32_t id = 1 + groupChoice % scan.groupCount();
  const testing::PlacementFixture fixture(raster, id);

  for (const PlacementOrder order : {PlacementOrder::kRowMajor, PlacementOrder::kSpread}) {
    request.order = order;
    const Placement fast = PlaceSupports(fixture.group, request);
    if (!Comparable(request.bigRadius) || !Comparable(request.smallRadius)) continue;
    const testing::reference::PlacementOutput plain = fixture.Reference(id, request);
    const std::string name = order == PlacementOrder::kRowMajor ? "row-major order" : "spread order";
    FUZZ_REQUIRE(testing::Points(fast) == plain.supports, name + ": the supports differ");
    FUZZ_REQUIRE(testing::Bitmap(fast, fixture.group) == plain.bitmap, name + ": the cell bitmaps differ");
  }
  return 0;
}
