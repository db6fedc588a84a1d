// Memory running out inside LayerSlicer::Slice: each allocation of a slice is made to fail in
// turn (this program replaces the global operator new), and every failure must come out as a
// SliceOutOfMemory naming the layer and the stage, with the slicer still slicing correctly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "layer_slicer.h"
#include "mesh_fixtures.h"
#include "print_check.h"

namespace {

// -1: no failure; otherwise the allocation (counted from 0 since arming) that fails.
int64_t failAt = -1;
int64_t counted = 0;

void* Allocate(std::size_t size) {
  if (failAt >= 0 && counted++ == failAt) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The plain forms, with their nothrow and sized partners, all on malloc and free (the aligned
// forms stay the library's, on their own allocator).
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vatcore::slicekit {
namespace {

constexpr uint32_t kSide = 48;

SliceSettings Settings(uint32_t levels) {
  SliceSettings s;
  s.width = s.height = kSide;
  s.pitch = 1;
  s.layerHeight = 1;
  s.levels = levels;
  return s;
}

// A sphere with a few facets missing: its sections are cut, joined across the holes and filled.
// It is welded, not repaired, so that its holes stay open.
testing::Corners HoledSphere() {
  testing::Corners c = testing::Sphere(0, 0, 10, 9, 12, 24);
  for (int facet : {300, 290, 270}) c.erase(c.begin() + facet * 9, c.begin() + facet * 9 + 9);
  return c;
}

TEST(SliceOutOfMemory, EveryFailedAllocationNamesTheLayerAndTheStage) {
  const testing::Corners corners = HoledSphere();
  for (uint32_t levels : {1u, 16u}) {
    constexpr uint32_t kLayer = 9;
    std::vector<uint8_t> want(kSide * kSide, 0);
    LayerResult expected;
    {
      LayerSlicer slicer(WeldMesh(corners), Settings(levels));
      expected = slicer.Slice(kLayer, want.data());
      ASSERT_GT(expected.loops.joined + expected.loops.closedAcross, 0u) << "the holes must leave ends to join";
    }
    const std::string head = "Out of memory slicing layer 10 (";
    const std::set<std::string> known = {"gathering the facets it cuts", "cutting the facets", "joining outlines",
                                         "filling the mask"};
    std::set<std::string> stages;
    for (int64_t n = 0;; ++n) {
      LayerSlicer slicer(WeldMesh(corners), Settings(levels));
      // A layer below the model first: the failing slice starts with room for nothing.
      std::vector<uint8_t> mask(kSide * kSide, 0);
      slicer.Slice(0, mask.data());
      counted = 0;
      failAt = n;
      bool failed = false;
      try {
        slicer.Slice(kLayer, mask.data());
      } catch (const SliceOutOfMemory& e) {
        failed = true;
        const std::string what = e.what();
        ASSERT_TRUE(what.starts_with(head) && what.ends_with(")")) << what;
        const std::string stage = what.substr(head.size(), what.size() - head.size() - 1);
        ASSERT_TRUE(known.count(stage)) << what;
        stages.insert(stage);
      }
      failAt = -1;
      if (!failed) break;
      // The slicer slices on as if nothing had happened.
      std::fill(mask.begin(), mask.end(), 0);
      const LayerResult again = slicer.Slice(kLayer, mask.data());
      EXPECT_EQ(again.solid, expected.solid) << "allocation " << n;
      EXPECT_EQ(again.loops.loops, expected.loops.loops) << "allocation " << n;
      EXPECT_EQ(mask, want) << "allocation " << n;
      ASSERT_LT(n, 10000) << "a slice that never stops allocating";
    }
    for (const char* stage : {"gathering the facets it cuts", "cutting the facets", "joining outlines"}) {
      EXPECT_TRUE(stages.count(stage)) << stage << ", levels " << levels;
    }
  }
}

// Every allocation of a PrintCheck layer failing in turn comes out as std::bad_alloc, nothing
// else (and, under the sanitizers, with no fault on the way out).
TEST(PrintCheckOutOfMemory, EveryFailedAllocationThrowsBadAlloc) {
  PrintCheckOptions o;
  o.width = o.height = 70;
  o.x0 = o.y0 = 2;
  o.x1 = o.y1 = 68;
  o.thinWidth = 4;
  o.peelFactor = 2;
  // A hollow box with a thin wall: cavities, thin groups and a peel jump in the third layer.
  std::vector<std::vector<uint64_t>> planes(3, std::vector<uint64_t>(70 * 2, 0));
  for (uint32_t y = 4; y < 60; ++y) {
    for (uint32_t x = 4; x < 66; ++x) {
      const bool wall = x < 10 || x >= 60 || y < 10 || y >= 54 || x == 30;
      if (wall) planes[1][y * 2 + x / 64] |= uint64_t{1} << (x % 64);
      planes[2][y * 2 + x / 64] |= uint64_t{1} << (x % 64);
    }
  }
  planes[0] = planes[1];
  for (int64_t n = 0;; ++n) {
    PrintCheck check(o);
    check.Add(planes[0].data());
    check.Add(planes[1].data());
    counted = 0;
    failAt = n;
    bool failed = false;
    try {
      check.Add(planes[2].data());
      check.Finish();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    failAt = -1;
    if (!failed) break;
    ASSERT_LT(n, 10000) << "a layer that never stops allocating";
  }
}

}  // namespace
}  // namespace vatcore::slicekit
