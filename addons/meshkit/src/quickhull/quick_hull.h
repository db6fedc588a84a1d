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

#include "quickhull/structs/index_list_pool.h"
#include "quickhull/structs/mesh.h"
#include "quickhull/structs/vec3.h"

namespace vatcore::meshkit {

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
  // ---- Starting tetrahedron (setUpTetrahedron), in order ----

  // At most four points: the tetrahedron of points 0, 1, 2, 3 (indices past the last point
  // repeat it), turned so that the fourth point does not lie above the first face.
  Mesh smallInputTetrahedron() const;
  // The two extremes farthest apart, by squared distance beyond the squared tolerance; false
  // (first and second untouched) when all extremes lie within it of each other.
  bool farthestExtremes(uint32_t& first, uint32_t& second) const;
  // The point farthest from the line through points `first` and `second`, by squared
  // distance beyond the squared tolerance; kNone when every point lies within it.
  uint32_t farthestFromLine(uint32_t first, uint32_t second) const;
  // All points on one line: a collapsed tetrahedron on `first`, `second` and the first other
  // positions (`first` again when there is none).
  Mesh collinearTetrahedron(uint32_t first, uint32_t second) const;
  // The point with the largest |N·p + D| beyond the tolerance (not divided by |N|); kNone
  // when every point lies within it of the plane.
  uint32_t farthestFromPlane(const Vec3& normal, float offset) const;
  // Flat input: makes the point source the points plus an apex lifted above point 0 along
  // the normal of a→b→c, marks the build flat and returns the apex's index.
  uint32_t liftApex(uint32_t a, uint32_t b, uint32_t c);
  // The tetrahedron a→b→c with apex `apex`, each face with its plane.
  Mesh tetrahedronWithPlanes(uint32_t a, uint32_t b, uint32_t c, uint32_t apex) const;
  // Hangs points [0, count) (the input points, not a lifted apex) on the first face of
  // m_mesh, the new tetrahedron, they lie outside of.
  void hangPointsOnTetrahedron(uint32_t count);

  // ---- Expansion ----

  // Expands the starting tetrahedron until no queued face is left and the set-aside points
  // queue none; then drops the set-aside lists and the pooled lists.
  void expand();
  // One expansion step on face `topFaceIndex`, the steps below in order; appends the new
  // faces to be expanded.
  void expandStep(uint32_t topFaceIndex, uint32_t iteration, std::deque<uint32_t>& faceQueue);
  // Visibility search from the top face across the edges of visible faces, as seen from
  // point `apexIndex` (a face is visible when the apex lies strictly above it: isAbove): fills
  // m_visibleFaces and m_horizonEdges (unordered). False when the
  // top face itself tests invisible.
  bool findVisibleFaces(uint32_t topFaceIndex, uint32_t apexIndex, uint32_t iteration);
  // Records half-edge e, of a visible face and bordering an invisible one, as a horizon edge
  // and sets its bit in its face's m_horizonMask.
  void markHorizonEdge(uint32_t e);
  // Whether p lies strictly above face f, decided in double precision from its corners.
  bool isAbove(uint32_t f, const Vec3& p) const;
  // Orders the horizon into a closed loop; false when it does not close.
  bool orderHorizon();
  // After an unsolvable horizon: reports it on `err` and drops the apex from the top face's
  // points (the list goes back to the pool once empty); the mesh stays as it was.
  void abandonApex(uint32_t topFaceIndex, uint32_t apexIndex);
  // Cuts out the visible faces. Their interior half-edges are kept in m_newEdges for the new
  // fan (two per horizon edge; the rest retired, missing ones allocated); their point lists
  // and set-aside lists are collected for handing on.
  void cutOutVisibleFaces();
  // Closes the hole with a fan of triangles A→B→apex, one per horizon half-edge A→B, into
  // m_newFaces.
  void closeHole(uint32_t apexIndex);
  // Hands the points of the removed faces, but the apex, to the new faces; the rest are
  // inside, or within the tolerance and set aside.
  void handOnOrphanedPoints(uint32_t apexIndex);
  // Sets the removed faces' set-aside points aside again on the new faces.
  void handOnNearPoints();
  // Queues each new face that has outside points and is not queued yet.
  void queueNewFaces(std::deque<uint32_t>& faceQueue);

  // ---- Points ----

  void addOutsidePoint(Face& face, uint32_t p, float v);
  // Assigns point p to the first of `faces` it lies outside of by more than the tolerance (when
  // `mayAssign`); otherwise sets it aside on the one it lies farthest above, if it lies above any.
  void placePoint(std::span<const uint32_t> faces, uint32_t p, bool mayAssign);
  // Near a thin edge a point can lie within the tolerance of every face plane and still far
  // outside the hull, and later faces can leave it so. Hands every set-aside point that now
  // lies outside a face by more than the tolerance (its own, or any of the patch of faces it
  // lies above) to the farthest such face and queues that face;
  // false when there is none, so a hull that keeps its points within the tolerance is the
  // hull the expansion built.
  bool recheckNearPoints(std::deque<uint32_t>& faceQueue);
  // The face farthest above point p of those the point lies beyond the tolerance of, searched
  // over the patch of faces it lies above, starting at face `start`, in double precision from
  // the faces' corners; kNone if none. `value` takes the point's plane value there (unscaled
  // normal, as the face planes have it).
  uint32_t farthestFaceBeyondTolerance(uint32_t start, uint32_t p, double& value);

  // The plane through a face's corners a, b, c in double precision: normal N = (a − c)×(b − c)
  // and the corner c it is measured from.
  struct ExactPlane {
    double m_nx = 0, m_ny = 0, m_nz = 0;
    double m_cx = 0, m_cy = 0, m_cz = 0;
    static ExactPlane through(const Vec3& a, const Vec3& b, const Vec3& c);
    // (p − c)·N: positive above (where the corner order is counterclockwise).
    double valueAt(const Vec3& p) const;
    double lengthSquared() const { return m_nx * m_nx + m_ny * m_ny + m_nz * m_nz; }
  };
  // Face f's exact plane, worked out once per recheck pass.
  const ExactPlane& exactPlane(uint32_t f);

  // Point i of the point source.
  const Vec3& point(uint32_t i) const { return m_points[i]; }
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
  // The flood of farthestFaceBeyondTolerance: a stamp per face marks the faces seen.
  std::vector<uint32_t> m_floodMarks;
  std::vector<uint32_t> m_floodStack;
  uint32_t m_floodStamp = 0;
  // Exact planes of the current recheck pass: valid where the stamp is the pass's.
  std::vector<ExactPlane> m_exactPlanes;
  std::vector<uint32_t> m_exactPlaneStamps;
  uint32_t m_exactPlaneStamp = 0;
};

}  // namespace vatcore::meshkit
