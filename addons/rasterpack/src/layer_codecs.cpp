/*
 * Links format names to LayerFormat values and passes whole-layer encode and decode calls to the
 * per-format codecs. Each entry point first checks the layer size with LayerPixels, before any
 * allocation. DecodeLayer takes one pooled block of exactly `pixels` bytes and lets the chosen
 * decoder fill it or throw LayerDataError. EncodeLayer returns the encoder's own block and refuses
 * rle1.
 */
#include "layer_codecs.h"

namespace vatcore::rasterpack {

// A linear search that compares against LayerFormatName, so each name is written only once. The
// comparison is exact and case-sensitive, and an unknown name gives nullopt.
std::optional<LayerFormat> LayerFormatByName(std::string_view name) {
  constexpr LayerFormat kAll[] = {LayerFormat::kGoo, LayerFormat::kCtb, LayerFormat::kPw0, LayerFormat::kPhotons,
                                  LayerFormat::kRle1};
  for (LayerFormat format : kAll) {
    if (name == LayerFormatName(format)) return format;
  }
  return std::nullopt;
}

const char* LayerFormatName(LayerFormat format) {
  switch (format) {
    case LayerFormat::kGoo:
      return "goo";
    case LayerFormat::kCtb:
      return "ctb";
    case LayerFormat::kPw0:
      return "pw0";
    case LayerFormat::kPhotons:
      return "photons";
    case LayerFormat::kRle1:
      return "rle1";
  }
  // Reached only by a value outside the enumerators; it gives an empty name.
  return "";
}

size_t LayerPixels(uint32_t width, uint32_t height) {
  // The product is taken in 64 bits so it cannot wrap: 65536 × 65536 is 2^32 and is refused, while
  // 65536 × 32768 is exactly 2^31 and is accepted.
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels == 0 || pixels > kMaxLayerPixels) {
    throw std::invalid_argument("a layer of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is not supported: each side must be at least 1 and the layer at most " +
                                std::to_string(kMaxLayerPixels) + " pixels");
  }
  // At most 2^31, so the value fits size_t even where size_t is 32 bits.
  return static_cast<size_t>(pixels);
}

LayerDataError::LayerDataError(LayerFormat format, const std::string& what, size_t offset)
    : std::runtime_error(std::string(LayerFormatName(format)) + " layer: " + what + " at byte " +
                         std::to_string(offset)) {}

LayerBytes EncodeLayer(LayerFormat format, const uint8_t* grey, uint32_t width, uint32_t height) {
  const size_t pixels = LayerPixels(width, height);
  switch (format) {
    case LayerFormat::kGoo:
      return EncodeGooLayer(grey, pixels);
    case LayerFormat::kCtb:
      return EncodeCtbLayer(grey, pixels);
    case LayerFormat::kPw0:
      return EncodePw0Layer(grey, pixels);
    case LayerFormat::kPhotons:
      return EncodePhotonsRows(grey, pixels);
    case LayerFormat::kRle1:
      // rle1 leaves the switch and reaches the throw below.
      break;
  }
  throw std::invalid_argument("rle1 layers are encoded by the Chitu V2 encoder in row order");
}

LayerBytes DecodeLayer(LayerFormat format, const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                       uint32_t sets) {
  const size_t pixels = LayerPixels(width, height);
  // The level-set count is checked before the block is acquired, so a bad count allocates nothing.
  if (format == LayerFormat::kRle1 && (sets < 1 || sets > 255)) {
    throw std::invalid_argument("rle1 layers have 1 to 255 level sets, not " + std::to_string(sets));
  }
  LayerBytes out{BlockPool::Shared().Acquire(pixels), pixels};
  uint8_t* grey = out.block.data();
  switch (format) {
    case LayerFormat::kGoo:
      DecodeGooLayer(data, size, grey, pixels);
      break;
    case LayerFormat::kCtb:
      DecodeCtbLayer(data, size, grey, pixels);
      break;
    case LayerFormat::kPw0:
      DecodePw0Layer(data, size, grey, pixels);
      break;
    case LayerFormat::kPhotons:
      DecodePhotonsRows(data, size, grey, pixels);
      break;
    case LayerFormat::kRle1:
      DecodeRle1Layer(data, size, sets, grey, pixels);
      break;
  }
  return out;
}

}  // namespace vatcore::rasterpack
