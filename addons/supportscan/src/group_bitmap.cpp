/*
 * Builds a zeroed box bitmap and paints the roles only when the group was placed and the roles'
 * box matches that size.
 */
#include "group_bitmap.h"

namespace vatcore::supportscan {

std::vector<uint8_t> MakeGroupBitmap(const GroupBitmapSource& source) {
  std::vector<uint8_t> bitmap(static_cast<size_t>(source.width) * source.height, 0);
  if (source.placed && source.roles.boxWidth() == source.width && source.roles.boxHeight() == source.height) {
    source.roles.Paint(bitmap.data());
  }
  return bitmap;
}

}  // namespace vatcore::supportscan
