/*
 * Copies the caller's float triples into a pool block that serves as the builder's point cloud. It
 * then writes the point-count line, runs the quickhull build at kHullTolerance and wraps the mesh
 * and points. A separate helper writes the line announcing the index buffer.
 */
#include "hull_of_points.h"

#include <ostream>
#include <stdexcept>
#include <string>

#include "quickhull/quick_hull.h"
#include "vatcore/block_pool.h"

namespace vatcore::meshkit {

ConvexHull HullOfPoints(FloatInput input, std::ostream& out, std::ostream& err) {
  const uint64_t n = input.count / 3;
  // Checked before allocating, so an oversized input throws length_error without taking a block.
  if (n > QuickHull::kMaxPoints) throw std::length_error("QuickHull: too many points");
  // The copy is the builder's point cloud; it also aligns the caller's floats.
  vatcore::Block block = vatcore::BlockPool::Shared().Acquire(static_cast<size_t>(n) * sizeof(Vec3));
  Vec3* pointCloud = block.as<Vec3>();
  // Each Vec3 is built from three unaligned reads.
  for (uint64_t i = 0; i < n; ++i) pointCloud[i] = Vec3{input[3 * i], input[3 * i + 1], input[3 * i + 2]};
  out << ("pointCloud.size" + std::to_string(n) + "\n") << std::flush;

  QuickHull builder(out, err);
  builder.build({pointCloud, static_cast<size_t>(n)}, kHullTolerance);
  return ConvexHull(builder.mesh(), builder.points());
}

void WriteIndexBufferLine(std::ostream& out, size_t indexCount) {
  out << ("indexBuffer " + std::to_string(indexCount) + " 4\n") << std::flush;
}

}  // namespace vatcore::meshkit
