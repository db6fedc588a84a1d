// Fuzz target of the layerpack settings reader, number parsers and machine check.
//
// Settings text (any bytes): reading is deterministic; keys and values hold no colon and no line
// break; writing the settings back as "key:value" lines and reading them again gives the same
// settings; an integer value reads as the same number through the float parser; and padding
// the numeric values with white space changes neither the machine check nor the parameter
// block. Numbers: a finite float written with nine significant digits, and any int32 written
// in decimal, read back exactly; and a declared size's ×1000 check value never decreases as
// the size grows.
//
// Input: a flags byte (white space and sign around the written numbers), a float (4 bytes, any
// bits), an int32 (4 bytes), two sizes (4 bytes each, any bits), then the settings text.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "fuzz_input.h"
#include "machine.h"
#include "settings.h"

namespace {

namespace layerpack = vatcore::layerpack;
using layerpack::Settings;

Settings Read(const std::string& text) {
  std::istringstream in(text);
  return layerpack::ReadSettings(in);
}

// The settings as a file: a byte order mark, then one "key:value" line each, ended by CR LF,
// which reads as LF (so a value's own last CR stays).
std::string Write(const Settings& settings) {
  std::string text = "\xEF\xBB\xBF";
  for (const auto& [key, value] : settings) text += key + ":" + value + "\r\n";
  return text;
}

std::string Padded(const std::string& text, uint8_t flags) {
  static const char* const kPads[] = {"", " ", "\t", " \t\r", "\n", "\v\f"};
  return kPads[flags % 6] + text + kPads[(flags >> 3) % 6];
}

void CheckText(const std::string& text) {
  const Settings settings = Read(text);
  FUZZ_REQUIRE(Read(text) == settings, "reading the same text twice gives different settings");
  for (const auto& [key, value] : settings) {
    FUZZ_REQUIRE(key.find_first_of(":\n") == std::string::npos, "a key holds a colon or a line break");
    FUZZ_REQUIRE(value.find_first_of(":\n") == std::string::npos, "a value holds a colon or a line break");
    const int32_t asInt = layerpack::ParseIntSetting(value);
    FUZZ_REQUIRE(asInt == 0 || std::bit_cast<uint32_t>(layerpack::ParseFloatSetting(value)) ==
                                   std::bit_cast<uint32_t>(static_cast<float>(asInt)),
                 "the integer value \"" + value + "\" reads as another number through the float parser");
  }
  FUZZ_REQUIRE(Read(Write(settings)) == settings, "settings written back read differently");

  // White space around the numeric values is ignored.
  Settings padded = settings;
  for (const char* key : {"machineX", "machineY", "machineZ", "resolutionX", "resolutionY", "ZThick", "liftSpeed"}) {
    const auto it = padded.find(key);
    if (it != padded.end()) it->second = " \t" + it->second + "\r ";
  }
  const std::optional<layerpack::Machine> machine = layerpack::CheckMachine(settings);
  const std::optional<layerpack::Machine> paddedMachine = layerpack::CheckMachine(padded);
  FUZZ_REQUIRE(
      machine.has_value() == paddedMachine.has_value() && (!machine || machine->typeCode == paddedMachine->typeCode),
      "white space around the sizes changes the machine check");
  const layerpack::MachineRecord record = machine ? machine->record : layerpack::MachineRecord{1, 2, 3, 4, 5};
  const layerpack::ParameterBlock block = layerpack::FillParameterBlock(record, settings);
  const layerpack::ParameterBlock paddedBlock = layerpack::FillParameterBlock(record, padded);
  for (size_t k = 0; k < block.size(); ++k) {
    FUZZ_REQUIRE(std::bit_cast<uint32_t>(block[k]) == std::bit_cast<uint32_t>(paddedBlock[k]),
                 "white space around a value changes parameter slot " + std::to_string(k));
  }
}

void CheckNumbers(uint8_t flags, float f, int32_t i) {
  if (std::isfinite(f)) {
    char digits[64];
    const auto written = std::to_chars(digits, digits + sizeof digits, f, std::chars_format::general, 9);
    std::string text(digits, written.ptr);
    if ((flags & 0x40) && !std::signbit(f)) text = "+" + text;
    const float read = layerpack::ParseFloatSetting(Padded(text, flags));
    FUZZ_REQUIRE(std::bit_cast<uint32_t>(read) == std::bit_cast<uint32_t>(f),
                 "\"" + text + "\" reads back as another float");
  }
  std::string text = std::to_string(i);
  if ((flags & 0x40) && i >= 0) text = "+" + text;
  FUZZ_REQUIRE(layerpack::ParseIntSetting(Padded(text, flags)) == i, "\"" + text + "\" reads back as another int32");
  FUZZ_REQUIRE(layerpack::ParseFloatSetting(text) == static_cast<float>(i), "\"" + text + "\" reads as another float");
}

void CheckSizes(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return;
  if (b < a) std::swap(a, b);
  FUZZ_REQUIRE(layerpack::MillimetresTimes1000(a) <= layerpack::MillimetresTimes1000(b),
               "a larger size gives a smaller check value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint8_t flags = in.Byte();
  const float f = in.FloatBits();
  const int32_t i = static_cast<int32_t>(in.U32());
  const float a = in.FloatBits(), b = in.FloatBits();
  CheckNumbers(flags, f, i);
  CheckSizes(a, b);
  CheckText(in.Rest());
  return 0;
}
