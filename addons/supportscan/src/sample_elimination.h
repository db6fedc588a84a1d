// Weighted sample elimination on a sampling grid. Every active sample carries a crowding
// score (the summed weights of the active samples in a window around it); thinning removes the
// sample with the highest score and lowers its neighbours' scores, until the wanted number
// remains. Among equal scores the placement order decides (placement_order.h): the first in
// row-major order, or the first in the spread order of box positions.
//
// The choice is kept in a tournament tree: leaves of 32 samples of one grid row, then 8-ary
// levels above them, so a removal costs about the window's size instead of a scan over all
// samples. Per sample, the float operations happen in exactly the order of the plain
// formulation: window contributions row by row from the top, each row left to right, then
// prior supports in slot order, then one subtraction per removed neighbour in removal order.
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
  // Grid rows are stored kLeafWidth-aligned: the point (gy, gx) is at gy × stride_ + gx, and the
  // places past a row's end are never active.
  static constexpr uint32_t kLeafWidth = 32;
  static constexpr uint32_t kFanOut = 32;  // children per node above the leaves
  size_t Index(uint32_t gy, uint32_t gx) const { return static_cast<size_t>(gy) * stride_ + gx; }
  // The choice structure, in levels. Level 0 node j holds the best of the kLeafWidth samples
  // from j × kLeafWidth on (all of one grid row; their scores in score_, −∞ for inactive ones),
  // level k node j the best of level k − 1 nodes 8j .. 8j + 7. Among equal scores the lower
  // rank wins: the spread rank, or in row-major order the index itself. Each level above 0 is
  // padded to a multiple of 8 with empty nodes.
  struct Level {
    std::vector<float> score;    // the best's score, −∞ when the subtree has no active sample
    std::vector<int32_t> index;  // the best sample, −1 when none
    std::vector<uint32_t> rank;  // the best's rank
  };
  void BuildLevels();
  void RecomputeLeaf(size_t node);
  void Recompute(size_t level, size_t node);
  // Re-establishes the levels after samples under the level-0 nodes in frontier_ (ascending)
  // lost score or were removed. A node changes only when its best lost score, so the update
  // climbs level by level from those nodes, each node at most once, and goes on to a parent
  // only where the parent's best was the best of a node that changed.
  void Repair();

  SampleGrid grid_;
  PlacementOrder order_;
  uint32_t stride_ = 0;            // grid columns rounded up to kLeafWidth
  uint32_t leavesPerRow_ = 0;      // stride_ / kLeafWidth
  std::vector<float> score_;
  std::vector<uint32_t> rowRanks_;  // per grid row, SpreadRowRank (spread order, while thinning)
  std::vector<float> active_;       // 1 for an active sample, 0 otherwise
  std::vector<Level> levels_;
  std::vector<int32_t> frontier_, nextFrontier_;
  uint64_t activeCount_ = 0;
  size_t points_ = 0;
};

}  // namespace vatcore::supportscan
