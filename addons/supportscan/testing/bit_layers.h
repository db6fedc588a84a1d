// Generated layers in both forms, for the tests that hold the bit-plane form of the scans to the
// word form: the planes (with noise where they carry nothing: bits past the row's end, and
// candidate bits over background) and the equivalent words (solid 0xFFFFFFFF, candidate
// 0xFF00FFFF, background 0xFF000000).
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scan/bit_plane.h"

namespace vatcore::supportscan::testing {

constexpr uint32_t kSolidWord = 0xFFFFFFFFu;
constexpr uint32_t kCandidateWord = 0xFF00FFFFu;
constexpr uint32_t kBackgroundWord = 0xFF000000u;

struct BitLayer {
  uint16_t width = 0, height = 0;
  std::vector<uint64_t> solid, candidate;  // height × BitPlaneWordsPerRow(width) words each
  std::vector<uint32_t> words;             // the same layer as RGBA words

  BitLayer(uint16_t w, uint16_t h)
      : width(w), height(h), solid(size_t{h} * vatcore::scan::BitPlaneWordsPerRow(w), 0), candidate(solid.size(), 0),
        words(size_t{w} * h, kBackgroundWord) {}

  size_t Word(uint32_t x, uint32_t y) const { return size_t{y} * vatcore::scan::BitPlaneWordsPerRow(width) + x / 64; }
  // Makes (x, y) solid, a candidate when `isCandidate` and a plain solid pixel otherwise.
  void Set(uint32_t x, uint32_t y, bool isCandidate) {
    solid[Word(x, y)] |= uint64_t{1} << (x % 64);
    if (isCandidate) {
      candidate[Word(x, y)] |= uint64_t{1} << (x % 64);
    } else {
      candidate[Word(x, y)] &= ~(uint64_t{1} << (x % 64));
    }
    words[size_t{y} * width + x] = isCandidate ? kCandidateWord : kSolidWord;
  }
  bool IsSolid(uint32_t x, uint32_t y) const { return (solid[Word(x, y)] >> (x % 64)) & 1u; }
  vatcore::scan::LayerBits Bits(bool withCandidates = true) const {
    return {solid.data(), withCandidates ? candidate.data() : nullptr};
  }
  // Sets bits that must change nothing: past each row's end in both planes, and candidate bits
  // over background pixels.
  void AddNoise(std::mt19937& rng) {
    const uint32_t tail = width % 64;
    for (uint32_t y = 0; y < height; ++y) {
      if (tail != 0) {
        const size_t last = Word(width - 1, y);
        solid[last] |= static_cast<uint64_t>(rng()) << tail;
        candidate[last] |= static_cast<uint64_t>(rng()) << tail;
      }
      for (uint32_t x = 0; x < width; ++x) {
        if (!IsSolid(x, y) && rng() % 5 == 0) candidate[Word(x, y)] |= uint64_t{1} << (x % 64);
      }
    }
  }
  // The words with every candidate made a plain solid pixel: the layer given without a
  // candidate plane.
  std::vector<uint32_t> WordsWithoutCandidates() const {
    std::vector<uint32_t> plain = words;
    for (uint32_t& v : plain) v = v == kCandidateWord ? kSolidWord : v;
    return plain;
  }
};

// Shapes of the generated layers.
enum class Shape { kNoise, kRectangles, kRingsAndDiscs, kFullPlate, kEmpty, kWordEdges };

inline std::string ShapeName(Shape s) {
  switch (s) {
    case Shape::kNoise:
      return "noise";
    case Shape::kRectangles:
      return "rectangles";
    case Shape::kRingsAndDiscs:
      return "rings and discs";
    case Shape::kFullPlate:
      return "full plate";
    case Shape::kEmpty:
      return "empty";
    case Shape::kWordEdges:
      return "runs ending at word edges";
  }
  return "";
}

// A layer of `shape` drawn from `rng`: about a third of its solid pixels are candidates (in
// patches, so placement finds stretches of them), plus the noise of AddNoise.
inline BitLayer MakeLayer(Shape shape, uint16_t w, uint16_t h, std::mt19937& rng) {
  BitLayer layer(w, h);
  auto candidateAt = [&](uint32_t x, uint32_t y, uint32_t salt) { return ((x / 5 + y / 3 + salt) % 3) != 0; };
  const uint32_t salt = rng() % 3;
  switch (shape) {
    case Shape::kNoise: {
      const uint32_t density = 10 + rng() % 80;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
          if (rng() % 100 < density) layer.Set(x, y, rng() % 3 == 0);
      break;
    }
    case Shape::kRectangles: {
      const uint32_t count = 1 + rng() % 6;
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t x0 = rng() % w, y0 = rng() % h;
        const uint32_t x1 = x0 + 1 + rng() % (w - x0), y1 = y0 + 1 + rng() % (h - y0);
        for (uint32_t y = y0; y < y1; ++y)
          for (uint32_t x = x0; x < x1; ++x) layer.Set(x, y, candidateAt(x, y, salt));
      }
      break;
    }
    case Shape::kRingsAndDiscs: {
      const uint32_t count = 1 + rng() % 4;
      for (uint32_t k = 0; k < count; ++k) {
        const int cx = static_cast<int>(rng() % w), cy = static_cast<int>(rng() % h);
        const int r = 2 + static_cast<int>(rng() % (1 + std::max(w, h) / 3));
        const int hole = (rng() % 2 == 0) ? r / 2 : 0;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d <= r * r && d >= hole * hole) layer.Set(x, y, candidateAt(x, y, salt));
          }
        }
      }
      break;
    }
    case Shape::kFullPlate:
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) layer.Set(x, y, candidateAt(x, y, salt));
      break;
    case Shape::kEmpty:
      break;
    case Shape::kWordEdges:
      // Runs that start or end on both sides of each 64-pixel word edge.
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t edge = 64; edge < w + 64u; edge += 64) {
          const uint32_t from = edge - 1 - (y % 3), to = std::min<uint32_t>(w, edge + (y % 4));
          for (uint32_t x = from; x < to && x < w; ++x) layer.Set(x, y, (x + y) % 2 == 0);
        }
        if (y % 2 == 0) layer.Set(0, y, true);
        if (y % 3 == 0) layer.Set(w - 1, y, false);
      }
      break;
  }
  layer.AddNoise(rng);
  return layer;
}

inline const std::vector<Shape>& AllShapes() {
  static const std::vector<Shape> shapes = {Shape::kNoise,     Shape::kRectangles, Shape::kRingsAndDiscs,
                                            Shape::kFullPlate, Shape::kEmpty,      Shape::kWordEdges};
  return shapes;
}

}  // namespace vatcore::supportscan::testing
