#include "layer_slicer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace vatcore::slicekit {

LayerSlicer::LayerSlicer(RepairedMesh mesh, const SliceSettings& settings, RepairedMesh supports)
    : settings_(settings), check_(std::move(mesh.check)), modelVertices_(std::move(mesh.vertices)),
      modelFacets_(mesh.facets.size()), facets_(std::move(mesh.facets)) {
  Place(modelVertices_, settings_.centreX, settings_.centreY, settings_.zMin);
  if (!supports.facets.empty()) AddSupports(supports, mesh.edgeCount);
  SortByBottom();
  FindWindow();
}

std::vector<float> LayerSlicer::RepairedCorners() const {
  std::vector<float> corners;
  corners.reserve(modelFacets_ * 9);
  for (size_t f = 0; f < modelFacets_; ++f) {
    for (uint32_t c : facets_[f].corners) {
      const Vertex& v = modelVertices_[c];
      corners.insert(corners.end(), {v.x, v.y, v.z});
    }
  }
  return corners;
}

// Pixel columns, pixel rows and millimetres above the plate, computed as the reference slicer
// computes them (same operations in the same order), so one level gives its very masks.
void LayerSlicer::Place(const std::vector<Vertex>& vertices, double centreX, double centreY, double zMin) {
  const SliceSettings& s = settings_;
  const double rowPitch = s.RowPitch();
  const size_t first = points_.size();
  points_.resize(first + vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    const Vertex& v = vertices[i];
    points_[first + i] = {(static_cast<double>(v.x) - centreX) / s.pitch + static_cast<double>(s.width) / 2,
                          static_cast<double>(s.height) / 2 - (static_cast<double>(v.y) - centreY) / rowPitch,
                          static_cast<double>(v.z) - zMin};
  }
}

// The supports' points after the model's, their facets after the model's with corner and edge
// numbers moved past the model's: the section loops chain segments through edge numbers, so
// the two meshes must share none.
void LayerSlicer::AddSupports(const RepairedMesh& supports, uint32_t modelEdges) {
  const uint64_t vertexOffset = points_.size();
  if (vertexOffset + supports.vertices.size() > UINT32_MAX ||
      uint64_t{modelEdges} + supports.edgeCount >= uint64_t{kNoEdge}) {
    throw std::length_error("too many corners");
  }
  Place(supports.vertices, 0, 0, 0);
  facets_.reserve(facets_.size() + supports.facets.size());
  for (const Facet& f : supports.facets) {
    Facet moved;
    for (int k = 0; k < 3; ++k) {
      moved.corners[k] = f.corners[k] + static_cast<uint32_t>(vertexOffset);
      moved.edges[k] = f.edges[k] + modelEdges;
    }
    facets_.push_back(moved);
  }
}

void LayerSlicer::SortByBottom() {
  std::vector<double> bottom(facets_.size());
  tops_.resize(facets_.size());
  for (size_t f = 0; f < facets_.size(); ++f) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (uint32_t c : facets_[f].corners) {
      lo = std::min(lo, points_[c].z);
      hi = std::max(hi, points_[c].z);
    }
    bottom[f] = lo;
    tops_[f] = hi;
  }
  byBottom_.resize(facets_.size());
  for (uint32_t f = 0; f < byBottom_.size(); ++f) byBottom_[f] = f;
  std::stable_sort(byBottom_.begin(), byBottom_.end(), [&](uint32_t a, uint32_t b) { return bottom[a] < bottom[b]; });
  bottoms_.resize(facets_.size());
  for (size_t i = 0; i < byBottom_.size(); ++i) bottoms_[i] = bottom[byBottom_[i]];
}

void LayerSlicer::FindWindow() {
  window_ = {};
  window_.stride = settings_.width;
  if (points_.empty()) return;
  double c0 = std::numeric_limits<double>::infinity(), c1 = -c0, r0 = c0, r1 = -c0;
  for (const Placed& p : points_) {
    c0 = std::min(c0, p.column);
    c1 = std::max(c1, p.column);
    r0 = std::min(r0, p.row);
    r1 = std::max(r1, p.row);
  }
  const double w = settings_.width, h = settings_.height;
  const double x0 = std::clamp(std::floor(c0), 0.0, w), x1 = std::clamp(std::ceil(c1) + 1, 0.0, w);
  const double y0 = std::clamp(std::floor(r0), 0.0, h), y1 = std::clamp(std::ceil(r1) + 1, 0.0, h);
  window_.x0 = static_cast<uint32_t>(x0);
  window_.x1 = std::max(window_.x0, static_cast<uint32_t>(x1));
  window_.y0 = static_cast<uint32_t>(y0);
  window_.y1 = std::max(window_.y0, static_cast<uint32_t>(y1));
}

// Keeps active the facets that reach from at or below z to above it.
void LayerSlicer::Activate(double z) {
  if (z < lastZ_) {
    nextToActivate_ = 0;
    active_.clear();
  }
  lastZ_ = z;
  while (nextToActivate_ < byBottom_.size() && bottoms_[nextToActivate_] <= z) {
    active_.push_back(byBottom_[nextToActivate_++]);
  }
  std::erase_if(active_, [&](uint32_t f) { return !(tops_[f] > z); });
}

// The segments of the active facets: each from the plane's cut through one edge to its cut
// through the other, directed so that a closed outline keeps the mesh's winding.
void LayerSlicer::Cut(double z) {
  segments_.clear();
  for (uint32_t f : active_) {
    const Facet& facet = facets_[f];
    const Placed* c[3] = {&points_[facet.corners[0]], &points_[facet.corners[1]], &points_[facet.corners[2]]};
    const bool above0 = c[0]->z > z, above1 = c[1]->z > z, above2 = c[2]->z > z;
    if (above0 == above1 && above1 == above2) continue;
    // The lone corner is the one on its own side of the plane.
    const int lone = above0 == above1 ? 2 : above0 == above2 ? 1 : 0;
    const bool loneAbove = lone == 0 ? above0 : lone == 1 ? above1 : above2;
    const Placed& a = *c[lone];
    const Placed& n = *c[(lone + 1) % 3];
    const Placed& p = *c[(lone + 2) % 3];
    // Point on edge lone → next, then on edge previous → lone.
    const double s1 = (z - a.z) / (n.z - a.z);
    const double ax = a.column + s1 * (n.column - a.column);
    const double ay = a.row + s1 * (n.row - a.row);
    const double s2 = (z - p.z) / (a.z - p.z);
    const double bx = p.column + s2 * (a.column - p.column);
    const double by = p.row + s2 * (a.row - p.row);
    const uint32_t edgeA = facet.edges[lone], edgeB = facet.edges[(lone + 2) % 3];
    if (loneAbove) {
      segments_.push_back({ax, ay, bx, by, edgeA, edgeB});
    } else {
      segments_.push_back({bx, by, ax, ay, edgeB, edgeA});
    }
  }
}

LayerResult LayerSlicer::Slice(uint32_t index, uint8_t* mask) {
  const double z = (static_cast<double>(index) + 0.5) * settings_.layerHeight;
  const char* stage = "gathering the facets it cuts";
  try {
    Activate(z);
    stage = "cutting the facets";
    Cut(z);
    LayerResult result;
    stage = "joining outlines";
    result.loops = CloseLoops(segments_, settings_.gapPixels);
    stage = "filling the mask";
    result.solid = settings_.levels <= 1 ? FillCentres(segments_, window_, mask, centreScratch_)
                                         : FillCoverage(segments_, window_, settings_.levels, mask, coverageScratch_);
    return result;
  } catch (const std::bad_alloc&) {
    // The active facets may be half gathered: the next layer starts from the bottom again.
    nextToActivate_ = 0;
    active_.clear();
    lastZ_ = -1;
    throw SliceOutOfMemory(index, stage);
  }
}

}  // namespace vatcore::slicekit
