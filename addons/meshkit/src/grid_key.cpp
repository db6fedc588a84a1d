/*
 * Formats a grid key as the text "x_y_z" of its three integers.
 */
#include "grid_key.h"

#include <fmt/format.h>

namespace vatcore::meshkit {

std::string KeyText(const GridKey& key) { return fmt::format("{}_{}_{}", key[0], key[1], key[2]); }

}  // namespace vatcore::meshkit
