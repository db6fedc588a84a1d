// The accepted machines, the check of "parameter.cfg" against them, and the 34-value parameter
// block of the layer file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "settings.h"

namespace vatcore::layerpack {

// The fields of a machine that reach the layer file.
struct MachineRecord {
  float firstResolution;   // pixels
  float secondResolution;  // pixels
  float firstPitch;        // micrometres per pixel
  float secondPitch;       // micrometres per pixel
  float buildHeight;       // millimetres
};

// What a model name stands for: the type code written to the file, its record, and the sizes
// "parameter.cfg" must declare for it.
struct Machine {
  int32_t typeCode;
  MachineRecord record;
  int32_t machineX1000;  // declared machineX × 1000
  int32_t machineY1000;
  int32_t machineZ1000;
  int32_t resolutionX;
  int32_t resolutionY;
};

// The machine of one of the four accepted model names (matched exactly), or nothing.
std::optional<Machine> FindMachine(std::string_view modelName);

// A declared size in millimetres as the machine check compares it: the float times 1000 (exact
// in double), rounded to the nearest float, truncated toward zero; saturates at the int32 limits.
int32_t MillimetresTimes1000(float millimetres);

// Checks that the settings name an accepted model and declare its sizes and resolution;
// returns that model's machine, or nothing when the check fails.
std::optional<Machine> CheckMachine(const Settings& settings);

inline constexpr size_t kParameterCount = 34;
using ParameterBlock = std::array<float, kParameterCount>;

// The 34 print parameters of the layer file: machine slots from `record`, setting slots from
// `settings` (a missing key gives 0), the rest fixed.
ParameterBlock FillParameterBlock(const MachineRecord& record, const Settings& settings);

}  // namespace vatcore::layerpack
