#include "sample_elimination.h"

#include <algorithm>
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

void SampleField::BuildTree() {
  tree_.assign(2 * points_, -1);
  for (size_t i = 0; i < points_; ++i) {
    if (active_[i] != 0.0f) tree_[points_ + i] = static_cast<int32_t>(i);
  }
  for (size_t node = points_ - 1; node >= 1; --node) tree_[node] = Better(tree_[2 * node], tree_[2 * node + 1]);
}

void SampleField::Lowered(int32_t index) {
  // Only the nodes whose best is `index` can change, and they form a path up from its leaf.
  size_t node = (points_ + static_cast<size_t>(index)) >> 1;
  while (node >= 1 && tree_[node] == index) {
    tree_[node] = Better(tree_[2 * node], tree_[2 * node + 1]);
    node >>= 1;
  }
}

void SampleField::Thin(uint64_t target, const NeighbourWindow& window) {
  if (activeCount_ <= target) return;
  BuildTree();
  const uint32_t rows = grid_.rows();
  const uint32_t columns = grid_.columns();
  while (activeCount_ > target) {
    const int32_t chosen = tree_[1];
    const uint32_t gy = static_cast<uint32_t>(chosen) / columns;
    const uint32_t gx = static_cast<uint32_t>(chosen) % columns;
    active_[static_cast<size_t>(chosen)] = 0.0f;
    --activeCount_;
    tree_[points_ + static_cast<size_t>(chosen)] = -1;
    Lowered(chosen);
    for (const NeighbourRow& row : window.Rows(gy)) {
      const int64_t gy2 = static_cast<int64_t>(gy) + row.dgy;
      if (gy2 < 0 || gy2 >= rows) continue;
      const int64_t width2 = grid_.RowWidth(static_cast<uint32_t>(gy2));
      const int64_t lo = std::max<int64_t>(row.dgxMin, -static_cast<int64_t>(gx));
      const int64_t hi = std::min<int64_t>(row.dgxMin + static_cast<int64_t>(row.weights.size()), width2 - gx);
      const size_t rowBase = static_cast<size_t>(gy2) * columns + gx;
      for (int64_t dgx = lo; dgx < hi; ++dgx) {
        const size_t n = rowBase + static_cast<size_t>(dgx);
        if (active_[n] == 0.0f) continue;  // includes the chosen sample itself
        score_[n] -= row.weights[static_cast<size_t>(dgx - row.dgxMin)];
        Lowered(static_cast<int32_t>(n));
      }
    }
  }
  tree_.clear();
  tree_.shrink_to_fit();
}

}  // namespace vatcore::supportscan
