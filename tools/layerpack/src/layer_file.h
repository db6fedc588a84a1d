// The layer file: its header, preview and layer records, written in one pass to a sink or a file,
// with the result code of each way it can fail.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "byte_sink.h"
#include "image_source.h"
#include "machine.h"
#include "result_code.h"

namespace vatcore::layerpack {

// What a layer file is written from.
struct LayerFileJob {
  int32_t typeCode = 0;  // 10 or 30
  ParameterBlock parameters{};
  int32_t totalLayer = 0;  // layers 1.png to totalLayer.png; 0 or less writes none
};

inline constexpr size_t kHeaderSize = 172;  // magic up to the constant 4 before the preview

// The header bytes from offset 0 to 171: magic "Vantry3D", 0xFF000001, 1, type code, 0, 34, the
// parameter block, the layer count and 4, all little-endian.
std::vector<uint8_t> HeaderBytes(const LayerFileJob& job);

// Appends the preview section: width 120 and height 150 as little-endian int32, then each of the
// 120 × 150 pixels of `rgb` (0xAARRGGBB, alpha ignored) as big-endian RGB565.
void AppendPreviewBytes(const std::vector<uint32_t>& rgb, std::vector<uint8_t>& out);

// The size of layers in the file for a machine type: type 10 is scaled to 480 × 854, type 30
// keeps each image's own size.
std::optional<ImageSize> LayerSizeFor(int32_t typeCode);

// Writes the whole layer file to `sink` in one pass, reading "preview.png" and the layer images
// from `images`, and printing "percent:" lines on `progress`. Returns 0, -5 (preview), -6 (a
// layer) or -7 (a write failed); what was written before a failure stays. The layer images are
// decoded on a second thread, at most two ahead of the one being coded and written (so `images`
// is used from that thread, one call at a time, once the preview is read); `encodeBuffer` is
// reused for each layer's code.
ResultCode WriteLayerStream(ByteSink& sink, ImageSource& images, const LayerFileJob& job,
                            std::vector<uint8_t>& encodeBuffer, std::ostream& progress);

// Creates or truncates `path` and writes the layer file into it: -4 when it cannot be opened,
// -7 when closing reveals bytes that were not written, otherwise as WriteLayerStream.
ResultCode WriteLayerFile(const std::string& path, ImageSource& images, const LayerFileJob& job,
                          std::vector<uint8_t>& encodeBuffer, std::ostream& progress);

}  // namespace vatcore::layerpack
