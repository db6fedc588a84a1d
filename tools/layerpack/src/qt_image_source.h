#pragma once

#include <QImage>

#include "image_source.h"

namespace layerpack {

// Images decoded, scaled (smooth transformation) and converted to 8-bit grey by Qt's QImage.
// Files whose header declares more than kMaxImagePixels pixels are refused before decoding.
class QtImageSource final : public ImageSource {
 public:
  bool LoadPreview(const std::string& file, std::vector<uint32_t>& rgb) override;
  bool LoadLayer(const std::string& file, std::optional<ImageSize> scaleTo, GreyView& image) override;

 private:
  QImage layer_;  // the grey image the last LoadLayer pointed at
};

}  // namespace layerpack
