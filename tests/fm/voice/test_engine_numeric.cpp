/*
 * Pins down the numeric helpers the voice engine uses: wrapping doubles into 32-bit unsigned
 * values, rounding halves upward, snapping ratios, and drawing from a xorshift generator. Each
 * table is checked with exact equality, so the results must match bit for bit, non-finite inputs
 * included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fm/voice/engine_numeric.h"

namespace orvel::fm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EngineNumeric, WrapToUint32)
{
    struct Case {
        double x;
        uint32_t expected;
    };
    // Values are truncated toward zero and then wrapped modulo 2^32. So -1.5 becomes -1 and wraps
    // to 4294967295, and 4294967297.7 becomes 1. Infinities and NaN give 0.
    const Case cases[] = {
        {0.0, 0u},
        {3.9, 3u},
        {-0.5, 0u},
        {-1.5, 4294967295u},
        {2147483647.9, 2147483647u},
        {-2147483648.5, 2147483648u},
        {2147483648.0, 2147483648u},
        {-2147483649.0, 2147483647u},
        {4294967296.0, 0u},
        {4294967297.7, 1u},
        {-4294967297.0, 4294967295u},
        {1e20, 1661992960u},
        {kInf, 0u},
        {-kInf, 0u},
        {kNaN, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapToUint32(c.x), c.expected) << "x = " << c.x;
}

TEST(EngineNumeric, RoundHalfUp)
{
    struct Case {
        double x;
        double expected;
    };
    // Halves always go toward positive infinity: 2.5 gives 3 but -2.5 gives -2. Infinities come
    // back unchanged. NaN is checked on its own line, because NaN never compares equal.
    const Case cases[] = {
        {2.5, 3.0}, {-2.5, -2.0}, {2.49, 2.0}, {-2.51, -3.0}, {0.5, 1.0},
        {-0.5, 0.0}, {-1.5, -1.0}, {7.0, 7.0}, {-7.0, -7.0}, {kInf, kInf}, {-kInf, -kInf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundHalfUp(c.x), c.expected) << "x = " << c.x;
    EXPECT_TRUE(std::isnan(roundHalfUp(kNaN)));
}

TEST(EngineNumeric, SnapRatio)
{
    struct Case {
        double x;
        double expected;
    };
    // Results are held within 0.25 to 32, and NaN and infinity land on 32. In between, inputs move
    // to the nearest allowed ratio, for example 1.3 to 4/3 and 0.33 to 1/3.
    const Case cases[] = {
        {1.49, 1.5},
        {0.0625, 0.25},
        {0.1, 0.25},
        {-3.0, 0.25},
        {40.0, 32.0},
        {kInf, 32.0},
        {kNaN, 32.0},
        {1.0, 1.0},
        {2.0, 2.0},
        {0.33, 1.0 / 3.0},
        {1.25, 1.25},
        {1.3, 4.0 / 3.0},
        {0.74, 0.75},
        {31.9, 32.0},
        // 2.5 is met first with denominator 2 and stays: ties keep the smaller denominator.
        {2.5, 2.5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snapRatio(c.x), c.expected) << "x = " << c.x;
}

TEST(EngineNumeric, XorshiftDrawFollowsTheGenerator)
{
    uint32_t state = 0x2545F491u;
    uint32_t x = 0x2545F491u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The expected value repeats the three shift steps by hand, then scales the new state by
    // 2^-32, doubles it and subtracts 1. This maps the state onto [-1, 1), which the loop below
    // checks over 1000 draws.
    const double expected = x * (1.0 / 4294967296.0) * 2.0 - 1.0;
    EXPECT_EQ(xorshift32Draw(state), expected);
    EXPECT_EQ(state, x);
    for (int i = 0; i < 1000; ++i) {
        const double d = xorshift32Draw(state);
        ASSERT_GE(d, -1.0);
        ASSERT_LT(d, 1.0);
    }
}

} // namespace
} // namespace orvel::fm
