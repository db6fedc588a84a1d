// CTB RLE7: a byte with the 7-bit grey (grey >> 1) in bits 6-0 and bit 7 set when a run length
// follows, big-endian in 1 to 4 bytes whose leading bits give their count (0, 10, 110, 1110).
// Without bit 7 the byte is one pixel.
#include <algorithm>

#include "grey_runs.h"
#include "layer_codecs.h"
#include "layer_stream.h"

namespace vatcore::rasterpack {
namespace {

constexpr uint32_t kMaxRunLength = 0xFFFFFFF;  // the 28-bit form

void PutRun(LayerWriter& out, uint8_t grey7, uint32_t n) {
  if (n == 1) {
    out.Put(grey7);
    return;
  }
  out.Put(static_cast<uint8_t>(grey7 | 0x80));
  if (n <= 0x7F) {
    out.Put(static_cast<uint8_t>(n));
  } else if (n <= 0x3FFF) {
    out.Put(static_cast<uint8_t>(0x80 | n >> 8));
    out.Put(static_cast<uint8_t>(n));
  } else if (n <= 0x1FFFFF) {
    out.Put(static_cast<uint8_t>(0xC0 | n >> 16));
    out.Put(static_cast<uint8_t>(n >> 8));
    out.Put(static_cast<uint8_t>(n));
  } else {
    out.Put(static_cast<uint8_t>(0xE0 | n >> 24));
    out.Put(static_cast<uint8_t>(n >> 16));
    out.Put(static_cast<uint8_t>(n >> 8));
    out.Put(static_cast<uint8_t>(n));
  }
}

}  // namespace

LayerBytes EncodeCtbLayer(const uint8_t* grey, size_t pixels) {
  // A run of one costs one byte and longer runs at most one a pixel, but for the pieces of runs
  // above kMaxRunLength (at most five bytes each, far fewer than their pixels).
  LayerWriter out(pixels + 8);
  for (size_t i = 0; i < pixels;) {
    const uint8_t value = grey[i];
    const size_t end = RunEnd(grey, i + 1, pixels, value, 0xFE);
    const uint8_t grey7 = value >> 1;
    for (size_t n = end - i; n > 0;) {
      const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(n, kMaxRunLength));
      PutRun(out, grey7, piece);
      n -= piece;
    }
    i = end;
  }
  return out.Finish();
}

void DecodeCtbLayer(const uint8_t* data, size_t size, uint8_t* grey, size_t pixels) {
  LayerCursor in(LayerFormat::kCtb, data, size, pixels);
  size_t filled = 0;
  while (filled < pixels) {
    const size_t start = in.Pos();
    const uint8_t lead = in.Next(filled);
    const uint8_t grey7 = lead & 0x7F;
    uint32_t n = 1;
    if (lead & 0x80) {
      const uint8_t first = in.Next(filled);
      int extra = 0;
      if ((first & 0x80) == 0) {
        n = first;
      } else if ((first & 0xC0) == 0x80) {
        n = first & 0x3F;
        extra = 1;
      } else if ((first & 0xE0) == 0xC0) {
        n = first & 0x1F;
        extra = 2;
      } else if ((first & 0xF0) == 0xE0) {
        n = first & 0x0F;
        extra = 3;
      } else {
        in.Fail("run length byte " + HexByte(first) + " has no length form", start + 1);
      }
      for (; extra > 0; --extra) n = n << 8 | in.Next(filled);
    }
    in.CheckRun(n, filled, start);
    std::memset(grey + filled, grey7 == 0 ? 0 : (grey7 << 1 | 1), n);
    filled += n;
  }
  in.CheckNothingLeft();
}

}  // namespace vatcore::rasterpack
