// The image source of the program: Qt decodes, scales and converts the images; plain grey PNG
// layers at their own size go through the fast reader of plain_png.h.
#pragma once

#include <QImage>

#include "image_source.h"

namespace vatcore::layerpack {

// Images decoded, scaled (smooth transformation) and converted to 8-bit grey by Qt's QImage.
// Files whose header declares more than kMaxImagePixels pixels are refused before decoding.
class QtImageSource final : public ImageSource {
 public:
  bool LoadPreview(const std::string& file, std::vector<uint32_t>& rgb) override;
  bool LoadLayer(const std::string& file, std::optional<ImageSize> scaleTo, GreyView& image) override;

 private:
  QImage layer_;  // the grey image the last LoadLayer pointed at
};

}  // namespace vatcore::layerpack
