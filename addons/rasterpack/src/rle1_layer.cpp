// CBDDLP RLE1 decoding: `sets` level sets back to back, each a complete 1-bit stream of run
// bytes (bit 7 lit, bits 6-0 a run of 1 to 127). A pixel lit in c sets is grey c × 256 / sets − 1,
// and 0 when lit in none.
#include "layer_codecs.h"
#include "layer_stream.h"

namespace vatcore::rasterpack {

void DecodeRle1Layer(const uint8_t* data, size_t size, uint32_t sets, uint8_t* grey, size_t pixels) {
  if (sets < 1 || sets > 255) throw std::invalid_argument("rle1 layers have 1 to 255 level sets");
  // `grey` counts the sets each pixel is lit in, then takes the grey of its count.
  std::memset(grey, 0, pixels);
  LayerCursor in(LayerFormat::kRle1, data, size, pixels);
  for (uint32_t set = 0; set < sets; ++set) {
    if (sets > 1) in.SetScope("level set " + std::to_string(set) + ": ");
    size_t filled = 0;
    while (filled < pixels) {
      const size_t start = in.Pos();
      const uint8_t byte = in.Next(filled);
      const uint32_t n = byte & 0x7F;
      in.CheckRun(n, filled, start);
      if (byte & 0x80) {
        for (uint8_t *p = grey + filled, *end = p + n; p < end; ++p) ++*p;
      }
      filled += n;
    }
  }
  in.SetScope("");
  in.CheckNothingLeft();
  uint8_t greyOfCount[256] = {};
  for (uint32_t c = 1; c <= sets; ++c) greyOfCount[c] = static_cast<uint8_t>(c * 256 / sets - 1);
  for (size_t i = 0; i < pixels; ++i) grey[i] = greyOfCount[grey[i]];
}

}  // namespace vatcore::rasterpack
