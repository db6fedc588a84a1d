// The support settings of a typical print, shared by the tests and the benchmarks.
#pragma once

#include <cstdint>

#include "settings.h"

namespace vatcore::supportscan::testing {

inline SupportSettings TypicalSettings() {
  SupportSettings s;
  s.supportStrength = 30;
  s.growthStrength = 10;
  s.strengthTransmited = 1;
  s.firstSupportMinStrength = 2;
  s.numberOfSamplePerSupport = 10;
  s.islandSupportMultiplier = 1.5f;
  s.islandStrengthSupport = 2;
  s.smallRadius = 5;
  s.bigRadius = 10;
  s.strengthOfPlatePixel = 1;
  return s;
}

// A stack of width × height with the typical settings.
inline StackOptions TypicalOptions(uint16_t width, uint16_t height, uint32_t numLayer, bool needBuffer,
                                   bool addSupport) {
  StackOptions o;
  o.width = width;
  o.height = height;
  o.numLayer = numLayer;
  o.needBuffer = needBuffer;
  o.addSupport = addSupport;
  o.settings = TypicalSettings();
  return o;
}

}  // namespace vatcore::supportscan::testing
