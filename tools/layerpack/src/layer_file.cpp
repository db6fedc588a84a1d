#include "layer_file.h"

#include <bit>
#include <limits>
#include <new>

#include "progress.h"
#include "run_length.h"

namespace layerpack {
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
  if (!WriteBytes(sink, preview)) return kWriteFailed;

  const std::optional<ImageSize> layerSize = LayerSizeFor(job.typeCode);
  for (int64_t layer = 1; layer <= job.totalLayer; ++layer) {
    try {
      GreyView image;
      if (!images.LoadLayer(std::to_string(layer) + ".png", layerSize, image)) return kLayerUnloadable;
      EncodeLayer(image, encodeBuffer);
    } catch (const std::bad_alloc&) {
      // An image too large for this machine's memory is as unusable as a corrupt one.
      return kLayerUnloadable;
    }
    // The record's byte count is an int32; a code this long cannot be stored.
    if (encodeBuffer.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return kLayerUnloadable;
    std::vector<uint8_t> count;
    AppendI32(static_cast<int32_t>(encodeBuffer.size()), count);
    if (!WriteBytes(sink, count) || !WriteBytes(sink, encodeBuffer)) return kWriteFailed;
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

}  // namespace layerpack
