// Mesh check and repair on load: corners welded by exact equality, edge adjacency, degenerate
// facets dropped, and every shell oriented consistently and outward (cavities inward); or the
// welding and adjacency alone, for a mesh whose maker oriented it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

namespace vatcore::slicekit {

struct Vertex {
  float x, y, z;
};

// A facet's corners as vertex numbers, counter-clockwise seen from outside once repaired, and
// edges[k] the number of the mesh edge from corner k to corner k + 1.
struct Facet {
  std::array<uint32_t, 3> corners;
  std::array<uint32_t, 3> edges;
};

// One hole closed by the repair.
struct FilledHole {
  double perimeter = 0;  // mm, along its rim
  double area = 0;       // mm², of the patch
  uint32_t facets = 0;   // of the patch
};

// What the check found and what the repair did.
struct MeshCheck {
  uint64_t facets = 0;             // facets read
  uint64_t degenerate = 0;         // dropped: zero area, a repeated corner or a corner not finite
  uint64_t vertices = 0;           // distinct corners
  uint64_t edges = 0;              // distinct edges of the kept facets
  uint64_t openEdges = 0;          // edges of one facet only (the rims of holes)
  uint64_t nonManifoldEdges = 0;   // edges of three facets or more
  uint64_t disagreeingEdges = 0;   // edges whose two facets ran them the same way when read
  uint64_t unorientableEdges = 0;  // edges still disagreeing after orientation (a one-sided surface)
  uint64_t shells = 0;             // facet sets connected through edges of exactly two facets
  uint64_t cavities = 0;           // shells nested inside an odd number of others, turned to face inward
  uint64_t flipped = 0;            // facets whose corner order the repair reversed
  uint64_t holes = 0;              // loops of open edges (a vertex where holes touch split between them)
  uint64_t holesFilled = 0;        // loops closed by a patch
  uint64_t holesLeft = 0;          // loops left open: no sound patch, too large or a non-manifold rim
  double filledArea = 0;           // mm², of all the patches
  std::vector<FilledHole> filled;  // the first kListedHoles holes filled, in the order found
  bool closed = false;             // no open, non-manifold or unorientable edge (after the filling)
  double volume = 0;               // mm³, enclosed by the repaired facets (cavities subtract)
};

// Filled holes listed one by one in a MeshCheck at most.
constexpr size_t kListedHoles = 256;

struct RepairedMesh {
  std::vector<Vertex> vertices;
  std::vector<Facet> facets;
  uint32_t edgeCount = 0;
  MeshCheck check;
};

// Thrown by RepairMesh when its `stop` flag was set: the repair was given up part way.
class RepairStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "The repair of the mesh was stopped"; }
};

// Reads `corners` (9 floats per facet, an incomplete last facet ignored) and returns the kept
// facets, oriented, with the holes it can close filled (see FillHoles in hole_fill.h; openEdges
// counts the open edges as read, closed says whether the filled mesh is closed). Corners are welded only when their
// floats are equal (-0 equals 0), so the coordinates of every kept corner are the floats read. Throws std::bad_alloc
// when memory runs out and std::length_error past 2^32 - 1 corners. With a `stop` flag (set from another thread), the
// flag is looked at between the stages of the repair and every few ten thousand facets within them; once it is set the
// repair throws RepairStopped.
RepairedMesh RepairMesh(std::span<const float> corners, const std::atomic<bool>* stop = nullptr);

// The welding and edge numbering of RepairMesh without the orientation: for a mesh built closed
// and outward by its maker whose shells overlap (a shell inside another is part of the solid, not
// a cavity). Facets keep their corner order; of the check only facets, degenerate, vertices,
// edges, openEdges, nonManifoldEdges and closed (no open or non-manifold edge) are filled.
// Throws as RepairMesh does.
RepairedMesh WeldMesh(std::span<const float> corners, const std::atomic<bool>* stop = nullptr);

}  // namespace vatcore::slicekit
