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
  // Leaves as wide as a row up to kMaxLeafWidth: wide leaves make the levels above them short,
  // narrow ones keep a small group's rows short.
  leafWidth_ = kMinLeafWidth;
  while (leafWidth_ < kMaxLeafWidth && leafWidth_ < grid.columns()) leafWidth_ *= 2;
  // An odd number of leaves per row: rows a power of two of bytes apart would all fall on the
  // same few cache sets, and the window reads and writes some twenty rows in turn.
  leavesPerRow_ = (grid.columns() + leafWidth_ - 1) / leafWidth_ | 1u;
  stride_ = leavesPerRow_ * leafWidth_;
  points_ = static_cast<size_t>(grid.rows()) * stride_;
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

size_t RoundUp32(size_t n) { return (n + 31) / 32 * 32; }

// The winner among the 8 children whose largest scores are the bits of `mask` (not 0): the one
// of lowest rank.
inline int LowestRankOf(uint32_t mask, const uint32_t* rank) {
  int best = std::countr_zero(mask);
  if ((mask &= mask - 1) == 0) return best;
  uint32_t bestRank = rank[best];
  for (; mask != 0; mask &= mask - 1) {
    const int i = std::countr_zero(mask);
    if (rank[i] < bestRank) best = i, bestRank = rank[i];
  }
  return best;
}

// Bit i set where s[i] is the largest of the 32 scores; 0 when all 32 are −∞.
inline uint32_t BestMaskOf32(const float* s) {
#if defined(__SSE2__)
  __m128 v[8];
  for (int k = 0; k < 8; ++k) v[k] = _mm_loadu_ps(s + 4 * k);
  __m128 m = _mm_max_ps(_mm_max_ps(_mm_max_ps(v[0], v[1]), _mm_max_ps(v[2], v[3])),
                        _mm_max_ps(_mm_max_ps(v[4], v[5]), _mm_max_ps(v[6], v[7])));
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  if (_mm_cvtss_f32(m) == kNone) return 0;
  uint32_t mask = 0;
  for (int k = 0; k < 8; ++k) mask |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpeq_ps(v[k], m))) << (4 * k);
  return mask;
#else
  float best = kNone;
  for (int i = 0; i < 32; ++i) best = s[i] > best ? s[i] : best;
  if (best == kNone) return 0;
  uint32_t mask = 0;
  for (int i = 0; i < 32; ++i) mask |= (s[i] == best ? 1u : 0u) << i;
  return mask;
#endif
}

// The largest of n scores (n a multiple of 16), −∞ when all are.
inline float MaxOf(const float* s, size_t n) {
#if defined(__SSE2__)
  __m128 m0 = _mm_loadu_ps(s), m1 = _mm_loadu_ps(s + 4), m2 = _mm_loadu_ps(s + 8), m3 = _mm_loadu_ps(s + 12);
  for (size_t k = 16; k < n; k += 16) {
    m0 = _mm_max_ps(m0, _mm_loadu_ps(s + k));
    m1 = _mm_max_ps(m1, _mm_loadu_ps(s + k + 4));
    m2 = _mm_max_ps(m2, _mm_loadu_ps(s + k + 8));
    m3 = _mm_max_ps(m3, _mm_loadu_ps(s + k + 12));
  }
  __m128 m = _mm_max_ps(_mm_max_ps(m0, m1), _mm_max_ps(m2, m3));
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtss_f32(m);
#else
  float best = kNone;
  for (size_t i = 0; i < n; ++i) best = s[i] > best ? s[i] : best;
  return best;
#endif
}

// The position of the first, or the last, of n scores (n a multiple of 4) equal to `value`,
// which one of them is.
inline size_t FirstEqual(const float* s, size_t n, float value) {
#if defined(__SSE2__)
  const __m128 v = _mm_set1_ps(value);
  for (size_t k = 0;; k += 4) {
    const unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(s + k), v)));
    if (bits != 0 || k + 4 >= n) return k + static_cast<size_t>(std::countr_zero(bits));
  }
#else
  size_t i = 0;
  while (i + 1 < n && s[i] != value) ++i;
  return i;
#endif
}

inline size_t LastEqual(const float* s, size_t n, float value) {
#if defined(__SSE2__)
  const __m128 v = _mm_set1_ps(value);
  for (size_t k = n - 4;; k -= 4) {
    const unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(s + k), v)));
    if (bits != 0 || k == 0) return k + 31 - static_cast<size_t>(std::countl_zero(bits | 1u));
  }
#else
  size_t i = n - 1;
  while (i > 0 && s[i] != value) --i;
  return i;
#endif
}

}  // namespace

void SampleField::RecomputeLeaf(size_t node) {
  Level& leaves = levels_[0];
  const size_t first = node * leafWidth_;
  const float* scores = score_.data() + first;
  const float best = MaxOf(scores, leafWidth_);
  if (best == kNone) {
    leaves.score[node] = kNone;
    leaves.index[node] = -1;
    return;
  }
  // The leaf lies in one grid row, where the spread rank runs with the column one way or the
  // other and the row-major rank with it: the first or the last of the tied wins.
  const uint32_t gy = static_cast<uint32_t>(node / leavesPerRow_);
  const bool backwards = order_ == PlacementOrder::kSpread && (rowRanks_[gy] & 1u) != 0;
  const size_t at = first + (backwards ? LastEqual(scores, leafWidth_, best) : FirstEqual(scores, leafWidth_, best));
  const uint32_t gx = static_cast<uint32_t>(at - static_cast<size_t>(gy) * stride_);
  leaves.score[node] = best;
  leaves.index[node] = static_cast<int32_t>(at);
  leaves.rank[node] = order_ == PlacementOrder::kSpread ? SpreadRankInRow(rowRanks_[gy], gx)
                                                        : static_cast<uint32_t>(gy) * grid_.columns() + gx;
}

void SampleField::Recompute(size_t level, size_t node) {
  Level& here = levels_[level];
  const Level& below = levels_[level - 1];
  const uint32_t mask = BestMaskOf32(below.score.data() + kFanOut * node);
  if (mask == 0) {
    here.score[node] = kNone;
    here.index[node] = -1;
    return;
  }
  const size_t child = kFanOut * node + static_cast<size_t>(LowestRankOf(mask, below.rank.data() + kFanOut * node));
  here.score[node] = below.score[child];
  here.index[node] = below.index[child];
  here.rank[node] = below.rank[child];
}

void SampleField::BuildLevels() {
  // Inactive samples and the padding take part as −∞; their scores are not read again (a new
  // scoring starts from 0).
  for (size_t i = 0; i < points_; ++i) {
    if (active_[i] == 0.0f) score_[i] = kNone;
  }
  rowRanks_.clear();
  if (order_ == PlacementOrder::kSpread) {
    for (uint32_t gy = 0; gy < grid_.rows(); ++gy) rowRanks_.push_back(SpreadRowRank(gy));
  }
  levels_.clear();
  size_t nodes = points_ / leafWidth_;
  for (size_t level = 0;; ++level) {
    Level here;
    here.score.assign(RoundUp32(nodes), kNone);
    here.index.assign(RoundUp32(nodes), -1);
    here.rank.assign(RoundUp32(nodes), UINT32_MAX);
    levels_.push_back(std::move(here));
    for (size_t j = 0; j < nodes; ++j) level == 0 ? RecomputeLeaf(j) : Recompute(level, j);
    if (nodes <= 1) break;
    nodes = (nodes + kFanOut - 1) / kFanOut;
  }
}

void SampleField::Repair(size_t leaf) {
  // Scores only fall, so the parent changes only if its best was this node's best, and a node
  // whose best stays as it was leaves the levels above it as they are.
  size_t node = leaf;
  for (size_t level = 0; level < levels_.size(); ++level, node /= kFanOut) {
    Level& here = levels_[level];
    const int32_t old = here.index[node];
    const float oldScore = here.score[node];
    if (level == 0) {
      RecomputeLeaf(node);
    } else {
      Recompute(level, node);
    }
    if (here.index[node] == old && here.score[node] == oldScore) break;
    if (level + 1 < levels_.size() && levels_[level + 1].index[node / kFanOut] != old) break;
  }
}

namespace {

// One window row laid out for whole groups of 4 scores: its weights with 3 zeros on either side,
// so that the 4 weights of any group that holds part of the row can be read at once.
// Subtracting 0 leaves every score as it is (scores are never −0, and −∞ stays −∞), so a whole
// group can be lowered where the window covers part of it.
struct PaddedRow {
  int64_t dgy = 0;
  int64_t dgxMin = 0, count = 0;
  size_t offset = 0;  // of the first weight in the pool; 3 zeros before it, 3 after the last
};

struct PaddedWindow {
  std::vector<PaddedRow> rows[2];  // even and odd grid rows
  std::vector<float> pool;

  explicit PaddedWindow(const NeighbourWindow& window) {
    for (uint32_t parity = 0; parity < 2; ++parity) {
      for (const NeighbourRow& row : window.Rows(parity)) {
        pool.insert(pool.end(), 3, 0.0f);
        rows[parity].push_back({row.dgy, row.dgxMin, static_cast<int64_t>(row.weights.size()), pool.size()});
        pool.insert(pool.end(), row.weights.begin(), row.weights.end());
      }
    }
    pool.insert(pool.end(), 3, 0.0f);
  }
};

// Lowers the score of every sample in the window around (gy, gx) of a grid of `rows` rows of
// `stride` scores by its weight.
inline void LowerWindowAround(const PaddedWindow& padded, uint32_t gy, uint32_t gx, uint32_t rows, int64_t stride,
                              float* scores) {
  // Every sample of the window loses its weight. Inactive samples, the places past a row's end
  // and the chosen sample are at −∞ during the thinning and stay there, so no test is needed:
  // each active sample still gets exactly one subtraction per removed neighbour, in removal
  // order. The work goes by aligned groups of 4 scores, which never straddle two grid rows
  // (a row starts on a multiple of leafWidth_).
  for (const PaddedRow& row : padded.rows[gy & 1u]) {
    const int64_t gy2 = static_cast<int64_t>(gy) + row.dgy;
    if (gy2 < 0 || gy2 >= rows) continue;
    // Columns start .. start + count − 1 of row gy2, in groups from the one holding start.
    const int64_t start = static_cast<int64_t>(gx) + row.dgxMin;
    const int64_t groupStart = start >= 0 ? start / 4 * 4 : -((3 - start) / 4 * 4);
    const float* weight = padded.pool.data() + row.offset - (start - groupStart);
    const int64_t from = std::max<int64_t>(groupStart, 0);
    const int64_t to = std::min<int64_t>(start + row.count, stride);
    float* score = scores + gy2 * stride;
    for (int64_t c = from; c < to; c += 4) {
      const float* w = weight + (c - groupStart);
#if defined(__SSE2__)
      _mm_storeu_ps(score + c, _mm_sub_ps(_mm_loadu_ps(score + c), _mm_loadu_ps(w)));
#else
      for (int k = 0; k < 4; ++k) score[c + k] -= w[k];
#endif
    }
  }
}

}  // namespace

void SampleField::Thin(uint64_t target, const NeighbourWindow& window) {
  if (activeCount_ <= target) return;
  BuildLevels();
  const PaddedWindow padded(window);
  const uint32_t rows = grid_.rows();
  const int64_t stride = stride_;
  while (activeCount_ > target) {
    // The levels hold each sample's score as it was when its leaf was last worked out, never
    // below its score now (scores only fall). When the top's stored score is its score now,
    // every other sample's score is at most that, and one equal to it was stored equal and lost
    // on rank: the top is the true choice. Otherwise its leaf is worked out again and the
    // choice made afresh; most lowered leaves are never worked out before thinning ends.
    const int32_t chosen = levels_.back().index[0];
    const int32_t chosenLeaf = chosen >> std::countr_zero(leafWidth_);
    if (levels_.back().score[0] != score_[static_cast<size_t>(chosen)]) {
      Repair(static_cast<size_t>(chosenLeaf));
      continue;
    }
    const uint32_t gy = static_cast<uint32_t>(chosen) / stride_;
    const uint32_t gx = static_cast<uint32_t>(chosen) % stride_;
    active_[static_cast<size_t>(chosen)] = 0.0f;
    --activeCount_;
    score_[static_cast<size_t>(chosen)] = kNone;
    LowerWindowAround(padded, gy, gx, rows, stride, score_.data());
    // The chosen sample's leaf is the one that certainly changed.
    Repair(static_cast<size_t>(chosenLeaf));
  }
  levels_.clear();
}

}  // namespace vatcore::supportscan
