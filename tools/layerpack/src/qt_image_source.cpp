#include "qt_image_source.h"

#include "plain_png.h"

#include <QFile>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>

#include <array>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vatcore::layerpack {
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

// A black-and-white image (one bit a pixel, a colour table of opaque black and white) as 8-bit
// grey, 0 and 255, eight pixels at a time: Qt's own conversion goes through 32-bit colour per
// pixel. A null image where `image` is not such an image.
QImage MonoToGrey(const QImage& image) {
  const bool lsbFirst = image.format() == QImage::Format_MonoLSB;
  if (image.format() != QImage::Format_Mono && !lsbFirst) return QImage();
  const QVector<QRgb> table = image.colorTable();
  const auto level = [](QRgb c) -> int {
    if (c == 0xff000000u) return 0;
    if (c == 0xffffffffu) return 255;
    return -1;
  };
  if (table.size() != 2 || level(table[0]) < 0 || level(table[1]) < 0) return QImage();
  // The eight grey bytes of each byte of pixels.
  std::array<uint64_t, 256> expand{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t bit = lsbFirst ? (byte >> i) & 1u : (byte >> (7 - i)) & 1u;
      bytes |= static_cast<uint64_t>(level(table[static_cast<int>(bit)])) << (8 * i);
    }
    expand[byte] = bytes;
  }
  QImage grey(image.size(), QImage::Format_Grayscale8);
  if (grey.isNull()) return grey;
  const int width = image.width();
  for (int y = 0; y < image.height(); ++y) {
    const uchar* in = image.constScanLine(y);
    uchar* out = grey.scanLine(y);
    int x = 0;
    for (; x + 8 <= width; x += 8) std::memcpy(out + x, &expand[in[x / 8]], 8);
    if (x < width) {
      const uint64_t last = expand[in[x / 8]];
      std::memcpy(out + x, &last, static_cast<size_t>(width - x));
    }
  }
  return grey;
}

QImage ScaledSmoothly(const QImage& image, int width, int height) {
  return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Runs `work` on a thread of Qt's global thread pool and returns its result (or throws its
// exception). Qt's smooth scaling and format conversion of a large image split the rows among
// tasks of that pool and return once a semaphore on their stack says the tasks are done, while
// the last task may still be inside its release of that semaphore: now and then that write
// lands in the caller's next stack frame. Called on a thread of the pool itself, they work on
// that thread alone, to the same bytes. The task owns the promise it fulfils, so nothing it
// touches after waking the caller lives on the caller's stack.
template <typename Work>
auto OnPoolThread(Work work) -> decltype(work()) {
  using Result = decltype(work());
  QThreadPool* pool = QThreadPool::globalInstance();
  if (pool == nullptr || pool->contains(QThread::currentThread())) return work();
  auto done = std::make_shared<std::promise<Result>>();
  std::future<Result> result = done->get_future();
  pool->start([done, work] {
    try {
      done->set_value(work());
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  return result.get();
}

// The preview's pixels from `file` scaled to the preview's size, or nothing.
std::optional<std::vector<uint32_t>> DecodePreview(const std::string& file) {
  QImage image;
  if (!ReadImage(file, image)) return std::nullopt;
  const QImage preview = ScaledSmoothly(image, static_cast<int>(kPreviewWidth), static_cast<int>(kPreviewHeight));
  if (preview.width() != static_cast<int>(kPreviewWidth) || preview.height() != static_cast<int>(kPreviewHeight)) {
    return std::nullopt;
  }
  std::vector<uint32_t> rgb;
  rgb.reserve(size_t{kPreviewWidth} * kPreviewHeight);
  for (int y = 0; y < preview.height(); ++y) {
    for (int x = 0; x < preview.width(); ++x) rgb.push_back(preview.pixel(x, y));
  }
  return rgb;
}

// The layer in `file` decoded by Qt as 8-bit grey, scaled to `scaleTo` when given; a null
// image when it does not load or scale.
QImage DecodeGreyLayer(const std::string& file, std::optional<ImageSize> scaleTo) {
  QImage loaded;
  if (!ReadImage(file, loaded)) return QImage();
  if (scaleTo) {
    loaded = ScaledSmoothly(loaded, static_cast<int>(scaleTo->width), static_cast<int>(scaleTo->height));
    if (loaded.width() != static_cast<int>(scaleTo->width) || loaded.height() != static_cast<int>(scaleTo->height)) {
      return QImage();
    }
  }
  QImage grey = MonoToGrey(loaded);
  if (grey.isNull()) grey = loaded.convertToFormat(QImage::Format_Grayscale8);
  return grey;
}

// The whole file, or false when it cannot be read.
bool ReadFile(const std::string& file, std::vector<uint8_t>& bytes) {
  QFile in(QFile::decodeName(file.c_str()));
  if (!in.open(QIODevice::ReadOnly)) return false;
  const qint64 size = in.size();
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxImagePixels) return false;
  bytes.resize(static_cast<size_t>(size));
  return in.read(reinterpret_cast<char*>(bytes.data()), size) == size;
}

}  // namespace

bool QtImageSource::LoadPreview(const std::string& file, std::vector<uint32_t>& rgb) {
  std::optional<std::vector<uint32_t>> preview = OnPoolThread([&file] { return DecodePreview(file); });
  if (!preview) return false;
  rgb = std::move(*preview);
  return true;
}

bool QtImageSource::LoadLayer(const std::string& file, std::optional<ImageSize> scaleTo, GreyView& image) {
  layer_ = QImage();
  // Plain grey layers at their own size are decoded here, everything else by Qt.
  if (!scaleTo) {
    std::vector<uint8_t> bytes;
    auto plain = std::make_shared<PlainGreyImage>();
    if (ReadFile(file, bytes) && DecodePlainGreyPng(bytes, kMaxImagePixels, *plain)) {
      image.pixels = plain->Row(0);
      image.width = plain->width;
      image.height = plain->height;
      image.stride = plain->stride();
      image.oneBit = plain->depth == 1;
      image.owner = std::move(plain);
      return true;
    }
  }
  layer_ = OnPoolThread([&file, scaleTo] { return DecodeGreyLayer(file, scaleTo); });
  // Null when it did not load or scale, or memory ran out converting it.
  if (layer_.isNull()) return false;
  image.pixels = layer_.constBits();
  image.oneBit = false;
  image.width = static_cast<uint32_t>(layer_.width());
  image.height = static_cast<uint32_t>(layer_.height());
  image.stride = static_cast<size_t>(layer_.bytesPerLine());
  // A shallow copy: QImage shares its pixels, and they stay while any copy holds them.
  image.owner = std::make_shared<const QImage>(layer_);
  return true;
}

}  // namespace vatcore::layerpack
