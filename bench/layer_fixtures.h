// Deterministic layer images for the benchmarks: what a sliced print layer looks like.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vatcore::bench {

// Opaque grey pixel of brightness v.
inline uint32_t Grey(uint32_t v) { return 0xFF000000u | v * 0x010101u; }

// Adds an anti-aliased ring (inner 0 for a disc) centred at (cx, cy).
inline void AddRing(std::vector<uint32_t>& px, uint32_t width, uint32_t height, double cx, double cy, double outer,
                    double inner) {
  const int x0 = std::max(0, static_cast<int>(cx - outer - 1)),
            x1 = std::min<int>(width - 1, static_cast<int>(cx + outer + 1));
  const int y0 = std::max(0, static_cast<int>(cy - outer - 1)),
            y1 = std::min<int>(height - 1, static_cast<int>(cy + outer + 1));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      double cover = std::clamp(outer + 0.5 - d, 0.0, 1.0);
      if (inner > 0) cover -= std::clamp(inner + 0.5 - d, 0.0, 1.0);
      if (cover <= 0) continue;
      uint32_t& p = px[static_cast<size_t>(y) * width + x];
      const uint32_t v = static_cast<uint32_t>(std::lround(cover * 255));
      if (v > (p & 0xFFu)) p = Grey(v);
    }
  }
}

// A few filled shapes with holes, a lattice of thin pillars and many small islands; about a
// quarter of the pixels lit, with anti-aliased edges.
inline std::vector<uint32_t> RealisticLayer(uint32_t width, uint32_t height) {
  std::vector<uint32_t> px(static_cast<size_t>(width) * height, Grey(0));
  const double s = std::min(width / 3840.0, height / 2400.0);
  std::mt19937 rng(42);
  // Large parts with holes.
  AddRing(px, width, height, width * 0.22, height * 0.30, 480 * s, 180 * s);
  AddRing(px, width, height, width * 0.50, height * 0.62, 520 * s, 240 * s);
  AddRing(px, width, height, width * 0.80, height * 0.32, 430 * s, 0);
  AddRing(px, width, height, width * 0.80, height * 0.32, 120 * s, 60 * s);
  // A lattice of thin pillars along the bottom.
  for (double y = height * 0.82; y < height * 0.97; y += 36 * s)
    for (double x = width * 0.05; x < width * 0.95; x += 36 * s) AddRing(px, width, height, x, y, 4 * s + 1, 0);
  // Many small islands.
  std::uniform_real_distribution<double> ux(0, width), uy(0, height * 0.8), ur(1.5, 7);
  for (int i = 0; i < 3000; ++i) AddRing(px, width, height, ux(rng), uy(rng), ur(rng) * s + 0.5, 0);
  return px;
}

inline std::vector<uint32_t> FullPlate(uint32_t width, uint32_t height) {
  return std::vector<uint32_t>(static_cast<size_t>(width) * height, Grey(255));
}

inline double LitFraction(const std::vector<uint32_t>& px) {
  size_t lit = 0;
  for (uint32_t p : px) lit += p > 0xFF000000u;
  return static_cast<double>(lit) / static_cast<double>(px.size());
}

}  // namespace vatcore::bench
