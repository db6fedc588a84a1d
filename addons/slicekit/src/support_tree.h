// The support structure that holds a lifted model up, as plain data: per support point a tip
// sinking into the model's underside, a pillar down to the floor (around the model where it is
// in the way, or onto the model's upper surface with a second tip), a base cone where it meets
// the floor, braces between tall neighbouring pillars, and the pad under the bases.
//
// Plate frame, millimetres (see support_columns.h). A support point of layer i has its contact
// at Z = i · layerHeight, at its pixel's centre. Same input, same output bytes everywhere: no
// unordered iteration, and of libm only sqrt, sin, cos on the same inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support_columns.h"

namespace vatcore::slicekit {

// Sizes in millimetres, angles in degrees; the ranges are those SupportSizeRanges lists.
struct SupportSizes {
  double contactDiameter = 0.4;
  double penetration = 0.2;
  double tipLength = 1;
  double pillarDiameter = 1;
  double baseDiameter = 4;
  double baseHeight = 1;
  double braceFrom = 10;    // pillars whose free height exceeds this are braced
  double braceLength = 15;  // the longest brace between two pillars
  double maxLean = 45;      // from vertical
  double elevation = 5;     // the model's lowest point above the plate
  bool pad = true;
  double padThickness = 2;
  double padBrim = 1.6;
  uint32_t sides = 12;  // facets around a cylinder
};

// A numeric field of SupportSizes with its accepted range.
struct SupportSizeRange {
  const char* name;
  double SupportSizes::*field;  // null for `sides`
  double low, high;
};
const std::vector<SupportSizeRange>& SupportSizeRanges();

// The first field out of its range (or not a number; `sides` also not whole) as
// "<name> must be from <low> to <high>", or nothing when all are good.
std::optional<std::string> Check(const SupportSizes& sizes);

struct SupportPoint {
  uint32_t layer;   // the first solid layer of the stretch, 0-based
  uint32_t column;  // pixel column
  uint32_t row;     // pixel row
  bool island;
};

struct Vec3 {
  double x, y, z;
};

// A solid between two end points: a frustum with these radii, the same at both ends for a
// cylinder.
struct SupportSegment {
  Vec3 from, to;
  double fromRadius, toRadius;
};

// A cone from a contact with the model, `top` above `bottom`. A tip hangs from the point's
// contact (contact radius at the top, sunk `penetration` into the model); an inverted tip ends a
// pillar on the model below (pillar radius at the top, contact radius at the bottom, sunk into
// the surface). A short gap gets a shorter tip, or a cylinder of the contact radius.
struct SupportTip {
  uint32_t point;  // index in the points given
  Vec3 top, bottom;
  double topRadius, bottomRadius;
  bool inverted;
};

enum class Landing { kPlate, kPad, kModel };

// From the tip's lower end down: vertical, or a leaning segment and then vertical, to the floor
// (where a base stands) or to the top of an inverted tip on the model.
struct SupportPillar {
  uint32_t point;
  std::vector<SupportSegment> segments;
  Landing landsOn;
};

struct SupportBrace {
  uint32_t pointA, pointB;  // the points of the two pillars joined
  Vec3 from, to;
  double radius;
};

// A cone standing on the floor: `radius` there, up to the pillar's radius `height` above.
struct SupportBase {
  uint32_t point;
  Vec3 centre;
  double radius, height, topRadius;
};

// One slab of the pad from Z = 0 to `thickness`: `outline` (counter-clockwise, convex) is its
// top face; the side walls slope out at 45° to `bottom`, the outline grown by the thickness (both
// clipped to the plate).
struct PadPiece {
  std::vector<std::pair<double, double>> outline;
  std::vector<std::pair<double, double>> bottom;
  double thickness;
};

struct SupportStructure {
  std::vector<SupportTip> tips;
  std::vector<SupportPillar> pillars;
  std::vector<SupportBrace> braces;
  std::vector<SupportBase> bases;
  std::vector<PadPiece> pad;
  // The points given nothing: no room under them, a wall beside them that the tip would cut
  // into, or no clear way to the floor or onto the model below.
  std::vector<uint32_t> unsupported;
  uint32_t sides = 12;
};

// The plate-frame centre of pixel (column, row) of the columns' screen.
double PixelX(const SupportColumns& columns, uint32_t column);
double PixelY(const SupportColumns& columns, uint32_t row);

// Builds the structure for `points` (each within the screen) around the model `columns`
// (finished). `sizes` must pass Check. Any point gives finite geometry without degenerate parts:
// a point with no room under it gets only what fits, or nothing when the floor is at its height.
SupportStructure BuildSupports(const std::vector<SupportPoint>& points, const SupportColumns& columns,
                               const SupportSizes& sizes);

}  // namespace vatcore::slicekit
