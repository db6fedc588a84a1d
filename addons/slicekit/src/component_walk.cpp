/*
 * Labels the groups of each layer by union-find over nodes that hold first the groups alive below,
 * then this layer's runs. BeginLayer turns the last layer into the one below, the caller adds runs
 * row by row, and Step joins each run with the overlapping runs of the row before and of the same
 * row below, then renumbers the roots.
 */
#include "component_walk.h"

#include <cstddef>
#include <numeric>
#include <utility>

namespace vatcore::slicekit {

void ComponentWalk::BeginLayer(uint32_t rows) {
  // Swapping keeps the ids Step wrote into those runs, which JoinRows reads as node numbers of the
  // groups below.
  std::swap(current_, below_);
  belowCount_ = count_;
  current_.spans.clear();
  current_.rowStart.clear();
  current_.rowStart.reserve(static_cast<size_t>(rows) + 1);
  current_.rowStart.push_back(0);
}

uint32_t ComponentWalk::Find(uint32_t node) {
  while (parent_[node] != node) {
    parent_[node] = parent_[parent_[node]];  // path halving
    node = parent_[node];
  }
  return node;
}

void ComponentWalk::Union(uint32_t a, uint32_t b) {
  a = Find(a);
  b = Find(b);
  // The lower node is the root, so a group below stays the root of what joins it.
  if (a < b) {
    parent_[b] = a;
  } else if (b < a) {
    parent_[a] = b;
  }
}

void ComponentWalk::JoinRows(const Span* a, const Span* aEnd, uint32_t firstA, const Span* b, const Span* bEnd,
                             uint32_t firstB, bool bIsBelow) {
  const Span* aStart = a;
  const Span* bStart = b;
  while (a != aEnd && b != bEnd) {
    // Runs overlap unless one ends at or before the other starts; the run ending first cannot
    // reach a later run of the other row, so only it advances: [0,5) and [3,8) join, then [0,5) is
    // passed.
    if (a->x1 <= b->x0) {
      ++a;
    } else if (b->x1 <= a->x0) {
      ++b;
    } else {
      const uint32_t nodeA = firstA + static_cast<uint32_t>(a - aStart);
      const uint32_t nodeB = bIsBelow ? b->id : firstB + static_cast<uint32_t>(b - bStart);
      Union(nodeA, nodeB);
      if (a->x1 < b->x1) {
        ++a;
      } else {
        ++b;
      }
    }
  }
}

void ComponentWalk::Step() {
  const uint32_t rows = static_cast<uint32_t>(current_.rowStart.size() - 1);
  const uint32_t runs = static_cast<uint32_t>(current_.spans.size());
  const uint32_t nodes = belowCount_ + runs;
  parent_.resize(nodes);
  std::iota(parent_.begin(), parent_.end(), 0u);
  // On the first layer below_ has no row starts, so no downward join is made.
  const bool hasBelow = below_.rowStart.size() == current_.rowStart.size();
  const Span* spans = current_.spans.data();
  for (uint32_t y = 0; y < rows; ++y) {
    const uint32_t from = current_.rowStart[y], to = current_.rowStart[y + 1];
    if (from == to) continue;
    if (y > 0) {
      const uint32_t upFrom = current_.rowStart[y - 1];
      JoinRows(spans + from, spans + to, belowCount_ + from, spans + upFrom, spans + from, belowCount_ + upFrom, false);
    }
    if (hasBelow) {
      const Span* b = below_.spans.data();
      JoinRows(spans + from, spans + to, belowCount_ + from, b + below_.rowStart[y], b + below_.rowStart[y + 1], 0,
               true);
    }
  }
  // Number the roots in the order the runs meet them.
  label_.assign(nodes, kFinished);
  count_ = 0;
  for (uint32_t r = 0; r < runs; ++r) {
    const uint32_t root = Find(belowCount_ + r);
    // kFinished marks a root with no id yet; a group below that no run reaches keeps it in
    // belowTo_.
    if (label_[root] == kFinished) label_[root] = count_++;
    current_.spans[r].id = label_[root];
  }
  belowTo_.resize(belowCount_);
  for (uint32_t g = 0; g < belowCount_; ++g) belowTo_[g] = label_[Find(g)];
}

}  // namespace vatcore::slicekit
