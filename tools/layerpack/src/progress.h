// The "percent:" progress values printed while the layers are written.
#pragma once

#include <cstdint>
#include <optional>

namespace vatcore::layerpack {

// The value of the "percent:" line printed after layer `layer` (1-based) of `totalLayer`, or
// nothing when no line follows that layer. Ten layers or more: a line after every multiple of
// totalLayer / 10, worth 10 per multiple and capped at 100. One to nine layers: a line after every
// layer, worth ⌊100 × layer / totalLayer⌋.
std::optional<int32_t> ProgressAfterLayer(int64_t layer, int32_t totalLayer);

}  // namespace vatcore::layerpack
