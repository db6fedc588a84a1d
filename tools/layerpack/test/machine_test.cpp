/*
 * Tests the machine check and the parameter block. CheckMachine takes a settings map and yields a
 * machine, with a type code and a record, only when the name matches exactly and every declared
 * size and resolution matches that name's row. FillParameterBlock combines such a record, looked
 * up by name through FindMachine, with print settings into a fixed-size float block.
 * MillimetresTimes1000 turns a millimetre float into a saturated integer count of thousandths.
 */
#include "machine.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>

namespace vatcore::layerpack {
namespace {

// Declared sizes and resolutions for the type-10 row; each test edits one entry of this map to
// build a failing case.
Settings Declared10(const std::string& name) {
  return {{"machineName", name}, {"machineX", "55.44"},  {"machineY", "98.637"},
          {"machineZ", "140"},   {"resolutionX", "960"}, {"resolutionY", "1708"}};
}

// Declared sizes and resolutions for the type-30 row, which Kesta20 shares with Pellix30 despite
// its name.
Settings Declared30(const std::string& name) {
  return {{"machineName", name}, {"machineX", "68.04"},   {"machineY", "120.96"},
          {"machineZ", "170"},   {"resolutionX", "1440"}, {"resolutionY", "2560"}};
}

// The type-10 record holds 480 by 854, half the declared 960 by 1708, while the type-30 record
// repeats the declared 1440 by 2560.
TEST(MachineCheck, EachAcceptedNamePassesWithItsRow) {
  for (const char* name : {"Pellix10", "Kesta10"}) {
    const auto machine = CheckMachine(Declared10(name));
    ASSERT_TRUE(machine) << name;
    EXPECT_EQ(machine->typeCode, 10);
    EXPECT_EQ(machine->record.secondResolution, 480.0f);
    EXPECT_EQ(machine->record.firstResolution, 854.0f);
  }
  for (const char* name : {"Pellix30", "Kesta20"}) {
    const auto machine = CheckMachine(Declared30(name));
    ASSERT_TRUE(machine) << name;
    EXPECT_EQ(machine->typeCode, 30);
    EXPECT_EQ(machine->record.secondResolution, 1440.0f);
    EXPECT_EQ(machine->record.firstResolution, 2560.0f);
  }
}

// A known name alone is not enough: the declared values must be those of the row that name belongs
// to.
TEST(MachineCheck, NameWithTheOtherRowFails) {
  EXPECT_FALSE(CheckMachine(Declared30("Pellix10")));
  EXPECT_FALSE(CheckMachine(Declared10("Kesta20")));
}

TEST(MachineCheck, UnknownOrMiscasedNameFails) {
  // Names match case-sensitively and in full, so a trailing space, a missing digit or an empty
  // name is rejected against either row.
  for (const char* name : {"pellix10", "PELLIX30", "Kesta30", "Pellix10 ", "", "Kesta"}) {
    EXPECT_FALSE(CheckMachine(Declared10(name))) << name;
    EXPECT_FALSE(CheckMachine(Declared30(name))) << name;
  }
  Settings missing = Declared10("Pellix10");
  missing.erase("machineName");
  EXPECT_FALSE(CheckMachine(missing));
}

TEST(MachineCheck, OneDifferingValueFails) {
  // The last change, "960.0" for "960", is numerically equal but still fails, so a value must
  // match in the spelling the row expects.
  const std::pair<const char*, const char*> changes[] = {{"resolutionY", "1709"}, {"resolutionX", "959"},
                                                         {"machineX", "55.45"},   {"machineY", "98.636"},
                                                         {"machineZ", "140.001"}, {"resolutionX", "960.0"}};
  for (const auto& [key, value] : changes) {
    Settings s = Declared10("Pellix10");
    s[key] = value;
    EXPECT_FALSE(CheckMachine(s)) << key << "=" << value;
  }
  // A missing key fails just as a wrong value does.
  Settings missing = Declared30("Pellix30");
  missing.erase("machineZ");
  EXPECT_FALSE(CheckMachine(missing));
}

// Unlike a different spelling, surrounding spaces and tabs do not stop a value from matching.
TEST(MachineCheck, ValuesWithSurroundingSpacePass) {
  Settings s = Declared10("Pellix10");
  s["machineX"] = " 55.44 ";
  s["resolutionY"] = "1708\t";
  EXPECT_TRUE(CheckMachine(s));
}

TEST(MillimetresTimes1000, RoundsTheProductToFloatBeforeTruncating) {
  // 55.44 reads as 55.439998626708984; the exact product 55439.998626708984 rounds to the float
  // 55440. Truncating the product directly would give 55439.
  EXPECT_EQ(MillimetresTimes1000(55.44f), 55440);
  EXPECT_EQ(static_cast<int32_t>(static_cast<double>(55.44f) * 1000.0), 55439);
  EXPECT_EQ(MillimetresTimes1000(98.637f), 98637);
  EXPECT_EQ(MillimetresTimes1000(68.04f), 68040);
  EXPECT_EQ(MillimetresTimes1000(120.96f), 120960);
  EXPECT_EQ(MillimetresTimes1000(140.0f), 140000);
  // Results truncate toward zero: 0.0019 gives the product 1.9 and then 1, and -1.5 gives -1500
  // with its sign kept.
  EXPECT_EQ(MillimetresTimes1000(0.0019f), 1);
  EXPECT_EQ(MillimetresTimes1000(-1.5f), -1500);
}

TEST(MillimetresTimes1000, SaturatesOutsideTheIntRange) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(MillimetresTimes1000(kInf), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(MillimetresTimes1000(-kInf), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(MillimetresTimes1000(std::numeric_limits<float>::max()), std::numeric_limits<int32_t>::max());
  // 2147483.5 times 1000 is 2147483500, which rounds to the float 2147483520 (floats near 2^31 are
  // 128 apart) and still fits in int32.
  EXPECT_EQ(MillimetresTimes1000(2147483.5f), 2147483520);
  // Here the product 2147483750 rounds to the float 2147483776, above the int32 maximum, so the
  // result saturates.
  EXPECT_EQ(MillimetresTimes1000(2147483.75f), std::numeric_limits<int32_t>::max());
  // NaN has no integer value and maps to 0.
  EXPECT_EQ(MillimetresTimes1000(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(FillParameterBlock, MachineFixedAndSettingSlots) {
  const Settings settings = {{"ZThick", "0.05"},
                             {"layerTime_ms", "8000"},
                             {"bottomLayerTime_ms", "60000"},
                             {"materialStableTime_ms", "1500"},
                             {"bottomMaterialStableTime_ms", "2500"},
                             {"bottomLayerHigh", "6"},
                             {"liftDistance", "5.5"},
                             {"liftDistance2", "1.25"},
                             {"liftSpeed", "80"},
                             {"liftBottomSpeed", "40"}};
  // Slots 0 to 3 and slot 30 come from the machine record, so they differ between rows while the
  // settings are the same.
  const ParameterBlock p10 = FillParameterBlock(FindMachine("Pellix10")->record, settings);
  EXPECT_EQ(std::bit_cast<uint32_t>(p10[0]), 0x410A8734u);
  EXPECT_EQ(std::bit_cast<uint32_t>(p10[1]), 0x410A8734u);
  EXPECT_EQ(p10[2], 480.0f);
  EXPECT_EQ(p10[3], 854.0f);
  EXPECT_EQ(p10[30], 140.0f);

  const ParameterBlock p = FillParameterBlock(FindMachine("Kesta20")->record, settings);
  // Slots 4, 5, 6, 8, 9, 10, 12 and 13 copy settings in the order given; liftSpeed fills both 14
  // and 15 and liftBottomSpeed both 16 and 17. Every other slot is the same for any settings,
  // except slot 30, which holds the row's Z height (170 here, 140 for the type-10 row).
  const float expected[kParameterCount] = {std::bit_cast<float>(0x41A94FEAu),
                                           std::bit_cast<float>(0x41A94FEAu),
                                           1440.0f,
                                           2560.0f,
                                           0.05f,
                                           8000.0f,
                                           60000.0f,
                                           10.0f,
                                           1500.0f,
                                           2500.0f,
                                           6.0f,
                                           std::bit_cast<float>(0x3F19999Au),
                                           5.5f,
                                           1.25f,
                                           80.0f,
                                           80.0f,
                                           40.0f,
                                           40.0f,
                                           5.0f,
                                           60.0f,
                                           10.0f,
                                           600.0f,
                                           600.0f,
                                           2.0f,
                                           std::bit_cast<float>(0x3E4CCCCDu),
                                           60.0f,
                                           1.0f,
                                           6.0f,
                                           150.0f,
                                           1001.0f,
                                           170.0f,
                                           0.0f,
                                           0.0f,
                                           0.0f};
  for (size_t i = 0; i < kParameterCount; ++i) {
    // Comparing bit patterns rather than float values makes a slot holding -0.0 where 0.0 is
    // expected fail too.
    EXPECT_EQ(std::bit_cast<uint32_t>(p[i]), std::bit_cast<uint32_t>(expected[i])) << "slot " << i;
  }
}

TEST(FillParameterBlock, MissingSettingsGiveZero) {
  const ParameterBlock p = FillParameterBlock(FindMachine("Pellix30")->record, {});
  // Only slots that read a setting drop to zero; the record's slots and the constant slots keep
  // their values.
  for (size_t slot : {4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 16, 17}) EXPECT_EQ(p[slot], 0.0f) << "slot " << slot;
}

}  // namespace
}  // namespace vatcore::layerpack
