// The section of a layer as closed loops: segments cut from facets are chained through the mesh
// edge they share, and the ends of chains left open by holes are joined.
#pragma once

#include <cstdint>
#include <vector>

namespace vatcore::slicekit {

// A directed section segment in pixel coordinates, from the point where the plane cuts mesh
// edge `from` to the point where it cuts mesh edge `to`; the solid is on its left as seen on
// the screen (rows grow downward). Closing segments carry kNoEdge.
struct Segment {
  double x0, y0, x1, y1;
  uint32_t from, to;
};

inline constexpr uint32_t kNoEdge = UINT32_MAX;

struct LoopCount {
  uint32_t loops = 0;         // closed outlines after the joins
  uint32_t joined = 0;        // gaps of at most the tolerance closed between chain ends
  uint32_t closedAcross = 0;  // joins across more than the tolerance
};

// Chains `segments` into loops and appends the closing segments. An open chain's end is joined
// to the nearest open start within `gap` pixels (nearest pairs first); then, unless hundreds
// are left, the remaining ends to the nearest remaining starts at any distance (a hole that
// cuts an outline twice leaves two chains, each to be joined to the other); what stays open
// after that is closed from its last end back to its first start.
LoopCount CloseLoops(std::vector<Segment>& segments, double gap);

}  // namespace vatcore::slicekit
