// How a layer raster encodes its pixels. Each pixel is one little-endian 32-bit word with
// R in the low byte and A in the high byte.
#pragma once

#include <bit>
#include <cstdint>

namespace vatcore::scan {

static_assert(std::endian::native == std::endian::little, "pixel words are read as little-endian");

// Solid: red not 0 and fully opaque. Every other pixel, any pixel whose alpha is not 255
// included, is background.
constexpr bool IsSolid(uint32_t v) { return (v & 0xFFu) != 0 && (v & 0xFF000000u) == 0xFF000000u; }

constexpr uint8_t BlueOf(uint32_t v) { return static_cast<uint8_t>((v >> 16) & 0xFFu); }

// A solid pixel whose blue byte is below 255 may carry a support.
constexpr bool IsCandidate(uint32_t v) { return IsSolid(v) && BlueOf(v) != 0xFFu; }

// The word a solid pixel holds once labelled with its group id.
constexpr uint32_t kLabelFlag = 0x80000000u;
constexpr uint32_t LabelWord(uint32_t id) { return kLabelFlag | id; }

}  // namespace vatcore::scan
