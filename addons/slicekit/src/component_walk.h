// The 3D groups of a set of pixels followed layer by layer, bottom up, as runs: pixels join
// 4-connected within a layer and straight up and down between layers. Each step takes the runs
// of one layer, joins them (union-find) with each other and with the groups alive in the layer
// below, and numbers the groups alive in this layer from 0 again, so ids stay below the run
// count. A group of the layer below that no run joins is finished. What a group carries (its
// pixels, its box, ...) is the caller's: it reads the new id of every run and of every group
// below and merges its own records. Memory: the runs of two layers and their union-find nodes.
#pragma once

#include <cstdint>
#include <vector>

namespace vatcore::slicekit {

struct Span {
  uint16_t x0;  // first pixel
  uint16_t x1;  // one past the last pixel
  uint32_t id;  // the group, set by ComponentWalk::Step
};

// The runs of one layer: those of row y are spans[rowStart[y] .. rowStart[y + 1]), left to right.
struct SpanLayer {
  std::vector<uint32_t> rowStart;
  std::vector<Span> spans;
};

class ComponentWalk {
 public:
  static constexpr uint32_t kFinished = UINT32_MAX;

  // Starts a layer of `rows` rows: the runs of the layer before become the layer below. Add the
  // runs of each row in order, then call Step.
  void BeginLayer(uint32_t rows);
  // Adds the run [x0, x1) to the current row (rows are taken in order; EndRow closes one).
  void AddSpan(uint16_t x0, uint16_t x1) { current_.spans.push_back({x0, x1, 0}); }
  void EndRow() { current_.rowStart.push_back(static_cast<uint32_t>(current_.spans.size())); }
  // Joins the layer's runs; sets the id of every run, and Below(g) of every group g alive in
  // the layer below: its id in this layer or kFinished. Throws std::bad_alloc.
  void Step();

  const SpanLayer& Current() const { return current_; }
  uint32_t Count() const { return count_; }            // groups alive in this layer
  uint32_t BelowCount() const { return belowCount_; }  // groups alive in the layer below
  uint32_t Below(uint32_t group) const { return belowTo_[group]; }

 private:
  uint32_t Find(uint32_t node);
  void Union(uint32_t a, uint32_t b);
  // Joins the overlapping runs of two rows: nodes `firstA` + i and `firstB` + j, or the group of
  // a run below (node b.id) when `bIsBelow`.
  void JoinRows(const Span* a, const Span* aEnd, uint32_t firstA, const Span* b, const Span* bEnd, uint32_t firstB,
                bool bIsBelow);

  SpanLayer current_, below_;
  uint32_t count_ = 0, belowCount_ = 0;
  std::vector<uint32_t> parent_;   // groups below first, then the runs of this layer
  std::vector<uint32_t> label_;    // the new id of each root
  std::vector<uint32_t> belowTo_;  // per group below
};

}  // namespace vatcore::slicekit
