// GOO image data: 0x55, run chunks, then the one's complement of the chunks' byte sum. The
// encoder writes runs only (no difference chunks: never longer, always valid), each in the
// shortest length form; the decoder also reads difference chunks.
#include <algorithm>

#include "grey_runs.h"
#include "layer_codecs.h"
#include "layer_stream.h"

namespace vatcore::rasterpack {
namespace {

constexpr uint8_t kLead = 0x55;
constexpr uint32_t kMaxChunkRun = 0xFFFFFFF;  // 28 bits: the low nibble and three length bytes

// One run chunk of n (1 to kMaxChunkRun) pixels of `value`; returns the sum of its bytes.
uint32_t PutRunChunk(LayerWriter& out, uint8_t value, uint32_t n) {
  const uint32_t type = value == 0 ? 0x00 : value == 0xFF ? 0xC0 : 0x40;
  const uint32_t form = n <= 0xF ? 0 : n <= 0xFFF ? 1 : n <= 0xFFFFF ? 2 : 3;
  const uint8_t lead = static_cast<uint8_t>(type | form << 4 | (n & 0xF));
  uint32_t sum = lead;
  out.Put(lead);
  if (type == 0x40) {
    out.Put(value);
    sum += value;
  }
  for (uint32_t k = form; k > 0; --k) {
    const uint8_t byte = static_cast<uint8_t>(n >> (4 + 8 * (k - 1)));
    out.Put(byte);
    sum += byte;
  }
  return sum;
}

}  // namespace

LayerBytes EncodeGooLayer(const uint8_t* grey, size_t pixels) {
  // At most two bytes a pixel (a one-pixel grey run), plus the lead and checksum bytes.
  LayerWriter out(2 * pixels + 2);
  out.Put(kLead);
  uint32_t sum = 0;
  for (size_t i = 0; i < pixels;) {
    const uint8_t value = grey[i];
    const size_t end = RunEnd(grey, i + 1, pixels, value, 0xFF);
    for (size_t n = end - i; n > 0;) {
      const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(n, kMaxChunkRun));
      sum += PutRunChunk(out, value, chunk);
      n -= chunk;
    }
    i = end;
  }
  out.Put(static_cast<uint8_t>(~sum));
  return out.Finish();
}

void DecodeGooLayer(const uint8_t* data, size_t size, uint8_t* grey, size_t pixels) {
  LayerCursor in(LayerFormat::kGoo, data, size, pixels);
  if (size == 0) in.Fail("no lead byte", 0);
  if (data[0] != kLead) in.Fail("lead byte is " + HexByte(data[0]) + ", not 0x55", 0);
  if (size < 2) in.Fail("no checksum byte", 1);
  in.Next(0);
  in.Limit(size - 1);  // the chunks stop before the checksum byte
  int previous = -1;   // the value of the last run, for difference chunks
  size_t filled = 0;
  while (filled < pixels) {
    const size_t start = in.Pos();
    const uint8_t lead = in.Next(filled);
    int value = 0;
    uint32_t n = 0;
    if ((lead >> 6) == 2) {
      if (previous < 0) in.Fail("difference chunk before any run", start);
      const int d = lead & 0xF;
      value = (lead & 0x20) ? previous - d : previous + d;
      if (value < 0 || value > 0xFF) {
        in.Fail("difference chunk takes " + HexByte(static_cast<uint32_t>(previous)) + " out of 0x00 to 0xFF", start);
      }
      n = (lead & 0x10) ? in.Next(filled) : 1;
    } else {
      value = (lead >> 6) == 0 ? 0x00 : (lead >> 6) == 3 ? 0xFF : in.Next(filled);
      if ((lead >> 6) == 1 && (value == 0x00 || value == 0xFF)) {
        in.Fail("grey run chunk holds " + HexByte(static_cast<uint32_t>(value)) + " (0x01 to 0xFE only)", start);
      }
      n = lead & 0xF;
      for (uint32_t k = (lead >> 4) & 3; k > 0; --k) n |= uint32_t{in.Next(filled)} << (4 + 8 * (k - 1));
    }
    in.CheckRun(n, filled, start);
    std::memset(grey + filled, value, n);
    filled += n;
    previous = value;
  }
  in.CheckNothingLeft();
  uint32_t sum = 0;
  for (size_t i = 1; i + 1 < size; ++i) sum += data[i];
  const uint8_t expected = static_cast<uint8_t>(~sum);
  if (data[size - 1] != expected) {
    in.Fail("checksum is " + HexByte(data[size - 1]) + ", the chunks give " + HexByte(expected), size - 1);
  }
}

}  // namespace vatcore::rasterpack
