/*
 * Builds a convex hull in a half-edge mesh by quickhull. prepare sets the point source and a
 * tolerance scaled to the input's extent. setUpTetrahedron picks a starting tetrahedron, lifting
 * an extra apex for flat input, and hangs points on its faces. expand pops queued faces, finds the
 * faces that each one's farthest point sees, replaces them with a fan to that point and hands the
 * removed faces' points on. Points above a face but within the tolerance are set aside and
 * rechecked in double precision once the queue runs dry, which may queue faces again.
 */
#include "quickhull/quick_hull.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace vatcore::meshkit {

QuickHull::QuickHull(std::ostream& out, std::ostream& err) : m_out(&out), m_err(&err) {}

void QuickHull::build(std::span<const Vec3> pointCloud, float tolerance) {
  // The throw comes before the mesh is reset, so a rejected call leaves the previous hull in
  // mesh().
  if (pointCloud.size() > kMaxPoints) throw std::length_error("QuickHull: too many points");
  m_mesh = Mesh();
  // No points: mesh() is the empty mesh and nothing is written to out.
  if (pointCloud.empty()) return;
  prepare(pointCloud, tolerance);
  *m_out << "6\n" << std::flush;  // the number of extreme points
  expand();
  if (m_flatInput) {
    // The apex added to flat input stands for point 0 in the finished mesh.
    const auto lifted = static_cast<uint32_t>(m_liftedPoints.size() - 1);
    for (HalfEdge& edge : m_mesh.m_halfEdges) {
      if (edge.m_endVertex == lifted) edge.m_endVertex = 0;
    }
    // The source is pointed back at the caller's points before m_liftedPoints, which it referred
    // to until now, is emptied.
    setPoints(pointCloud);
    m_liftedPoints.clear();
  }
}

void QuickHull::prepare(std::span<const Vec3> pointCloud, float tolerance) {
  setPoints(pointCloud);
  m_extremes = extremeIndices();
  m_scale = scaleOf(m_extremes);
  // The tolerance is relative to the input's extent: 1e-6 with a largest extreme coordinate of
  // 1000 gives 1e-3, and input all at the origin gives 0.
  m_tolerance = tolerance * m_scale;
  m_toleranceSquared = m_tolerance * m_tolerance;
  m_flatInput = false;
}

std::array<uint32_t, 6> QuickHull::extremeIndices() const {
  // Slot 2·axis holds the maximum and 2·axis+1 the minimum; a slot that no later point improves
  // keeps point 0.
  std::array<uint32_t, 6> extremes{};
  float maxima[3] = {point(0).x, point(0).y, point(0).z};
  float minima[3] = {point(0).x, point(0).y, point(0).z};
  for (uint32_t i = 1; i < m_pointCount; ++i) {
    const float coordinates[3] = {point(i).x, point(i).y, point(i).z};
    for (int axis = 0; axis < 3; ++axis) {
      if (coordinates[axis] > maxima[axis]) {
        maxima[axis] = coordinates[axis];
        extremes[2 * axis] = i;
      } else if (coordinates[axis] < minima[axis]) {
        minima[axis] = coordinates[axis];
        extremes[2 * axis + 1] = i;
      }
    }
  }
  return extremes;
}

float QuickHull::scaleOf(const std::array<uint32_t, 6>& extremes) const {
  float s = 0.0f;
  for (int slot = 0; slot < 6; ++slot) {
    const Vec3& p = point(extremes[slot]);
    // Slots 0–1 are the x extremes, 2–3 the y extremes and 4–5 the z extremes.
    const float coordinate = slot < 2 ? p.x : slot < 4 ? p.y : p.z;
    const float a = std::fabs(coordinate);
    if (a > s) s = a;
  }
  return s;
}

bool QuickHull::assignPointToFace(uint32_t f, uint32_t p) {
  Face& face = m_mesh.m_faces[f];
  const float v = face.m_plane.valueAt(point(p));
  // The negated test also rejects a NaN plane value.
  if (!(v > 0.0f && beyondTolerance(v, face.m_plane.m_normalLengthSquared))) return false;
  addOutsidePoint(face, p, v);
  return true;
}

void QuickHull::addOutsidePoint(Face& face, uint32_t p, float v) {
  if (!face.m_pointsOnPositiveSide) face.m_pointsOnPositiveSide = m_indexListPool.takePointList();
  face.m_pointsOnPositiveSide->push_back(p);
  // m_farthestPoint becomes the apex the next expansion of this face builds on.
  if (v > face.m_farthestPointValue) {
    face.m_farthestPointValue = v;
    face.m_farthestPoint = p;
  }
}

bool QuickHull::beyondTolerance(float v, float normalLengthSquared) const {
  const float left = v * v, right = m_toleranceSquared * normalLengthSquared;
  if (std::isnormal(left) && std::isnormal(right)) return left > right;
  // A square beyond the float range (coordinates above about 10^6) or below it: compared
  // exactly, since each product of two floats fits a double.
  return static_cast<double>(v) * v > static_cast<double>(m_toleranceSquared) * normalLengthSquared;
}

Mesh QuickHull::setUpTetrahedron() {
  const uint32_t n = m_pointCount;
  // At most four points: their own (possibly collapsed) tetrahedron, nothing to expand.
  if (n <= 4) return smallInputTetrahedron();
  uint32_t first = 0, second = 0;
  if (!farthestExtremes(first, second)) return Mesh::makeTetrahedron(0, 1, 2, 3);  // all points coincide
  const uint32_t c = farthestFromLine(first, second);
  // kNone means every point lies within the tolerance of the line: the collapsed tetrahedron is
  // returned with no planes or hung points, so expand queues nothing.
  if (c == kNone) return collinearTetrahedron(first, second);

  // The point farthest from the base plane (plane values are not divided by |N|).
  uint32_t a = first, b = second;
  const Vec3 normal = (point(a) - point(c)).cross(point(b) - point(c));
  const float offset = -normal.dot(point(a));
  uint32_t apex = farthestFromPlane(normal, offset);
  // No point leaves the plane by more than the tolerance, so the input is flat and an apex at
  // index n is lifted to give the tetrahedron volume.
  if (apex == kNone) apex = liftApex(a, b, c);
  // Put the apex on the negative side of a→b→c so that every face faces outward.
  if (normal.dot(point(apex)) + offset >= 0.0f) std::swap(a, b);

  m_mesh = tetrahedronWithPlanes(a, b, c, apex);
  // This is n, not the count after lifting, because the lifted apex is already a corner and is
  // never hung on a face.
  hangPointsOnTetrahedron(n);
  return std::move(m_mesh);
}

Mesh QuickHull::smallInputTetrahedron() const {
  const uint32_t n = m_pointCount;
  // Indices past the last point repeat it: n = 3 gives 1, 2, 2 and n = 1 gives 0, 0, 0.
  const uint32_t i1 = std::min(1u, n - 1), i2 = std::min(2u, n - 1), i3 = std::min(3u, n - 1);
  const Vec3 normal = (point(0) - point(i2)).cross(point(i1) - point(i2));
  const float offset = -normal.dot(point(0));
  // A fourth point on or above face 0→i1→i2 would leave the faces pointing inward, so the first
  // two corners are swapped.
  if (normal.dot(point(i3)) + offset >= 0.0f) return Mesh::makeTetrahedron(i1, 0, i2, i3);
  return Mesh::makeTetrahedron(0, i1, i2, i3);
}

bool QuickHull::farthestExtremes(uint32_t& first, uint32_t& second) const {
  // Starting at the squared tolerance keeps pairs closer than it from winning; all 15 pairs of the
  // six extremes are tried.
  float best = m_toleranceSquared;
  bool found = false;
  for (int i = 0; i < 6; ++i) {
    for (int j = i + 1; j < 6; ++j) {
      const float d = point(m_extremes[i]).distanceSquared(point(m_extremes[j]));
      if (d > best) {
        best = d;
        found = true;
        first = m_extremes[i];
        second = m_extremes[j];
      }
    }
  }
  return found;
}

uint32_t QuickHull::farthestFromLine(uint32_t first, uint32_t second) const {
  const Vec3 start = point(first);
  const Vec3 direction = point(second) - start;
  const float k = 1.0f / direction.lengthSquared();
  float best = m_toleranceSquared;
  uint32_t maxI = kNone;
  for (uint32_t i = 0; i < m_pointCount; ++i) {
    const Vec3 w = point(i) - start;
    const float t = w.dot(direction);
    // This is the squared distance to the line by Pythagoras, |w|² − (w·d)²/|d|². Start (0,0,0),
    // second (2,0,0) and point (1,1,0) give 2 − 4/4 = 1.
    const float d = w.lengthSquared() - t * t * k;
    if (d > best) {
      best = d;
      maxI = i;
    }
  }
  return maxI;
}

Mesh QuickHull::collinearTetrahedron(uint32_t first, uint32_t second) const {
  const uint32_t n = m_pointCount;
  // Both fall back to first when no point qualifies, so the tetrahedron may collapse further.
  uint32_t third = first, fourth = first;
  for (uint32_t i = 0; i < n; ++i) {
    if (point(i).differs(point(first)) && point(i).differs(point(second))) {
      third = i;
      break;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (point(i).differs(point(first)) && point(i).differs(point(second)) && point(i).differs(point(third))) {
      fourth = i;
      break;
    }
  }
  return Mesh::makeTetrahedron(first, second, third, fourth);
}

uint32_t QuickHull::farthestFromPlane(const Vec3& normal, float offset) const {
  float bestValue = m_tolerance;
  uint32_t apex = kNone;
  for (uint32_t i = 0; i < m_pointCount; ++i) {
    // Both sides of the plane count here; which side the apex is on is settled by the swap in
    // setUpTetrahedron.
    const float d = std::fabs(normal.dot(point(i)) + offset);
    if (d > bestValue) {
      bestValue = d;
      apex = i;
    }
  }
  return apex;
}

uint32_t QuickHull::liftApex(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t n = m_pointCount;
  m_flatInput = true;
  const Vec3 liftNormal = (point(b) - point(a)).cross(point(c) - point(a));
  // A copy of the points with the apex appended becomes the point source, so point(n) is valid;
  // build restores the caller's points afterwards.
  m_liftedPoints.assign(m_points, m_points + n);
  // The lift is along the unnormalised normal of a→b→c, which puts the apex above that face, so
  // setUpTetrahedron swaps a and b.
  m_liftedPoints.push_back(point(0) + liftNormal);
  setPoints(m_liftedPoints);
  return n;
}

Mesh QuickHull::tetrahedronWithPlanes(uint32_t a, uint32_t b, uint32_t c, uint32_t apex) const {
  Mesh mesh = Mesh::makeTetrahedron(a, b, c, apex);
  for (uint32_t f = 0; f < 4; ++f) {
    const std::array<uint32_t, 3> v = mesh.faceVertices(f);
    // Each normal is (v0 − v2)×(v1 − v2), the same form closeHole uses, so every face plane has
    // the same orientation.
    mesh.m_faces[f].m_plane = Plane::through((point(v[0]) - point(v[2])).cross(point(v[1]) - point(v[2])), point(v[0]));
  }
  return mesh;
}

void QuickHull::hangPointsOnTetrahedron(uint32_t count) {
  constexpr uint32_t kTetrahedronFaces[] = {0, 1, 2, 3};
  // A point goes to the first of faces 0–3 it lies beyond the tolerance of; otherwise it is set
  // aside, or dropped as inside.
  for (uint32_t i = 0; i < count; ++i) placePoint(kTetrahedronFaces, i, true);
}

void QuickHull::expand() {
  m_mesh = setUpTetrahedron();
  std::deque<uint32_t> faceQueue;
  for (uint32_t f = 0; f < 4; ++f) {
    Face& face = m_mesh.m_faces[f];
    if (face.m_pointsOnPositiveSide && !face.m_pointsOnPositiveSide->empty()) {
      faceQueue.push_back(f);
      face.m_inQueue = 1;
    }
  }
  uint32_t iteration = 0;
  do {
    while (!faceQueue.empty()) {
      // A fresh number per step marks the faces visited by this search without clearing old marks.
      // It wraps to 0 after kNone − 1, so it never equals kNone.
      iteration = iteration == kNone - 1 ? 0 : iteration + 1;
      const uint32_t topFaceIndex = faceQueue.front();
      faceQueue.pop_front();
      expandStep(topFaceIndex, iteration, faceQueue);
    }
  } while (recheckNearPoints(faceQueue));
  for (Face& face : m_mesh.m_faces) face.m_nearPoints.reset();
  m_indexListPool.clear();
}

void QuickHull::expandStep(uint32_t topFaceIndex, uint32_t iteration, std::deque<uint32_t>& faceQueue) {
  Face& top = m_mesh.m_faces[topFaceIndex];
  // The face leaves the queue here whatever happens below, so a later step or recheck can queue it
  // again.
  top.m_inQueue = 0;
  // This skips a face retired while it was queued, and a face whose list went back to the pool.
  if (!top.m_pointsOnPositiveSide || top.isDisabled()) return;
  const uint32_t apexIndex = top.m_farthestPoint;
  // A failed search or an open horizon leaves the mesh's topology as it was, so dropping the apex
  // is enough.
  if (!findVisibleFaces(topFaceIndex, apexIndex, iteration) || !orderHorizon()) {
    abandonApex(topFaceIndex, apexIndex);
    return;
  }
  // The order matters: closeHole uses the edges collected here, and the hand-on steps need the
  // faces closeHole makes.
  cutOutVisibleFaces();
  closeHole(apexIndex);
  handOnOrphanedPoints(apexIndex);
  handOnNearPoints();
  queueNewFaces(faceQueue);
}

// (p − c)·(a − c)×(b − c) in double precision: differences and products of floats keep almost
// all of their bits here, where the single-precision plane of a thin face can tilt enough to put
// a point on the wrong side.
QuickHull::ExactPlane QuickHull::ExactPlane::through(const Vec3& a, const Vec3& b, const Vec3& c) {
  const double ux = double{a.x} - c.x, uy = double{a.y} - c.y, uz = double{a.z} - c.z;
  const double wx = double{b.x} - c.x, wy = double{b.y} - c.y, wz = double{b.z} - c.z;
  ExactPlane plane;
  plane.m_nx = uy * wz - uz * wy, plane.m_ny = uz * wx - ux * wz, plane.m_nz = ux * wy - uy * wx;
  plane.m_cx = c.x, plane.m_cy = c.y, plane.m_cz = c.z;
  return plane;
}

double QuickHull::ExactPlane::valueAt(const Vec3& p) const {
  const double px = double{p.x} - m_cx, py = double{p.y} - m_cy, pz = double{p.z} - m_cz;
  return px * m_nx + py * m_ny + pz * m_nz;
}

const QuickHull::ExactPlane& QuickHull::exactPlane(uint32_t f) {
  // The cache is valid for one recheck pass only, while the mesh holds still; isAbove works its
  // plane out on every call because expansion changes faces.
  if (m_exactPlaneStamps[f] != m_exactPlaneStamp) {
    const std::array<uint32_t, 3> v = m_mesh.faceVertices(f);
    m_exactPlanes[f] = ExactPlane::through(point(v[0]), point(v[1]), point(v[2]));
    m_exactPlaneStamps[f] = m_exactPlaneStamp;
  }
  return m_exactPlanes[f];
}

bool QuickHull::isAbove(uint32_t f, const Vec3& p) const {
  const std::array<uint32_t, 3> v = m_mesh.faceVertices(f);
  return ExactPlane::through(point(v[0]), point(v[1]), point(v[2])).valueAt(p) > 0.0;
}

bool QuickHull::findVisibleFaces(uint32_t topFaceIndex, uint32_t apexIndex, uint32_t iteration) {
  std::vector<Face>& faces = m_mesh.m_faces;
  std::vector<HalfEdge>& edges = m_mesh.m_halfEdges;
  const Vec3 apex = point(apexIndex);
  m_horizonEdges.clear();
  m_visibleFaces.clear();
  m_searchStack.clear();
  m_searchStack.push_back({topFaceIndex, kNone});
  while (!m_searchStack.empty()) {
    const FaceData faceData = m_searchStack.back();
    m_searchStack.pop_back();
    Face& pvf = faces[faceData.m_faceIndex];
    bool visible;
    if (pvf.m_visitedOnIteration == iteration) {
      // The face was already tested in this search. A visible one has already been expanded, but
      // an invisible one reached again through another edge gives another horizon edge below.
      visible = pvf.m_visibleNow;
      if (visible) continue;
    } else {
      pvf.m_visitedOnIteration = iteration;
      visible = isAbove(faceData.m_faceIndex, apex);
    }
    if (visible) {
      pvf.m_visibleNow = 1;
      pvf.m_horizonMask = 0;
      m_visibleFaces.push_back(faceData.m_faceIndex);
      for (const uint32_t e : m_mesh.faceEdges(faceData.m_faceIndex)) {
        // This skips the edge back to the face the search came from.
        if (edges[e].m_opp != faceData.m_enteredFrom) {
          // The neighbour is entered through e, so if it tests invisible, e is recorded as a
          // horizon edge.
          m_searchStack.push_back({edges[edges[e].m_opp].m_ownerFace, e});
        }
      }
      continue;
    }
    pvf.m_visibleNow = 0;
    if (faceData.m_enteredFrom == kNone) {
      // The top face itself tested invisible: only possible if its plane changed since the
      // apex was assigned, which the build never does. Treat it as an unsolvable horizon.
      return false;
    }
    // The half-edge of the visible face the search came through borders this invisible face, so it
    // lies on the horizon.
    markHorizonEdge(faceData.m_enteredFrom);
  }
  return true;
}

void QuickHull::markHorizonEdge(uint32_t e) {
  m_horizonEdges.push_back(e);
  const uint32_t owner = m_mesh.m_halfEdges[e].m_ownerFace;
  const std::array<uint32_t, 3> ownerEdges = m_mesh.faceEdges(owner);
  // j is e's position among its face's three half-edges; bit j tells cutOutVisibleFaces to keep
  // that edge.
  const unsigned j = e == ownerEdges[0] ? 0 : e == ownerEdges[1] ? 1 : 2;
  Face& face = m_mesh.m_faces[owner];
  face.m_horizonMask = static_cast<uint8_t>(face.m_horizonMask | (1u << j));
}

void QuickHull::abandonApex(uint32_t topFaceIndex, uint32_t apexIndex) {
  *m_err << "Failed to solve horizon edge.\n" << std::flush;
  Face& tf = m_mesh.m_faces[topFaceIndex];
  PointList& list = *tf.m_pointsOnPositiveSide;
  // Only the first copy of the apex is removed.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == apexIndex) {
      list.erase(it);
      break;
    }
  }
  // An emptied list goes back to the pool; the face itself stays in the mesh.
  if (list.empty()) m_indexListPool.releasePointList(std::move(tf.m_pointsOnPositiveSide));
}

void QuickHull::cutOutVisibleFaces() {
  std::vector<Face>& faces = m_mesh.m_faces;
  const auto h = static_cast<uint32_t>(m_horizonEdges.size());
  // The fan needs two half-edges per horizon edge. For example, two visible faces sharing an edge
  // leave a horizon of 4, so their 2 shared half-edges are reused and 6 more are allocated.
  const uint64_t wanted = 2 * uint64_t{h};
  m_newEdges.clear();
  m_retiredPointLists.clear();
  m_retiredNearLists.clear();
  for (const uint32_t f : m_visibleFaces) {
    const std::array<uint32_t, 3> faceEdges = m_mesh.faceEdges(f);
    const unsigned mask = faces[f].m_horizonMask;
    for (unsigned j = 0; j < 3; ++j) {
      if (mask & (1u << j)) continue;
      // Interior half-edges are reused until the fan's need is met; any left over are retired.
      if (m_newEdges.size() < wanted) {
        m_newEdges.push_back(faceEdges[j]);
      } else {
        m_mesh.retireHalfEdge(faceEdges[j]);
      }
    }
    // The set-aside list is moved out before retireFace, which hands back the outside list only.
    if (faces[f].m_nearPoints) m_retiredNearLists.push_back(std::move(faces[f].m_nearPoints));
    PointListPtr list = m_mesh.retireFace(f);
    if (list) m_retiredPointLists.push_back(std::move(list));
  }
  while (m_newEdges.size() < wanted) m_newEdges.push_back(m_mesh.allocateHalfEdge());
}

void QuickHull::closeHole(uint32_t apexIndex) {
  std::vector<HalfEdge>& edges = m_mesh.m_halfEdges;
  const Vec3 apex = point(apexIndex);
  const auto h = static_cast<uint32_t>(m_horizonEdges.size());
  m_newFaces.clear();
  for (uint32_t i = 0; i < h; ++i) {
    const uint32_t ab = m_horizonEdges[i];
    const auto [a, b] = m_mesh.edgeVertices(ab);
    const uint32_t f = m_mesh.allocateFace();  // may reallocate faces: no references held
    m_newFaces.push_back(f);
    // Horizon edge i gets new edges 2i (apex→a) and 2i+1 (b→apex).
    const uint32_t ca = m_newEdges[2 * i];
    const uint32_t bc = m_newEdges[2 * i + 1];
    // The triangle loop is a→b→apex→a; ab keeps its end b and its opposite in the invisible face.
    edges[ab].m_nextEdge = bc;
    edges[bc].m_nextEdge = ca;
    edges[ca].m_nextEdge = ab;
    edges[ab].m_ownerFace = f;
    edges[bc].m_ownerFace = f;
    edges[ca].m_ownerFace = f;
    edges[ca].m_endVertex = a;
    edges[bc].m_endVertex = apexIndex;
    // Neighbouring fan triangles share their apex edges. With h = 3, face 0's ca is paired with
    // m_newEdges[5], face 2's bc, and face 2's bc with m_newEdges[0]. This relies on orderHorizon
    // chaining edge i's end to edge i+1's start.
    edges[ca].m_opp = m_newEdges[i == 0 ? 2 * h - 1 : 2 * i - 1];
    edges[bc].m_opp = m_newEdges[(2 * i + 2) % (2 * h)];
    Face& face = m_mesh.m_faces[f];
    // The normal has the same form as in tetrahedronWithPlanes, taken over the corners a, b and
    // apex.
    face.m_plane = Plane::through((point(a) - apex).cross(point(b) - apex), apex);
    face.m_firstEdge = ab;
  }
}

void QuickHull::handOnOrphanedPoints(uint32_t apexIndex) {
  for (PointListPtr& disabledPoints : m_retiredPointLists) {
    for (const uint32_t p : *disabledPoints) {
      // The apex is now a hull corner and is not placed again; points that land on no face lie
      // inside and are dropped.
      if (p != apexIndex) placePoint(m_newFaces, p, true);
    }
    m_indexListPool.releasePointList(std::move(disabledPoints));
  }
}

void QuickHull::handOnNearPoints() {
  for (PointListPtr& nearPoints : m_retiredNearLists) {
    // With mayAssign false, set-aside points stay set aside even if now beyond the tolerance; only
    // recheckNearPoints promotes them.
    for (const uint32_t p : *nearPoints) placePoint(m_newFaces, p, false);
    m_indexListPool.releasePointList(std::move(nearPoints));
  }
}

void QuickHull::queueNewFaces(std::deque<uint32_t>& faceQueue) {
  for (const uint32_t f : m_newFaces) {
    Face& face = m_mesh.m_faces[f];
    // Any outside list a new face has is nonempty, since only addOutsidePoint creates one and it
    // adds a point at once.
    if (face.m_pointsOnPositiveSide && !face.m_inQueue) {
      faceQueue.push_back(f);
      face.m_inQueue = 1;
    }
  }
}

bool QuickHull::orderHorizon() {
  std::vector<uint32_t>& horizon = m_horizonEdges;
  const size_t h = horizon.size();
  // A single edge already forms a loop; an empty horizon leaves no hole to close.
  if (h == 1) return true;
  if (h == 0) return false;
  // The edges are chained by selection: for each position, a later edge starting where the current
  // one ends is swapped in, which takes O(h²). The order fails when no such edge is left.
  for (size_t i = 0; i + 1 < h; ++i) {
    const uint32_t end = m_mesh.m_halfEdges[horizon[i]].m_endVertex;
    size_t j = i + 1;
    while (j < h && m_mesh.edgeVertices(horizon[j])[0] != end) ++j;
    if (j == h) return false;
    std::swap(horizon[i + 1], horizon[j]);
  }
  return true;
}

void QuickHull::placePoint(std::span<const uint32_t> faces, uint32_t p, bool mayAssign) {
  // The farthest above by true distance: plane values compared as v² / |N|² (in double, which
  // neither overflows nor underflows here), for positive v only.
  uint32_t best = kNone;
  // bestLengthSquared of 1 only matters before best is set, and the kNone test below covers that
  // case.
  double bestValue = 0.0, bestLengthSquared = 1.0;
  for (const uint32_t f : faces) {
    Face& face = m_mesh.m_faces[f];
    const float v = face.m_plane.valueAt(point(p));
    // The negated test counts a NaN value as not above.
    if (!(v > 0.0f)) continue;
    const double lengthSquared = face.m_plane.m_normalLengthSquared;
    // With mayAssign, the first face beyond the tolerance takes the point, not the farthest one.
    if (mayAssign && beyondTolerance(v, face.m_plane.m_normalLengthSquared)) {
      addOutsidePoint(face, p, v);
      return;
    }
    // This compares v²/|N|² with best²/|N_best|² with both sides multiplied out, so no division is
    // needed.
    if (best == kNone || double{v} * v * bestLengthSquared > bestValue * bestValue * lengthSquared) {
      best = f;
      bestValue = v;
      bestLengthSquared = lengthSquared;
    }
  }
  if (best == kNone) return;
  PointListPtr& list = m_mesh.m_faces[best].m_nearPoints;
  if (!list) list = m_indexListPool.takePointList();
  list->push_back(p);
}

bool QuickHull::recheckNearPoints(std::deque<uint32_t>& faceQueue) {
  // The mesh keeps its shape through the pass (points only move to outside lists), so each
  // face's double-precision plane is worked out once, on first use.
  if (m_exactPlaneStamps.size() < m_mesh.m_faces.size()) {
    m_exactPlaneStamps.resize(m_mesh.m_faces.size(), 0);
    m_exactPlanes.resize(m_mesh.m_faces.size());
  }
  // Bumping the stamp makes every cached plane stale at once; on wraparound to 0 the stamps are
  // cleared so old ones cannot match.
  if (++m_exactPlaneStamp == 0) {
    std::fill(m_exactPlaneStamps.begin(), m_exactPlaneStamps.end(), 0);
    m_exactPlaneStamp = 1;
  }
  bool queued = false;
  for (uint32_t f = 0; f < m_mesh.m_faces.size(); ++f) {
    if (m_mesh.m_faces[f].isDisabled() || !m_mesh.m_faces[f].m_nearPoints) continue;
    PointList& near = *m_mesh.m_faces[f].m_nearPoints;
    size_t kept = 0;
    // Kept points are compacted to the front in place; promoted ones drop out at the resize below.
    for (const uint32_t p : near) {
      double value = 0.0;
      // g may be f itself or another face of the patch the point lies above.
      const uint32_t g = farthestFaceBeyondTolerance(f, p, value);
      if (g == kNone) {
        near[kept++] = p;
        continue;
      }
      Face& face = m_mesh.m_faces[g];
      // The face holds no outside point now (the queue ran dry), whatever value it last kept:
      // this point is its farthest.
      if (!face.m_pointsOnPositiveSide || face.m_pointsOnPositiveSide->empty()) {
        face.m_farthestPointValue = -std::numeric_limits<float>::infinity();
      }
      // The value is narrowed to float, the precision in which outside values are kept.
      addOutsidePoint(face, p, static_cast<float>(value));
      if (!face.m_inQueue) {
        faceQueue.push_back(g);
        face.m_inQueue = 1;
      }
      queued = true;
    }
    near.resize(kept);
  }
  return queued;
}

uint32_t QuickHull::farthestFaceBeyondTolerance(uint32_t start, uint32_t p, double& value) {
  // The faces a point lies above form one connected patch of the hull, and the face that holds
  // the point as near is one of them: flood the patch from it. The farthest face may share no
  // edge with that face (around a vertex of many faces, say). This is the last word on whether
  // the point lies outside the hull, so it is decided in double precision from each face's
  // corners: the single-precision plane of a thin face between nearly equal points can be off
  // by a good part of the tolerance.
  if (m_floodMarks.size() < m_mesh.m_faces.size()) m_floodMarks.resize(m_mesh.m_faces.size(), 0);
  // This uses the same stamp scheme as the exact planes, here for the faces this flood has seen.
  if (++m_floodStamp == 0) {
    std::fill(m_floodMarks.begin(), m_floodMarks.end(), 0);
    m_floodStamp = 1;
  }
  const Vec3& q = point(p);
  const double toleranceSquared = double{m_tolerance} * m_tolerance;
  uint32_t best = kNone;
  double bestDistanceSquared = 0.0;
  m_floodStack.clear();
  m_floodStack.push_back(start);
  // Faces are marked when pushed, so each is pushed at most once per flood.
  m_floodMarks[start] = m_floodStamp;
  while (!m_floodStack.empty()) {
    const uint32_t f = m_floodStack.back();
    m_floodStack.pop_back();
    const ExactPlane& plane = exactPlane(f);
    const double above = plane.valueAt(q);
    // A face the point is not above ends the flood there, which keeps the flood to the patch.
    if (!(above > 0.0)) continue;
    // Farthest by true distance, above²/|N|².
    const double distanceSquared = above * above / plane.lengthSquared();
    // Faces within the tolerance never become the answer, but the flood still spreads through
    // them.
    if (distanceSquared > toleranceSquared && (best == kNone || distanceSquared > bestDistanceSquared)) {
      best = f;
      bestDistanceSquared = distanceSquared;
      value = above;
    }
    for (const uint32_t e : m_mesh.faceEdges(f)) {
      const uint32_t g = m_mesh.m_halfEdges[m_mesh.m_halfEdges[e].m_opp].m_ownerFace;
      if (m_floodMarks[g] == m_floodStamp) continue;
      m_floodMarks[g] = m_floodStamp;
      m_floodStack.push_back(g);
    }
  }
  return best;
}

}  // namespace vatcore::meshkit
