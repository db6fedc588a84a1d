// Fuzz target of the layer codecs: every decoder on the same bytes as layer data, and the
// encoders on an image made from them.
//
// A decoder either gives width × height greys of its format's alphabet, which its encoder codes
// back to data that decode to the same image, or refuses with a LayerDataError; nothing else.
// The image, coded by each encoder (and by the Chitu V2 encoder in row order for RLE1), decodes
// to what the format keeps of it.
//
// Input: width − 1 (2 bytes, little-endian, modulo 1024), height − 1 (1 byte, modulo 16), the
// RLE1 level sets − 1 (1 byte, modulo 16), then the layer data. The image reads the layer data as
// (grey, count) pairs, each a run of count + 1 pixels (count × 64 + 1 from 0xC0 up); pixels past
// the last pair are dark.
#include <cstdint>
#include <string>
#include <vector>

#include "chitu_v2_columns.h"
#include "fuzz_input.h"
#include "layer_codecs.h"

namespace {

using vatcore::rasterpack::LayerFormat;
using Bytes = std::vector<uint8_t>;

constexpr LayerFormat kAll[] = {LayerFormat::kGoo, LayerFormat::kCtb, LayerFormat::kPw0, LayerFormat::kPhotons,
                                LayerFormat::kRle1};

uint8_t Kept(LayerFormat format, uint8_t grey) {
  switch (format) {
    case LayerFormat::kCtb:
      return grey >> 1 == 0 ? 0 : static_cast<uint8_t>(grey | 1);
    case LayerFormat::kPw0:
      return static_cast<uint8_t>((grey >> 4) * 17);
    case LayerFormat::kPhotons:
      return grey >= 128 ? 255 : 0;
    default:
      return grey;
  }
}

Bytes ToVector(const vatcore::rasterpack::LayerBytes& layer) {
  return Bytes(layer.bytes().begin(), layer.bytes().end());
}

// The RLE1 level sets of `grey` from the Chitu V2 encoder in row order.
Bytes Rle1Sets(const Bytes& grey, uint32_t width, uint32_t height, uint32_t sets) {
  std::vector<uint32_t> words(grey.size());
  for (size_t i = 0; i < grey.size(); ++i) words[i] = 0xFF000000u | grey[i] * 0x010101u;
  vatcore::rasterpack::ChituV2Chunks chunks;
  vatcore::rasterpack::EncodeChituV2(words.data(), {width, height, 0, 0, width, height}, static_cast<uint8_t>(sets),
                                     true, chunks);
  return Bytes(chunks.bytes.data(), chunks.bytes.data() + chunks.bytes.size());
}

// The grey of a pixel lit in the level sets whose thresholds `grey` passes.
uint8_t Rle1Grey(uint8_t grey, uint32_t sets) {
  uint32_t c = 0;
  for (uint32_t level = 0; level < sets; ++level) {
    c += (0xFF000000u | grey * 0x010101u) > vatcore::rasterpack::LevelThreshold(sets, level) ? 1 : 0;
  }
  return c == 0 ? 0 : static_cast<uint8_t>(c * 256 / sets - 1);
}

Bytes Encoded(LayerFormat format, const Bytes& grey, uint32_t width, uint32_t height, uint32_t sets) {
  if (format == LayerFormat::kRle1) return Rle1Sets(grey, width, height, sets);
  return ToVector(vatcore::rasterpack::EncodeLayer(format, grey.data(), width, height));
}

Bytes Decoded(LayerFormat format, const Bytes& data, uint32_t width, uint32_t height, uint32_t sets) {
  return ToVector(vatcore::rasterpack::DecodeLayer(format, data.data(), data.size(), width, height, sets));
}

bool InAlphabet(LayerFormat format, uint8_t grey, uint32_t sets) {
  if (format == LayerFormat::kRle1) {
    for (uint32_t c = 0; c <= sets; ++c) {
      if (grey == (c == 0 ? 0 : c * 256 / sets - 1)) return true;
    }
    return false;
  }
  return Kept(format, grey) == grey;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint32_t width = 1 + in.U16() % 1024;
  const uint32_t height = 1 + in.Byte() % 16;
  const uint32_t sets = 1 + in.Byte() % 16;
  const std::string rest = in.Rest();
  const Bytes layer(rest.begin(), rest.end());
  const size_t pixels = size_t{width} * height;

  for (LayerFormat format : kAll) {
    const char* name = vatcore::rasterpack::LayerFormatName(format);
    Bytes grey;
    try {
      grey = Decoded(format, layer, width, height, sets);
    } catch (const vatcore::rasterpack::LayerDataError&) {
      continue;
    }
    if (grey.size() != pixels) fuzz::Fail(std::string(name) + ": decoded to the wrong size");
    for (uint8_t g : grey) {
      if (!InAlphabet(format, g, sets)) fuzz::Fail(std::string(name) + ": decoded a grey the format cannot hold");
    }
    if (Decoded(format, Encoded(format, grey, width, height, sets), width, height, sets) != grey) {
      fuzz::Fail(std::string(name) + ": a decoded layer does not survive coding again");
    }
  }

  Bytes image(pixels, 0);
  for (size_t at = 0, i = 0; i + 1 < layer.size() && at < pixels; i += 2) {
    const size_t n = layer[i + 1] >= 0xC0 ? (layer[i + 1] - 0xBFu) * 64 + 1 : layer[i + 1] + 1u;
    for (size_t k = 0; k < n && at < pixels; ++k) image[at++] = layer[i];
  }
  uint8_t rle1Grey[256];
  for (uint32_t g = 0; g < 256; ++g) rle1Grey[g] = Rle1Grey(static_cast<uint8_t>(g), sets);
  for (LayerFormat format : kAll) {
    Bytes expected = image;
    for (uint8_t& g : expected) g = format == LayerFormat::kRle1 ? rle1Grey[g] : Kept(format, g);
    if (Decoded(format, Encoded(format, image, width, height, sets), width, height, sets) != expected) {
      fuzz::Fail(std::string(vatcore::rasterpack::LayerFormatName(format)) + ": the image does not round trip");
    }
  }
  return 0;
}
