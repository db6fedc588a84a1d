// Layer image codecs of the print files: 8-bit grey images (row-major, row 0 first, one byte a
// pixel, 0 dark … 255 full) to and from the layer data of GOO, CTB (RLE7), Photon Workshop
// (pw0Img), Photon S and, for decoding only, CBDDLP (RLE1; its encoder is EncodeChituV2 in row
// order). Every format runs its pixels row-major with runs crossing row ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vatcore/block_pool.h"

namespace vatcore::rasterpack {

enum class LayerFormat { kGoo, kCtb, kPw0, kPhotons, kRle1 };

// "goo", "ctb", "pw0", "photons", "rle1"; the name of a format in messages.
std::optional<LayerFormat> LayerFormatByName(std::string_view name);
const char* LayerFormatName(LayerFormat format);

// The largest layer the codecs take: 2^31 pixels.
constexpr uint64_t kMaxLayerPixels = uint64_t{1} << 31;

// width × height, or std::invalid_argument naming both when a side is 0 or the product is
// above kMaxLayerPixels. Every codec checks its size this way before it allocates.
size_t LayerPixels(uint32_t width, uint32_t height);

// A layer's bytes: the first `size` bytes of a pooled block.
struct LayerBytes {
  Block block;
  size_t size = 0;
  std::span<const uint8_t> bytes() const { return {block.data(), size}; }
};

// A decoder's refusal: "<format> layer: <what is wrong> at byte <offset>".
class LayerDataError : public std::runtime_error {
 public:
  LayerDataError(LayerFormat format, const std::string& what, size_t offset);
};

// The layer data of `grey` (width × height bytes) in `format`; std::invalid_argument for rle1,
// whose data come from the Chitu V2 encoder.
LayerBytes EncodeLayer(LayerFormat format, const uint8_t* grey, uint32_t width, uint32_t height);

// The grey image of `size` bytes of layer data, strictly: data that end early (photons aside,
// whose missing pixels are dark), runs past the last pixel, bytes left after it, a zero-length
// run, a bad GOO lead byte or checksum throw LayerDataError. `sets` (1 to 255) is the number of
// RLE1 level sets back to back in `data`; the other formats ignore it.
LayerBytes DecodeLayer(LayerFormat format, const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                       uint32_t sets);

// The encoders and decoders one by one, as EncodeLayer and DecodeLayer call them.
LayerBytes EncodeGooLayer(const uint8_t* grey, size_t pixels);
LayerBytes EncodeCtbLayer(const uint8_t* grey, size_t pixels);
LayerBytes EncodePw0Layer(const uint8_t* grey, size_t pixels);
LayerBytes EncodePhotonsRows(const uint8_t* grey, size_t pixels);
void DecodeGooLayer(const uint8_t* data, size_t size, uint8_t* grey, size_t pixels);
void DecodeCtbLayer(const uint8_t* data, size_t size, uint8_t* grey, size_t pixels);
void DecodePw0Layer(const uint8_t* data, size_t size, uint8_t* grey, size_t pixels);
void DecodePhotonsRows(const uint8_t* data, size_t size, uint8_t* grey, size_t pixels);
void DecodeRle1Layer(const uint8_t* data, size_t size, uint32_t sets, uint8_t* grey, size_t pixels);

}  // namespace vatcore::rasterpack
