// "parameter.cfg": its key:value lines, and the number readers of its values (a text that is not
// a number reads as 0).
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <string_view>

namespace vatcore::layerpack {

// Key/value text pairs of "parameter.cfg"; keys compare exactly and case-sensitively.
using Settings = std::map<std::string, std::string, std::less<>>;

// Reads settings lines "key:value" from `in` until the first line without a colon (an empty line
// or the end of the input). The key is kept as written; the value ends at a second colon or at
// the line end (CR LF reads as LF). A later line replaces an earlier value of the same key.
Settings ReadSettings(std::istream& in);

// The value stored under `key`, or the empty text when the key is missing.
std::string_view SettingText(const Settings& settings, std::string_view key);

// Reads `text` as a decimal number (point as separator, optional exponent, surrounding white
// space ignored) and rounds it to a float; text that is not such a number gives 0.
float ParseFloatSetting(std::string_view text);

// Reads `text` as a base-10 int32 (optional sign, surrounding white space ignored); text that is
// not such an integer, or one out of the int32 range, gives 0.
int32_t ParseIntSetting(std::string_view text);

}  // namespace vatcore::layerpack
