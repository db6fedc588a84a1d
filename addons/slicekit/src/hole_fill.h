// Hole filling of a repaired mesh: the loops of open edges found (a vertex where holes touch
// split between them), each closed by a patch oriented with its shell, or left open when no
// sound patch can be made.
#pragma once

#include <cstdint>

#include "mesh_repair.h"
#include "shell_orientation.h"

namespace vatcore::slicekit {

// A patch is not made when its area passes this share of its shell's area: a hole that large
// (an open sheet, a single facet, a bowl wider than it is deep) is not a hole in a surface.
constexpr double kLargestHoleShare = 0.5;

// Loops of more corners than this are closed only by rings without notches clipped, or a fan
// (the ear clipping and the simplicity check of the outline take time quadratic in the corners).
constexpr size_t kLargestClippedLoop = 1024;

// Closes the holes of `mesh`, welded, numbered and oriented as RepairMesh leaves it, with `uses`
// its edges' facets. Appends the patch vertices and facets (the facets after every facet read,
// each running its rim edges the other way to the facet it borders, new edges numbered from
// edgeCount up), and fills the check's holes, holesFilled, holesLeft, filledArea and filled;
// closed and volume are set again for the filled mesh. Deterministic: the same mesh gives the
// same patches.
void FillHoles(RepairedMesh& mesh, const EdgeUses& uses);

}  // namespace vatcore::slicekit
