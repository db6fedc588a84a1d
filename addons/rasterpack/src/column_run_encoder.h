// The run splitter: cuts a stream of lit and dark samples into runs of 1 to 125 samples and
// appends one byte per run, coded by `Coding::Byte(lit, n)`. Counters carry over column ends;
// a stretch longer than 125 becomes runs of 125 and then the remainder.
#pragma once

#include <cstdint>

#include "column_scan.h"
#include "vatcore/block_pool.h"

namespace vatcore::rasterpack {

constexpr uint32_t kMaxRun = 125;

// Dark n → n; lit n → 0x80 + n.
struct ChituRunByte {
  static uint8_t Byte(bool lit, uint32_t n) { return static_cast<uint8_t>((lit ? 0x80u : 0u) + n); }
};

// (colour × 0x80 + n − 1) with its bit order reversed: bit 0 is the colour.
struct PhotonSRunByte {
  static uint8_t Byte(bool lit, uint32_t n) {
    uint32_t formed = (lit ? 0x80u : 0u) + (n - 1);
    uint32_t reversed = 0;
    for (int i = 0; i < 8; ++i) reversed |= ((formed >> i) & 1u) << (7 - i);
    return static_cast<uint8_t>(reversed);
  }
};

template <typename Coding>
class ColumnRunEncoder {
 public:
  explicit ColumnRunEncoder(GrowableBytes& out) : out_(out) {}

  // n samples of one colour (n may be 0).
  void Run(bool lit, uint64_t n) {
    if (n == 0) return;
    uint64_t& same = lit ? lit_ : dark_;
    uint64_t& other = lit ? dark_ : lit_;
    if (other > 0) {
      Emit(!lit, static_cast<uint32_t>(other));
      other = 0;
    }
    uint64_t total = same + n;
    if (total >= kMaxRun) {
      const uint8_t full = Coding::Byte(lit, kMaxRun);
      for (uint64_t k = total / kMaxRun; k > 0; --k) out_.Append(full);
      total %= kMaxRun;
    }
    same = total;
  }

  // Emits the run still open after the last sample.
  void Finish() {
    if (lit_ > 0) Emit(true, static_cast<uint32_t>(lit_));
    if (dark_ > 0) Emit(false, static_cast<uint32_t>(dark_));
    lit_ = dark_ = 0;
  }

 private:
  void Emit(bool lit, uint32_t n) { out_.Append(Coding::Byte(lit, n)); }

  GrowableBytes& out_;
  uint64_t lit_ = 0;
  uint64_t dark_ = 0;
};

// Appends the run bytes of the whole single-level column scan of `w` (packed) to `out`.
template <typename Coding>
void EncodeColumnRuns(const PackedColumns& packed, const ScreenWindow& w, GrowableBytes& out) {
  ColumnRunEncoder<Coding> encoder(out);
  ScanColumns(packed, w, encoder);
  encoder.Finish();
}

}  // namespace vatcore::rasterpack
