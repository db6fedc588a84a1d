// Deterministic layer rasters for the supportscan benchmarks: a realistic single layer and a
// synthetic print of growing, overhanging and floating parts.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace scenes {

constexpr uint32_t kBackground = 0xFF000000u;
constexpr uint32_t kSolid = 0xFF00FFFFu;      // red and green 255, blue 0: a candidate pixel
constexpr uint32_t kNoSupport = 0xFFFFFFFFu;  // blue 255: solid, never a support

struct Canvas {
  uint16_t width, height;
  std::vector<uint32_t> pixels;
  Canvas(uint16_t w, uint16_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, kBackground) {}
  void Clear() { std::fill(pixels.begin(), pixels.end(), kBackground); }
  void Rect(int x0, int y0, int x1, int y1, uint32_t v = kSolid) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min<int>(x1, width), y1 = std::min<int>(y1, height);
    for (int y = y0; y < y1; ++y)
      std::fill(&pixels[static_cast<size_t>(y) * width + x0], &pixels[static_cast<size_t>(y) * width + x1], v);
  }
  void Disc(double cx, double cy, double r, uint32_t v = kSolid) {
    if (r <= 0) return;
    const int y0 = std::max(0, static_cast<int>(std::ceil(cy - r))),
              y1 = std::min<int>(height - 1, static_cast<int>(cy + r));
    for (int y = y0; y <= y1; ++y) {
      const double half = std::sqrt(std::max(0.0, r * r - (y - cy) * (y - cy)));
      const int x0 = std::max(0, static_cast<int>(std::ceil(cx - half)));
      const int x1 = std::min<int>(width, static_cast<int>(cx + half) + 1);
      if (x0 < x1)
        std::fill(&pixels[static_cast<size_t>(y) * width + x0], &pixels[static_cast<size_t>(y) * width + x1], v);
    }
  }
};

struct Lcg {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
};

// One layer of a crowded build plate: large parts with holes, many small islands and a lattice
// of thin pillars.
inline void RealisticLayer(Canvas& c) {
  c.Clear();
  const int w = c.width, h = c.height;
  // Large parts with holes.
  c.Rect(100, 100, 1000, 800);
  for (int i = 0; i < 6; ++i) c.Disc(250 + 130 * i, 300, 50, kBackground);
  c.Rect(300, 500, 800, 700, kBackground);
  c.Disc(1600, 600, 450);
  c.Disc(1600, 600, 200, kBackground);
  c.Disc(1600, 600, 120);
  c.Rect(2300, 150, 3600, 1000, kNoSupport);
  for (int i = 0; i < 10; ++i) c.Rect(2400 + 120 * i, 300, 2460 + 120 * i, 900, kBackground);
  c.Disc(700, 1700, 500);
  for (int i = 0; i < 12; ++i)
    c.Disc(700 + 300 * std::cos(i * 0.5236), 1700 + 300 * std::sin(i * 0.5236), 40, kBackground);
  // A lattice of thin pillars.
  for (int y = 1300; y < 2300; y += 25) {
    for (int x = 1400; x < 2600; x += 25) c.Rect(x, y, x + 4, y + 4);
  }
  // Many small islands.
  Lcg rng{42};
  for (int i = 0; i < 3000; ++i) {
    const int x = 2700 + static_cast<int>(rng.Next() % 1100), y = 1100 + static_cast<int>(rng.Next() % 1250);
    const int s = 2 + static_cast<int>(rng.Next() % 7);
    c.Rect(x, y, x + s, y + s);
  }
  (void)w;
  (void)h;
}

// Layer z (0-based) of a synthetic print of `layers` layers on a 3840 × 2400 plate.
inline void PrintLayer(Canvas& c, int z, int layers) {
  c.Clear();
  const double t = static_cast<double>(z) / layers;
  // A growing cone-like vase: a ring whose radius grows with height (overhanging walls).
  c.Disc(700, 700, 150 + 350 * t);
  c.Disc(700, 700, 120 + 350 * t, kBackground);
  // A block with holes, straight up.
  c.Rect(1500, 200, 2300, 900);
  for (int i = 0; i < 5; ++i) c.Disc(1600 + 150 * i, 550, 50, kBackground);
  // A lattice of pillars carrying a platform from a third of the height on.
  if (t < 0.33) {
    for (int y = 1300; y < 2200; y += 60) {
      for (int x = 300; x < 1400; x += 60) c.Rect(x, y, x + 8, y + 8);
    }
  } else if (t < 0.40) {
    c.Rect(280, 1280, 1420, 2220);
  }
  // An arm that starts in mid-air and grows sideways.
  if (z >= layers / 2) c.Rect(2600, 1400, 2600 + static_cast<int>(900 * (t - 0.5) * 2) + 100, 1600);
  // Floating parts that appear every 100 layers and stay for 60.
  for (int k = 0; k < 10; ++k) {
    const int start = 50 + 100 * k;
    if (z >= start && z < start + 60) c.Disc(2800 + 90 * k, 400 + 50 * k, 20 + (z - start));
  }
  // A tall column.
  c.Disc(3400, 2000, 120);
}

}  // namespace scenes
