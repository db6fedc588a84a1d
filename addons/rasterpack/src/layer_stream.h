// What the layer encoders and decoders share: the output block of an encoder, reserved once
// from the format's bound, and the decoders' byte cursor with their checks and messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "layer_codecs.h"

namespace vatcore::rasterpack {

// Appends to a block reserved for the worst case, so no append tests for room.
class LayerWriter {
 public:
  explicit LayerWriter(size_t bound) : block_(BlockPool::Shared().Acquire(bound)), at_(block_.data()) {}
  void Put(uint8_t byte) { *at_++ = byte; }
  void Fill(uint8_t byte, size_t count) {
    std::memset(at_, byte, count);
    at_ += count;
  }
  uint8_t* At() { return at_; }
  void Skip(size_t count) { at_ += count; }
  LayerBytes Finish() {
    const size_t size = static_cast<size_t>(at_ - block_.data());
    return {std::move(block_), size};
  }

 private:
  Block block_;
  uint8_t* at_;
};

inline std::string HexByte(uint32_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte & 0xFFu);
  return text;
}

// Reads a stream of `size` bytes that must cover exactly `pixels` pixels; every refusal is a
// LayerDataError naming the byte it is at.
class LayerCursor {
 public:
  LayerCursor(LayerFormat format, const uint8_t* data, size_t size, size_t pixels)
      : format_(format), data_(data), end_(size), pixels_(pixels) {}

  // Messages of RLE1 name the level set they are in.
  void SetScope(std::string scope) { scope_ = std::move(scope); }

  [[noreturn]] void Fail(const std::string& what, size_t offset) const {
    throw LayerDataError(format_, scope_ + what, offset);
  }

  size_t Pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= end_; }
  void Limit(size_t end) { end_ = end; }

  // The next byte; there being none means the data end before pixel `filled`.
  uint8_t Next(size_t filled) {
    if (pos_ >= end_) {
      Fail("data end after " + std::to_string(filled) + " of " + std::to_string(pixels_) + " pixels", pos_);
    }
    return data_[pos_++];
  }

  // A run of `n` pixels from pixel `filled`, coded at byte `start`: not empty, not past the end.
  void CheckRun(uint64_t n, size_t filled, size_t start) const {
    if (n == 0) Fail("run of length 0", start);
    if (n > pixels_ - filled) {
      Fail("run of " + std::to_string(n) + " pixels passes the last pixel (" + std::to_string(filled) + " of " +
               std::to_string(pixels_) + " filled)",
           start);
    }
  }

  // No byte may follow the last pixel.
  void CheckNothingLeft() const {
    if (pos_ < end_) Fail(std::to_string(end_ - pos_) + " bytes left after the last pixel", pos_);
  }

 private:
  LayerFormat format_;
  const uint8_t* data_;
  size_t pos_ = 0;
  size_t end_;
  size_t pixels_;
  std::string scope_;
};

}  // namespace vatcore::rasterpack
