// Weighted sample elimination on a sampling grid. Every active sample carries a crowding
// score (the summed weights of the active samples in a window around it); thinning removes the
// sample with the highest score and lowers its neighbours' scores, until the wanted number
// remains. Among equal scores the placement order decides (placement_order.h): the first in
// row-major order, or the first in the spread order of box positions.
//
// The choice is kept in a tournament tree: leaves of up to 128 samples of one grid row, then
// levels of 32 children above them, so a removal costs about the window's size instead of a
// scan over all samples. Per sample, the float operations happen in exactly the order of the
// plain formulation: window contributions row by row from the top, each row left to right,
// then prior supports in slot order, then one subtraction per removed neighbour in removal
// order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "placement_order.h"
#include "sample_grid.h"

namespace vatcore::supportscan {

class SampleField {
 public:
  // All grid points start inactive with score 0.
  explicit SampleField(const SampleGrid& grid, PlacementOrder order = PlacementOrder::kSpread);

  const SampleGrid& grid() const { return grid_; }
  uint64_t activeCount() const { return activeCount_; }
  bool IsActive(uint32_t gy, uint32_t gx) const { return active_[Index(gy, gx)] != 0.0f; }
  float Score(uint32_t gy, uint32_t gx) const { return score_[Index(gy, gx)]; }

  void Activate(uint32_t gy, uint32_t gx);
  // Sets every score to 0, then adds to each active sample the weights of the other active
  // samples of `window`.
  void ScoreWindow(const NeighbourWindow& window);
  // Adds to each active sample w(distance to the point), skipping a sample at the point itself.
  // (originX, originY) is the box's top-left pixel; (x, y) the point's pixel.
  void AddRepulsion(int64_t originX, int64_t originY, int64_t x, int64_t y);
  // Removes samples until at most `target` remain.
  void Thin(uint64_t target, const NeighbourWindow& window);

 private:
  // Grid rows are stored leafWidth_-aligned: the point (gy, gx) is at gy × stride_ + gx, and
  // the places past a row's end are never active.
  static constexpr uint32_t kMinLeafWidth = 16, kMaxLeafWidth = 128;
  static constexpr uint32_t kFanOut = 32;  // children per node above the leaves
  size_t Index(uint32_t gy, uint32_t gx) const { return static_cast<size_t>(gy) * stride_ + gx; }
  // The choice structure, in levels. Level 0 node j holds the best of the leafWidth_ samples
  // from j × leafWidth_ on (all of one grid row; their scores in score_, −∞ for inactive ones),
  // level k node j the best of level k − 1 nodes from j × kFanOut on. Among equal scores the
  // lower rank wins: the spread rank, or in row-major order the index itself. Each level is
  // padded to a multiple of kFanOut with empty nodes. A leaf is worked out again only when its
  // best comes to the top (see Thin), so the levels may hold scores that have fallen since.
  struct Level {
    std::vector<float> score;    // the best's score, −∞ when the subtree has no active sample
    std::vector<int32_t> index;  // the best sample, −1 when none
    std::vector<uint32_t> rank;  // the best's rank
  };
  void BuildLevels();
  void RecomputeLeaf(size_t node);
  void Recompute(size_t level, size_t node);
  // Works out leaf `leaf` again from the scores, then each node above it, as far as a node's
  // best changes and was its parent's best.
  void Repair(size_t leaf);

  SampleGrid grid_;
  PlacementOrder order_;
  uint32_t leafWidth_ = 0;     // a power of two from kMinLeafWidth to kMaxLeafWidth
  uint32_t leavesPerRow_ = 0;  // grid columns / leafWidth_ rounded up, then to an odd count
  uint32_t stride_ = 0;        // leavesPerRow_ × leafWidth_
  std::vector<float> score_;
  std::vector<uint32_t> rowRanks_;  // per grid row, SpreadRowRank (spread order, while thinning)
  std::vector<float> active_;       // 1 for an active sample, 0 otherwise
  std::vector<Level> levels_;
  uint64_t activeCount_ = 0;
  size_t points_ = 0;
};

}  // namespace vatcore::supportscan
