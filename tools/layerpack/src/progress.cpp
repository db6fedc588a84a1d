#include "progress.h"

#include <algorithm>

namespace vatcore::layerpack {

std::optional<int32_t> ProgressAfterLayer(int64_t layer, int32_t totalLayer) {
  if (totalLayer <= 0 || layer < 1 || layer > totalLayer) return std::nullopt;
  if (totalLayer < 10) {
    // The step below would be 0 here; report every layer instead.
    return static_cast<int32_t>(100 * layer / totalLayer);
  }
  const int64_t step = totalLayer / 10;
  if (layer % step != 0) return std::nullopt;
  // With totalLayer mod 10 ≥ step the multiples go past ten; they still read as 100.
  return static_cast<int32_t>(std::min<int64_t>(10 * (layer / step), 100));
}

}  // namespace vatcore::layerpack
