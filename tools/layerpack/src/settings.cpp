#include "settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vatcore::layerpack {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t CountDigits(std::string_view text, size_t from) {
  size_t n = 0;
  while (from + n < text.size() && IsDigit(text[from + n])) ++n;
  return n;
}

// True when `body` (sign already removed) is digits with an optional point and exponent, so that
// words such as "inf" or "nan" and hexadecimal forms are not numbers here.
bool IsDecimalNumber(std::string_view body) {
  size_t pos = 0;
  const size_t whole = CountDigits(body, pos);
  pos += whole;
  size_t fraction = 0;
  if (pos < body.size() && body[pos] == '.') {
    fraction = CountDigits(body, pos + 1);
    pos += 1 + fraction;
  }
  if (whole + fraction == 0) return false;
  if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
    ++pos;
    if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) ++pos;
    const size_t exponent = CountDigits(body, pos);
    if (exponent == 0) return false;
    pos += exponent;
  }
  return pos == body.size();
}

// For a decimal number outside the double range: true when it is too large rather than too
// small, judged by the position of its first significant digit and its exponent.
bool ExceedsOne(std::string_view body) {
  const size_t point = std::min(body.find('.'), body.find_first_of("eE"));
  const size_t mantissaEnd = std::min(body.find_first_of("eE"), body.size());
  const size_t first = body.find_first_of("123456789");
  if (first == std::string_view::npos || first >= mantissaEnd) return false;
  // Order of magnitude of the mantissa: digits before the point, or minus the zeros after it.
  int64_t order = first < point ? static_cast<int64_t>(std::min(point, mantissaEnd) - first)
                                : -static_cast<int64_t>(first - point - 1);
  if (mantissaEnd < body.size()) {
    size_t pos = mantissaEnd + 1;
    const bool negative = body[pos] == '-';
    if (body[pos] == '+' || body[pos] == '-') ++pos;
    int64_t exponent = 0;
    for (; pos < body.size(); ++pos) exponent = std::min<int64_t>(exponent * 10 + (body[pos] - '0'), 1'000'000'000);
    order += negative ? -exponent : exponent;
  }
  return order > 0;
}

// Rounds a double to the nearest float, ties to even, overflowing to infinity as IEEE rounding
// does, without relying on an out-of-range conversion.
float RoundToFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  const double magnitude = std::fabs(value);
  if (magnitude <= kMax) return static_cast<float>(value);
  // Between the largest float and the midpoint to the next power of two the result is the
  // largest float; the midpoint itself rounds to even, which is infinity.
  const float rounded = magnitude < kMax + std::ldexp(1.0, 103) ? std::numeric_limits<float>::max()
                                                                : std::numeric_limits<float>::infinity();
  return value < 0 ? -rounded : rounded;
}

}  // namespace

Settings ReadSettings(std::istream& in) {
  Settings settings;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    const bool endedByNewline = !in.eof();
    if (endedByNewline && !line.empty() && line.back() == '\r') line.pop_back();
    // The file is UTF-8; a byte order mark in front of the first key is not part of it.
    if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    first = false;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) break;
    const size_t second = line.find(':', colon + 1);
    const size_t valueEnd = second == std::string::npos ? line.size() : second;
    settings.insert_or_assign(line.substr(0, colon), line.substr(colon + 1, valueEnd - colon - 1));
  }
  return settings;
}

std::string_view SettingText(const Settings& settings, std::string_view key) {
  const auto it = settings.find(key);
  return it == settings.end() ? std::string_view() : std::string_view(it->second);
}

float ParseFloatSetting(std::string_view text) {
  text = Trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!IsDecimalNumber(text)) return 0.0f;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return 0.0f;
  if (error == std::errc::result_out_of_range) {
    value = ExceedsOne(text) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc()) {
    return 0.0f;
  }
  const float rounded = RoundToFloat(value);
  return negative ? -rounded : rounded;
}

int32_t ParseIntSetting(std::string_view text) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return 0;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace vatcore::layerpack
