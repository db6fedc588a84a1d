// Point lists waiting for reuse, so that a new face rarely costs a heap allocation. A list
// that grew large and then held few points is freed rather than kept.
#pragma once

#include <vector>

#include "quickhull/structs/mesh.h"

namespace vatcore::meshkit {

class IndexListPool {
 public:
  // An empty list: the last pooled one (its storage kept), else a new one.
  PointListPtr takePointList();

  // Pools `list` unless its capacity exceeds 128 × (length + 1), the product taken in
  // 32-bit unsigned arithmetic; such a list is freed. A null list is ignored.
  void releasePointList(PointListPtr list);

  // Frees every pooled list.
  void clear() { m_lists.clear(); }

  size_t size() const { return m_lists.size(); }

 private:
  std::vector<PointListPtr> m_lists;
};

}  // namespace vatcore::meshkit
