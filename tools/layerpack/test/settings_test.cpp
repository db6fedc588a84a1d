/*
 * Tests the settings reader and its number parsers. ReadSettings turns "key:value" lines from a
 * stream into a Settings map, and SettingText looks a key up, giving an empty string when it is
 * missing. ParseFloatSetting and ParseIntSetting turn a value's text into a number and give 0 for
 * any text they refuse. The tests pin down the edge cases a settings file may hold: line ends,
 * extra colons, spaces, a byte order mark, repeated keys and out-of-range numbers.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>

namespace vatcore::layerpack {
namespace {

// Wraps the text in a stream so each test can give a whole settings file as one literal.
Settings Read(const std::string& text) {
  std::istringstream in(text);
  return ReadSettings(in);
}

TEST(ReadSettings, StoresValueWithOrWithoutFinalLineBreak) {
  EXPECT_EQ(Read("ZThick:0.05\n"), (Settings{{"ZThick", "0.05"}}));
  EXPECT_EQ(Read("ZThick:0.05"), (Settings{{"ZThick", "0.05"}}));
}

TEST(ReadSettings, CrLfReadsAsLf) {
  EXPECT_EQ(Read("machineName:Pellix10\r\nZThick:0.05\r\n"),
            (Settings{{"machineName", "Pellix10"}, {"ZThick", "0.05"}}));
}

TEST(ReadSettings, SecondColonEndsTheValue) {
  EXPECT_EQ(Read("a:b:c\n"), (Settings{{"a", "b"}}));
  // The second colon comes right after the first, so the value is empty, not ":c".
  EXPECT_EQ(Read("a::c\n"), (Settings{{"a", ""}}));
  EXPECT_EQ(Read(":v\n"), (Settings{{"", "v"}}));
}

TEST(ReadSettings, KeyKeepsLeadingSpaceSoTheKnownKeyStaysMissing) {
  const Settings s = Read(" ZThick:0.05\n");
  EXPECT_EQ(s.count("ZThick"), 0u);
  EXPECT_EQ(SettingText(s, " ZThick"), "0.05");
  EXPECT_EQ(SettingText(s, "ZThick"), "");
}

TEST(ReadSettings, ValueKeepsItsSpaces) { EXPECT_EQ(SettingText(Read("k: 1 \n"), "k"), " 1 "); }

// A blank line has no colon either, so it ends reading just as a line of prose does.
TEST(ReadSettings, FirstLineWithoutColonEndsReading) {
  EXPECT_EQ(Read("a:1\n\nb:2\n"), (Settings{{"a", "1"}}));
  EXPECT_EQ(Read("a:1\nno colon here\nb:2\n"), (Settings{{"a", "1"}}));
  EXPECT_EQ(Read("a:1\r\n\r\nb:2\r\n"), (Settings{{"a", "1"}}));
  EXPECT_TRUE(Read("").empty());
  // The first line is empty, so reading stops before "ab:2" and the map stays empty.
  EXPECT_TRUE(Read("\nab:2\n").empty());
}

TEST(ReadSettings, LaterLineReplacesEarlierValue) { EXPECT_EQ(Read("k:1\nk:2\n"), (Settings{{"k", "2"}})); }

TEST(ReadSettings, KeysAreCaseSensitive) {
  const Settings s = Read("zthick:1\nZThick:2\n");
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(SettingText(s, "ZThick"), "2");
}

TEST(ReadSettings, ByteOrderMarkBeforeFirstKeyIsNotPartOfIt) {
  // The three byte order mark bytes are dropped from the first key only.
  EXPECT_EQ(Read("\xEF\xBB\xBFmachineX:55.44\n"), (Settings{{"machineX", "55.44"}}));
}

TEST(ParseFloatSetting, TableOfTexts) {
  struct Case {
    const char* text;
    float value;
  };
  // Every text that is not a whole decimal number reads as 0, including hex, "inf", "nan", a comma
  // decimal and trailing junk, and so does "1e-400".
  const Case cases[] = {
      {"0.05", 0.05f}, {" 55.44 ", 55.44f}, {"\t140\r", 140.0f}, {"140", 140.0f},   {"-2.5", -2.5f}, {"+2.5", 2.5f},
      {".5", 0.5f},    {"5.", 5.0f},        {"1e3", 1000.0f},    {"2.5E-1", 0.25f}, {"", 0.0f},      {"   ", 0.0f},
      {"1,5", 0.0f},   {"abc", 0.0f},       {"1.5x", 0.0f},      {"inf", 0.0f},     {"nan", 0.0f},   {"0x10", 0.0f},
      {"+-1", 0.0f},   {"1 2", 0.0f},       {".", 0.0f},         {"1e", 0.0f},      {"e5", 0.0f},    {"1e-400", 0.0f},
  };
  for (const Case& c : cases) {
    // Comparing bit patterns makes +0.0 required, since -0.0 would compare equal as a float.
    EXPECT_EQ(std::bit_cast<uint32_t>(ParseFloatSetting(c.text)), std::bit_cast<uint32_t>(c.value)) << c.text;
  }
}

TEST(ParseFloatSetting, RoundsThroughDoubleToTheNearestFloat) {
  EXPECT_EQ(ParseFloatSetting("55.44"), static_cast<float>(55.44));
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseFloatSetting("55.44")), 55.439998626708984);
  EXPECT_EQ(ParseFloatSetting("98.637"), static_cast<float>(98.637));
}

TEST(ParseFloatSetting, BeyondTheFloatRangeRoundsToInfinity) {
  EXPECT_EQ(ParseFloatSetting("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ParseFloatSetting("-1e39"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(ParseFloatSetting("1e400"), std::numeric_limits<float>::infinity());
  // Between the largest float and the midpoint above it: the largest float.
  EXPECT_EQ(ParseFloatSetting("3.4028235e38"), std::numeric_limits<float>::max());
  // This text lies past the midpoint above the largest float, so it rounds up to infinity.
  EXPECT_EQ(ParseFloatSetting("3.4028236e38"), std::numeric_limits<float>::infinity());
}

TEST(ParseIntSetting, TableOfTexts) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Numbers outside the int32_t range, such as 2147483648, read as 0 and are not clamped.
  const Case cases[] = {
      {"960", 960},
      {" 1708 ", 1708},
      {"+12", 12},
      {"-3", -3},
      {"0", 0},
      {"", 0},
      {"12.0", 0},
      {"1e3", 0},
      {"0x10", 0},
      {"12a", 0},
      {"+-1", 0},
      {"- 1", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"99999999999999999999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIntSetting(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace vatcore::layerpack
