// The image source interface of the layer file writer (preview and layer images by file name),
// with the preview size and the pixel limit every source applies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "grey_image.h"

namespace vatcore::layerpack {

inline constexpr uint32_t kPreviewWidth = 120;
inline constexpr uint32_t kPreviewHeight = 150;

// Images larger than this many pixels are refused rather than decoded.
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;

struct ImageSize {
  uint32_t width;
  uint32_t height;
};

// Where the writer gets its images from: files decoded, scaled and converted by an image library.
class ImageSource {
 public:
  virtual ~ImageSource() = default;

  // Loads `file`, scales it smoothly to exactly 120 × 150 (aspect ignored) and fills `rgb` with
  // 120 × 150 words 0xAARRGGBB, rows from the top. False when the file is missing or unloadable.
  virtual bool LoadPreview(const std::string& file, std::vector<uint32_t>& rgb) = 0;

  // Loads `file`, scales it smoothly to `scaleTo` when given (aspect ignored), converts it to 8-bit
  // grey and points `image` at it; valid until the next call. False when missing or unloadable.
  virtual bool LoadLayer(const std::string& file, std::optional<ImageSize> scaleTo, GreyView& image) = 0;
};

}  // namespace vatcore::layerpack
