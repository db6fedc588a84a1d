#include "section_loops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "plain_section_loops.h"
#include "vatcore/portable_math.h"

namespace vatcore::slicekit {
namespace {

// Where the points of a random case lie.
enum class Spread {
  kWide,       // uniform over a 200 × 200 pixel square: few pairs within the gap
  kCluster,    // all within 3 pixels: most pairs within the gap
  kGrid,       // whole pixels of a 5 × 5 square: many equal distances, pairs exactly on the gap
  kFewPlaces,  // four places only: many starts on one point
  kTenths,     // tenths of a pixel: band edges and distances that round either way
  kHostile,    // whole pixels mixed with infinities, the largest doubles and −0
};

struct RandomCase {
  const char* name;
  Spread spread;
  uint32_t segments;
  uint32_t edges;  // mesh edges the segments run between: few edges chain them into loops
  double gap;
};

double Coordinate(Spread spread, std::mt19937& random) {
  switch (spread) {
    case Spread::kWide:
      return std::uniform_real_distribution<double>(0, 200)(random);
    case Spread::kCluster:
      return 500 + std::uniform_real_distribution<double>(0, 3)(random);
    case Spread::kGrid:
      return static_cast<double>(random() % 5);
    case Spread::kFewPlaces:
      return 7.5 * static_cast<double>(random() % 2);
    case Spread::kTenths:
      return 0.1 * static_cast<double>(random() % 40);
    case Spread::kHostile: {
      const double odd[] = {INFINITY, -INFINITY, 1.7e308, -1.7e308, -0.0, 0.0};
      const uint32_t pick = random() % 16;
      return pick < 6 ? odd[pick] : static_cast<double>(pick);
    }
  }
  return 0;
}

std::vector<Segment> RandomSegments(const RandomCase& c, std::mt19937& random) {
  std::vector<Segment> segments(c.segments);
  for (Segment& s : segments) {
    s.x0 = Coordinate(c.spread, random);
    s.y0 = Coordinate(c.spread, random);
    s.x1 = Coordinate(c.spread, random);
    s.y1 = Coordinate(c.spread, random);
    s.from = static_cast<uint32_t>(random() % c.edges);
    s.to = static_cast<uint32_t>(random() % c.edges);
  }
  return segments;
}

void ExpectSameAsPlain(const std::vector<Segment>& segments, double gap) {
  std::vector<Segment> fast = segments, plain = segments;
  const LoopCount f = CloseLoops(fast, gap);
  const LoopCount p = testing::PlainCloseLoops(plain, gap);
  EXPECT_EQ(testing::FirstDifference(fast, f, plain, p), "");
}

// Separate chains far more than 512 (only joins within the gap) and fewer (then the wide joins
// too), ends spread or crowded, equal distances, zero gaps, ends exactly on the gap, and
// coordinates whose differences overflow.
TEST(CloseLoops, JoinsAsThePlainSortedPairs) {
  const RandomCase cases[] = {
      {"wide, separate, many", Spread::kWide, 3000, 1u << 30, 2},
      {"wide, separate, few", Spread::kWide, 300, 1u << 30, 2},
      {"wide, chained", Spread::kWide, 1500, 1200, 5},
      {"cluster, separate, many", Spread::kCluster, 1000, 1u << 30, 2},
      {"cluster, separate, few", Spread::kCluster, 200, 1u << 30, 2},
      {"cluster, chained", Spread::kCluster, 900, 700, 0.5},
      {"grid, gap 2", Spread::kGrid, 1000, 1u << 30, 2},
      {"grid, gap 1 (diagonals beyond)", Spread::kGrid, 700, 1u << 30, 1},
      {"grid, gap 0", Spread::kGrid, 1000, 1u << 30, 0},
      {"grid, gap 0, few", Spread::kGrid, 100, 1u << 30, 0},
      {"grid, chained, gap 3", Spread::kGrid, 800, 500, 3},
      {"few places, gap 0", Spread::kFewPlaces, 1000, 1u << 30, 0},
      {"few places, gap exactly 7.5", Spread::kFewPlaces, 1000, 1u << 30, 7.5},
      {"few places, few", Spread::kFewPlaces, 60, 1u << 30, 0},
      {"tenths, gap 0.3", Spread::kTenths, 1000, 1u << 30, 0.3},
      {"tenths, gap 0.1", Spread::kTenths, 1000, 1u << 30, 0.1},
      {"tenths, chained, gap 0.7", Spread::kTenths, 1000, 900, 0.7},
      {"hostile, gap 2", Spread::kHostile, 1000, 1u << 30, 2},
      {"hostile, few", Spread::kHostile, 300, 1u << 30, 2},
      {"hostile, chained, infinite gap", Spread::kHostile, 300, 200, INFINITY},
      {"negative gap", Spread::kGrid, 300, 1u << 30, -1},
      {"no gap at all", Spread::kGrid, 300, 1u << 30, std::nan("")},
  };
  for (const RandomCase& c : cases) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      ExpectSameAsPlain(RandomSegments(c, random), c.gap);
    }
  }
}

// Three chains whose wide joins tie but for the last bit of two distances (24.11...: the end
// at (17.2, 17.3) against starts at (0.2, 0.2) and (0.1, 0.3)): both take the same pair, so the
// three chains make one loop, not two.
TEST(CloseLoops, WideJoinsNearlyTiedAsThePlainSortedPairs) {
  const std::vector<Segment> segments = {
      {0.5, 0.7000000000000001, 17.2, 17.3, 13, 12},
      {1.4000000000000001, 2.9000000000000004, 17.400000000000002, 17.5, 3, 3},
      {13.600000000000001, 11.200000000000001, 11.3, 2.6, 0, 6},
      {0.2, 0.2, 0.30000000000000004, 0.4, 1, 3},
      {0.1, 0.30000000000000004, 0.0, 0.0, 0, 0},
  };
  ExpectSameAsPlain(segments, 0.3);
  std::vector<Segment> closed = segments;
  EXPECT_EQ(CloseLoops(closed, 0.3).loops, 1u);
}

// Points 3-4-5 apart are exactly 5 apart, and x bands whose edges round: each pair on the gap
// is joined or left the same way by both.
TEST(CloseLoops, PairsExactlyOnTheGap) {
  std::vector<Segment> segments;
  uint32_t edge = 0;
  for (int i = 0; i < 40; ++i) {
    const double x = 0.1 * i, y = 1000.0 * i;
    segments.push_back({x - 1, y, x, y, edge, edge + 1});
    segments.push_back({x + 3, y + 4, x + 9, y, edge + 2, edge + 3});  // its start 5 from the first end
    segments.push_back({x + 14, y, x + 20, y, edge + 4, edge + 5});    // its start 5 from the second end
    segments.push_back({x + 0.3, y + 0.4, x - 5, y, edge + 6, edge + 7});
    edge += 8;
  }
  for (double gap : {5.0, 0.5, std::nextafter(5.0, 0.0), std::nextafter(0.5, 0.0), 5.3, 0.3}) {
    SCOPED_TRACE(gap);
    ExpectSameAsPlain(segments, gap);
  }
}

// Separate small triangles of one layer, each cut into one segment about 4 pixels long between
// two edges of its own, scattered over a `side` × `side` pixel square.
std::vector<Segment> SeparateTriangles(uint32_t count, double side) {
  std::mt19937 random(count);
  std::uniform_real_distribution<double> at(0, side), step(-4, 4);
  std::vector<Segment> segments;
  for (uint32_t t = 0; t < count; ++t) {
    const double x = at(random), y = at(random);
    segments.push_back({x, y, x + step(random), y + step(random), 3 * t, 3 * t + 1});
  }
  return segments;
}

// 8000 separate triangles over 400 × 400 pixels, and 2000 crowded into 6 × 6 pixels, where the
// sorted list of pairs holds millions of them: the joins are the same.
TEST(CloseLoops, SeparateTrianglesJoinAsThePlainSortedPairs) {
  ExpectSameAsPlain(SeparateTriangles(8000, 400), 2);
  ExpectSameAsPlain(SeparateTriangles(2000, 6), 2);
}

// 8000 crowded into 6 × 6 pixels, where the sorted list would hold 9 million pairs. The joins
// are held to what defines the sorted list's: each pair within the gap left out shares its end
// or its start with a join ahead of it (by distance, then end, then start). Exactly one set of
// joins has that property, the one taken in the list's order, and checking it needs no list.
TEST(CloseLoops, CrowdedSeparateTrianglesJoinAsTheSortedPairs) {
  const uint32_t n = 8000;
  const double gap = 2;
  const std::vector<Segment> segments = SeparateTriangles(n, 6);
  std::vector<Segment> closed = segments;
  const LoopCount count = CloseLoops(closed, gap);
  ASSERT_EQ(closed.size(), 2 * n);
  ASSERT_GT(n - count.joined, 512u);  // no wide joins: the joins come first, in end order
  // Every segment is a chain of its own; its point picks it out (random points do not repeat).
  std::map<std::pair<double, double>, uint32_t> endAt, startAt;
  for (uint32_t a = 0; a < n; ++a) {
    endAt[{segments[a].x1, segments[a].y1}] = a;
    startAt[{segments[a].x0, segments[a].y0}] = a;
  }
  ASSERT_EQ(endAt.size(), n);
  ASSERT_EQ(startAt.size(), n);
  std::vector<uint32_t> joinedTo(n, UINT32_MAX), takenBy(n, UINT32_MAX);
  for (uint32_t k = 0; k < count.joined; ++k) {
    const Segment& s = closed[n + k];
    const uint32_t a = endAt.at({s.x0, s.y0}), b = startAt.at({s.x1, s.y1});
    ASSERT_EQ(joinedTo[a], UINT32_MAX);
    ASSERT_EQ(takenBy[b], UINT32_MAX);
    joinedTo[a] = b;
    takenBy[b] = a;
  }
  // The pair's place in the sorted list: (distance, end, start), or none when beyond the gap.
  auto within = [&](uint32_t a, uint32_t b, double& d) {
    const Segment &end = segments[a], &start = segments[b];
    if (!(start.x0 >= end.x1 - gap && start.x0 <= end.x1 + gap)) return false;
    d = vatcore::pmath::Hypot(start.x0 - end.x1, start.y0 - end.y1);
    return d <= gap;
  };
  using Key = std::tuple<double, uint32_t, uint32_t>;
  auto joinKey = [&](uint32_t a) {
    double d = 0;
    EXPECT_TRUE(within(a, joinedTo[a], d)) << a;
    return Key{d, a, joinedTo[a]};
  };
  std::vector<Key> keys(n, Key{INFINITY, UINT32_MAX, UINT32_MAX});
  for (uint32_t a = 0; a < n; ++a) {
    if (joinedTo[a] != UINT32_MAX) keys[a] = joinKey(a);
  }
  uint64_t pairs = 0, unblocked = 0;
  for (uint32_t a = 0; a < n; ++a) {
    for (uint32_t b = 0; b < n; ++b) {
      double d;
      if (joinedTo[a] == b || !within(a, b, d)) continue;
      ++pairs;
      const Key key{d, a, b};
      const bool blocked = keys[a] < key || (takenBy[b] != UINT32_MAX && keys[takenBy[b]] < key);
      unblocked += blocked ? 0 : 1;
    }
  }
  EXPECT_GT(pairs, 5'000'000u);
  EXPECT_EQ(unblocked, 0u);
}

}  // namespace
}  // namespace vatcore::slicekit
