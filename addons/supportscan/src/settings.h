// The options of one support analysis, as the host sets them when it opens the layer stack.
#pragma once

#include <cstdint>

#include "placement_order.h"

namespace vatcore::supportscan {

struct SupportSettings {
  float supportStrength = 0.0f;          // strength one support adds, S
  float growthStrength = 0.0f;           // how much carried strength lets a group grow unsupported
  float strengthTransmited = 0.0f;       // share of the strength below that counts against the need
  float firstSupportMinStrength = 0.0f;  // a supported group waits for need ≥ S / this
  float numberOfSamplePerSupport = 0.0f;
  float islandSupportMultiplier = 1.0f;
  float islandStrengthSupport = 1.0f;
  float smallRadius = 1.0f;
  float bigRadius = 1.0f;
  float strengthOfPlatePixel = 1.0f;
  PlacementOrder placementOrder = PlacementOrder::kSpread;  // the choice among equal scores
};

struct StackOptions {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t numLayer = 0;  // only reported back
  bool needBuffer = false;
  bool addSupport = true;
  // Every analysed layer keeps its group boxes and cell roles for GroupToBitmap; without it
  // only the last layer is kept (the next analysis reads it), so memory does not grow with the
  // layer count.
  bool keepLayers = true;
  SupportSettings settings;
};

// The settings that divide (`supportStrength`, `growthStrength`, `firstSupportMinStrength`,
// `numberOfSamplePerSupport`) must be finite and above 0 once stored as floats.
inline bool IsUsableDivisor(float value) { return value > 0.0f && value <= 3.40282347e38f; }

// Where a float setting must lie once stored as a float.
enum class SettingRange { kAny, kFiniteAboveZero };

inline bool InRange(float value, SettingRange range) { return range == SettingRange::kAny || IsUsableDivisor(value); }

// One float setting: its name in the host's options object, where it is stored, its range.
struct FloatSetting {
  const char* key;
  float SupportSettings::*member;
  SettingRange range;
};

// Every float setting, in the order the host's options are stored.
inline constexpr FloatSetting kFloatSettings[] = {
    {"strengthOfPlatePixel", &SupportSettings::strengthOfPlatePixel, SettingRange::kAny},
    {"supportStrength", &SupportSettings::supportStrength, SettingRange::kFiniteAboveZero},
    {"growthStrength", &SupportSettings::growthStrength, SettingRange::kFiniteAboveZero},
    {"strengthTransmited", &SupportSettings::strengthTransmited, SettingRange::kAny},
    {"firstSupportMinStrength", &SupportSettings::firstSupportMinStrength, SettingRange::kFiniteAboveZero},
    {"numberOfSamplePerSupport", &SupportSettings::numberOfSamplePerSupport, SettingRange::kFiniteAboveZero},
    {"islandSupportMultiplier", &SupportSettings::islandSupportMultiplier, SettingRange::kAny},
    {"islandStrengthSupport", &SupportSettings::islandStrengthSupport, SettingRange::kAny},
    {"smallRadius", &SupportSettings::smallRadius, SettingRange::kAny},
    {"bigRadius", &SupportSettings::bigRadius, SettingRange::kAny},
};

}  // namespace vatcore::supportscan
