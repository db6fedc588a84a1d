#include "plain_png.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace vatcore::layerpack {
namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Undoes the filter of one row of `length` bytes in place; `previous` is the row above after
// its own filter was undone (zeros for the first row). One byte a pixel or less: the byte to the
// left is the one before.
bool Unfilter(uint8_t type, uint8_t* row, const uint8_t* previous, size_t length) {
  switch (type) {
    case 0:
      return true;
    case 1:
      for (size_t i = 1; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
      return true;
    case 2:
      for (size_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
      return true;
    case 3:
      for (size_t i = 0; i < length; ++i) {
        const unsigned left = i == 0 ? 0 : row[i - 1];
        row[i] = static_cast<uint8_t>(row[i] + ((left + previous[i]) >> 1));
      }
      return true;
    case 4:
      for (size_t i = 0; i < length; ++i) {
        const int a = i == 0 ? 0 : row[i - 1];
        const int b = previous[i];
        const int c = i == 0 ? 0 : previous[i - 1];
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        row[i] = static_cast<uint8_t>(row[i] + predictor);
      }
      return true;
    default:
      return false;
  }
}

// Inflates the zlib stream `data` into exactly `out.size()` bytes; false unless the stream ends,
// checksum included, exactly there and nothing follows it.
bool InflateExactly(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  const bool exact = status == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
  inflateEnd(&z);
  return exact;
}

// Reads the IHDR chunk's 13-byte `body` into `image` (size and depth): false unless it is
// greyscale at 1 or 8 bits, deflate, adaptive filters, not interlaced, and 1 to `maxPixels` pixels.
bool ReadHeaderChunk(const uint8_t* body, uint64_t maxPixels, PlainGreyImage& image) {
  image.width = BigEndian32(body);
  image.height = BigEndian32(body + 4);
  image.depth = body[8];
  // Greyscale, deflate, adaptive filters, not interlaced.
  if (body[9] != 0 || body[10] != 0 || body[11] != 0 || body[12] != 0) return false;
  if (image.depth != 1 && image.depth != 8) return false;
  return image.width != 0 && image.height != 0 && uint64_t{image.width} * image.height <= maxPixels;
}

// Walks the chunks of `bytes` after the signature up to an empty IEND that ends the file: checks
// each chunk's length and checksum, reads the one IHDR (first) into `image` and gathers the IDAT
// bodies into `data`. False at any other chunk, a second header or a stray byte.
bool ReadChunks(const std::vector<uint8_t>& bytes, uint64_t maxPixels, PlainGreyImage& image,
                std::vector<uint8_t>& data) {
  size_t at = kSignature.size();
  bool header = false, ended = false;
  while (!ended) {
    if (bytes.size() - at < 12) return false;
    const uint32_t length = BigEndian32(&bytes[at]);
    if (length > bytes.size() - at - 12) return false;
    const uint8_t* type = &bytes[at + 4];
    const uint8_t* body = type + 4;
    const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), type, length + 4));
    if (crc != BigEndian32(body + length)) return false;
    at += size_t{length} + 12;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (header || length != 13) return false;
      if (!ReadHeaderChunk(body, maxPixels, image)) return false;
      header = true;
    } else if (!header) {
      return false;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      data.insert(data.end(), body, body + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = length == 0;
      if (!ended) return false;
    } else {
      return false;  // any other chunk: for the general decoder
    }
  }
  return at == bytes.size();
}

// Undoes the filter of every row of `image` in place; false at an unknown filter type.
bool UnfilterRows(PlainGreyImage& image) {
  const size_t rowBytes = image.RowBytes();
  const size_t stride = image.stride();
  const std::vector<uint8_t> zeros(rowBytes, 0);
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.rows.data() + size_t{y} * stride;
    const uint8_t* previous = y == 0 ? zeros.data() : row - stride + 1;
    if (!Unfilter(row[0], row + 1, previous, rowBytes)) return false;
  }
  return true;
}

}  // namespace

bool DecodePlainGreyPng(const std::vector<uint8_t>& bytes, uint64_t maxPixels, PlainGreyImage& image) {
  if (bytes.size() < kSignature.size() || std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) != 0) {
    return false;
  }
  std::vector<uint8_t> data;
  if (!ReadChunks(bytes, maxPixels, image, data)) return false;
  if (data.empty() || data.size() > UINT32_MAX) return false;
  const size_t stride = image.stride();
  if (stride * image.height > UINT32_MAX) return false;
  image.rows.resize(stride * image.height);
  if (!InflateExactly(data, image.rows)) return false;
  return UnfilterRows(image);
}

}  // namespace vatcore::layerpack
