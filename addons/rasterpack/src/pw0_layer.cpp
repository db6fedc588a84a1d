// Photon Workshop pw0Img: 4-bit levels (grey >> 4). Levels 0 and 15 take two bytes a record
// (level, 12-bit run of 1 to 4095), the others one (level, run of 1 to 15); longer runs are
// several records. No check bytes follow the records.
#include "grey_runs.h"
#include "layer_codecs.h"
#include "layer_stream.h"

namespace vatcore::rasterpack {

LayerBytes EncodePw0Layer(const uint8_t* grey, size_t pixels) {
  // A lone dark or full pixel costs two bytes; nothing costs more a pixel.
  LayerWriter out(2 * pixels);
  for (size_t i = 0; i < pixels;) {
    const uint8_t value = grey[i];
    const size_t end = RunEnd(grey, i + 1, pixels, value, 0xF0);
    const uint32_t level = value >> 4;
    size_t n = end - i;
    if (level == 0 || level == 15) {
      const uint8_t full[2] = {static_cast<uint8_t>(level << 4 | 0x0F), 0xFF};
      for (; n > 4095; n -= 4095) {
        out.Put(full[0]);
        out.Put(full[1]);
      }
      out.Put(static_cast<uint8_t>(level << 4 | n >> 8));
      out.Put(static_cast<uint8_t>(n));
    } else {
      out.Fill(static_cast<uint8_t>(level << 4 | 15), n / 15);
      if (n % 15 != 0) out.Put(static_cast<uint8_t>(level << 4 | n % 15));
    }
    i = end;
  }
  return out.Finish();
}

void DecodePw0Layer(const uint8_t* data, size_t size, uint8_t* grey, size_t pixels) {
  LayerCursor in(LayerFormat::kPw0, data, size, pixels);
  size_t filled = 0;
  while (filled < pixels) {
    const size_t start = in.Pos();
    const uint8_t lead = in.Next(filled);
    const uint32_t level = lead >> 4;
    uint32_t n = lead & 0x0F;
    if (level == 0 || level == 15) n = n << 8 | in.Next(filled);
    in.CheckRun(n, filled, start);
    std::memset(grey + filled, static_cast<int>(level * 17), n);
    filled += n;
  }
  in.CheckNothingLeft();
}

}  // namespace vatcore::rasterpack
