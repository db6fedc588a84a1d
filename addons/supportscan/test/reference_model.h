// Plain transcriptions of the layer scan, the strength model and the support placement, written
// for clarity and not for speed. The tests and the fuzz targets check the fast code against them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "placement_order.h"
#include "sample_grid.h"
#include "settings.h"
#include "vatcore/narrow.h"

namespace vatcore::supportscan::testing::reference {

// ---- Layer scan: column-walk group fill with an explicit stack ------------------------------

struct Group {
  uint32_t numPixel = 0, supportedPixel = 0, candidateCount = 0;
  uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::vector<uint32_t> overlap;  // dense, previous group count entries
};

struct Layer {
  uint16_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // labelled after the scan
  std::vector<uint8_t> blue;
  std::vector<Group> groups;  // [0] placeholder
  uint32_t pixelCount = 0;
  std::vector<uint32_t> labels;  // group id per pixel, 0 for background
};

inline bool Solid(uint32_t v) { return (v & 0xFF) != 0 && (v >> 24) == 0xFF; }

// `layer.pixels` holds the host's words on entry and the labelled words on return. The
// labels are tracked apart from the words during the fill, since a host word whose alpha is
// 0x80 looks like a label word; any pixel whose alpha is not 255 is background.
inline void Scan(Layer& layer, const Layer* previous, uint32_t layerIndex, std::vector<uint32_t>& top) {
  const uint32_t w = layer.width, h = layer.height;
  const std::vector<uint32_t> host = layer.pixels;
  std::vector<uint32_t> label(host.size(), 0);
  auto background = [&](size_t i) { return !Solid(host[i]); };
  auto unlabelled = [&](size_t i) { return Solid(host[i]) && label[i] == 0; };
  layer.blue.assign(static_cast<size_t>(w) * h, 0);
  layer.groups.assign(1, Group{});
  const size_t prevCount = previous ? previous->groups.size() : 0;
  std::vector<uint32_t> stack;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const size_t p = static_cast<size_t>(y) * w + x;
      if (background(p)) {
        layer.blue[p] = 0;
        continue;
      }
      if (unlabelled(p)) {
        Group g;
        const uint32_t id = static_cast<uint32_t>(layer.groups.size());
        g.overlap.assign(prevCount, 0);
        uint32_t minX = w, minY = h, maxX = 0, maxY = 0;
        stack.push_back(static_cast<uint32_t>(p));
        while (!stack.empty()) {
          const uint32_t s = stack.back();
          stack.pop_back();
          uint32_t sx = s % w, sy = s / w;
          while (sy >= 1 && !background((sy - 1) * w + sx)) --sy;
          bool spanLeft = false, spanRight = false;
          for (;;) {
            const size_t i = static_cast<size_t>(sy) * w + sx;
            if (unlabelled(i)) {
              top[i] = 0xFE000000u | (layerIndex & 0xFFFFFFu);
              layer.blue[i] = (host[i] >> 16) & 0xFF;
              if (layer.blue[i] < 255) ++g.candidateCount;
              label[i] = id;
              ++g.numPixel;
              ++layer.pixelCount;
            }
            minX = std::min(minX, sx);
            maxX = std::max(maxX, sx);
            minY = std::min(minY, sy);
            maxY = std::max(maxY, sy);
            if (sx == 0 || background(i - 1)) {
              spanLeft = false;
            } else if (unlabelled(i - 1) && !spanLeft) {
              stack.push_back(static_cast<uint32_t>(i - 1));
              spanLeft = true;
            }
            if (sx == w - 1 || background(i + 1)) {
              spanRight = false;
            } else if (unlabelled(i + 1) && !spanRight) {
              stack.push_back(static_cast<uint32_t>(i + 1));
              spanRight = true;
            }
            if (sy == h - 1 || background(i + w)) break;
            ++sy;
          }
        }
        g.xMin = static_cast<uint16_t>(minX);
        g.yMin = static_cast<uint16_t>(minY);
        g.xMax = static_cast<uint16_t>(maxX + 1);
        g.yMax = static_cast<uint16_t>(maxY + 1);
        layer.groups.push_back(std::move(g));
      }
      if (previous) {
        const uint32_t q = previous->labels[p];
        if (q != 0) {
          Group& g = layer.groups[label[p]];
          g.supportedPixel += 1;
          g.overlap[q] += 1;
        }
      }
    }
  }
  for (size_t i = 0; i < host.size(); ++i) {
    if (label[i] != 0) layer.pixels[i] = 0x80000000u | label[i];
  }
  layer.labels = std::move(label);
}

// ---- Strength model: the need sum over every group below, one term each -------------------

struct NeedInput {
  uint32_t numPixel = 0, supportedPixel = 0, candidateCount = 0;
  uint16_t boxWidth = 0, boxHeight = 0;
  bool firstLayer = false;
  std::vector<float> strengthBelow;  // per group below by id, element 0 the placeholder
  std::vector<uint32_t> overlap;     // pixels resting on each group below, same indices
};

struct NeedOutput {
  uint32_t supportCount = 0;
  float strength = 0.0f;
  bool isIsland = false;
  int32_t stepX = 2, stepY = 1;
  float need = 0.0f;
};

inline NeedOutput Need(const NeedInput& in, const vatcore::supportscan::SupportSettings& s) {
  NeedOutput out;
  if (in.firstLayer) {
    out.strength = s.strengthOfPlatePixel;
    return out;
  }
  if (in.numPixel == 1) return out;
  const float pixels = static_cast<float>(in.numPixel);
  out.isIsland = in.supportedPixel == 0;
  float need = pixels, carried = 0.0f;
  if (!out.isIsland) {
    // Every group below adds its term, touched or not.
    for (size_t j = 0; j < in.strengthBelow.size(); ++j) {
      const float o = static_cast<float>(in.overlap[j]);
      need = need - (s.strengthTransmited * in.strengthBelow[j]) * o;
      carried = carried + o * in.strengthBelow[j];
    }
    if (in.supportedPixel == 1) need = need * s.islandSupportMultiplier;
  }
  if (need < 0.0f) need = 0.0f;
  out.need = need;
  const float S = s.supportStrength;
  // Supports wanted, then the three vetoes: a supported group waits for enough need, a strong
  // base lets a small need grow unsupported, and an overhang under 1 % needs nothing.
  uint32_t N = vatcore::SaturateToU32(std::ceil(need / S));
  const bool waits = !out.isIsland && need != pixels && S / s.firstSupportMinStrength > need;
  const bool grows = carried / s.growthStrength > need && S > need;
  const bool slight = 100 * (uint64_t{in.numPixel} - in.supportedPixel) < in.numPixel;
  if (waits || grows || slight) N = 0;
  const float islandFactor = out.isIsland ? s.islandStrengthSupport : 1.0f;
  out.strength = (static_cast<float>(N) * S * islandFactor + carried) / pixels;
  if (out.isIsland) N = vatcore::SaturateToU32(static_cast<float>(N) * s.islandSupportMultiplier);
  out.supportCount = N;
  // The sampling grid: about numberOfSamplePerSupport candidates per support, the coarser step
  // along the longer side of the box.
  const float candidates = static_cast<float>(in.candidateCount);
  const float wanted = static_cast<float>(N) * s.numberOfSamplePerSupport;
  if (N >= 1 && candidates > wanted) {
    const float r = std::max(std::sqrt(candidates / wanted), 1.0f);
    const int32_t coarse = vatcore::SaturateToI32(std::ceil(r)), fine = vatcore::SaturateToI32(std::floor(r));
    const bool tall = in.boxWidth < in.boxHeight;
    out.stepX = tall ? fine : coarse;
    out.stepY = tall ? coarse : fine;
  }
  return out;
}

// ---- Support placement: cells of the whole box, linear choice --------------------------------

struct Cell {
  uint16_t x, y;
  float score = 0.0f;
  bool isCandidate = false, isExcluded = false, isChosen = false;
};

struct PlacementInput {
  const std::vector<uint32_t>* labels;  // the layer's group ids after the scan
  const std::vector<uint8_t>* blue;
  uint16_t width;
  uint32_t id;
  uint16_t xMin, yMin, xMax, yMax;
  uint32_t N;
  int32_t stepX, stepY;
  float bigRadius, smallRadius;
  std::vector<std::pair<uint16_t, uint16_t>> priors;
  // Among equal scores: the first in row-major order, or the lowest spread rank.
  vatcore::supportscan::PlacementOrder order = vatcore::supportscan::PlacementOrder::kRowMajor;
};

struct PlacementOutput {
  std::vector<std::pair<uint16_t, uint16_t>> supports;
  std::vector<uint8_t> bitmap;
};

inline PlacementOutput Place(const PlacementInput& in) {
  const int bw = in.xMax - in.xMin, bh = in.yMax - in.yMin;
  std::vector<Cell> cells;
  uint32_t active = 0;
  auto grid = [&](int cx, int cy) { return vatcore::supportscan::IsGridPoint(cx, cy, in.stepX, in.stepY); };
  for (int y = in.yMin; y < in.yMax; ++y) {
    for (int x = in.xMin; x < in.xMax; ++x) {
      Cell c;
      c.x = static_cast<uint16_t>(x);
      c.y = static_cast<uint16_t>(y);
      const size_t p = static_cast<size_t>(y) * in.width + x;
      if ((*in.blue)[p] < 255 && (*in.labels)[p] == in.id) {
        c.isCandidate = true;
        if (grid(x - in.xMin, y - in.yMin)) {
          ++active;
        } else {
          c.isExcluded = true;
        }
      }
      cells.push_back(c);
    }
  }
  auto isActive = [&](int cx, int cy) {
    const Cell& c = cells[static_cast<size_t>(cy) * bw + cx];
    return grid(cx, cy) && c.isCandidate && !c.isExcluded;
  };
  auto window = [&](int cx, int cy, int R, auto&& visit) {
    const int x0 = std::max(cx - R, 0), x1 = std::min(cx + R + 1, bw) - 1;
    const int y0 = std::max(cy - R, 0), y1 = std::min(cy + R + 1, bh) - 1;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if ((x != cx || y != cy) && isActive(x, y)) visit(x, y);
      }
    }
  };
  auto weight = [](int dx, int dy) { return vatcore::supportscan::SampleWeight(dx, dy); };
  // The spread rank of the grid point at box position (cx, cy): its grid row and its place in it.
  auto spreadRank = [&](int cx, int cy) {
    const int gy = cy / in.stepY;
    const int shift = ((gy % 2) * in.stepX) / 2;
    return vatcore::supportscan::SpreadRank(static_cast<uint32_t>((cx - shift) / in.stepX), static_cast<uint32_t>(gy));
  };
  auto score = [&](int R) {
    for (int cy = 0; cy < bh; ++cy) {
      for (int cx = 0; cx < bw; ++cx) {
        if (!isActive(cx, cy)) continue;
        Cell& c = cells[static_cast<size_t>(cy) * bw + cx];
        window(cx, cy, R, [&](int x, int y) { c.score += weight(cx - x, cy - y); });
      }
    }
  };
  auto thin = [&](uint64_t target, int R) {
    while (active > target) {
      int bx = -1, by = -1;
      float best = 0.0f;
      for (int cy = 0; cy < bh; ++cy) {
        for (int cx = 0; cx < bw; ++cx) {
          if (!isActive(cx, cy)) continue;
          const float s = cells[static_cast<size_t>(cy) * bw + cx].score;
          const bool earlier = in.order == vatcore::supportscan::PlacementOrder::kSpread && bx >= 0 && s == best &&
                               spreadRank(cx, cy) < spreadRank(bx, by);
          if (bx < 0 || s > best || earlier) {
            bx = cx;
            by = cy;
            best = s;
          }
        }
      }
      cells[static_cast<size_t>(by) * bw + bx].isExcluded = true;
      --active;
      window(bx, by, R, [&](int x, int y) { cells[static_cast<size_t>(y) * bw + x].score -= weight(bx - x, by - y); });
    }
  };
  const int big = static_cast<int>(std::trunc(in.bigRadius));
  const int small = static_cast<int>(std::trunc(in.smallRadius));
  score(big);
  thin(2 * static_cast<uint64_t>(in.N), big);
  for (int cy = 0; cy < bh; ++cy) {
    for (int cx = 0; cx < bw; ++cx) {
      if (isActive(cx, cy)) cells[static_cast<size_t>(cy) * bw + cx].score = 0.0f;
    }
  }
  score(small);
  for (const auto& prior : in.priors) {
    for (Cell& c : cells) {
      if (c.x == prior.first && c.y == prior.second) continue;
      c.score += weight(c.x - prior.first, c.y - prior.second);
    }
  }
  thin(in.N, small);
  PlacementOutput out;
  for (int cy = 0; cy < bh; ++cy) {
    for (int cx = 0; cx < bw; ++cx) {
      Cell& c = cells[static_cast<size_t>(cy) * bw + cx];
      if (isActive(cx, cy)) {
        c.isChosen = true;
        out.supports.push_back({c.x, c.y});
      }
      out.bitmap.push_back(!c.isCandidate ? 0 : c.isExcluded ? 150 : c.isChosen ? 255 : 25);
    }
  }
  return out;
}

}  // namespace vatcore::supportscan::testing::reference
