/*
 * Formats a grid cell's three integers as decimal text joined by underscores.
 */
#include "key_text.h"

#include <fmt/format.h>

namespace vatcore::meshkit::testing {

std::string KeyText(const GridKey& key) { return fmt::format("{}_{}_{}", key[0], key[1], key[2]); }

}  // namespace vatcore::meshkit::testing
