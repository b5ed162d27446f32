#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fm/voice/voice_math.h"

namespace orvel::fm {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool sameValue(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

TEST(VoiceMath, StrictPow)
{
    struct Case {
        double x;
        double y;
        double expected;
    };
    const Case cases[] = {
        {2.0, 3.0, 8.0},
        {1.0, kNaN, kNaN},          // pow gives 1 here
        {1.0, kInf, kNaN},          // pow gives 1 here
        {-1.0, -kInf, kNaN},
        {3.0, 2.0, 9.0},
        {-kInf, 0.5, kInf},         // sqrt would give not-a-number
        {kInf, 0.5, kInf},
        {-0.0, 0.5, 0.0},           // sqrt(-0 + 0) is +0
        {-4.0, 0.5, kNaN},
        {0.25, 0.5, 0.5},
        {kNaN, 0.0, 1.0},           // y = 0 keeps pow's rule
        {0.5, kInf, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameValue(strictPow(c.x, c.y), c.expected)) << c.x << " ^ " << c.y << " gave " << strictPow(c.x, c.y);
}

// ceilLog2 must give exactly what the library's ceil(log2(x)) gives: at
// the powers of two, one ulp either side of them, at the wavetable level
// boundaries' neighbours, across a sweep of ordinary values, and for the
// values the library answers alone.
TEST(VoiceMath, CeilLog2MatchesTheLibrary)
{
    std::vector<double> values = {1e-9, 0.0, -0.0, -1.0, kInf, -kInf, kNaN, std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), 0.75, 3.0};
    for (int e = -40; e <= 40; ++e) {
        const double p = std::ldexp(1.0, e);
        for (double x = p, k = 0; k < 4; ++k, x = std::nextafter(x, kInf))
            values.push_back(x);
        for (double x = p, k = 0; k < 4; ++k, x = std::nextafter(x, 0.0))
            values.push_back(x);
        values.push_back(p * (1.0 + 1e-9));
        values.push_back(p * (1.0 - 1e-9));
        values.push_back(p * (1.0 + 3e-9));
        values.push_back(p * (1.0 - 3e-9));
    }
    for (double x = 1e-6; x < 2000.0; x *= 1.0007)
        values.push_back(x);
    for (const double x : values)
        EXPECT_TRUE(sameValue(ceilLog2(x), std::ceil(std::log2(x)))) << x;
}

TEST(VoiceMath, NanMaxAndNanMin)
{
    struct Case {
        double a;
        double b;
        double max;
        double min;
    };
    const Case cases[] = {
        {1.0, 2.0, 2.0, 1.0},
        {kNaN, 2.0, kNaN, kNaN},
        {2.0, kNaN, kNaN, kNaN},
        {0.0, -0.0, 0.0, -0.0},
        {-0.0, 0.0, 0.0, -0.0},
        {-kInf, kInf, kInf, -kInf},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameValue(nanMax(c.a, c.b), c.max)) << c.a << ", " << c.b;
        EXPECT_TRUE(sameValue(nanMin(c.a, c.b), c.min)) << c.a << ", " << c.b;
    }
}

TEST(VoiceMath, FractionIsXMinusFloorAlsoForNegatives)
{
    EXPECT_EQ(fractionOf(1.25), 0.25);
    EXPECT_EQ(fractionOf(-0.25), 0.75);
    EXPECT_EQ(fractionOf(-1.0), 0.0);
    EXPECT_EQ(fractionOf(3.0), 0.0);
}

TEST(VoiceMath, TruncationTowardZeroWithOutOfRangeMarker)
{
    EXPECT_EQ(truncToInt(2.9), 2);
    EXPECT_EQ(truncToInt(-2.9), -2);
    EXPECT_EQ(truncToInt(kNaN), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(truncToInt(1e300), std::numeric_limits<int32_t>::min());
}

TEST(VoiceMath, FunctionCacheComparesBits)
{
    FunctionCache cache;
    int calls = 0;
    auto f = [&calls](double x) {
        ++calls;
        return x * 2.0;
    };
    EXPECT_EQ(cache.get(1.5, f), 3.0);
    EXPECT_EQ(cache.get(1.5, f), 3.0);
    EXPECT_EQ(calls, 1);
    cache.get(0.0, f);
    cache.get(-0.0, f); // equal value, different bits
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace orvel::fm
