#include "sample_elimination.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif
#include <stdexcept>

namespace vatcore::supportscan {

SampleField::SampleField(const SampleGrid& grid, PlacementOrder order) : grid_(grid), order_(order) {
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

// Bit i set where s[i] is the largest of the 8 scores; 0 when all 8 are −∞.
inline unsigned BestMaskOf8(const float* s) {
#if defined(__SSE2__)
  const __m128 a = _mm_loadu_ps(s), b = _mm_loadu_ps(s + 4);
  __m128 m = _mm_max_ps(a, b);
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  if (_mm_cvtss_f32(m) == kNone) return 0;
  return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(a, m)) | (_mm_movemask_ps(_mm_cmpeq_ps(b, m)) << 4));
#else
  float best = kNone;
  for (int i = 0; i < 8; ++i) best = s[i] > best ? s[i] : best;
  unsigned mask = 0;
  if (best == kNone) return 0;
  for (int i = 0; i < 8; ++i) mask |= (s[i] == best ? 1u : 0u) << i;
  return mask;
#endif
}

// The winner among the 8 children whose largest scores are the bits of `mask` (not 0): the one
// of lowest rank, rank(i) giving child i's.
template <typename Rank>
inline int LowestRankOf(unsigned mask, Rank rank) {
  int best = std::countr_zero(mask);
  if ((mask &= mask - 1) == 0) return best;
  uint32_t bestRank = rank(best);
  for (; mask != 0; mask &= mask - 1) {
    const int i = std::countr_zero(mask);
    const uint32_t r = rank(i);
    if (r < bestRank) best = i, bestRank = r;
  }
  return best;
}

size_t RoundUp8(size_t n) { return (n + 7) / 8 * 8; }

}  // namespace

uint32_t SampleField::RankOf(uint32_t index) const {
  // index / columns, exact for every index below 2^32 (the error of the rounded-up reciprocal
  // stays below one part in 2^32 of a step).
  const uint32_t gy = static_cast<uint32_t>((index * rowDivisor_) >> 64);
  const uint32_t gx = index - gy * grid_.columns();
  return SpreadRankInRow(rowRanks_[gy], gx);
}

void SampleField::Recompute(size_t level, size_t node) {
  Level& here = levels_[level];
  const float* scores = level == 0 ? score_.data() : levels_[level - 1].score.data();
  const unsigned mask = BestMaskOf8(scores + 8 * node);
  if (mask == 0) {
    here.score[node] = kNone;
    here.index[node] = -1;
    return;
  }
  int p;
  if (order_ == PlacementOrder::kRowMajor) {
    p = std::countr_zero(mask);
  } else if (level == 0) {
    // Ranks come from grid positions, worked out only for the tied.
    p = LowestRankOf(mask, [&](int i) { return RankOf(static_cast<uint32_t>(8 * node) + static_cast<uint32_t>(i)); });
  } else {
    const int32_t* children = levels_[level - 1].index.data() + 8 * node;
    p = LowestRankOf(mask, [&](int i) { return RankOf(static_cast<uint32_t>(children[i])); });
  }
  const size_t child = 8 * node + static_cast<size_t>(p);
  here.score[node] = scores[child];
  here.index[node] = level == 0 ? static_cast<int32_t>(child) : levels_[level - 1].index[child];
}

void SampleField::BuildLevels() {
  // Inactive samples and the padding take part as −∞; their scores are not read again (a new
  // scoring starts from 0).
  score_.resize(RoundUp8(points_), kNone);
  for (size_t i = 0; i < points_; ++i) {
    if (active_[i] == 0.0f) score_[i] = kNone;
  }
  const bool ranked = order_ == PlacementOrder::kSpread;
  rowRanks_.clear();
  rowDivisor_ = (~static_cast<unsigned __int128>(0) >> 64) / grid_.columns() + 1;
  if (ranked) {
    for (uint32_t gy = 0; gy < grid_.rows(); ++gy) rowRanks_.push_back(SpreadRowRank(gy));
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
  for (size_t level = 0; level < levels_.size() && !frontier_.empty(); ++level) {
    nextFrontier_.clear();
    Level& here = levels_[level];
    const int32_t* parentBest = level + 1 < levels_.size() ? levels_[level + 1].index.data() : nullptr;
    for (const int32_t node : frontier_) {
      const int32_t old = here.index[static_cast<size_t>(node)];
      // A leaf node changes only when its best lost score (a lowered sample whose score did not
      // change in float arithmetic changed nothing); a higher node is listed only when it is.
      if (level == 0 && (old < 0 || here.score[static_cast<size_t>(node)] == score_[static_cast<size_t>(old)]))
        continue;
      Recompute(level, static_cast<size_t>(node));
      // Scores only fall, so the parent changes only if its best was this node's best.
      const int32_t parent = node >> 3;
      if (parentBest != nullptr && parentBest[parent] == old &&
          (nextFrontier_.empty() || nextFrontier_.back() != parent)) {
        nextFrontier_.push_back(parent);
      }
    }
    frontier_.swap(nextFrontier_);
  }
  frontier_.clear();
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
    // Every sample of the window loses its weight. Inactive samples (and the chosen one) are at
    // −∞ during the thinning and stay there, so no test is needed: each active sample still
    // gets exactly one subtraction per removed neighbour, in removal order. The leaves' nodes
    // of each window row, in ascending order, are where the repair starts.
    const int32_t chosenNode = chosen >> 3;
    bool chosenListed = false;
    auto list = [&](int32_t node) {
      if (!chosenListed && chosenNode < node) {
        frontier_.push_back(chosenNode);
        chosenListed = true;
      }
      if (node == chosenNode) chosenListed = true;
      if (frontier_.empty() || frontier_.back() < node) frontier_.push_back(node);
    };
    for (const NeighbourRow& row : window.Rows(gy)) {
      const int64_t gy2 = static_cast<int64_t>(gy) + row.dgy;
      if (gy2 < 0 || gy2 >= rows) continue;
      const int64_t width2 = grid_.RowWidth(static_cast<uint32_t>(gy2));
      const int64_t lo = std::max<int64_t>(row.dgxMin, -static_cast<int64_t>(gx));
      const int64_t hi = std::min<int64_t>(row.dgxMin + static_cast<int64_t>(row.weights.size()), width2 - gx);
      if (lo >= hi) continue;
      float* score = score_.data() + static_cast<size_t>(gy2) * columns + gx;
      const float* weight = row.weights.data() - row.dgxMin;
      for (int64_t dgx = lo; dgx < hi; ++dgx) score[dgx] -= weight[dgx];
      const int64_t first = static_cast<int64_t>(gy2) * columns + gx + lo;
      const int64_t last = first + (hi - lo) - 1;
      for (int64_t node = first >> 3; node <= last >> 3; ++node) list(static_cast<int32_t>(node));
    }
    // A window that does not reach the sample itself (negative radius) still repairs its node.
    if (!chosenListed) list(chosenNode);
    Repair();
  }
  levels_.clear();
  score_.resize(points_);
}

}  // namespace vatcore::supportscan
