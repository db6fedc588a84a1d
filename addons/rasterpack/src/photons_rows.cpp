// Photon S run bytes in row order: one byte a run of 1 to 128 pixels, lit when grey >= 128;
// the byte is colour × 0x80 + n − 1 with its bit order reversed (bit 0 the colour), the coding
// of the column encoder, whose runs stop at 125 while these go to the 128 the byte holds.
#include "grey_runs.h"
#include "layer_codecs.h"
#include "layer_stream.h"

namespace vatcore::rasterpack {
namespace {

constexpr size_t kMaxRun = 128;

uint8_t RunByte(bool lit, size_t n) {
  const uint32_t formed = (lit ? 0x80u : 0u) + static_cast<uint32_t>(n - 1);
  uint32_t reversed = 0;
  for (int b = 0; b < 8; ++b) reversed |= ((formed >> b) & 1u) << (7 - b);
  return static_cast<uint8_t>(reversed);
}

// The run length of a byte: bits 7..1 hold n − 1 with bit 7 its lowest.
uint32_t RunOfByte(uint8_t byte) {
  uint32_t m = 0;
  for (int b = 0; b < 7; ++b) m |= ((byte >> (7 - b)) & 1u) << b;
  return m + 1;
}

}  // namespace

LayerBytes EncodePhotonsRows(const uint8_t* grey, size_t pixels) {
  LayerWriter out(pixels);  // one byte at most a pixel
  const uint8_t fullRun[2] = {RunByte(false, kMaxRun), RunByte(true, kMaxRun)};
  for (size_t i = 0; i < pixels;) {
    const uint8_t value = grey[i];
    const size_t end = RunEnd(grey, i + 1, pixels, value, 0x80);
    const bool lit = value >= 0x80;
    const size_t n = end - i;
    out.Fill(fullRun[lit], (n - 1) / kMaxRun);
    out.Put(RunByte(lit, (n - 1) % kMaxRun + 1));
    i = end;
  }
  return out.Finish();
}

void DecodePhotonsRows(const uint8_t* data, size_t size, uint8_t* grey, size_t pixels) {
  LayerCursor in(LayerFormat::kPhotons, data, size, pixels);
  size_t filled = 0;
  while (filled < pixels && !in.AtEnd()) {
    const size_t start = in.Pos();
    const uint8_t byte = in.Next(filled);
    const uint32_t n = RunOfByte(byte);
    in.CheckRun(n, filled, start);
    std::memset(grey + filled, (byte & 1) ? 0xFF : 0x00, n);
    filled += n;
  }
  in.CheckNothingLeft();
  // Data that stop early leave the rest of the layer dark.
  std::memset(grey + filled, 0, pixels - filled);
}

}  // namespace vatcore::rasterpack
