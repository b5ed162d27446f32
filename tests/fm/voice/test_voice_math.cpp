#include <gtest/gtest.h>

#include <algorithm>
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

// The wavetable level must be the one the quotient f * 512 / (0.45 * rate)
// gives, at the rates the engine runs at: where the quotient lands on, or
// a few ulps beside, a power of two (the product with the scale may fall
// on the other side there), across a sweep of frequencies, and for values
// out of the ordinary.
TEST(VoiceMath, WavetableLevelIsTheQuotientsLevel)
{
    const auto quotientLevel = [](double f, double rate) {
        const double mip = std::ceil(std::log2(std::max(f * 512.0 / (0.45 * rate), 1e-9)));
        return !(mip > 0.0) ? 0 : (mip >= 9.0 ? 9 : static_cast<int32_t>(mip));
    };
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 22050.0}) {
        const double scale = 512.0 / (0.45 * rate);
        std::vector<double> frequencies = {0.0, -0.0, -5.0, kNaN, kInf, -kInf, 1e-300, 1e-12,
                                           std::numeric_limits<double>::denorm_min(), 0.49 * rate};
        for (int e = -12; e <= 12; ++e) {
            // The frequency whose quotient is 2^e, and its neighbours.
            const double p = std::ldexp(1.0, e) * (0.45 * rate) / 512.0;
            double up = p;
            double down = p;
            for (int k = 0; k < 6; ++k, up = std::nextafter(up, kInf), down = std::nextafter(down, 0.0)) {
                frequencies.push_back(up);
                frequencies.push_back(down);
            }
            for (const double d : {1e-9, 3e-9, 4e-9, 5e-9, 1e-8})
                for (const double sign : {1.0, -1.0})
                    frequencies.push_back(p * (1.0 + sign * d));
        }
        for (double f = 0.01; f < rate; f *= 1.0013)
            frequencies.push_back(f);
        for (const double f : frequencies)
            EXPECT_EQ(wavetableLevel(f, rate, scale), quotientLevel(f, rate)) << f << " Hz at " << rate;
    }
}

TEST(VoiceMath, FloorOfIsFloor)
{
    const double values[] = {0.0, -0.0, 0.5, 1.0, 1.5, 2.999999999, 3.0, -0.5, -1.0, -2.5, 2147483647.5,
                             2147483648.0, 5e9, -5e9, 1e300, kInf, -kInf, kNaN, std::nextafter(1.0, 0.0),
                             std::numeric_limits<double>::denorm_min()};
    for (const double x : values)
        EXPECT_TRUE(sameValue(floorOf(x), std::floor(x))) << x;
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
