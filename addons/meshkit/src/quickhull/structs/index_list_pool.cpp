#include "quickhull/structs/index_list_pool.h"

#include <cstdint>
#include <utility>

namespace vatcore::meshkit {

PointListPtr IndexListPool::takePointList() {
  if (m_lists.empty()) return std::make_unique<PointList>();
  PointListPtr list = std::move(m_lists.back());
  m_lists.pop_back();
  list->clear();
  return list;
}

void IndexListPool::releasePointList(PointListPtr list) {
  if (!list) return;
  // Wrapping is intended: the limit is computed in 32 bits.
  const uint32_t limit = 128u * (static_cast<uint32_t>(list->size()) + 1u);
  if (list->capacity() > limit) return;  // freed here
  m_lists.push_back(std::move(list));
}

}  // namespace vatcore::meshkit
