/*
 * Tests narrowing a double to float: it rounds to nearest, overflows to ±infinity, keeps NaN and
 * flushes tiny values to zero. Also tests the float-to-integer conversions, which truncate toward
 * zero, clamp to the type's range and turn NaN into 0.
 */
#include "vatcore/narrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace vatcore;

TEST(Numeric, NarrowingRoundsLikeIeeeAndOverflowsToInfinity) {
  EXPECT_EQ(NarrowToFloat(0.1), 0.1f);
  EXPECT_EQ(NarrowToFloat(1e300), INFINITY);
  EXPECT_EQ(NarrowToFloat(-1e300), -INFINITY);
  EXPECT_EQ(NarrowToFloat(3.4028235e38), std::numeric_limits<float>::max());  // rounds down to FLT_MAX
  EXPECT_TRUE(std::isnan(NarrowToFloat(NAN)));
  EXPECT_EQ(NarrowToFloat(1e-50), 0.0f);
}

TEST(Numeric, FloatToIntegerConversionsSaturate) {
  EXPECT_EQ(SaturateToU32(NAN), 0u);
  EXPECT_EQ(SaturateToU32(-5.0f), 0u);
  // Truncation, not rounding: 0.99 gives 0.
  EXPECT_EQ(SaturateToU32(0.99f), 0u);
  EXPECT_EQ(SaturateToU32(7.9f), 7u);
  EXPECT_EQ(SaturateToU32(1e20f), UINT32_MAX);
  EXPECT_EQ(SaturateToU32(INFINITY), UINT32_MAX);
  EXPECT_EQ(SaturateToI32(-2.7f), -2);
  EXPECT_EQ(SaturateToI32(1e20f), INT32_MAX);
  EXPECT_EQ(SaturateToI32(-INFINITY), INT32_MIN);
  EXPECT_EQ(SaturateToI32(NAN), 0);
}

}  // namespace
