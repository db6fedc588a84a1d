#include "layer_file.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "progress.h"
#include "run_length.h"

namespace vatcore::layerpack {
namespace {

void AppendU32(uint32_t value, std::vector<uint8_t>& out) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendI32(int32_t value, std::vector<uint8_t>& out) { AppendU32(static_cast<uint32_t>(value), out); }

void AppendF32(float value, std::vector<uint8_t>& out) { AppendU32(std::bit_cast<uint32_t>(value), out); }

uint16_t ToRgb565(uint32_t argb) {
  const uint32_t r = (argb >> 16) & 0xFF;
  const uint32_t g = (argb >> 8) & 0xFF;
  const uint32_t b = argb & 0xFF;
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

bool WriteBytes(ByteSink& sink, const std::vector<uint8_t>& bytes) { return sink.Write(bytes.data(), bytes.size()); }

// One decoded layer as the reader hands it over, or the news that it did not load.
struct ReadLayer {
  bool loaded = false;
  GreyView image;             // its owner keeps the pixels, or they are in `copy`
  std::vector<uint8_t> copy;  // the pixels, when the source only lent them
};

// Decodes layers 1, 2, ... up to `total` on a thread of its own while the writer codes and
// writes the ones before: at most kAhead decoded layers wait, so memory does not grow with the
// layer count. The layers are handed over strictly in order; reading stops after the first
// layer that fails to load, so no image past it is opened. An exception other than running out
// of memory reaches the writer at that layer's turn.
class LayerReader {
 public:
  static constexpr size_t kAhead = 2;

  LayerReader(ImageSource& images, std::optional<ImageSize> size, int64_t total)
      : images_(images), size_(size), total_(total), thread_([this] { Run(); }) {}
  LayerReader(const LayerReader&) = delete;
  LayerReader& operator=(const LayerReader&) = delete;

  // Stops reading (a layer being decoded is finished first) and waits for the thread.
  ~LayerReader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The next layer in order, waiting for it when the reader is behind.
  ReadLayer Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || failure_; });
    if (ready_.empty()) std::rethrow_exception(failure_);
    ReadLayer layer = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return layer;
  }

 private:
  // The layer's pixels in memory of its own when the source only lent them.
  static void Keep(ReadLayer& layer) {
    GreyView& image = layer.image;
    if (image.owner != nullptr) return;
    const size_t row = image.RowBytes();
    layer.copy.resize(row * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
      std::copy_n(image.pixels + y * image.stride, row, layer.copy.data() + size_t{y} * row);
    }
    image.pixels = layer.copy.data();
    image.stride = row;
  }

  void Run() {
    try {
      for (int64_t layer = 1; layer <= total_; ++layer) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [this] { return stopping_ || ready_.size() < kAhead; });
          if (stopping_) return;
        }
        ReadLayer next;
        try {
          next.loaded = images_.LoadLayer(std::to_string(layer) + ".png", size_, next.image);
          if (next.loaded) Keep(next);
        } catch (const std::bad_alloc&) {
          // An image too large for this machine's memory is as unusable as a corrupt one.
          next = ReadLayer();
        }
        const bool last = !next.loaded;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ready_.push_back(std::move(next));
        }
        changed_.notify_all();
        if (last) return;
      }
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
      }
      changed_.notify_all();
    }
  }

  ImageSource& images_;
  const std::optional<ImageSize> size_;
  const int64_t total_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ReadLayer> ready_;
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::thread thread_;  // last: started once everything it uses is made
};

// Reads "preview.png" from `images` and writes the preview section: -5 when it does not load (or
// memory runs out), -7 when it is not written.
ResultCode WritePreview(ByteSink& sink, ImageSource& images) {
  std::vector<uint8_t> preview;
  try {
    std::vector<uint32_t> rgb;
    if (!images.LoadPreview("preview.png", rgb) || rgb.size() != size_t{kPreviewWidth} * kPreviewHeight) {
      return kPreviewUnloadable;
    }
    preview.reserve(8 + rgb.size() * 2);
    AppendPreviewBytes(rgb, preview);
  } catch (const std::bad_alloc&) {
    return kPreviewUnloadable;
  }
  return WriteBytes(sink, preview) ? kOk : kWriteFailed;
}

// Writes one layer's record, the byte count of its `code` as an int32 and the code: -6 when the
// code is too long for that count, -7 when it is not written.
ResultCode WriteLayerRecord(ByteSink& sink, const std::vector<uint8_t>& code) {
  if (code.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return kLayerUnloadable;
  std::vector<uint8_t> count;
  AppendI32(static_cast<int32_t>(code.size()), count);
  return WriteBytes(sink, count) && WriteBytes(sink, code) ? kOk : kWriteFailed;
}

}  // namespace

std::vector<uint8_t> HeaderBytes(const LayerFileJob& job) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize);
  for (char c : {'V', 'a', 'n', 't', 'r', 'y', '3', 'D'}) out.push_back(static_cast<uint8_t>(c));
  AppendU32(0xFF000001u, out);
  AppendI32(1, out);
  AppendI32(job.typeCode, out);
  AppendI32(0, out);
  AppendI32(static_cast<int32_t>(kParameterCount), out);
  for (float value : job.parameters) AppendF32(value, out);
  AppendI32(job.totalLayer, out);
  AppendI32(4, out);
  return out;
}

void AppendPreviewBytes(const std::vector<uint32_t>& rgb, std::vector<uint8_t>& out) {
  AppendI32(static_cast<int32_t>(kPreviewWidth), out);
  AppendI32(static_cast<int32_t>(kPreviewHeight), out);
  const size_t count = size_t{kPreviewWidth} * kPreviewHeight;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t pixel = i < rgb.size() ? ToRgb565(rgb[i]) : 0;
    // The only big-endian values of the file.
    out.push_back(static_cast<uint8_t>(pixel >> 8));
    out.push_back(static_cast<uint8_t>(pixel & 0xFF));
  }
}

std::optional<ImageSize> LayerSizeFor(int32_t typeCode) {
  if (typeCode == 10) return ImageSize{480, 854};
  return std::nullopt;
}

ResultCode WriteLayerStream(ByteSink& sink, ImageSource& images, const LayerFileJob& job,
                            std::vector<uint8_t>& encodeBuffer, std::ostream& progress) {
  if (!WriteBytes(sink, HeaderBytes(job))) return kWriteFailed;

  const ResultCode preview = WritePreview(sink, images);
  if (preview != kOk) return preview;

  if (job.totalLayer <= 0) return kOk;
  LayerReader reader(images, LayerSizeFor(job.typeCode), job.totalLayer);
  for (int64_t layer = 1; layer <= job.totalLayer; ++layer) {
    try {
      ReadLayer read = reader.Next();
      if (!read.loaded) return kLayerUnloadable;
      EncodeLayer(read.image, encodeBuffer);
    } catch (const std::bad_alloc&) {
      return kLayerUnloadable;
    }
    const ResultCode record = WriteLayerRecord(sink, encodeBuffer);
    if (record != kOk) return record;
    if (const std::optional<int32_t> percent = ProgressAfterLayer(layer, job.totalLayer)) {
      progress << "percent:" << *percent << std::endl;
    }
  }
  return kOk;
}

ResultCode WriteLayerFile(const std::string& path, ImageSource& images, const LayerFileJob& job,
                          std::vector<uint8_t>& encodeBuffer, std::ostream& progress) {
  FileSink file;
  if (!file.Open(path)) return kOutputUnopenable;
  const ResultCode result = WriteLayerStream(file, images, job, encodeBuffer, progress);
  const bool closed = file.Close();
  // A load failure keeps its own code; a success is only a success once every byte is out.
  if (result == kOk && !closed) return kWriteFailed;
  return result;
}

}  // namespace vatcore::layerpack
