#include "sample_elimination.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif
#include <stdexcept>

namespace vatcore::supportscan {

SampleField::SampleField(const SampleGrid& grid) : grid_(grid) {
  points_ = static_cast<size_t>(grid.rows()) * grid.columns();
  if (points_ > static_cast<size_t>(INT32_MAX) / 2) throw std::length_error("sampling grid too large");
  score_.assign(points_, 0.0f);
  active_.assign(points_, 0.0f);
}

void SampleField::Activate(uint32_t gy, uint32_t gx) {
  float& a = active_[Index(gy, gx)];
  if (a == 0.0f) {
    a = 1.0f;
    ++activeCount_;
  }
}

void SampleField::ScoreWindow(const NeighbourWindow& window) {
  std::fill(score_.begin(), score_.end(), 0.0f);
  if (activeCount_ == 0) return;
  const uint32_t rows = grid_.rows();
  for (uint32_t gy = 0; gy < rows; ++gy) {
    const uint32_t width = grid_.RowWidth(gy);
    float* score = score_.data() + Index(gy, 0);
    const float* active = active_.data() + Index(gy, 0);
    // The active stretch of this row; sparse rows are summed sample by sample.
    uint32_t first = 0, last = width, activeHere = 0;
    while (first < width && active[first] == 0.0f) ++first;
    while (last > first && active[last - 1] == 0.0f) --last;
    for (uint32_t gx = first; gx < last; ++gx) activeHere += active[gx] != 0.0f;
    if (activeHere == 0) continue;
    const bool dense = static_cast<uint64_t>(activeHere) * 4 >= last - first;
    for (const NeighbourRow& row : window.Rows(gy)) {
      const int64_t gy2 = static_cast<int64_t>(gy) + row.dgy;
      if (gy2 < 0 || gy2 >= rows) continue;
      const uint32_t width2 = grid_.RowWidth(static_cast<uint32_t>(gy2));
      const float* other = active_.data() + Index(static_cast<uint32_t>(gy2), 0);
      const int64_t count = static_cast<int64_t>(row.weights.size());
      for (int64_t k = 0; k < count; ++k) {
        const int64_t dgx = row.dgxMin + k;
        if (row.dgy == 0 && dgx == 0) continue;
        const float w = row.weights[static_cast<size_t>(k)];
        // gx in [first, last) with 0 ≤ gx + dgx < width2.
        const int64_t lo = std::max<int64_t>(first, -dgx);
        const int64_t hi = std::min<int64_t>(last, static_cast<int64_t>(width2) - dgx);
        if (lo >= hi) continue;
        const float* shifted = other + dgx;
        if (dense) {
          // Adding w × 0 for an inactive neighbour leaves the sum as it is (scores are never −0).
          for (int64_t gx = lo; gx < hi; ++gx) score[gx] += w * shifted[gx];
        } else {
          for (int64_t gx = lo; gx < hi; ++gx) {
            if (active[gx] != 0.0f && shifted[gx] != 0.0f) score[gx] += w;
          }
        }
      }
    }
  }
}

void SampleField::AddRepulsion(int64_t originX, int64_t originY, int64_t x, int64_t y) {
  for (uint32_t gy = 0; gy < grid_.rows(); ++gy) {
    const int64_t py = originY + grid_.CellY(gy);
    const uint32_t width = grid_.RowWidth(gy);
    for (uint32_t gx = 0; gx < width; ++gx) {
      const size_t i = Index(gy, gx);
      if (active_[i] == 0.0f) continue;
      const int64_t px = originX + grid_.CellX(gy, gx);
      if (px == x && py == y) continue;
      score_[i] += SampleWeight(px - x, py - y);
    }
  }
}

namespace {

constexpr float kNone = -INFINITY;

// Position of the first of the 8 largest scores, or −1 when all 8 are −∞.
inline int FirstBestOf8(const float* s) {
#if defined(__SSE2__)
  const __m128 a = _mm_loadu_ps(s), b = _mm_loadu_ps(s + 4);
  __m128 m = _mm_max_ps(a, b);
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  if (_mm_cvtss_f32(m) == kNone) return -1;
  const int mask = _mm_movemask_ps(_mm_cmpeq_ps(a, m)) | (_mm_movemask_ps(_mm_cmpeq_ps(b, m)) << 4);
  return std::countr_zero(static_cast<unsigned>(mask));
#else
  int best = -1;
  for (int i = 0; i < 8; ++i) {
    if (s[i] != kNone && (best < 0 || s[i] > s[best])) best = i;
  }
  return best;
#endif
}

size_t RoundUp8(size_t n) { return (n + 7) / 8 * 8; }

}  // namespace

void SampleField::Recompute(size_t level, size_t node) {
  Level& here = levels_[level];
  const float* scores = level == 0 ? score_.data() : levels_[level - 1].score.data();
  const int p = FirstBestOf8(scores + 8 * node);
  if (p < 0) {
    here.score[node] = kNone;
    here.index[node] = -1;
    return;
  }
  const size_t child = 8 * node + static_cast<size_t>(p);
  here.score[node] = scores[child];
  here.index[node] = level == 0 ? static_cast<int32_t>(child) : levels_[level - 1].index[child];
}

void SampleField::BuildLevels() {
  isLowered_.assign(points_, 0);
  // Inactive samples and the padding take part as −∞; their scores are not read again (a new
  // scoring starts from 0).
  score_.resize(RoundUp8(points_), kNone);
  for (size_t i = 0; i < points_; ++i) {
    if (active_[i] == 0.0f) score_[i] = kNone;
  }
  levels_.clear();
  size_t children = score_.size();
  do {
    const size_t nodes = (children + 7) / 8;
    Level level;
    level.score.assign(RoundUp8(nodes), kNone);
    level.index.assign(RoundUp8(nodes), -1);
    levels_.push_back(std::move(level));
    for (size_t j = 0; j < nodes; ++j) Recompute(levels_.size() - 1, j);
    children = levels_.back().score.size();
    if (nodes == 1) break;
  } while (true);
}

void SampleField::Repair() {
  frontier_.clear();
  for (const int32_t leaf : lowered_) {
    const int32_t node = leaf >> 3;
    if (frontier_.empty() || frontier_.back() != node) frontier_.push_back(node);
  }
  for (size_t level = 0; level < levels_.size() && !frontier_.empty(); ++level) {
    nextFrontier_.clear();
    const std::vector<int32_t>& best = levels_[level].index;
    for (const int32_t node : frontier_) {
      const int32_t b = best[static_cast<size_t>(node)];
      if (b < 0 || !isLowered_[static_cast<size_t>(b)]) continue;
      Recompute(level, static_cast<size_t>(node));
      const int32_t parent = node >> 3;
      if (nextFrontier_.empty() || nextFrontier_.back() != parent) nextFrontier_.push_back(parent);
    }
    frontier_.swap(nextFrontier_);
  }
  for (const int32_t leaf : lowered_) isLowered_[static_cast<size_t>(leaf)] = 0;
  lowered_.clear();
}

void SampleField::Thin(uint64_t target, const NeighbourWindow& window) {
  if (activeCount_ <= target) return;
  BuildLevels();
  const uint32_t rows = grid_.rows();
  const uint32_t columns = grid_.columns();
  while (activeCount_ > target) {
    const int32_t chosen = levels_.back().index[0];
    const uint32_t gy = static_cast<uint32_t>(chosen) / columns;
    const uint32_t gx = static_cast<uint32_t>(chosen) % columns;
    active_[static_cast<size_t>(chosen)] = 0.0f;
    --activeCount_;
    score_[static_cast<size_t>(chosen)] = kNone;
    bool chosenListed = false;
    for (const NeighbourRow& row : window.Rows(gy)) {
      const int64_t gy2 = static_cast<int64_t>(gy) + row.dgy;
      if (gy2 < 0 || gy2 >= rows) continue;
      const int64_t width2 = grid_.RowWidth(static_cast<uint32_t>(gy2));
      const int64_t lo = std::max<int64_t>(row.dgxMin, -static_cast<int64_t>(gx));
      const int64_t hi = std::min<int64_t>(row.dgxMin + static_cast<int64_t>(row.weights.size()), width2 - gx);
      const size_t rowBase = static_cast<size_t>(gy2) * columns + gx;
      for (int64_t dgx = lo; dgx < hi; ++dgx) {
        const size_t n = rowBase + static_cast<size_t>(dgx);
        if (n == static_cast<size_t>(chosen)) {
          lowered_.push_back(chosen);
          chosenListed = true;
          continue;
        }
        if (active_[n] == 0.0f) continue;
        score_[n] -= row.weights[static_cast<size_t>(dgx - row.dgxMin)];
        lowered_.push_back(static_cast<int32_t>(n));
      }
    }
    if (!chosenListed) {
      // A window that does not reach the sample itself (negative radius): keep the order.
      lowered_.insert(std::lower_bound(lowered_.begin(), lowered_.end(), chosen), chosen);
    }
    for (const int32_t leaf : lowered_) isLowered_[static_cast<size_t>(leaf)] = 1;
    Repair();
  }
  levels_.clear();
  score_.resize(points_);
}

}  // namespace vatcore::supportscan
