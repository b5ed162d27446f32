// A host's text entry: every parameter reads the texts it shows back to the
// value they stand for, and text that is no value keeps the value.

#include <gtest/gtest.h>

#include "plugin/processor_test_support.h"

using namespace plugin_test;

namespace
{

// Choice parameters are recognised by their dynamic type: they must read their texts back exactly,
// while continuous ones only need to land within a rounding step.
bool isChoice(juce::AudioProcessorParameter* p)
{
    return dynamic_cast<juce::AudioParameterChoice*>(p) != nullptr;
}

} // namespace

TEST(StringsProcessorParameterText, EveryParameterReadsItsOwnTextsBack)
{
    StringsProcessor p;
    const auto& parameters = p.getParameters();
    ASSERT_EQ(parameters.size(), 27);
    // The values sit on both sides of the places where the whole-percent text changes: 0.004 reads
    // "0", 0.005 reads "1" (half up), and likewise 0.994 and 0.995. This is why a tolerance of
    // 0.005 is enough for the read-back.
    const float continuous[] = {0.0f, 0.004f, 0.005f, 0.125f, 0.126f, 0.3f, 0.5f, 0.7f, 0.994f, 0.995f, 1.0f};
    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ASSERT_NE(ranged, nullptr);
        const juce::String id = ranged->getParameterID();
        std::vector<float> values;
        // A choice is tried at each index's normalised value, since those are the only values it
        // can show.
        if (isChoice(parameter))
            for (int i = 0; i < parameter->getNumSteps(); ++i)
                values.push_back(ranged->convertTo0to1(float(i)));
        else
            values.assign(std::begin(continuous), std::end(continuous));
        for (const float v : values)
        {
            const juce::String text = parameter->getText(v, 1024);
            const float back = parameter->getValueForText(text);
            if (isChoice(parameter))
                EXPECT_EQ(back, v) << id << " '" << text << "'";
            else
                EXPECT_NEAR(back, v, 0.005f) << id << " '" << text << "'";
            // Even where back differs from v, the text must be stable: showing the read-back value
            // gives the same text again.
            EXPECT_EQ(parameter->getText(back, 1024), text) << id << " at " << v;
        }
    }
}

// These are texts a user might type, with or without the units and signs the parameter shows; for
// example "50" and "50 %" both give 0.5 for b_amount.
TEST(StringsProcessorParameterText, TypedTexts)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;  // normalised
    };
    const Case cases[] = {
        {"tone", "50", 0.5f},         {"tone", "25", 0.25f},     {"b_amount", "50 %", 0.5f},
        {"b_amount", "50", 0.5f},     {"register", "4'", 1.0f},  {"register", "8' + 4'", 0.5f},
        {"release", "50 ms", 0.0f},   {"mix", "B", 1.0f},        {"b_pitch", "+7", 0.75f},
        {"b_pitch", "7", 0.75f},      {"octave", "-1", 0.0f},    {"mode", "Uni", 0.5f},
        {"dir_len", "+", 1.0f},       {"dir_move", "-", 0.0f},   {"b_sustain", "-100 %", 0.0f},
    };
    StringsProcessor p;
    for (const auto& c : cases)
    {
        auto* parameter = p.getParameterState().getParameter(c.id);
        EXPECT_NEAR(parameter->getValueForText(juce::String::fromUTF8(c.text)), c.value, 1e-6f)
            << c.id << " '" << c.text << "'";
    }
}

TEST(StringsProcessorParameterText, TextThatIsNoValueKeepsTheValue)
{
    StringsProcessor p;
    for (auto* parameter : p.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        // Somewhere off the default, on a step for the choices.
        const float value = isChoice(parameter) ? ranged->convertTo0to1(1.0f) : 0.37f;
        parameter->setValueNotifyingHost(value);
        const float now = parameter->getValue();
        // The empty string is included: none of these texts may move the value from what it was
        // just set to.
        for (const char* text : {"", "loud", "50 dB", "???", "Poly Uni"})
            EXPECT_EQ(parameter->getValueForText(text), now) << ranged->getParameterID() << " '" << text << "'";
    }
}
