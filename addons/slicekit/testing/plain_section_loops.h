// The joining of section segments into loops as a straightforward formulation: every pair of
// an open end and an open start within the gap listed, sorted by distance, then end, then start,
// and taken in that order. The tests and the fuzz target hold CloseLoops to it, and the
// benchmark measures it as the plain peer; its time and memory grow with the square of the ends
// that lie close together.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "section_loops.h"
#include "vatcore/portable_math.h"

namespace vatcore::slicekit::testing {

inline constexpr uint32_t kNone = UINT32_MAX;

struct Chain {
  uint32_t head;  // first segment
  uint32_t tail;  // last segment
};

// The successor of every segment: the one that starts on the mesh edge where it ends.
inline std::vector<uint32_t> Successors(const std::vector<Segment>& segments, std::vector<uint8_t>& hasPredecessor) {
  const uint32_t n = static_cast<uint32_t>(segments.size());
  std::vector<uint32_t> byStart(n);
  for (uint32_t i = 0; i < n; ++i) byStart[i] = i;
  std::sort(byStart.begin(), byStart.end(), [&](uint32_t a, uint32_t b) {
    return segments[a].from != segments[b].from ? segments[a].from < segments[b].from : a < b;
  });
  std::vector<uint32_t> next(n, kNone);
  std::vector<uint8_t> taken(n, 0);
  hasPredecessor.assign(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t edge = segments[i].to;
    auto it = std::lower_bound(byStart.begin(), byStart.end(), edge,
                               [&](uint32_t s, uint32_t e) { return segments[s].from < e; });
    // An edge of three facets or more starts several segments: take the first one left.
    for (; it != byStart.end() && segments[*it].from == edge; ++it) {
      const size_t at = static_cast<size_t>(it - byStart.begin());
      if (taken[at] || *it == i) continue;
      taken[at] = 1;
      next[i] = *it;
      hasPredecessor[*it] = 1;
      break;
    }
  }
  return next;
}

// Above this many chain ends left open, the wide joins are not searched (their cost grows with
// the square): each remaining chain is closed on itself.
inline constexpr size_t kMaxWideMatches = 512;

// Joins the end of every chain not yet joined to the nearest start not yet taken, at most
// `gap` apart, nearest pairs first.
inline void MatchEnds(const std::vector<Segment>& segments, const std::vector<Chain>& chains, double gap,
                      std::vector<uint32_t>& joinedTo, std::vector<uint8_t>& startTaken) {
  struct Join {
    double distance;
    uint32_t from, to;  // chain numbers
  };
  std::vector<Join> joins;
  std::vector<uint32_t> startsByX;
  for (uint32_t b = 0; b < chains.size(); ++b) {
    if (!startTaken[b]) startsByX.push_back(b);
  }
  auto startX = [&](uint32_t b) { return segments[chains[b].head].x0; };
  std::sort(startsByX.begin(), startsByX.end(), [&](uint32_t l, uint32_t r) { return startX(l) < startX(r); });
  for (uint32_t a = 0; a < chains.size(); ++a) {
    if (joinedTo[a] != kNone) continue;
    const Segment& end = segments[chains[a].tail];
    auto it = std::lower_bound(startsByX.begin(), startsByX.end(), end.x1 - gap,
                               [&](uint32_t b, double x) { return startX(b) < x; });
    for (; it != startsByX.end() && startX(*it) <= end.x1 + gap; ++it) {
      const Segment& start = segments[chains[*it].head];
      // The joins' own hypot: pairs at distances that differ in the last bit are ordered as
      // the joins order them.
      const double d = vatcore::pmath::Hypot(start.x0 - end.x1, start.y0 - end.y1);
      if (d <= gap) joins.push_back({d, a, *it});
    }
  }
  std::sort(joins.begin(), joins.end(), [](const Join& l, const Join& r) {
    return l.distance != r.distance ? l.distance < r.distance : l.from != r.from ? l.from < r.from : l.to < r.to;
  });
  for (const Join& j : joins) {
    if (joinedTo[j.from] != kNone || startTaken[j.to]) continue;
    joinedTo[j.from] = j.to;
    startTaken[j.to] = 1;
  }
}

// CloseLoops of section_loops.h (for segments without NaN coordinates, which this sort by x
// cannot order).
inline LoopCount PlainCloseLoops(std::vector<Segment>& segments, double gap) {
  LoopCount count;
  const uint32_t n = static_cast<uint32_t>(segments.size());
  std::vector<uint8_t> hasPredecessor;
  const std::vector<uint32_t> next = Successors(segments, hasPredecessor);
  std::vector<uint8_t> seen(n, 0);
  std::vector<Chain> chains;
  for (uint32_t s = 0; s < n; ++s) {
    if (hasPredecessor[s]) continue;
    uint32_t t = s;
    seen[t] = 1;
    while (next[t] != kNone) {
      t = next[t];
      seen[t] = 1;
    }
    chains.push_back({s, t});
  }
  // Every segment not on an open chain is on a loop: count the loops.
  for (uint32_t s = 0; s < n; ++s) {
    if (seen[s]) continue;
    ++count.loops;
    for (uint32_t t = s; !seen[t]; t = next[t]) seen[t] = 1;
  }
  if (chains.empty()) return count;

  const uint32_t m = static_cast<uint32_t>(chains.size());
  std::vector<uint32_t> joinedTo(m, kNone);
  std::vector<uint8_t> startTaken(m, 0);
  std::vector<uint8_t> wide(m, 0);
  // First the ends within the gap, then (when few are left) the rest, nearest pairs first in
  // both: a section whose outline lost several pieces is rejoined piece to piece.
  MatchEnds(segments, chains, gap, joinedTo, startTaken);
  size_t left = 0;
  for (uint32_t a = 0; a < m; ++a) left += joinedTo[a] == kNone ? 1 : 0;
  if (left > 0 && left <= kMaxWideMatches) {
    std::vector<uint32_t> before = joinedTo;
    MatchEnds(segments, chains, std::numeric_limits<double>::infinity(), joinedTo, startTaken);
    for (uint32_t a = 0; a < m; ++a) wide[a] = before[a] != joinedTo[a] ? 1 : 0;
  }
  auto addSegment = [&](uint32_t fromChain, uint32_t toChain) {
    const Segment& end = segments[chains[fromChain].tail];
    const Segment& start = segments[chains[toChain].head];
    segments.push_back({end.x1, end.y1, start.x0, start.y0, kNoEdge, kNoEdge});
  };
  for (uint32_t a = 0; a < m; ++a) {
    if (joinedTo[a] == kNone) continue;
    addSegment(a, joinedTo[a]);
    ++(wide[a] ? count.closedAcross : count.joined);
  }
  // Paths of joined chains whose first start and last end found no partner: close each on itself.
  std::vector<uint8_t> done(m, 0);
  for (uint32_t a = 0; a < m; ++a) {
    if (startTaken[a]) continue;
    uint32_t b = a;
    done[b] = 1;
    while (joinedTo[b] != kNone) {
      b = joinedTo[b];
      done[b] = 1;
    }
    addSegment(b, a);
    ++count.closedAcross;
    ++count.loops;
  }
  // The rest are cycles of joined chains: each is one loop.
  for (uint32_t a = 0; a < m; ++a) {
    if (done[a]) continue;
    ++count.loops;
    for (uint32_t b = a; !done[b]; b = joinedTo[b]) done[b] = 1;
  }
  return count;
}

// Where two results of CloseLoops differ (segment bits or counts), or "" when they do not.
inline std::string FirstDifference(const std::vector<Segment>& a, const LoopCount& ca, const std::vector<Segment>& b,
                                   const LoopCount& cb) {
  auto counts = [](const LoopCount& c) {
    return std::to_string(c.loops) + " loops, " + std::to_string(c.joined) + " joined, " +
           std::to_string(c.closedAcross) + " closed across";
  };
  if (ca.loops != cb.loops || ca.joined != cb.joined || ca.closedAcross != cb.closedAcross) {
    return counts(ca) + " against " + counts(cb);
  }
  if (a.size() != b.size()) return std::to_string(a.size()) + " segments against " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const double pa[4] = {a[i].x0, a[i].y0, a[i].x1, a[i].y1}, pb[4] = {b[i].x0, b[i].y0, b[i].x1, b[i].y1};
    if (std::memcmp(pa, pb, sizeof pa) != 0 || a[i].from != b[i].from || a[i].to != b[i].to) {
      return "segment " + std::to_string(i) + " differs";
    }
  }
  return "";
}

}  // namespace vatcore::slicekit::testing
