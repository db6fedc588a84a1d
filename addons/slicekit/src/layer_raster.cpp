#include "layer_raster.h"

#include <algorithm>

namespace vatcore::slicekit {

void BuildLayerRaster(const uint8_t* mask, const uint8_t* below, const RasterWindow& window, uint32_t layer,
                      const LayerRasterTarget& target) {
  const uint32_t w = window.Width();
  const auto topValue = static_cast<uint16_t>(std::min<uint32_t>(layer + 1, 65535));
  for (uint32_t y = window.y0; y < window.y1; ++y) {
    const size_t row = size_t{y} * window.stride + window.x0;
    const uint8_t* m = mask + row;
    const uint8_t* b = below + row;
    uint32_t* words = target.words + row;
    uint16_t* top = target.top + size_t{y - window.y0} * w;
    uint16_t* standsOn = target.standsOn + size_t{y - window.y0} * w;
    if (target.greyWords != nullptr) {
      uint32_t* grey = target.greyWords + row;
      for (uint32_t x = 0; x < w; ++x) grey[x] = kBackgroundWord | (uint32_t{m[x]} * 0x010101u);
    }
    for (uint32_t x = 0; x < w; ++x) {
      if (m[x] < 128) {
        words[x] = kBackgroundWord;
        continue;
      }
      if (b[x] >= 128) {
        words[x] = kSolidWord;
      } else {
        words[x] = kCandidateWord;
        standsOn[x] = top[x];
      }
      top[x] = topValue;
      target.sideRow[x] = 1;
    }
  }
}

}  // namespace vatcore::slicekit
