#include "qt_image_source.h"

#include <QFile>
#include <QImageReader>

#include <memory>

namespace layerpack {
namespace {

bool WithinPixelLimit(const QSize& size) {
  return size.width() > 0 && size.height() > 0 &&
         static_cast<uint64_t>(size.width()) * static_cast<uint64_t>(size.height()) <= kMaxImagePixels;
}

// Decodes `file`; false when it is missing, corrupt, truncated or declares an absurd size.
bool ReadImage(const std::string& file, QImage& image) {
  QImageReader reader(QFile::decodeName(file.c_str()));
  // Check the declared size first so that a forged header cannot ask for gigabytes.
  const QSize declared = reader.size();
  if (declared.isValid() && !WithinPixelLimit(declared)) return false;
  if (!reader.read(&image) || image.isNull()) return false;
  return WithinPixelLimit(image.size());
}

QImage ScaledSmoothly(const QImage& image, int width, int height) {
  return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

bool QtImageSource::LoadPreview(const std::string& file, std::vector<uint32_t>& rgb) {
  QImage image;
  if (!ReadImage(file, image)) return false;
  const QImage preview = ScaledSmoothly(image, static_cast<int>(kPreviewWidth), static_cast<int>(kPreviewHeight));
  if (preview.width() != static_cast<int>(kPreviewWidth) || preview.height() != static_cast<int>(kPreviewHeight)) {
    return false;
  }
  rgb.clear();
  rgb.reserve(size_t{kPreviewWidth} * kPreviewHeight);
  for (int y = 0; y < preview.height(); ++y) {
    for (int x = 0; x < preview.width(); ++x) rgb.push_back(preview.pixel(x, y));
  }
  return true;
}

bool QtImageSource::LoadLayer(const std::string& file, std::optional<ImageSize> scaleTo, GreyView& image) {
  layer_ = QImage();
  QImage loaded;
  if (!ReadImage(file, loaded)) return false;
  if (scaleTo) {
    loaded = ScaledSmoothly(loaded, static_cast<int>(scaleTo->width), static_cast<int>(scaleTo->height));
    if (loaded.width() != static_cast<int>(scaleTo->width) || loaded.height() != static_cast<int>(scaleTo->height)) {
      return false;
    }
  }
  layer_ = loaded.convertToFormat(QImage::Format_Grayscale8);
  // Conversion of an image this size can only fail for want of memory.
  if (layer_.isNull()) return false;
  image.pixels = layer_.constBits();
  image.width = static_cast<uint32_t>(layer_.width());
  image.height = static_cast<uint32_t>(layer_.height());
  image.stride = static_cast<size_t>(layer_.bytesPerLine());
  // A shallow copy: QImage shares its pixels, and they stay while any copy holds them.
  image.owner = std::make_shared<const QImage>(layer_);
  return true;
}

}  // namespace layerpack
