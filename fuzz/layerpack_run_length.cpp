// Fuzz target of the layerpack run-length code: decoding the code of an image, as run_length.h
// describes it, gives back the level (grey AND 0xF0) of every pixel in order, rows top to bottom
// without the bytes between rows; and one run of any length decodes to that length.
//
// Input: width (2 bytes, 0 to 400), height (1 byte, 0 to 40), the bytes between rows (1 byte,
// 0 to 15), a run length (8 bytes) and level (1 byte) for the single run, the old contents of
// the code buffer (1 byte: its size), then the image bytes row by row (stride = width + gap).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "run_length.h"

namespace {

struct Run {
  uint8_t level;
  uint64_t length;
};

// The decoder: a stretch of bytes with one high nibble is one run; its low nibbles are the
// base-16 digits of the length, most significant first, the first never 0. Adjacent runs have
// different levels, since runs are maximal.
std::vector<Run> Decode(const std::vector<uint8_t>& code) {
  std::vector<Run> runs;
  for (size_t i = 0; i < code.size();) {
    const uint8_t level = code[i] & 0xF0;
    FUZZ_REQUIRE((code[i] & 0x0F) != 0, "a run length starts with the digit 0 at byte " + std::to_string(i));
    uint64_t length = 0;
    size_t digits = 0;
    for (; i < code.size() && (code[i] & 0xF0) == level; ++i, ++digits) {
      FUZZ_REQUIRE(digits < 16, "a run length of more than 16 digits");
      length = length * 16 + (code[i] & 0x0F);
    }
    runs.push_back({level, length});
  }
  return runs;
}

void CheckImage(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, size_t stride,
                std::vector<uint8_t> code) {
  vatcore::layerpack::EncodeLayer(vatcore::layerpack::GreyView{bytes.data(), width, height, stride}, code);
  std::vector<uint8_t> levels;
  for (const Run& run : Decode(code)) {
    FUZZ_REQUIRE(run.length <= uint64_t{width} * height - levels.size(), "the runs hold more pixels than the image");
    levels.insert(levels.end(), run.length, run.level);
  }
  std::vector<uint8_t> expected;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) expected.push_back(bytes[y * stride + x] & 0xF0);
  }
  FUZZ_REQUIRE(levels == expected, "the decoded levels differ from the image's");
}

void CheckSingleRun(uint64_t length, uint8_t level) {
  if (length == 0) return;  // a run has at least one pixel
  std::vector<uint8_t> code = {0x55};
  vatcore::layerpack::AppendRun(length, level & 0xF0, code);
  FUZZ_REQUIRE(code[0] == 0x55, "AppendRun changes what the code held");
  code.erase(code.begin());
  const std::vector<Run> runs = Decode(code);
  FUZZ_REQUIRE(runs.size() == 1 && runs[0].length == length && runs[0].level == (level & 0xF0),
               "a run of " + std::to_string(length) + " decodes otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint32_t width = in.InRange(0, 400);
  const uint32_t height = in.InRange(0, 40);
  const size_t stride = width + in.InRange(0, 15);
  const uint64_t length = in.U64();
  const uint8_t level = in.Byte();
  const std::vector<uint8_t> oldCode(in.Byte(), 0xAB);
  std::vector<uint8_t> bytes(stride * height);
  for (uint8_t& b : bytes) b = in.Byte();
  CheckImage(bytes, width, height, stride, oldCode);
  CheckSingleRun(length, level);
  return 0;
}
