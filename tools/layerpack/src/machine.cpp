/*
 * Holds the two accepted machines as constant tables and checks parameter.cfg against them:
 * FindMachine maps a model name to a table entry, CheckMachine parses the declared sizes and
 * resolutions and demands exact equality with that entry, and FillParameterBlock builds the 34
 * parameter floats from the entry's record and further settings.
 */
#include "machine.h"

#include <cmath>
#include <limits>

namespace vatcore::layerpack {
namespace {

// Fields in declaration order: resolutions 854 and 480 pixels, both pitches 115.5 micrometres,
// build height 140 millimetres.
constexpr MachineRecord kRecord10{854.0f, 480.0f, 115.5f, 115.5f, 140.0f};
constexpr MachineRecord kRecord30{2560.0f, 1440.0f, 47.25f, 47.25f, 170.0f};

// machineX must declare 55.44, machineY 98.637 and machineZ 140 millimetres, each compared after
// MillimetresTimes1000, with resolution 960 × 1708.
constexpr Machine kMachine10{10, kRecord10, 55440, 98637, 140000, 960, 1708};
constexpr Machine kMachine30{30, kRecord30, 68040, 120960, 170000, 1440, 2560};

// Pixels per millimetre from a pitch in micrometres, divided in double and rounded to float.
float PixelsPerMillimetre(float pitch) { return static_cast<float>(1000.0 / static_cast<double>(pitch)); }

float SettingFloat(const Settings& settings, std::string_view key) {
  return ParseFloatSetting(SettingText(settings, key));
}

}  // namespace

std::optional<Machine> FindMachine(std::string_view modelName) {
  if (modelName == "Pellix10" || modelName == "Kesta10") return kMachine10;
  if (modelName == "Pellix30" || modelName == "Kesta20") return kMachine30;
  return std::nullopt;
}

int32_t MillimetresTimes1000(float millimetres) {
  const double product = static_cast<double>(millimetres) * 1000.0;
  if (std::isnan(product)) return 0;
  // Anything at or beyond 2^31 cannot match a table value; saturate before narrowing.
  constexpr double kLimit = 2147483648.0;
  if (product >= kLimit) return std::numeric_limits<int32_t>::max();
  if (product <= -kLimit) return std::numeric_limits<int32_t>::min();
  // Rounding to float first absorbs the error the float input carries: 55.44f times 1000 is
  // 55439.9986..., which rounds to 55440.0f and truncates to 55440, where truncating the double
  // would give 55439 and fail the check.
  const float rounded = static_cast<float>(product);
  // The rounded float may reach 2^31 again (for example 2147483520.5 rounds up).
  if (rounded >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(rounded);
}

std::optional<Machine> CheckMachine(const Settings& settings) {
  const int32_t x = MillimetresTimes1000(SettingFloat(settings, "machineX"));
  const int32_t y = MillimetresTimes1000(SettingFloat(settings, "machineY"));
  const int32_t z = MillimetresTimes1000(SettingFloat(settings, "machineZ"));
  const int32_t resolutionX = ParseIntSetting(SettingText(settings, "resolutionX"));
  const int32_t resolutionY = ParseIntSetting(SettingText(settings, "resolutionY"));
  const std::optional<Machine> machine = FindMachine(SettingText(settings, "machineName"));
  // Every setting is parsed before the name is looked at; an unknown model name, or any declared
  // value off by a single unit, fails the check.
  if (!machine) return std::nullopt;
  if (x != machine->machineX1000 || y != machine->machineY1000 || z != machine->machineZ1000 ||
      resolutionX != machine->resolutionX || resolutionY != machine->resolutionY) {
    return std::nullopt;
  }
  return machine;
}

ParameterBlock FillParameterBlock(const MachineRecord& record, const Settings& settings) {
  ParameterBlock p{};
  // Slots 0 and 2 take the second axis and slots 1 and 3 the first: for type 10, 1000 / 115.5
  // gives about 8.658 pixels per millimetre.
  p[0] = PixelsPerMillimetre(record.secondPitch);
  p[1] = PixelsPerMillimetre(record.firstPitch);
  p[2] = record.secondResolution;
  p[3] = record.firstResolution;
  p[4] = SettingFloat(settings, "ZThick");
  p[5] = SettingFloat(settings, "layerTime_ms");
  p[6] = SettingFloat(settings, "bottomLayerTime_ms");
  p[7] = 10.0f;
  p[8] = SettingFloat(settings, "materialStableTime_ms");
  p[9] = SettingFloat(settings, "bottomMaterialStableTime_ms");
  p[10] = SettingFloat(settings, "bottomLayerHigh");
  p[11] = 0.6f;
  p[12] = SettingFloat(settings, "liftDistance");
  p[13] = SettingFloat(settings, "liftDistance2");
  p[14] = SettingFloat(settings, "liftSpeed");
  p[15] = p[14];
  p[16] = SettingFloat(settings, "liftBottomSpeed");
  p[17] = p[16];
  p[18] = 5.0f;
  p[19] = 60.0f;
  p[20] = 10.0f;
  p[21] = 600.0f;
  p[22] = 600.0f;
  p[23] = 2.0f;
  p[24] = 0.2f;
  p[25] = 60.0f;
  p[26] = 1.0f;
  p[27] = 6.0f;
  p[28] = 150.0f;
  p[29] = 1001.0f;
  p[30] = record.buildHeight;
  // Slots 31 to 33 stay 0.
  return p;
}

}  // namespace vatcore::layerpack
