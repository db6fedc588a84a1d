#include "section_loops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "vatcore/portable_math.h"

namespace vatcore::slicekit {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

struct Chain {
  uint32_t head;  // first segment
  uint32_t tail;  // last segment
};

// The successor of every segment: the one that starts on the mesh edge where it ends.
std::vector<uint32_t> Successors(const std::vector<Segment>& segments, std::vector<uint8_t>& hasPredecessor) {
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

// Above this many chain ends left open, the wide joins are not searched: each remaining chain
// is closed on itself.
constexpr size_t kMaxWideMatches = 512;

// The start of a chain as a join would take it, and how far it is from the end in question.
struct Candidate {
  double distance;
  uint32_t start;  // chain number, kNone when there is none
};

// Whether a join from an end at (x, y) may take a start at (sx, sy) at most `gap` away, and
// how far apart they are. The x band is tested on its own, as a search of the starts sorted by
// x would cut it (from the first not left of x − gap, while not right of x + gap), so that
// rounding at its edges, and infinities, decide every pair the same way wherever it is searched.
bool WithinGap(double sx, double sy, double x, double y, double gap, double& distance) {
  if (sx < x - gap || !(sx <= x + gap)) return false;
  distance = pmath::Hypot(sx - x, sy - y);
  return distance <= gap;
}

// The chain starts still free, as a k-d tree that answers "the nearest free start within the
// gap" (ties to the lowest chain number) and from which taken starts are removed. The tree is
// implicit: the node of positions [lo, hi) holds the point at mid = (lo + hi) / 2 and keeps its
// subtree's box, the number of starts in it still free and the lowest of their chain numbers.
class FreeStarts {
 public:
  FreeStarts(const std::vector<Segment>& segments, const std::vector<Chain>& chains,
             const std::vector<uint8_t>& startTaken);

  Candidate Nearest(double x, double y, double gap);
  void Remove(uint32_t chain);

 private:
  struct Point {
    double x, y;
    uint32_t chain;
  };
  struct Node {
    double x0, x1, y0, y1;  // box of the subtree's points
    uint32_t free;          // points of the subtree not removed
    uint32_t lowest;        // lowest chain number among them, kNone when none
  };

  void Build(uint32_t lo, uint32_t hi);
  void Offer(const Point& p, double x, double y, double gap, Candidate& best) const;
  void Update(uint32_t lo, uint32_t hi);

  std::vector<Point> points_;
  std::vector<Node> nodes_;          // the node of [lo, hi) at index (lo + hi) / 2
  std::vector<uint8_t> removed_;     // by position
  std::vector<uint32_t> position_;   // chain → position in points_, kNone when not there
  std::vector<Point> loose_;         // starts with a NaN coordinate, kept out of the tree's order
  std::vector<uint8_t> looseTaken_;  // by place in loose_
  std::vector<std::pair<uint32_t, uint32_t>> stack_;
};

FreeStarts::FreeStarts(const std::vector<Segment>& segments, const std::vector<Chain>& chains,
                       const std::vector<uint8_t>& startTaken)
    : position_(chains.size(), kNone) {
  for (uint32_t b = 0; b < chains.size(); ++b) {
    if (startTaken[b]) continue;
    const Segment& s = segments[chains[b].head];
    (std::isnan(s.x0) || std::isnan(s.y0) ? loose_ : points_).push_back({s.x0, s.y0, b});
  }
  looseTaken_.assign(loose_.size(), 0);
  const uint32_t n = static_cast<uint32_t>(points_.size());
  nodes_.resize(n);
  removed_.assign(n, 0);
  if (n > 0) Build(0, n);
  for (uint32_t i = 0; i < n; ++i) position_[points_[i].chain] = i;
}

// Splits each range at the median of its longer side, so that boxes stay near square.
void FreeStarts::Build(uint32_t lo, uint32_t hi) {
  const uint32_t mid = lo + (hi - lo) / 2;
  Node& node = nodes_[mid];
  node.x0 = node.y0 = std::numeric_limits<double>::infinity();
  node.x1 = node.y1 = -node.x0;
  node.lowest = kNone;
  for (uint32_t i = lo; i < hi; ++i) {
    node.x0 = std::min(node.x0, points_[i].x);
    node.x1 = std::max(node.x1, points_[i].x);
    node.y0 = std::min(node.y0, points_[i].y);
    node.y1 = std::max(node.y1, points_[i].y);
    node.lowest = std::min(node.lowest, points_[i].chain);
  }
  node.free = hi - lo;
  if (hi - lo == 1) return;
  const bool byX = node.x1 - node.x0 >= node.y1 - node.y0;
  std::nth_element(points_.begin() + lo, points_.begin() + mid, points_.begin() + hi,
                   [byX](const Point& l, const Point& r) {
                     const double a = byX ? l.x : l.y, b = byX ? r.x : r.y;
                     return a != b ? a < b : l.chain < r.chain;
                   });
  if (lo < mid) Build(lo, mid);
  if (mid + 1 < hi) Build(mid + 1, hi);
}

// A point's distance is at least its larger coordinate difference, less an ulp of hypot's
// rounding: a point that far beyond the gap or the best so far is passed without hypot.
bool Beyond(double dx, double dy, double gap, const Candidate& best) {
  const double least = std::max(std::fabs(dx), std::fabs(dy)) * (1 - 1e-9);
  return least > gap || (best.start != kNone && least > best.distance);
}

void FreeStarts::Offer(const Point& p, double x, double y, double gap, Candidate& best) const {
  double d;
  if (Beyond(p.x - x, p.y - y, gap, best) || !WithinGap(p.x, p.y, x, y, gap, d)) return;
  if (best.start == kNone || d < best.distance || (d == best.distance && p.chain < best.start)) best = {d, p.chain};
}

Candidate FreeStarts::Nearest(double x, double y, double gap) {
  Candidate best{0, kNone};
  for (size_t i = 0; i < loose_.size(); ++i) {
    if (!looseTaken_[i]) Offer(loose_[i], x, y, gap, best);
  }
  const double bandLo = x - gap, bandHi = x + gap;
  auto worse = [&](double d, uint32_t chain) {
    return best.start != kNone && (d > best.distance || (d == best.distance && chain > best.start));
  };
  stack_.clear();
  if (!points_.empty()) stack_.push_back({0, static_cast<uint32_t>(points_.size())});
  while (!stack_.empty()) {
    const auto [lo, hi] = stack_.back();
    stack_.pop_back();
    const uint32_t mid = lo + (hi - lo) / 2;
    const Node& node = nodes_[mid];
    if (node.free == 0 || node.x1 < bandLo || node.x0 > bandHi) continue;
    if (node.x0 == node.x1 && node.y0 == node.y1) {
      // All points of the subtree at one place: they share one distance, the lowest chain wins.
      Offer({node.x0, node.y0, node.lowest}, x, y, gap, best);
      continue;
    }
    // No point of the box is nearer than `reach`: the gaps to the box's sides, with room for
    // the rounding of hypot (within an ulp, but not promised to grow with its arguments).
    const double dx = x < node.x0 ? node.x0 - x : x > node.x1 ? x - node.x1 : 0;
    const double dy = y < node.y0 ? node.y0 - y : y > node.y1 ? y - node.y1 : 0;
    if (Beyond(dx, dy, gap, best)) continue;
    double reach = pmath::Hypot(dx, dy);
    if (reach < std::numeric_limits<double>::infinity()) reach -= reach * 1e-9 + 1e-300;
    if (reach > gap || worse(reach, node.lowest)) continue;
    if (!removed_[mid]) Offer(points_[mid], x, y, gap, best);
    // The child on the query's side is searched first (pushed last), so that the other is
    // mostly cut by the distance found there.
    const bool byX = node.x1 - node.x0 >= node.y1 - node.y0;
    const bool lowFirst = byX ? x < points_[mid].x : y < points_[mid].y;
    const std::pair<uint32_t, uint32_t> low{lo, mid}, high{mid + 1, hi};
    if (lowFirst) {
      if (high.first < high.second) stack_.push_back(high);
      if (low.first < low.second) stack_.push_back(low);
    } else {
      if (low.first < low.second) stack_.push_back(low);
      if (high.first < high.second) stack_.push_back(high);
    }
  }
  return best;
}

void FreeStarts::Update(uint32_t lo, uint32_t hi) {
  const uint32_t mid = lo + (hi - lo) / 2;
  Node& node = nodes_[mid];
  node.free = removed_[mid] ? 0 : 1;
  node.lowest = removed_[mid] ? kNone : points_[mid].chain;
  for (const auto& [clo, chi] : {std::pair{lo, mid}, std::pair{mid + 1, hi}}) {
    if (clo >= chi) continue;
    const Node& child = nodes_[clo + (chi - clo) / 2];
    node.free += child.free;
    node.lowest = std::min(node.lowest, child.lowest);
  }
}

void FreeStarts::Remove(uint32_t chain) {
  const uint32_t at = position_[chain];
  if (at == kNone) {
    for (size_t i = 0; i < loose_.size(); ++i) looseTaken_[i] |= loose_[i].chain == chain ? 1 : 0;
    return;
  }
  removed_[at] = 1;
  // The ranges from the root down to the point's node, then updated from the bottom up.
  stack_.clear();
  uint32_t lo = 0, hi = static_cast<uint32_t>(points_.size());
  for (;;) {
    stack_.push_back({lo, hi});
    const uint32_t mid = lo + (hi - lo) / 2;
    if (at == mid) break;
    if (at < mid) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) Update(it->first, it->second);
}

// Joins the end of every chain not yet joined to the nearest start not yet taken, at most
// `gap` apart, nearest pairs first: of all pairs within the gap, sorted by distance, then end,
// then start, each is taken unless its end or its start was taken by an earlier one.
//
// The pairs are not listed (ends close together would make that list grow with the square):
// each end holds its nearest free start, and a queue yields the least (distance, end, start)
// held. When that start is still free, the pair is exactly the one the sorted list would take
// next: every pair before it in the list has its end joined already, or its start taken, or
// belongs to an end whose held pair would be ahead in the queue. An end whose start has been
// taken meanwhile is searched again, among fewer starts; since starts only ever leave, what it
// held is a lower bound for what it finds, and the queue's order stays the list's order.
void MatchEnds(const std::vector<Segment>& segments, const std::vector<Chain>& chains, double gap,
               std::vector<uint32_t>& joinedTo, std::vector<uint8_t>& startTaken) {
  if (!(gap >= 0)) return;  // no pair is within a negative or NaN gap
  struct Held {
    double distance;
    uint32_t end, start;  // chain numbers
    bool operator>(const Held& r) const {
      return distance != r.distance ? distance > r.distance : end != r.end ? end > r.end : start > r.start;
    }
  };
  std::priority_queue<Held, std::vector<Held>, std::greater<Held>> queue;
  FreeStarts starts(segments, chains, startTaken);
  auto hold = [&](uint32_t a) {
    const Segment& end = segments[chains[a].tail];
    const Candidate c = starts.Nearest(end.x1, end.y1, gap);
    if (c.start != kNone) queue.push({c.distance, a, c.start});
  };
  // Ends on one point (the same bits) find the same start at every moment, so the lowest chain
  // number among them is ahead of the others in the queue: only it is queued, and the next one
  // when it is joined. Ends piled on one point then cost a search each, not one per join.
  std::vector<uint32_t> open;
  for (uint32_t a = 0; a < chains.size(); ++a) {
    if (joinedTo[a] == kNone) open.push_back(a);
  }
  auto point = [&](uint32_t a) {
    const Segment& end = segments[chains[a].tail];
    return std::pair{std::bit_cast<uint64_t>(end.x1), std::bit_cast<uint64_t>(end.y1)};
  };
  std::sort(open.begin(), open.end(), [&](uint32_t l, uint32_t r) {
    const auto pl = point(l), pr = point(r);
    return pl != pr ? pl < pr : l < r;
  });
  std::vector<uint32_t> nextOnPoint(chains.size(), kNone);
  for (size_t i = 0; i < open.size(); ++i) {
    if (i + 1 < open.size() && point(open[i + 1]) == point(open[i])) nextOnPoint[open[i]] = open[i + 1];
    if (i == 0 || point(open[i - 1]) != point(open[i])) hold(open[i]);
  }
  while (!queue.empty()) {
    const Held h = queue.top();
    queue.pop();
    if (startTaken[h.start]) {
      hold(h.end);
      continue;
    }
    joinedTo[h.end] = h.start;
    startTaken[h.start] = 1;
    starts.Remove(h.start);
    if (nextOnPoint[h.end] != kNone) hold(nextOnPoint[h.end]);
  }
}

// The open chains of the successor links (each from a segment with no predecessor to its
// last segment), marking their segments in `seen`.
std::vector<Chain> TraceOpenChains(const std::vector<uint32_t>& next, const std::vector<uint8_t>& hasPredecessor,
                                   std::vector<uint8_t>& seen) {
  std::vector<Chain> chains;
  for (uint32_t s = 0; s < next.size(); ++s) {
    if (hasPredecessor[s]) continue;
    uint32_t t = s;
    seen[t] = 1;
    while (next[t] != kNone) {
      t = next[t];
      seen[t] = 1;
    }
    chains.push_back({s, t});
  }
  return chains;
}

// Every segment not on an open chain is on a loop: the loops, marking their segments in `seen`.
uint32_t CountClosedLoops(const std::vector<uint32_t>& next, std::vector<uint8_t>& seen) {
  uint32_t loops = 0;
  for (uint32_t s = 0; s < next.size(); ++s) {
    if (seen[s]) continue;
    ++loops;
    for (uint32_t t = s; !seen[t]; t = next[t]) seen[t] = 1;
  }
  return loops;
}

// Which chain start each chain end is joined to (kNone: none), which starts are taken, and
// which joins reach across more than the gap.
struct ChainJoins {
  std::vector<uint32_t> joinedTo;
  std::vector<uint8_t> startTaken;
  std::vector<uint8_t> wide;
};

// First the ends within the gap, then (when few are left) the rest, nearest pairs first in
// both: a section whose outline lost several pieces is rejoined piece to piece.
ChainJoins JoinChainEnds(const std::vector<Segment>& segments, const std::vector<Chain>& chains, double gap) {
  const uint32_t m = static_cast<uint32_t>(chains.size());
  ChainJoins joins{std::vector<uint32_t>(m, kNone), std::vector<uint8_t>(m, 0), std::vector<uint8_t>(m, 0)};
  MatchEnds(segments, chains, gap, joins.joinedTo, joins.startTaken);
  size_t left = 0;
  for (uint32_t a = 0; a < m; ++a) left += joins.joinedTo[a] == kNone ? 1 : 0;
  if (left > 0 && left <= kMaxWideMatches) {
    std::vector<uint32_t> before = joins.joinedTo;
    MatchEnds(segments, chains, std::numeric_limits<double>::infinity(), joins.joinedTo, joins.startTaken);
    for (uint32_t a = 0; a < m; ++a) joins.wide[a] = before[a] != joins.joinedTo[a] ? 1 : 0;
  }
  return joins;
}

// Appends the segment from the end of chain `fromChain` to the start of chain `toChain`.
void AddClosingSegment(std::vector<Segment>& segments, const std::vector<Chain>& chains, uint32_t fromChain,
                       uint32_t toChain) {
  const Segment& end = segments[chains[fromChain].tail];
  const Segment& start = segments[chains[toChain].head];
  segments.push_back({end.x1, end.y1, start.x0, start.y0, kNoEdge, kNoEdge});
}

// Appends the closing segments of the joins, then closes each path of joined chains whose first
// start and last end found no partner on itself; the rest are cycles of joined chains, one loop
// each.
void CloseJoinedChains(std::vector<Segment>& segments, const std::vector<Chain>& chains, const ChainJoins& joins,
                       LoopCount& count) {
  const uint32_t m = static_cast<uint32_t>(chains.size());
  for (uint32_t a = 0; a < m; ++a) {
    if (joins.joinedTo[a] == kNone) continue;
    AddClosingSegment(segments, chains, a, joins.joinedTo[a]);
    ++(joins.wide[a] ? count.closedAcross : count.joined);
  }
  std::vector<uint8_t> done(m, 0);
  for (uint32_t a = 0; a < m; ++a) {
    if (joins.startTaken[a]) continue;
    uint32_t b = a;
    done[b] = 1;
    while (joins.joinedTo[b] != kNone) {
      b = joins.joinedTo[b];
      done[b] = 1;
    }
    AddClosingSegment(segments, chains, b, a);
    ++count.closedAcross;
    ++count.loops;
  }
  for (uint32_t a = 0; a < m; ++a) {
    if (done[a]) continue;
    ++count.loops;
    for (uint32_t b = a; !done[b]; b = joins.joinedTo[b]) done[b] = 1;
  }
}

}  // namespace

LoopCount CloseLoops(std::vector<Segment>& segments, double gap) {
  LoopCount count;
  std::vector<uint8_t> hasPredecessor;
  const std::vector<uint32_t> next = Successors(segments, hasPredecessor);
  std::vector<uint8_t> seen(segments.size(), 0);
  const std::vector<Chain> chains = TraceOpenChains(next, hasPredecessor, seen);
  count.loops = CountClosedLoops(next, seen);
  if (chains.empty()) return count;
  CloseJoinedChains(segments, chains, JoinChainEnds(segments, chains, gap), count);
  return count;
}

}  // namespace vatcore::slicekit
