// The text key "x_y_z" of a 0.0001 grid cell, built with {fmt}: the plain formulation whose
// keys the welding map's three integers stand for. The tests, the benchmark and the fuzz
// target compare the welding against a map keyed by it.
#pragma once

#include <string>

#include "grid_key.h"

namespace vatcore::meshkit::testing {

// The text key of a cell, formatted "{}_{}_{}" (plain decimal, minus sign only). Two cells
// have equal texts exactly when their three integers are equal.
std::string KeyText(const GridKey& key);

// The text key of a vertex, for example "1234_-10000_25000" for (0.12345, −1, 2.5).
inline std::string VertexKey(float x, float y, float z) { return KeyText(GridKeyOf(x, y, z)); }

}  // namespace vatcore::meshkit::testing
