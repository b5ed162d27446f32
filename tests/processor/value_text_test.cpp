// Knob texts: whole percents with halves rounded up.

#include <gtest/gtest.h>

#include "processor/core/value_text.h"

#include <limits>

TEST(ValueText, PercentRoundsHalvesUp)
{
    struct Case
    {
        float value;
        int percent;
    };
    const Case cases[] = {
        {0.0f, 0},    {0.004f, 0},   {0.126f, 13}, {1.0f, 100},
        // v * 100 is an exact half in float: half-to-even would give 12, 62, 2.
        {0.125f, 13}, {0.625f, 63},  {0.025f, 3},
        {0.375f, 38}, {0.5f, 50},    {0.3f, 30},   {0.7f, 70},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_text::percentOf(c.value), c.percent) << c.value;
}

TEST(ValueText, Texts)
{
    EXPECT_EQ(value_text::percent(0.125f), "13");
    EXPECT_EQ(value_text::amount(0.3f), "30 %");
    EXPECT_EQ(value_text::percent(std::numeric_limits<float>::quiet_NaN()), "0");
}
