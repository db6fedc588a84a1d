// The convex hull builder (quickhull): start from a tetrahedron spanned by far-apart input
// points, hang every other point on a face it lies outside of, then repeatedly add the
// farthest outside point of a queued face and rebuild the hull around it until no point
// lies outside any face by more than the tolerance (the points set aside as within it are
// looked at again at the end). All geometry is in single precision. One builder serves one
// build on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <span>
#include <vector>

#include "quickhull/Structs/IndexListPool.h"
#include "quickhull/Structs/Mesh.h"
#include "quickhull/Structs/Vector3.h"

namespace meshkit {

class QuickHull {
 public:
  // The largest point count: every index, and the apex added to flat input, must stay
  // below kNone.
  static constexpr uint64_t kMaxPoints = kNone - 1;

  // Diagnostic lines go to `out` (the extreme-point count) and `err` (an unsolvable
  // horizon); both streams must outlive the builder.
  QuickHull(std::ostream& out, std::ostream& err);

  // Computes the hull of `pointCloud` into mesh(). The caller keeps the points alive and
  // unchanged until build returns. Writes "6" to `out` when there is at least one point.
  // Throws std::length_error above kMaxPoints points, std::bad_alloc when memory runs out.
  void build(std::span<const Vec3> pointCloud, float tolerance);

  const Mesh& mesh() const { return m_mesh; }
  // The point source: the caller's points, or during a flat build the points plus the apex.
  std::span<const Vec3> points() const { return {m_points, m_pointCount}; }

  // ---- Steps of the build, public for tests ----

  // Sets the point source, the extremes, the scale and the tolerance (at least one point).
  void prepare(std::span<const Vec3> pointCloud, float tolerance);

  // Indices of the points with the largest and smallest x, y and z, in that order (the
  // earliest point wins ties; NaN coordinates never win).
  std::array<uint32_t, 6> extremeIndices() const;

  // The largest |coordinate| of the extremes along their own axes.
  float scaleOf(const std::array<uint32_t, 6>& extremes) const;

  // Adds point p to face f's list when it lies farther outside f than the tolerance.
  bool assignPointToFace(uint32_t f, uint32_t p);
  // Whether a plane value v > 0 lies beyond the tolerance: v² > tolerance² × |N|², in single
  // precision while both squares are normal floats, exactly otherwise.
  bool beyondTolerance(float v, float normalLengthSquared) const;

  // The starting tetrahedron for any shape of input, with planes and assigned points where
  // the expansion needs them. Requires prepare().
  Mesh setUpTetrahedron();

  bool flatInput() const { return m_flatInput; }
  float tolerance() const { return m_tolerance; }
  float scale() const { return m_scale; }
  const std::array<uint32_t, 6>& extremes() const { return m_extremes; }
  const IndexListPool& indexListPool() const { return m_indexListPool; }

 private:
  void expand();
  // One expansion step on face `topFaceIndex`; appends the new faces to be expanded.
  void expandStep(uint32_t topFaceIndex, uint32_t iteration, std::deque<uint32_t>& faceQueue);
  // Orders the horizon into a closed loop; false when it does not close.
  bool orderHorizon();
  void addOutsidePoint(Face& face, uint32_t p, float v);
  // Assigns point p to the first of `faces` it lies outside of by more than the tolerance (when
  // `mayAssign`); otherwise sets it aside on the one it lies farthest above, if it lies above any.
  void placePoint(std::span<const uint32_t> faces, uint32_t p, bool mayAssign);
  // Near a thin edge a point can lie within the tolerance of every face plane and still far
  // outside the hull, and later faces can leave it so. Hands every set-aside point that now
  // lies outside its face by more than the tolerance back to that face and queues the face;
  // false when there is none, so a hull that keeps its points within the tolerance is the
  // hull the expansion built.
  bool recheckNearPoints(std::deque<uint32_t>& faceQueue);
  const Vec3& P(uint32_t i) const { return m_points[i]; }
  void setPoints(std::span<const Vec3> points) {
    m_points = points.data();
    m_pointCount = static_cast<uint32_t>(points.size());
  }

  struct FaceData {
    uint32_t m_faceIndex;
    uint32_t m_enteredFrom;  // half-edge of the visible face we came from; kNone at the top
  };

  std::ostream* m_out;
  std::ostream* m_err;

  float m_tolerance = 0.0f;
  float m_toleranceSquared = 0.0f;
  float m_scale = 0.0f;
  bool m_flatInput = false;
  std::vector<Vec3> m_liftedPoints;
  const Vec3* m_points = nullptr;
  uint32_t m_pointCount = 0;
  Mesh m_mesh;
  std::array<uint32_t, 6> m_extremes{};

  std::vector<uint32_t> m_newFaces;
  std::vector<uint32_t> m_newEdges;
  std::vector<PointListPtr> m_retiredPointLists;
  std::vector<PointListPtr> m_retiredNearLists;
  IndexListPool m_indexListPool;

  // Working lists of the visibility search, kept to reuse their storage.
  std::vector<FaceData> m_searchStack;
  std::vector<uint32_t> m_visibleFaces;
  std::vector<uint32_t> m_horizonEdges;
};

}  // namespace meshkit
