/*
 * Builds and queries the per-cell layer runs in two phases. First, AddLayer ORs each cell row's
 * pixel rows together and calls Touch for each occupied cell, which opens or extends that cell's
 * run, and CloseStale then ends every open run the layer left empty. Next, Finish closes what is
 * still open, counting-sorts the closed runs into the per-cell index first_/runs_ and frees the
 * build vectors; after that AddLayer throws and the queries work. Blocked and HighestBelow turn a
 * disc into a block of cells with CellRange, drop far cells with Near, and stop early inside each
 * cell's layer-ordered run list.
 */
#include "support_columns.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace vatcore::slicekit {
namespace {

// `v` rounded down and clamped to [low, high]; NaN gives `low`.
int64_t FloorClamped(double v, int64_t low, int64_t high) {
  // The negated test sends NaN, which fails every comparison, to `low`; testing `high` before the
  // cast keeps values past int64_t's range from being converted.
  if (!(v >= static_cast<double>(low))) return low;
  if (v >= static_cast<double>(high)) return high;
  return static_cast<int64_t>(std::floor(v));
}

}  // namespace

uint32_t SupportColumns::CellPixelsFor(double pitch) {
  // Zero, negative and NaN pitches all fail this test and get a one-pixel cell.
  if (!(pitch > 0)) return 1;
  // Rounds to the nearest pixel count: pitch 0.05 gives 3 + 0.5, floored to 3; pitch 0.035 gives
  // 4.79, floored to 4.
  return static_cast<uint32_t>(FloorClamped(0.15 / pitch + 0.5, 1, 64));
}

SupportColumns::SupportColumns(uint32_t width, uint32_t height, double pitch, double layerHeight, uint32_t cellPixels)
    : SupportColumns(width, height, pitch, pitch, layerHeight, cellPixels) {}

// cellPixels_ is raised to at least 1 before the ceiling divisions use it, since it is declared
// before cellsX_ and cellsY_. Width 100 with 3-pixel cells gives 34 cells across, the last one
// pixel wide.
SupportColumns::SupportColumns(uint32_t width, uint32_t height, double pitch, double pitchY, double layerHeight,
                               uint32_t cellPixels)
    : width_(width), height_(height), pitch_(pitch), pitchY_(pitchY), layerHeight_(layerHeight),
      cellPixels_(std::max<uint32_t>(cellPixels, 1)), cellsX_((width + cellPixels_ - 1) / cellPixels_),
      cellsY_((height + cellPixels_ - 1) / cellPixels_), wordsPerRow_((size_t{width} + 63) / 64) {
  const size_t cells = size_t{cellsX_} * cellsY_;
  // -1 in both marks a cell with no open run that was never seen.
  openSince_.assign(cells, -1);
  lastSeen_.assign(cells, -1);
  // Holds one cell row's ORed pixel words; AddLayer leaves it all zero between cell rows.
  rowBits_.assign(wordsPerRow_, 0);
}

// The first test makes a second call in the same layer harmless; that happens when a cell
// straddles a word boundary and is found in both words.
void SupportColumns::Touch(uint32_t cell, uint32_t layer) {
  if (lastSeen_[cell] == static_cast<int32_t>(layer)) return;
  if (openSince_[cell] < 0) {
    openSince_[cell] = static_cast<int32_t>(layer);
    open_.push_back(cell);
  } else if (lastSeen_[cell] + 1 != static_cast<int32_t>(layer)) {
    // A layer skipped in between: the run ended at the last layer seen.
    closed_.push_back({cell, static_cast<uint32_t>(openSince_[cell]), static_cast<uint32_t>(lastSeen_[cell]) + 1});
    // The cell stays in open_, where it already is, with a fresh start; e.g. seen at 5, then 8:
    // run [start, 6) closes and a run opens at 8.
    openSince_[cell] = static_cast<int32_t>(layer);
  }
  lastSeen_[cell] = static_cast<int32_t>(layer);
}

// Closes the runs of the open cells not seen in `layer`.
void SupportColumns::CloseStale(uint32_t layer) {
  // Compacts open_ in place, keeping order. A closed cell keeps its lastSeen_, but openSince_ = -1
  // makes its next Touch start a new run.
  size_t kept = 0;
  for (const uint32_t cell : open_) {
    if (lastSeen_[cell] == static_cast<int32_t>(layer)) {
      open_[kept++] = cell;
      continue;
    }
    closed_.push_back({cell, static_cast<uint32_t>(openSince_[cell]), static_cast<uint32_t>(lastSeen_[cell]) + 1});
    openSince_[cell] = -1;
  }
  open_.resize(kept);
}

void SupportColumns::AddLayer(uint32_t layer, const uint64_t* bits) {
  if (finished_) throw std::logic_error("SupportColumns: a layer added after Finish");
  // lastLayer_ starts at -1, so the first layer may be 0; a repeated number is refused too.
  if (static_cast<int64_t>(layer) <= lastLayer_) throw std::logic_error("SupportColumns: layers out of order");
  // Keeps the layer and lastSeen_ + 1 within the int32_t fields.
  if (layer > static_cast<uint32_t>(INT32_MAX - 1)) throw std::logic_error("SupportColumns: layer out of range");
  lastLayer_ = layer;
  const uint32_t cp = cellPixels_;
  // Keeps only real columns in a row's last word: width 100 leaves 100 % 64 = 36, so the mask is
  // the low 36 bits.
  const uint64_t lastMask = width_ % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << (width_ % 64)) - 1;
  for (uint32_t cy = 0; cy < cellsY_; ++cy) {
    // The cell row's pixel rows ORed together: a cell is solid when any of its pixels is.
    const uint32_t r0 = cy * cp, r1 = std::min(height_, r0 + cp);
    bool any = false;
    for (uint32_t r = r0; r < r1; ++r) {
      const uint64_t* row = bits + size_t{r} * wordsPerRow_;
      for (size_t w = 0; w < wordsPerRow_; ++w) {
        rowBits_[w] |= row[w];
        any |= row[w] != 0;
      }
    }
    // An all-zero OR leaves rowBits_ zero, so skipping keeps the invariant.
    if (!any) continue;
    rowBits_[wordsPerRow_ - 1] &= lastMask;
    const uint32_t cellBase = cy * cellsX_;
    for (size_t w = 0; w < wordsPerRow_; ++w) {
      // Reads and zeroes the word at once, restoring the all-zero state for the next cell row.
      uint64_t word = std::exchange(rowBits_[w], 0);
      while (word != 0) {
        const uint32_t x = static_cast<uint32_t>(w * 64) + static_cast<uint32_t>(__builtin_ctzll(word));
        const uint32_t cx = x / cp;
        Touch(cellBase + cx, layer);
        // Drop the rest of this cell's bits in the word.
        const uint64_t next = uint64_t{cx + 1} * cp;
        // When the next cell starts in a later word, the rest of this word is this cell; the break
        // also keeps the shift below 64. E.g. 3-pixel cells, bit at x = 5: cell 1, next = 6, bits
        // 0 to 5 cleared.
        if (next >= (w + 1) * 64) break;
        word &= ~uint64_t{0} << (next - w * 64);
      }
    }
  }
  // Must follow every Touch of the layer, since it compares lastSeen_ with it.
  CloseStale(layer);
}

void SupportColumns::Finish() {
  // A second call does nothing.
  if (finished_) return;
  for (const uint32_t cell : open_) {
    closed_.push_back({cell, static_cast<uint32_t>(openSince_[cell]), static_cast<uint32_t>(lastSeen_[cell]) + 1});
  }
  const size_t cells = size_t{cellsX_} * cellsY_;
  // Counts go one slot up, then the prefix sum turns them into start offsets: runs in cells 2, 0,
  // 2 of three give counts 0, 1, 0, 2 and offsets 0, 1, 1, 3.
  first_.assign(cells + 1, 0);
  for (const Run& run : closed_) ++first_[run.cell + 1];
  for (size_t c = 0; c < cells; ++c) first_[c + 1] += first_[c];
  runs_.resize(closed_.size());
  std::vector<uint32_t> at(first_.begin(), first_.end() - 1);
  // Runs of one cell close in layer order, so this counting sort keeps them by layer.
  for (const Run& run : closed_) runs_[at[run.cell]++] = {run.start, run.end};
  // Swapping with an empty vector releases the build memory, which clear() would keep.
  std::vector<Run>().swap(closed_);
  std::vector<uint32_t>().swap(open_);
  std::vector<int32_t>().swap(openSince_);
  std::vector<int32_t>().swap(lastSeen_);
  std::vector<uint64_t>().swap(rowBits_);
  finished_ = true;
}

PlateRect SupportColumns::CellRect(uint32_t cx, uint32_t cy) const {
  // Rows grow downward while Y grows upward, so the lower row bound r1 gives the rectangle's y0.
  const double c0 = double(cx) * cellPixels_, c1 = std::min<double>(width_, double(cx + 1) * cellPixels_);
  const double r0 = double(cy) * cellPixels_, r1 = std::min<double>(height_, double(cy + 1) * cellPixels_);
  const double halfW = width_ / 2.0, halfH = height_ / 2.0;
  return {(c0 - halfW) * pitch_, (halfH - r1) * pitchY_, (c1 - halfW) * pitch_, (halfH - r0) * pitchY_};
}

bool SupportColumns::CellRange(double x, double y, double radius, uint32_t& cx0, uint32_t& cx1, uint32_t& cy0,
                               uint32_t& cy1) const {
  if (!(radius >= 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius)) return false;
  const double c0 = (x - radius) / pitch_ + width_ / 2.0, c1 = (x + radius) / pitch_ + width_ / 2.0;
  // The disc's bounding box in fractional pixels; the larger Y maps to the smaller row, so r0
  // comes from y + radius.
  const double r0 = height_ / 2.0 - (y + radius) / pitchY_, r1 = height_ / 2.0 - (y - radius) / pitchY_;
  // A box wholly past one screen edge has no cells; a box partly outside is clamped to the edge
  // pixels.
  if (c1 < 0 || r1 < 0 || c0 >= width_ || r0 >= height_) return false;
  cx0 = static_cast<uint32_t>(FloorClamped(c0, 0, width_ - 1)) / cellPixels_;
  cx1 = static_cast<uint32_t>(FloorClamped(c1, 0, width_ - 1)) / cellPixels_;
  cy0 = static_cast<uint32_t>(FloorClamped(r0, 0, height_ - 1)) / cellPixels_;
  cy1 = static_cast<uint32_t>(FloorClamped(r1, 0, height_ - 1)) / cellPixels_;
  return true;
}

bool SupportColumns::Near(uint32_t cx, uint32_t cy, double x, double y, double radius) const {
  const PlateRect r = CellRect(cx, cy);
  // Per-axis distance from the point to the rectangle, 0 inside that axis's span; the strict test
  // excludes a rectangle exactly `radius` away.
  const double dx = std::max({r.x0 - x, 0.0, x - r.x1}), dy = std::max({r.y0 - y, 0.0, y - r.y1});
  return dx * dx + dy * dy < radius * radius;
}

bool SupportColumns::Blocked(double x, double y, double radius, double z0, double z1) const {
  if (!finished_) throw std::logic_error("SupportColumns: queried before Finish");
  if (!(z0 <= z1)) return false;
  // Layer i meets [z0, z1] when i · h <= z1 and (i + 1) · h >= z0.
  const int64_t top = FloorClamped(z1 / layerHeight_, -1, INT32_MAX);
  // E.g. h = 0.05, z0 = 0.12, z1 = 0.22: bottom = ceil(1.4) = 2, top = floor(4.4) = 4.
  const double lowest = std::ceil(z0 / layerHeight_ - 1);
  const int64_t bottom = lowest > 0 ? FloorClamped(lowest, 0, INT32_MAX) : 0;
  if (top < bottom) return false;
  uint32_t cx0, cx1, cy0, cy1;
  if (!CellRange(x, y, radius, cx0, cx1, cy0, cy1)) return false;
  for (uint32_t cy = cy0; cy <= cy1; ++cy) {
    for (uint32_t cx = cx0; cx <= cx1; ++cx) {
      const size_t cell = size_t{cy} * cellsX_ + cx;
      if (first_[cell] == first_[cell + 1] || !Near(cx, cy, x, y, radius)) continue;
      for (uint32_t k = first_[cell]; k < first_[cell + 1]; ++k) {
        // Runs are by layer, so once one starts above top, none later can meet the range.
        if (runs_[k].start > top) break;
        // end is exclusive, so end − 1 is the run's last layer.
        if (int64_t{runs_[k].end} - 1 >= bottom) return true;
      }
    }
  }
  return false;
}

std::optional<double> SupportColumns::HighestBelow(double x, double y, double radius, double z) const {
  if (!finished_) throw std::logic_error("SupportColumns: queried before Finish");
  std::optional<double> highest;
  uint32_t cx0, cx1, cy0, cy1;
  // z at or below 0, or NaN, has nothing below it.
  if (!(z > 0) || !CellRange(x, y, radius, cx0, cx1, cy0, cy1)) return highest;
  for (uint32_t cy = cy0; cy <= cy1; ++cy) {
    for (uint32_t cx = cx0; cx <= cx1; ++cx) {
      const size_t cell = size_t{cy} * cellsX_ + cx;
      if (first_[cell] == first_[cell + 1] || !Near(cx, cy, x, y, radius)) continue;
      for (uint32_t k = first_[cell]; k < first_[cell + 1]; ++k) {
        if (!(runs_[k].start * layerHeight_ < z)) break;
        // A run straddling z is cut at z: h = 0.05, z = 0.3, run [5, 9) gives 0.3, run [2, 4)
        // gives 0.2.
        const double runTop = std::min(runs_[k].end * layerHeight_, z);
        if (!highest || runTop > *highest) highest = runTop;
      }
    }
  }
  return highest;
}

std::vector<FootprintSpan> SupportColumns::Footprint() const {
  if (!finished_) throw std::logic_error("SupportColumns: queried before Finish");
  std::vector<FootprintSpan> spans;
  for (uint32_t cy = 0; cy < cellsY_; ++cy) {
    bool any = false;
    FootprintSpan span{cy, 0, 0};
    for (uint32_t cx = 0; cx < cellsX_; ++cx) {
      const size_t cell = size_t{cy} * cellsX_ + cx;
      // Only a cell's first run can start at layer 0; cells between firstCell and lastCell may be
      // empty.
      if (first_[cell] == first_[cell + 1] || runs_[first_[cell]].start != 0) continue;
      if (!any) span.firstCell = cx;
      span.lastCell = cx;
      any = true;
    }
    if (any) spans.push_back(span);
  }
  return spans;
}

std::vector<SupportColumns::Run> SupportColumns::Runs() const {
  std::vector<Run> runs;
  if (!finished_) return runs;
  // The cell number is the index in first_, whose last entry only closes the final range.
  for (size_t cell = 0; cell + 1 < first_.size(); ++cell) {
    for (uint32_t k = first_[cell]; k < first_[cell + 1]; ++k) {
      runs.push_back({static_cast<uint32_t>(cell), runs_[k].start, runs_[k].end});
    }
  }
  return runs;
}

}  // namespace vatcore::slicekit
