// The random sources: fixed figures, so a seed gives the same candidates in
// every build.

#include <gtest/gtest.h>

#include <cmath>

#include "mutate/mutate_random.h"

using namespace MutateSearch;

TEST(MutateRandom, UniformFromZeroGivesTheFixedSequence)
{
    uint32_t state = 0;
    // The first two uniform draws from state 0, and the states they leave, are pinned, so any
    // change to the generator shows up as a changed figure.
    EXPECT_DOUBLE_EQ(uniform(state), 0.26642920868471265);
    EXPECT_EQ(state, 0x6D2B79F5u);
    EXPECT_DOUBLE_EQ(uniform(state), 0.0003297457005828619);
    EXPECT_EQ(state, 0xDA56F3EAu);
}

TEST(MutateRandom, GaussianTakesTwoUniformDraws)
{
    uint32_t state = 0;
    EXPECT_NEAR(gaussian(state), 1.6264323, 1e-6);
    // After one gaussian the state equals the state after two uniform draws, which shows that it
    // takes exactly two.
    EXPECT_EQ(state, 0xDA56F3EAu);
}

TEST(MutateRandom, SeedDrawIsTheLinearCongruentialStep)
{
    // From state 0 the first step returns the increment 1013904223 itself (0 × 1664525 +
    // 1013904223). Each value then feeds the next step, and the returned seed always equals the
    // new state.
    const uint32_t expected[] = { 1013904223u, 1196435762u, 3519870697u, 2868466484u,
                                  1649599747u, 2670642822u, 1476291629u, 2748932008u };
    uint32_t state = 0;
    for (uint32_t e : expected)
    {
        EXPECT_EQ(drawSeed(state), e);
        EXPECT_EQ(state, e);
    }
    state = 0xFFFFFFFFu; // wraps modulo 2^32
    EXPECT_EQ(drawSeed(state), static_cast<uint32_t>(0xFFFFFFFFull * 1664525ull + 1013904223ull));
}

TEST(MutateRandom, PickFromStaysInsideTheListAndTakesOneDraw)
{
    const std::vector<double> list { 10, 20, 30 };
    uint32_t state = 0;
    // First draw is 0.266..: index floor(0.799) = 0.
    EXPECT_EQ(pickFrom(state, list), 10.0);
    EXPECT_EQ(state, 0x6D2B79F5u);
    for (uint32_t s = 0; s < 2000; ++s)
    {
        // s times a fixed multiplier spreads the 2000 start states over the 32-bit range.
        uint32_t st = s * 2654435761u;
        const double v = pickFrom(st, list);
        EXPECT_TRUE(v == 10 || v == 20 || v == 30);
    }
    uint32_t st = 0;
    // An empty list gives 0.0 but still uses one draw, as the state matching the first draw shows.
    EXPECT_EQ(pickFrom(st, {}), 0.0);
    EXPECT_EQ(st, 0x6D2B79F5u);
}

TEST(MutateRandom, IntensityScaleTable)
{
    // The rows double the scale for each quarter step of x, from 0.25 at 0 through 1 at 0.5 and 2
    // at 0.75 to 4 at 1. Inputs outside 0..1 are held at the ends, and NaN comes back as NaN.
    struct Case { double x; double scale; } cases[] = {
        { 0.0, 0.25 }, { 0.5, 1.0 }, { 1.0, 4.0 }, { -3.0, 0.25 }, { 7.0, 4.0 }, { 0.75, 2.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(intensityScale(c.x), c.scale) << c.x;
    EXPECT_TRUE(std::isnan(intensityScale(std::nan(""))));
}
