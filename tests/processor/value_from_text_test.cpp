// Value texts read back: what a host's text entry gives each parameter.

#include <gtest/gtest.h>

#include "processor/core/value_from_text.h"
#include "processor/core/value_text.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

TEST(ValueFromText, ContinuousTexts)
{
    struct Case
    {
        const char* id;
        const char* text;  // UTF-8
        bool read;
        float value;
        // A tolerance of 0 demands the exact value. Time texts get a wider one because the shown
        // time is rounded before it is read back.
        float tolerance;
    };
    // From these cases, "preset" reads as 0.5 for the b_ knobs. A signed percent is taken against
    // it: -50 % gives 0.25 and +100 % gives 1.0. A bare 40 stays an absolute 0.4. In the mix text
    // the value is the B share, so "A 70 | 30 B" gives 0.3, while "A 70 | 70 B" is refused.
    const Case cases[] = {
        // Percents, with or without the unit, spaces, a decimal comma.
        {"tone", "50", true, 0.5f, 1e-6f},
        {"tone", "25", true, 0.25f, 1e-6f},
        {"b_amount", "50 %", true, 0.5f, 1e-6f},
        {"b_amount", "50%", true, 0.5f, 1e-6f},
        {"volume", "  70 ", true, 0.7f, 1e-6f},
        {"volume", "12.5", true, 0.125f, 1e-6f},
        {"volume", "12,5", true, 0.125f, 1e-6f},
        {"sustain", "38 %", true, 0.38f, 1e-6f},
        {"bow", "+10", true, 0.1f, 1e-6f},
        // Beyond the range: clamped.
        {"space", "150", true, 1.0f, 0.0f},
        {"space", "-5", true, 0.0f, 0.0f},
        // The register footages.
        {"register", "8'", true, 0.0f, 0.0f},
        {"register", "4'", true, 1.0f, 0.0f},
        {"register", "8' + 4'", true, 0.5f, 0.0f},
        {"register", "8'+4'", true, 0.5f, 0.0f},
        // Times of the envelope knobs, in ms or s, back through their curves.
        {"swell", "4 ms", true, 0.0f, 0.0f},
        {"swell", "99 s", true, 1.0f, 0.0f},
        {"swell", "8.0 s", true, 1.0f, 0.001f},  // 8.004 s, shown to 0.05 s
        {"swell", "129 ms", true, 0.25f, 0.002f},
        {"decay", "1.5 s", true, 0.5f, 0.005f},
        {"decay", "1.5s", true, 0.5f, 0.005f},
        {"release", "12.05 s", true, 1.0f, 1e-6f},
        {"release", "2.2 s", true, 0.5f, 0.005f},
        {"release", "1 ms", true, 0.0f, 0.0f},
        // The mix split.
        {"mix", "A", true, 0.0f, 0.0f},
        {"mix", "B", true, 1.0f, 0.0f},
        {"mix", "A 70 | 30 B", true, 0.3f, 1e-6f},
        // Against the preset.
        {"b_attack", "preset", true, 0.5f, 0.0f},
        {"b_attack", "\xc3\x97" "8.0", true, 1.0f, 1e-6f},
        {"b_decay", "x2.8", true, 0.75f, 0.005f},
        {"b_release", "\xc3\x97" "0.35", true, 0.25f, 0.005f},
        {"b_sustain", "preset", true, 0.5f, 0.0f},
        {"b_sustain", "-50 %", true, 0.25f, 1e-6f},
        {"b_sustain", "+100 %", true, 1.0f, 1e-6f},
        {"b_sustain", "40", true, 0.4f, 1e-6f},
        // Not a value: refused.
        {"tone", "", false, 0.0f, 0.0f},
        {"tone", "loud", false, 0.0f, 0.0f},
        {"tone", "%", false, 0.0f, 0.0f},
        {"tone", "50 dB", false, 0.0f, 0.0f},
        {"tone", "1.5 s", false, 0.0f, 0.0f},   // a time only for the envelope knobs
        {"register", "16'", false, 0.0f, 0.0f},
        {"mix", "A 70 | 70 B", false, 0.0f, 0.0f},
        {"b_attack", "x-2", false, 0.0f, 0.0f},
        {"b_attack", "x0", false, 0.0f, 0.0f},
        {"swell", "- ms", false, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        // The sentinel -7 lies outside 0..1. A refused text must leave it untouched, and an
        // accepted one must overwrite it.
        float value = -7.0f;
        const bool read = value_text::continuousFromText(c.id, c.text, value);
        EXPECT_EQ(read, c.read) << c.id << " '" << c.text << "'";
        // Tolerance and expected value matter only for accepted texts; refused cases carry zeros
        // there.
        if (c.read)
            EXPECT_NEAR(value, c.value, c.tolerance) << c.id << " '" << c.text << "'";
        else
            EXPECT_EQ(value, -7.0f) << c.id << " '" << c.text << "': untouched";
    }
}

// Round trip for each envelope knob over 201 evenly spaced values, written in milliseconds
// whatever unit the knob would show.
TEST(ValueFromText, EnvelopeTimesComeBackAsTheyWereShown)
{
    // The time a value shows reads back as a value that shows the same time.
    for (const char* id : {"swell", "decay", "release"})
        for (int i = 0; i <= 200; ++i)
        {
            // i runs 0..200, so v steps by 0.005 from 0 to 1 inclusive.
            const double v = i / 200.0;
            const double seconds = value_text::envelopeSeconds(id, v);
            float back = -1.0f;
            // std::to_string writes six decimals, so 1.5 s arrives as "1500.000000 ms". ASSERT
            // ends the test at the first refused text, since back would then still hold -1.
            ASSERT_TRUE(value_text::continuousFromText(id, std::to_string(seconds * 1000.0) + " ms", back));
            // Compared in seconds after a second trip through the curve. The bound mixes absolute
            // and relative error: at 10 s it allows 11e-6 s.
            EXPECT_NEAR(value_text::envelopeSeconds(id, back), seconds, 1e-6 * (1.0 + seconds)) << id << " at " << v;
        }
}

// choiceFromText gives the index of the matching choice or -1 when none matches.
TEST(ValueFromText, ChoiceTexts)
{
    const std::vector<std::string> pitch = {"-24", "-12", "0", "+7", "+12"};
    const std::vector<std::string> mode = {"Mono", "Uni", "Poly"};
    const std::vector<std::string> direction = {"-", "off", "+"};
    // An exact match wins over a case-insensitive one: "glass" picks index 1, "Glass" index 0, and
    // "GLASS", with no exact match, falls to the first case-insensitive one, 0.
    const std::vector<std::string> cased = {"Glass", "glass"};
    struct Case
    {
        const std::vector<std::string>* choices;
        const char* text;
        int index;
    };
    // Text after a choice is not stripped ("+7 st" fails), and a number is never taken as an index
    // ("1" against mode fails). A missing plus sign or "-0" still finds "+7" or "0".
    const Case cases[] = {
        {&pitch, "+7", 3},      {&pitch, "7", 3},        {&pitch, " +12 ", 4}, {&pitch, "-24", 0},
        {&pitch, "0", 2},       {&pitch, "-0", 2},       {&pitch, "5", -1},    {&pitch, "+7 st", -1},
        {&mode, "Uni", 1},      {&mode, "poly", 2},      {&mode, "MONO", 0},   {&mode, "Stereo", -1},
        {&mode, "1", -1},       {&direction, "-", 0},    {&direction, "+", 2}, {&direction, "Off", 1},
        {&direction, "", -1},   {&cased, "glass", 1},    {&cased, "Glass", 0}, {&cased, "GLASS", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_text::choiceFromText(*c.choices, c.text), c.index) << "'" << c.text << "'";
}

} // namespace
