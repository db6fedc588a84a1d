/*
 * Checks that IsUsableDivisor accepts only finite positive floats, even tiny ones, and rejects
 * zero, negatives, infinity and NaN.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace vatcore::supportscan;

TEST(Numeric, DivisorSettingsMustBeFiniteAndPositive) {
  EXPECT_TRUE(IsUsableDivisor(1e-30f));
  EXPECT_FALSE(IsUsableDivisor(0.0f));
  EXPECT_FALSE(IsUsableDivisor(-1.0f));
  EXPECT_FALSE(IsUsableDivisor(INFINITY));
  EXPECT_FALSE(IsUsableDivisor(NAN));
}

}  // namespace
