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

TEST(NumberText, OnlyDigitsWithOneSignReadAsAWholeNumber)
{
    struct Case
    {
        const char* text;
        bool reads;
        int value;
    };
    const Case cases[] = {
        // What the settings writer writes, and the same typed by hand.
        {"0", true, 0},
        {"7", true, 7},
        {"119", true, 119},
        {"-1", true, -1},
        {"+5", true, 5},
        {" 12 ", true, 12},
        {"\t16\n", true, 16},
        {"007", true, 7},
        // Beyond the int range: held at its end.
        {"2147483647", true, 2147483647},
        {"2147483648", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"-99999999999999999999", true, -2147483647 - 1},
        // Anything else is no whole number, never the digits it starts with.
        {"", false, 0},
        {" ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-5", false, 0},
        {"--5", false, 0},
        {"0x10", false, 0},
        {"12abc", false, 0},
        {"abc", false, 0},
        {"5.0", false, 0},
        {"1e3", false, 0},
        {"1 2", false, 0},
        {"- 5", false, 0},
        {"\xd9\xa3", false, 0},  // an Arabic-Indic digit three
    };
    for (const auto& c : cases)
    {
        int value = 123;
        EXPECT_EQ(number_text::parseWhole(juce::String::fromUTF8(c.text), value), c.reads) << c.text;
        EXPECT_EQ(value, c.reads ? c.value : 123) << c.text;

        juce::XmlElement element("CC");
        element.setAttribute("cc", juce::String::fromUTF8(c.text));
        EXPECT_EQ(number_text::wholeAttribute(element, "cc", -1), c.reads ? c.value : -1) << c.text;
    }
    EXPECT_EQ(number_text::wholeAttribute(juce::XmlElement("CC"), "cc", -1), -1) << "a missing attribute";
}
