// A slicing session over one repaired mesh, and the supports built for it: layer after layer,
// the section at the layer's middle height cut from the facets, joined into closed loops and
// filled into an 8-bit mask.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "area_coverage.h"
#include "centre_fill.h"
#include "mesh_repair.h"
#include "raster_window.h"
#include "section_loops.h"

namespace vatcore::slicekit {

// Where the model stands on the plate and how it is cut. A model point (x, y, z) mm lands on
// pixel column (x − centreX) / pitch + width / 2, row height / 2 − (y − centreY) / pitchY, at
// z − zMin mm above the plate; layer i is cut at (i + 0.5) × layerHeight. Pixels need not be
// square: pitch is the width of a column, pitchY the height of a row (0: the same as pitch).
struct SliceSettings {
  double centreX = 0, centreY = 0, zMin = 0;
  double pitch = 1;
  double pitchY = 0;
  uint32_t width = 0, height = 0;
  double layerHeight = 1;
  uint32_t levels = 1;   // 1: pixel centre rule (0 or 255); 2 to 16: grey levels of covered area
  double gapPixels = 2;  // open outline ends at most this far apart are joined

  // Millimetres a row down a column.
  double RowPitch() const { return pitchY > 0 ? pitchY : pitch; }
};

// Memory ran out while slicing a layer: what() names the layer (1-based, as layers are counted
// for people) and the stage, "Out of memory slicing layer 12 (joining outlines)".
class SliceOutOfMemory : public std::bad_alloc {
 public:
  SliceOutOfMemory(uint32_t index, const char* stage)
      : message_("Out of memory slicing layer " + std::to_string(uint64_t{index} + 1) + " (" + stage + ")") {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

struct LayerResult {
  uint64_t solid = 0;  // pixels at least half covered (all lit pixels with 1 level)
  LoopCount loops;
};

class LayerSlicer {
 public:
  // Takes the mesh; `settings` must have been checked (finite, pitch and layerHeight above 0,
  // levels 1 to 16). `supports` (from WeldMesh, empty when there are none) is a second mesh in
  // the plate frame: placed with centre (0, 0) and zMin 0 whatever `settings` say, its facets
  // are cut with the model's into one section, so that every layer is filled with the union of
  // both (overlapping shells stay solid by the nonzero rule). Throws std::length_error when the
  // two together pass 2^32 - 1 corners or edges.
  LayerSlicer(RepairedMesh mesh, const SliceSettings& settings, RepairedMesh supports = {});

  // What the check of the model found (the supports are not part of it).
  const MeshCheck& Check() const { return check_; }
  // The repaired model's facets (patches of filled holes included, supports not), 9 floats a
  // facet in model coordinates, counter-clockwise seen from outside.
  std::vector<float> RepairedCorners() const;
  // The pixels every layer is written within: the box of the model and the supports, clipped
  // to the image.
  const RasterWindow& Window() const { return window_; }

  // Writes layer `index` into the window of `mask` (width × height bytes; nothing outside the
  // window is touched). Layers are fastest asked for bottom up; any order is answered. When
  // memory runs out it throws SliceOutOfMemory and the slicer stays usable (the next layer
  // gathers its facets from the bottom again).
  LayerResult Slice(uint32_t index, uint8_t* mask);

 private:
  struct Placed {
    double column, row, z;
  };
  void Place(const std::vector<Vertex>& vertices, double centreX, double centreY, double zMin);
  void AddSupports(const RepairedMesh& supports, uint32_t modelEdges);
  void SortByBottom();
  void FindWindow();
  void Activate(double z);
  void Cut(double z);

  SliceSettings settings_;
  MeshCheck check_;
  std::vector<Vertex> modelVertices_;  // the model's, as repaired: for RepairedCorners
  size_t modelFacets_ = 0;
  std::vector<Placed> points_;
  std::vector<Facet> facets_;
  std::vector<uint32_t> byBottom_;  // facets in order of their lowest corner
  std::vector<double> bottoms_;     // that lowest z, in the same order
  std::vector<double> tops_;        // highest z per facet
  std::vector<uint32_t> active_;
  size_t nextToActivate_ = 0;
  double lastZ_ = -1;
  RasterWindow window_;
  std::vector<Segment> segments_;
  CentreFillScratch centreScratch_;
  CoverageScratch coverageScratch_;
};

}  // namespace vatcore::slicekit
