// Fuzz target of the joining of section segments into loops: segments between a few mesh edges
// (so that they chain into loops, open chains and branches), their points on a small grid, in
// one place or many, with infinities and the largest doubles among them, closed by CloseLoops
// and by the plain formulation of the tests (every pair within the gap listed and sorted). The
// closing segments and the counts must be the same, bit for bit.
//
// Input: the gap (1 byte, from kGaps), the grid step (1 byte, from kSteps), the number of mesh
// edges − 1 (1 byte), then per segment four coordinates (1 byte each: below 248 that many grid
// steps, above one of kOdd) and the edges it runs from and to (1 byte each, modulo the count),
// at most kMaxSegments segments.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "plain_section_loops.h"
#include "section_loops.h"

namespace {

namespace slicekit = vatcore::slicekit;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kGaps[] = {0, 0.5, 1, 2, 3, 7.5, 0.3, 0.1, 5, 1e-300, kInf, 1.0000000000000002};
constexpr double kSteps[] = {1, 0.1, 0.25, 1.0 / 3, 1e-3, 0.5, 4, 1e300};
// NaN is left out: the plain formulation's sort by x cannot order it.
constexpr double kOdd[] = {kInf, -kInf, 1.7e308, -1.7e308, -0.0, 4.9e-324, 0.5, -1};
// More than 512 chain ends are left open in some inputs, so that the wide joins are skipped.
constexpr size_t kMaxSegments = 1200;

double Coordinate(fuzz::ByteReader& in, double step) {
  const uint8_t b = in.Byte();
  return b < 248 ? b * step : kOdd[b - 248];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const double gap = kGaps[in.Byte() % std::size(kGaps)];
  const double step = kSteps[in.Byte() % std::size(kSteps)];
  const uint32_t edges = in.Byte() + 1u;
  std::vector<slicekit::Segment> segments;
  while (!in.empty() && segments.size() < kMaxSegments) {
    slicekit::Segment s;
    s.x0 = Coordinate(in, step);
    s.y0 = Coordinate(in, step);
    s.x1 = Coordinate(in, step);
    s.y1 = Coordinate(in, step);
    s.from = in.Byte() % edges;
    s.to = in.Byte() % edges;
    segments.push_back(s);
  }
  std::vector<slicekit::Segment> fast = segments, plain = segments;
  const slicekit::LoopCount f = slicekit::CloseLoops(fast, gap);
  const slicekit::LoopCount p = slicekit::testing::PlainCloseLoops(plain, gap);
  const std::string difference = slicekit::testing::FirstDifference(fast, f, plain, p);
  FUZZ_REQUIRE(difference.empty(), difference);
  return 0;
}
