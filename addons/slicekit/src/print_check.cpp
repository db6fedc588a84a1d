#include "print_check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "component_walk.h"
#include "scan/bit_plane.h"

namespace vatcore::slicekit {
namespace {

constexpr uint32_t kNoLayer = UINT32_MAX;

// A box in window pixels that grows by runs; empty until the first run.
struct Bounds {
  uint16_t xMin = UINT16_MAX, yMin = UINT16_MAX, xMax = 0, yMax = 0;

  void AddRun(uint16_t x0, uint16_t x1, uint16_t y) {
    xMin = std::min(xMin, x0);
    xMax = std::max(xMax, x1);
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, static_cast<uint16_t>(y + 1));
  }
  void Add(const Bounds& b) {
    xMin = std::min(xMin, b.xMin);
    yMin = std::min(yMin, b.yMin);
    xMax = std::max(xMax, b.xMax);
    yMax = std::max(yMax, b.yMax);
  }
  // In plane pixels: the window starts at (x0, y0).
  scan::Box InPlane(uint16_t x0, uint16_t y0) const {
    return {static_cast<uint16_t>(xMin + x0), static_cast<uint16_t>(yMin + y0), static_cast<uint16_t>(xMax + x0),
            static_cast<uint16_t>(yMax + y0)};
  }
};

uint64_t TailMask(uint32_t width) { return width % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << (width % 64)) - 1; }

// Pixel x − 1 and x + 1 of every bit of word j of `row` (0 beyond the row).
uint64_t FromLeft(const uint64_t* row, uint32_t j) { return row[j] << 1 | (j > 0 ? row[j - 1] >> 63 : 0); }
uint64_t FromRight(const uint64_t* row, uint32_t j, uint32_t words) {
  return row[j] >> 1 | (j + 1 < words ? row[j + 1] << 63 : 0);
}

}  // namespace

// The cavities: the groups of empty pixels, each with what decides whether it is a cup or a
// trap when it ends.
struct PrintCheck::Cavities {
  struct Cavity {
    uint64_t pixels = 0;
    uint64_t area = 0;  // in the current layer
    uint64_t maxArea = 0;
    uint32_t maxAreaLayer = kNoLayer;
    uint32_t first = kNoLayer;
    Bounds box;
    bool edge = false;   // reached the window's edge
    bool plate = false;  // has pixels in layer 0
    uint32_t drainLayer = kNoLayer;
    uint64_t drainArea = 0;  // the cavity's area in drainLayer
    uint16_t drainX = 0, drainY = 0;
  };

  ComponentWalk walk;
  std::vector<Cavity> live, next;
  std::vector<uint64_t> empty;  // one window row, inverted
  std::vector<int64_t> sumX2, sumY;
  std::vector<uint64_t> bestDistance;

  void Step(const PrintCheckOptions& o, uint32_t words, const uint64_t* rows, uint32_t layer, PrintCheckFindings& out);
  void FindRuns(const PrintCheckOptions& o, uint32_t words, const uint64_t* rows);
  void MarkEdges(const PrintCheckOptions& o);
  void End(const PrintCheckOptions& o, const Cavity& c, uint32_t layer, PrintCheckFindings& out) const;
  void EndCup(const PrintCheckOptions& o, const Cavity& c, uint32_t last, PrintCheckFindings& out) const;
  static void Merge(const Cavity& c, Cavity& n);
  void AddLayer(uint32_t layer);
  void FindDrains(uint32_t layer);
};

void PrintCheck::Cavities::EndCup(const PrintCheckOptions& o, const Cavity& c, uint32_t last,
                                  PrintCheckFindings& out) const {
  if (c.maxArea < o.minCupPixels) return;
  out.cups.push_back({c.first, last, c.maxArea, c.maxAreaLayer, c.pixels, c.box.InPlane(o.x0, o.y0)});
}

// One layer: its empty runs joined to the cavities below, then the cavities that end (closed
// from above, or a cup reaching the edge) reported and the rest merged into the new ones.
void PrintCheck::Cavities::Step(const PrintCheckOptions& o, uint32_t words, const uint64_t* rows, uint32_t layer,
                                PrintCheckFindings& out) {
  FindRuns(o, words, rows);
  walk.Step();
  next.assign(walk.Count(), Cavity{});
  MarkEdges(o);
  for (uint32_t g = 0; g < walk.BelowCount(); ++g) {
    const Cavity& c = live[g];
    const uint32_t to = walk.Below(g);
    if (to == ComponentWalk::kFinished) {
      End(o, c, layer, out);
    } else {
      // A cup that joins a cavity on the edge ends with the layer below.
      if (!c.edge && next[to].edge) EndCup(o, c, layer - 1, out);
      Merge(c, next[to]);
    }
  }
  AddLayer(layer);
  FindDrains(layer);
  std::swap(live, next);
}

// The empty runs of every window row, into the walk.
void PrintCheck::Cavities::FindRuns(const PrintCheckOptions& o, uint32_t words, const uint64_t* rows) {
  const uint32_t w = o.x1 - o.x0, h = o.y1 - o.y0;
  const uint64_t tail = TailMask(w);
  walk.BeginLayer(h);
  empty.resize(words);
  for (uint32_t y = 0; y < h; ++y) {
    const uint64_t* row = rows + static_cast<size_t>(y) * words;
    for (uint32_t j = 0; j < words; ++j) empty[j] = ~row[j];
    empty[words - 1] &= tail;
    scan::ForEachSetStretch(empty.data(), 0, w, [&](uint32_t begin, uint32_t end) {
      walk.AddSpan(static_cast<uint16_t>(begin), static_cast<uint16_t>(end));
    });
    walk.EndRow();
  }
}

// Which new cavities reach the window's edge, in this layer or through a cavity below.
void PrintCheck::Cavities::MarkEdges(const PrintCheckOptions& o) {
  const uint32_t w = o.x1 - o.x0, h = o.y1 - o.y0;
  const SpanLayer& runs = walk.Current();
  for (uint32_t y = 0; y < h; ++y) {
    const bool edgeRow = y == 0 || y + 1 == h;
    for (uint32_t r = runs.rowStart[y]; r < runs.rowStart[y + 1]; ++r) {
      const Span& s = runs.spans[r];
      if (edgeRow || s.x0 == 0 || s.x1 == w) next[s.id].edge = true;
    }
  }
  for (uint32_t g = 0; g < walk.BelowCount(); ++g) {
    const uint32_t to = walk.Below(g);
    if (to != ComponentWalk::kFinished && live[g].edge) next[to].edge = true;
  }
}

// Cavity `c`, with no pixel in `layer`, is closed from above: a cup ends, and it may be a trap.
void PrintCheck::Cavities::End(const PrintCheckOptions& o, const Cavity& c, uint32_t layer,
                               PrintCheckFindings& out) const {
  if (c.edge) return;
  EndCup(o, c, layer - 1, out);
  if (!c.plate && c.pixels >= o.minTrapPixels) {
    out.traps.push_back({c.first, layer - 1, c.pixels, c.box.InPlane(o.x0, o.y0), c.drainLayer,
                         static_cast<uint16_t>(c.drainX + o.x0), static_cast<uint16_t>(c.drainY + o.y0)});
  }
}

// Cavity `c` of the layer below joins `n`: the lowest start and drain, the largest area (the
// earliest layer that reached it) win.
void PrintCheck::Cavities::Merge(const Cavity& c, Cavity& n) {
  n.pixels += c.pixels;
  n.box.Add(c.box);
  n.first = std::min(n.first, c.first);
  n.plate = n.plate || c.plate;
  if (c.maxArea > n.maxArea || (c.maxArea == n.maxArea && c.maxAreaLayer < n.maxAreaLayer)) {
    n.maxArea = c.maxArea;
    n.maxAreaLayer = c.maxAreaLayer;
  }
  if (c.drainLayer < n.drainLayer || (c.drainLayer == n.drainLayer && c.drainArea > n.drainArea)) {
    n.drainLayer = c.drainLayer;
    n.drainArea = c.drainArea;
    n.drainX = c.drainX;
    n.drainY = c.drainY;
  }
}

// This layer's runs into their cavities: area, pixels, box; a cavity with no part below starts here.
void PrintCheck::Cavities::AddLayer(uint32_t layer) {
  const SpanLayer& runs = walk.Current();
  const uint32_t rows = static_cast<uint32_t>(runs.rowStart.size() - 1);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t r = runs.rowStart[y]; r < runs.rowStart[y + 1]; ++r) {
      const Span& s = runs.spans[r];
      Cavity& n = next[s.id];
      n.area += s.x1 - s.x0;
      n.box.AddRun(s.x0, s.x1, static_cast<uint16_t>(y));
    }
  }
  for (Cavity& n : next) {
    n.pixels += n.area;
    if (n.first == kNoLayer) n.first = layer;
    if (layer == 0) n.plate = true;
    if (n.area > n.maxArea) {
      n.maxArea = n.area;
      n.maxAreaLayer = layer;
    }
  }
}

// The drain of every cavity that starts in this layer (and may be a trap): its pixel nearest
// the centre of its area here.
void PrintCheck::Cavities::FindDrains(uint32_t layer) {
  const SpanLayer& runs = walk.Current();
  const uint32_t rows = static_cast<uint32_t>(runs.rowStart.size() - 1);
  auto wanted = [&](const Cavity& c) { return c.drainLayer == kNoLayer && !c.edge; };
  sumX2.assign(next.size(), 0);
  sumY.assign(next.size(), 0);
  bool any = false;
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t r = runs.rowStart[y]; r < runs.rowStart[y + 1]; ++r) {
      const Span& s = runs.spans[r];
      if (!wanted(next[s.id])) continue;
      const int64_t length = s.x1 - s.x0;
      sumX2[s.id] += length * (int64_t{s.x0} + s.x1 - 1);
      sumY[s.id] += length * y;
      any = true;
    }
  }
  if (!any) return;
  bestDistance.assign(next.size(), UINT64_MAX);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t r = runs.rowStart[y]; r < runs.rowStart[y + 1]; ++r) {
      const Span& s = runs.spans[r];
      Cavity& c = next[s.id];
      if (!wanted(c)) continue;
      // Twice the centre, in whole numbers; the run's pixel nearest it.
      const int64_t area = static_cast<int64_t>(c.area);
      const int64_t cx2 = sumX2[s.id] / area, cy2 = 2 * sumY[s.id] / area;
      const int64_t x = std::clamp<int64_t>((cx2 + 1) / 2, s.x0, s.x1 - 1);
      const int64_t dx = 2 * x - cx2, dy = 2 * int64_t{y} - cy2;
      const uint64_t distance = static_cast<uint64_t>(dx * dx + dy * dy);
      if (distance < bestDistance[s.id]) {
        bestDistance[s.id] = distance;
        c.drainX = static_cast<uint16_t>(x);
        c.drainY = static_cast<uint16_t>(y);
      }
    }
  }
  for (Cavity& c : next) {
    if (!wanted(c)) continue;
    c.drainLayer = layer;
    c.drainArea = c.area;
  }
}

// The thin features: the solid pixels no disc of the chosen width covers, grouped in 3D.
struct PrintCheck::Thin {
  struct Group {
    uint64_t pixels = 0;
    uint32_t first = kNoLayer;
    Bounds box;
  };

  ComponentWalk walk;
  std::vector<Group> live, next;
  std::vector<uint64_t> a, b, across;  // window planes: the steps' input, output, and a row pass

  void Step(const PrintCheckOptions& o, uint32_t words, const uint64_t* rows, uint32_t layer, PrintCheckFindings& out);
  void FindRuns(const PrintCheckOptions& o, uint32_t words, const uint64_t* rows);
  void Emit(const PrintCheckOptions& o, const Group& g, uint32_t last, PrintCheckFindings& out) const {
    if (g.pixels >= o.thinMinPixels) out.thin.push_back({g.first, last, g.pixels, g.box.InPlane(o.x0, o.y0)});
  }
};

namespace {

// One step of an erosion (`erode`) or a dilation of `from` into `to` by a 3 × 3 square or
// cross, over rows [lo, hi) of a window of `words` words a row; rows outside hold nothing.
// `across` takes the row pass of the square.
void MorphStep(const uint64_t* from, uint64_t* to, uint64_t* across, uint32_t words, uint32_t lo, uint32_t hi,
               uint64_t tail, bool erode, bool square) {
  const size_t stride = words;
  auto row = [&](const uint64_t* plane, uint32_t y) { return plane + y * stride; };
  // The row pass: each pixel with its left and right neighbours.
  const uint64_t* vertical = from;
  if (square) {
    for (uint32_t y = lo; y < hi; ++y) {
      const uint64_t* r = row(from, y);
      uint64_t* o = across + y * stride;
      for (uint32_t j = 0; j < words; ++j) {
        o[j] = erode ? r[j] & FromLeft(r, j) & FromRight(r, j, words) : r[j] | FromLeft(r, j) | FromRight(r, j, words);
      }
    }
    vertical = across;
  }
  for (uint32_t y = lo; y < hi; ++y) {
    const uint64_t* r = row(from, y);
    const uint64_t* mid = row(vertical, y);
    const uint64_t* up = y > lo ? row(vertical, y - 1) : nullptr;
    const uint64_t* down = y + 1 < hi ? row(vertical, y + 1) : nullptr;
    uint64_t* o = to + y * stride;
    for (uint32_t j = 0; j < words; ++j) {
      const uint64_t u = up ? up[j] : 0, d = down ? down[j] : 0;
      if (erode) {
        o[j] = (square ? mid[j] : r[j] & FromLeft(r, j) & FromRight(r, j, words)) & u & d;
      } else {
        o[j] = (square ? mid[j] : r[j] | FromLeft(r, j) | FromRight(r, j, words)) | u | d;
      }
    }
    o[words - 1] &= tail;
  }
}

}  // namespace

// One layer: its thin pixels' runs joined to the groups below; the groups that end reported.
void PrintCheck::Thin::Step(const PrintCheckOptions& o, uint32_t words, const uint64_t* rows, uint32_t layer,
                            PrintCheckFindings& out) {
  FindRuns(o, words, rows);
  walk.Step();
  next.assign(walk.Count(), Group{});
  for (uint32_t g = 0; g < walk.BelowCount(); ++g) {
    const uint32_t to = walk.Below(g);
    if (to == ComponentWalk::kFinished) {
      Emit(o, live[g], layer - 1, out);
      continue;
    }
    Group& n = next[to];
    n.pixels += live[g].pixels;
    n.first = std::min(n.first, live[g].first);
    n.box.Add(live[g].box);
  }
  const SpanLayer& runs = walk.Current();
  const uint32_t h = o.y1 - o.y0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t r = runs.rowStart[y]; r < runs.rowStart[y + 1]; ++r) {
      const Span& s = runs.spans[r];
      Group& n = next[s.id];
      n.pixels += s.x1 - s.x0;
      n.first = std::min(n.first, layer);
      n.box.AddRun(s.x0, s.x1, static_cast<uint16_t>(y));
    }
  }
  std::swap(live, next);
}

// The runs of the thin pixels, solid & ~dilate(erode(solid, r), 2r), into the walk. Only the
// rows that hold solid pixels and those the dilation reaches from them are worked.
void PrintCheck::Thin::FindRuns(const PrintCheckOptions& o, uint32_t words, const uint64_t* rows) {
  const uint32_t w = o.x1 - o.x0, h = o.y1 - o.y0;
  const uint64_t tail = TailMask(w);
  const uint32_t radius = o.thinWidth / 2;  // ceil((W − 1) / 2)
  uint32_t solidLo = h, solidHi = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint64_t* r = rows + static_cast<size_t>(y) * words;
    for (uint32_t j = 0; j < words; ++j) {
      if (r[j] != 0) {
        solidLo = std::min(solidLo, y);
        solidHi = y + 1;
        break;
      }
    }
  }
  walk.BeginLayer(h);
  if (solidLo >= solidHi) {
    for (uint32_t y = 0; y < h; ++y) walk.EndRow();
    return;
  }
  const uint32_t lo = solidLo > 2 * radius ? solidLo - 2 * radius : 0;
  const uint32_t hi = std::min(h, solidHi + 2 * radius);
  const size_t size = static_cast<size_t>(h) * words;
  a.resize(size);
  b.resize(size);
  across.resize(size);
  const uint64_t* from = rows;
  for (uint32_t step = 0; step < 3 * radius; ++step) {
    const bool erode = step < radius;
    const bool square = (erode ? step : step - radius) % 2 == 0;
    uint64_t* to = from == a.data() ? b.data() : a.data();
    MorphStep(from, to, across.data(), words, erode ? solidLo : lo, erode ? solidHi : hi, tail, erode, square);
    if (step + 1 == radius) {
      // The dilation reads the rows around the solid ones: nothing survives there.
      std::fill(to + static_cast<size_t>(lo) * words, to + static_cast<size_t>(solidLo) * words, 0);
      std::fill(to + static_cast<size_t>(solidHi) * words, to + static_cast<size_t>(hi) * words, 0);
    }
    from = to;
  }
  for (uint32_t y = 0; y < h; ++y) {
    if (y >= solidLo && y < solidHi) {
      const uint64_t* s = rows + static_cast<size_t>(y) * words;
      const uint64_t* d = from + static_cast<size_t>(y) * words;
      uint64_t* f = across.data() + static_cast<size_t>(y) * words;
      for (uint32_t j = 0; j < words; ++j) f[j] = s[j] & ~d[j];
      scan::ForEachSetStretch(f, 0, w, [&](uint32_t begin, uint32_t end) {
        walk.AddSpan(static_cast<uint16_t>(begin), static_cast<uint16_t>(end));
      });
    }
    walk.EndRow();
  }
}

PrintCheck::PrintCheck(const PrintCheckOptions& options) : options_(options) {
  const PrintCheckOptions& o = options_;
  if (o.width == 0 || o.height == 0) throw std::invalid_argument("the plane is empty");
  if (!(o.x0 < o.x1 && o.x1 <= o.width && o.y0 < o.y1 && o.y1 <= o.height)) {
    throw std::invalid_argument("the window is not inside the plane");
  }
  if (o.thinWidth == 1 || o.thinWidth > 255) throw std::invalid_argument("thinWidth is 0 or from 2 to 255");
  if (!(o.peelFactor == 0 || (o.peelFactor > 1 && o.peelFactor <= 1000))) {
    throw std::invalid_argument("peelFactor is 0 or above 1, up to 1000");
  }
  words_ = scan::BitPlaneWordsPerRow(o.x1 - o.x0);
  if (o.cavities) cavities_ = std::make_unique<Cavities>();
  if (o.thinWidth != 0) thin_ = std::make_unique<Thin>();
}

PrintCheck::~PrintCheck() = default;

// Copies the window's rows of `solid` so that bit 0 of a row's first word is pixel x0; the bits
// past the window's width are 0.
void PrintCheck::CopyWindow(const uint64_t* solid) {
  const PrintCheckOptions& o = options_;
  const uint32_t planeWords = scan::BitPlaneWordsPerRow(o.width);
  const uint32_t h = o.y1 - o.y0, base = o.x0 / 64, shift = o.x0 % 64;
  const uint64_t tail = TailMask(o.x1 - o.x0);
  here_.resize(static_cast<size_t>(h) * words_);
  for (uint32_t y = 0; y < h; ++y) {
    const uint64_t* src = solid + static_cast<size_t>(o.y0 + y) * planeWords;
    uint64_t* dst = here_.data() + static_cast<size_t>(y) * words_;
    for (uint32_t j = 0; j < words_; ++j) {
      const uint32_t k = base + j;
      uint64_t word = src[k] >> shift;
      if (shift != 0 && k + 1 < planeWords) word |= src[k + 1] << (64 - shift);
      dst[j] = word;
    }
    dst[words_ - 1] &= tail;
  }
}

void PrintCheck::CheckPeel(PrintCheckFindings& out) const {
  const PrintCheckOptions& o = options_;
  const uint64_t grownBy = out.solid > belowCount_ ? out.solid - belowCount_ : 0;
  if (!(static_cast<double>(out.solid) > o.peelFactor * static_cast<double>(belowCount_)) ||
      grownBy < o.peelMinPixels) {
    return;
  }
  PeelJump jump;
  jump.layer = next_;
  jump.pixels = out.solid;
  jump.below = belowCount_;
  Bounds box;
  const uint32_t h = o.y1 - o.y0;
  for (uint32_t y = 0; y < h; ++y) {
    const size_t at = static_cast<size_t>(y) * words_;
    for (uint32_t j = 0; j < words_; ++j) {
      const uint64_t grown = here_[at + j] & ~below_[at + j];
      if (grown == 0) continue;
      jump.grown += static_cast<uint64_t>(std::popcount(grown));
      const uint32_t first = j * 64 + static_cast<uint32_t>(std::countr_zero(grown));
      const uint32_t last = j * 64 + 63 - static_cast<uint32_t>(std::countl_zero(grown));
      box.AddRun(static_cast<uint16_t>(first), static_cast<uint16_t>(last + 1), static_cast<uint16_t>(y));
    }
  }
  jump.box = box.InPlane(o.x0, o.y0);
  out.peel = jump;
}

PrintCheckFindings PrintCheck::Add(const uint64_t* solid) {
  if (finished_) throw std::logic_error("the check is finished");
  PrintCheckFindings out;
  CopyWindow(solid);
  for (const uint64_t word : here_) out.solid += static_cast<uint64_t>(std::popcount(word));
  if (options_.peelFactor != 0 && next_ > 0) CheckPeel(out);
  if (cavities_) cavities_->Step(options_, words_, here_.data(), next_, out);
  if (thin_) thin_->Step(options_, words_, here_.data(), next_, out);
  if (options_.peelFactor != 0) std::swap(here_, below_);
  belowCount_ = out.solid;
  ++next_;
  return out;
}

PrintCheckFindings PrintCheck::Finish() {
  if (finished_) throw std::logic_error("the check is finished");
  finished_ = true;
  PrintCheckFindings out;
  if (next_ == 0) return out;
  const uint32_t last = next_ - 1;
  if (cavities_) {
    for (const Cavities::Cavity& c : cavities_->live) {
      if (!c.edge) cavities_->EndCup(options_, c, last, out);
    }
  }
  if (thin_) {
    for (const Thin::Group& g : thin_->live) thin_->Emit(options_, g, last, out);
  }
  return out;
}

}  // namespace vatcore::slicekit
