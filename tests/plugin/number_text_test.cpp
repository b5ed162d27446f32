// The reader of numbers from outside (files, state blobs, typed text): the
// whole text must be one finite decimal number, or it reads as none.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "processor/plugin/number_text.h"

TEST(NumberText, OnlyOneWholeFiniteDecimalNumberReads)
{
    struct Case
    {
        const char* text;
        bool reads;
        double value;
    };
    const Case cases[] = {
        {"5", true, 5.0},
        {"+5", true, 5.0},
        {"-5", true, -5.0},
        {" 0.25 ", true, 0.25},
        {".5", true, 0.5},
        {"-.5", true, -0.5},
        {"4.41E2", true, 441.0},
        {"+-5", false, 0.0},
        {"-+5", false, 0.0},
        {"++5", false, 0.0},
        {"--5", false, 0.0},
        {"+", false, 0.0},
        {"-", false, 0.0},
        {"", false, 0.0},
        {"5 5", false, 0.0},
        {"5abc", false, 0.0},
        {"1,5", false, 0.0},
        {"1e400", false, 0.0},
        {"inf", false, 0.0},
        {"nan", false, 0.0},
        {"0x10", false, 0.0},
    };
    for (const auto& c : cases)
    {
        double value = 123.0;
        EXPECT_EQ(number_text::parse(c.text, value), c.reads) << c.text;
        EXPECT_EQ(value, c.reads ? c.value : 123.0) << c.text;
    }
}
