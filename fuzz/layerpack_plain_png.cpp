// Fuzz target of layerpack's plain grey PNG reader: any file either is refused or decodes to
// rows of exactly the declared size; and a one-bit image codes to the same run-length code as
// the same pixels a byte each.
//
// Input: the file's bytes.
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "plain_png.h"
#include "run_length.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  vatcore::layerpack::PlainGreyImage image;
  if (!vatcore::layerpack::DecodePlainGreyPng(file, uint64_t{1} << 22, image)) return 0;
  FUZZ_REQUIRE(image.depth == 1 || image.depth == 8, "a depth other than 1 or 8");
  FUZZ_REQUIRE(image.width > 0 && image.height > 0, "an empty image decoded");
  FUZZ_REQUIRE(image.rows.size() == image.stride() * image.height, "rows of another size than declared");
  if (image.depth != 1) return 0;
  std::vector<uint8_t> grey(size_t{image.width} * image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      grey[size_t{y} * image.width + x] = ((image.Row(y)[x / 8] >> (7 - x % 8)) & 1u) != 0 ? 255 : 0;
    }
  }
  vatcore::layerpack::GreyView bits{image.Row(0), image.width, image.height, image.stride(), nullptr};
  bits.oneBit = true;
  std::vector<uint8_t> fromBits, fromBytes;
  vatcore::layerpack::EncodeLayer(bits, fromBits);
  vatcore::layerpack::EncodeLayer(
      vatcore::layerpack::GreyView{grey.data(), image.width, image.height, image.width, nullptr}, fromBytes);
  FUZZ_REQUIRE(fromBits == fromBytes, "the one-bit code differs from the byte code");
  return 0;
}
