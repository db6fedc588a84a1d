// The run-length code of a layer: grey levels in steps of 16, run lengths as base-16 digits.
#pragma once

#include <cstdint>
#include <vector>

#include "grey_image.h"

namespace vatcore::layerpack {

// Replaces the contents of `code` (its allocation is kept) with the run-length code of `image`:
// the pixels as one stream, rows top to bottom without a break at row ends, split into maximal
// runs of equal level (grey AND 0xF0); each run of N pixels at level L is written as the base-16
// digits of N, most significant first, each as the byte L | digit. Never fails.
void EncodeLayer(const GreyView& image, std::vector<uint8_t>& code);

// Appends the bytes of one run (N ≥ 1 pixels at `level`, low four bits 0) to `code`.
void AppendRun(uint64_t length, uint8_t level, std::vector<uint8_t>& code);

}  // namespace vatcore::layerpack
