// Small models for the support tests, built from boxes of pixels and layers, and the plain
// formulations the support structure is checked against: a model's solid cells and the distance
// from a segment's axis to them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support_columns.h"
#include "support_tree.h"

namespace vatcore::slicekit::testing {

// Pixels [c0, c1) × rows [r0, r1) solid in layers [l0, l1).
struct Box {
  uint32_t c0, c1, r0, r1, l0, l1;
};

struct Scene {
  std::string name;
  uint32_t width = 200, height = 160;
  double pitch = 0.05, layerHeight = 0.05;
  double pitchY = 0;  // the row pitch; 0: the same as pitch
  uint32_t layers = 400;
  std::vector<Box> boxes;
  std::vector<SupportPoint> points;
  SupportSizes sizes;
};

inline std::vector<uint64_t> Plane(const Scene& s, uint32_t layer) {
  const size_t words = (size_t{s.width} + 63) / 64;
  std::vector<uint64_t> plane(words * s.height, 0);
  for (const Box& b : s.boxes) {
    if (layer < b.l0 || layer >= b.l1) continue;
    for (uint32_t r = b.r0; r < std::min(b.r1, s.height); ++r) {
      for (uint32_t c = b.c0; c < std::min(b.c1, s.width); ++c) plane[r * words + c / 64] |= uint64_t{1} << (c % 64);
    }
  }
  return plane;
}

inline SupportColumns Columns(const Scene& s, uint32_t cellPixels = 3) {
  SupportColumns columns(s.width, s.height, s.pitch, s.pitchY > 0 ? s.pitchY : s.pitch, s.layerHeight, cellPixels);
  for (uint32_t layer = 0; layer < s.layers; ++layer) columns.AddLayer(layer, Plane(s, layer).data());
  columns.Finish();
  return columns;
}

// A box of material floating `bottom` layers up, `thick` layers thick, and one point under it.
inline Box Slab(uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1, uint32_t bottom, uint32_t thick) {
  return {c0, c1, r0, r1, bottom, bottom + thick};
}

// Whether a straight segment's axis comes nearer than `radius` to a solid cell, measured in
// horizontal cross-sections: the axis sampled every `step` mm, each sample against the cells
// whose layers hold its height (their tops and bottoms included).
inline bool ComesWithin(const SupportColumns& columns, const Vec3& a, const Vec3& b, double radius,
                        double step = 0.01) {
  const double length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
  const int samples = std::max(2, static_cast<int>(length / step) + 1);
  const double h = columns.LayerHeight();
  for (const SupportColumns::Run& run : columns.Runs()) {
    const PlateRect r = columns.CellRect(run.cell % columns.CellsAcross(), run.cell / columns.CellsAcross());
    // Runs beyond the segment's reach are passed over whole.
    if (std::min(a.x, b.x) - radius > r.x1 || std::max(a.x, b.x) + radius < r.x0 ||
        std::min(a.y, b.y) - radius > r.y1 || std::max(a.y, b.y) + radius < r.y0 || std::min(a.z, b.z) > run.end * h ||
        std::max(a.z, b.z) < run.start * h) {
      continue;
    }
    for (int k = 0; k < samples; ++k) {
      const double t = double(k) / (samples - 1);
      const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t, z = a.z + (b.z - a.z) * t;
      if (z < run.start * h || z > run.end * h) continue;
      const double dx = std::max({r.x0 - x, 0.0, x - r.x1}), dy = std::max({r.y0 - y, 0.0, y - r.y1});
      if (dx * dx + dy * dy < radius * radius) return true;
    }
  }
  return false;
}

// A random model of floating boxes and points under their undersides, from `seed`.
inline Scene RandomScene(uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](uint32_t low, uint32_t high) { return static_cast<uint32_t>(low + random() % (high - low + 1)); };
  Scene s;
  s.name = "random " + std::to_string(seed);
  s.layers = 300;
  const uint32_t boxes = pick(1, 6);
  for (uint32_t k = 0; k < boxes; ++k) {
    const uint32_t c0 = pick(0, 180), r0 = pick(0, 140), l0 = pick(0, 250);
    s.boxes.push_back({c0, c0 + pick(4, 60), r0, r0 + pick(4, 60), l0, l0 + pick(2, 50)});
  }
  const uint32_t points = pick(1, 12);
  for (uint32_t k = 0; k < points; ++k) {
    const Box& b = s.boxes[random() % s.boxes.size()];
    s.points.push_back(
        {b.l0, pick(b.c0, std::min(b.c1, s.width) - 1), pick(b.r0, std::min(b.r1, s.height) - 1), false});
  }
  s.sizes.pad = random() % 2 == 0;
  s.sizes.maxLean = pick(0, 60);
  s.sizes.braceFrom = pick(1, 10);
  s.sizes.elevation = pick(0, 1) == 0 ? 0 : 5;
  return s;
}

}  // namespace vatcore::slicekit::testing
