// The texts under the knobs, read from the panel's own sliders, and the
// tooltips of the controls.

#include <gtest/gtest.h>

#include <cmath>

#include "editor/editor_test_support.h"
#include "editor/knob_value_text.h"
#include "processor/core/param_spec.h"

using namespace editor_test;

// Each case hands a normalised value from 0 to 1 to the panel slider's own getTextFromValue, so
// the text checked is the one the knob would draw. Several cases sit on seams: register changes
// text between 0.11 and 0.12 and again between 0.88 and 0.89, and mix shows a single letter within
// 0.004 of either end.
TEST(KnobText, ValueTexts)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    struct Case
    {
        const char* id;
        double value;
        // Expected texts are compared through fromUTF8, so the multi-byte ones match the
        // characters the slider produces.
        const char* text;  // UTF-8
    };
    // Worked numbers: mix 0.125 gives B 12.5, shown as 13, and A as 87, not 88, so the two shares
    // add up to 100. b_sustain 0.50390625 lies 0.0039 above the centre; twice that is 0.78 %,
    // shown as "+1 %". b_attack 0.504 still reads "preset", so a narrow band around the centre
    // keeps that text.
    const Case cases[] = {
        {"register", 0.0, "8'"},        {"register", 0.11, "8'"},      {"register", 0.12, "8' + 4'"},
        {"register", 0.88, "8' + 4'"},  {"register", 0.89, "4'"},      {"register", 1.0, "4'"},
        {"swell", 0.0, "4 ms"},         {"swell", 0.25, "129 ms"},     {"swell", 1.0, "8.0 s"},
        {"decay", 0.0, "20 ms"},        {"decay", 0.5, "1.5 s"},       {"decay", 1.0, "6.0 s"},
        {"release", 0.0, "50 ms"},      {"release", 1.0, "12.05 s"},   {"release", 0.5, "2.2 s"},
        {"sustain", 0.5, "50 %"},       {"sustain", 0.125, "13 %"},    {"sustain", 0.375, "38 %"},
        {"sustain", 1.0, "100 %"},      {"mix", 0.0, "A"},             {"mix", 1.0, "B"},
        {"mix", 0.3, "A 70 | 30 B"},    {"mix", 0.125, "A 87 | 13 B"}, {"mix", 0.004, "A"},
        {"mix", 0.996, "B"},            {"b_attack", 0.5, "preset"},   {"b_attack", 0.504, "preset"},
        {"b_attack", 1.0, "\xc3\x97" "8.0"}, {"b_attack", 0.0, "\xc3\x97" "0.13"},
        {"b_decay", 0.75, "\xc3\x97" "2.8"}, {"b_release", 0.25, "\xc3\x97" "0.35"},
        {"b_sustain", 0.5, "preset"},   {"b_sustain", 0.0, "-100 %"},  {"b_sustain", 1.0, "+100 %"},
        {"b_sustain", 0.25, "-50 %"},   {"b_sustain", 0.50390625, "+1 %"},
        // Rows without a text of their own show the host's whole percent.
        {"bow", 0.125, "13"},           {"tone", 0.45, "45"},          {"volume", 0.7, "70"},
        {"space", 0.0, "0"},
    };
    for (const auto& c : cases)
    {
        auto* knob = findKnob(editor->getPanel(), c.id);
        // ASSERT ends the whole test at the first id without a knob; the id and value streamed
        // into each failure tell the cases apart.
        ASSERT_NE(knob, nullptr) << c.id;
        EXPECT_EQ(knob->slider.getTextFromValue(c.value), juce::String::fromUTF8(c.text)) << c.id << " at " << c.value;
    }
}

// For every listed knob the value runs from 0 to 1 in 401 steps of 0.0025. Each step's text is
// parsed back and turned into text again. The 0.012 allowance is almost five of those steps.
TEST(KnobText, TypedKnobTextsComeBack)
{
    // Typing the text a knob shows sets a value that shows the same text, or,
    // at the seams where two texts meet ("x1.0" next to "preset", "10.0 s"
    // next to "10 s"), one within the text's precision.
    StringsProcessor processor;
    auto editor = openEditor(processor);
    for (const char* id : {"register", "swell", "decay", "sustain", "release", "mix", "b_attack", "b_decay",
                           "b_sustain", "b_release", "bow", "volume"})
    {
        auto* knob = findKnob(editor->getPanel(), id);
        ASSERT_NE(knob, nullptr) << id;
        for (int i = 0; i <= 400; ++i)
        {
            const double v = i / 400.0;
            const juce::String text = knob->slider.getTextFromValue(v);
            const double back = knob->slider.getValueFromText(text);
            EXPECT_TRUE(knob->slider.getTextFromValue(back) == text || std::abs(back - v) <= 0.012)
                << id << " at " << v << ": '" << text << "' reads back as " << back;
        }
    }
}

TEST(KnobText, TimesAroundOneSecond)
{
    // 0.9996 s rounds to 1000 ms; from one second on, one decimal; from ten on,
    // the number as it is.
    EXPECT_EQ(knob_text::formatTime(0.9996), "1000 ms");
    // Half a millisecond must show as "1 ms", not "0 ms". 1.25 s, held exactly in a double, must
    // round up to "1.3 s".
    EXPECT_EQ(knob_text::formatTime(0.0005), "1 ms");
    EXPECT_EQ(knob_text::formatTime(1.0), "1.0 s");
    EXPECT_EQ(knob_text::formatTime(1.25), "1.3 s");
    EXPECT_EQ(knob_text::formatTime(9.94), "9.9 s");
    EXPECT_EQ(knob_text::formatTime(10.0), "10 s");
}

TEST(KnobText, ShownTextFollowsTheParameter)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    // The slider is read right after the parameter is set, with no pass of the message loop, so
    // the knob is expected to follow the parameter at once.
    parameter(processor, "mix").setValueNotifyingHost(0.3f);
    auto* mix = findKnob(editor->getPanel(), "mix");
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->slider.getTextFromValue(mix->slider.getValue()), "A 70 | 30 B");
    // The initial text of a knob is its default's.
    auto* release = findKnob(editor->getPanel(), "release");
    // Release is never set here, so its slider still holds the parameter's default, which reads as
    // "1.3 s".
    EXPECT_EQ(release->slider.getTextFromValue(release->slider.getValue()), "1.3 s");
}

// Each control's parameter id is looked up in ParamSpec's table. Knobs add a second line about the
// double-click reset, while every button of a switch carries the description alone.
TEST(KnobText, Tooltips)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    const auto& table = ParamSpec::getTable();
    for (const auto& knob : panel.getKnobs())
    {
        const auto& row = table[static_cast<size_t>(ParamSpec::indexOf(knob->parameterId.toStdString()))];
        EXPECT_EQ(knob->slider.getTooltip(),
                  juce::String::fromUTF8(row.description) + "\n(double-click: default value)")
            << knob->parameterId;
    }
    for (const auto& choice : panel.getSwitches())
    {
        const auto& row = table[static_cast<size_t>(ParamSpec::indexOf(choice->parameterId.toStdString()))];
        for (auto* button : choice->buttons)
            EXPECT_EQ(button->getTooltip(), juce::String::fromUTF8(row.description)) << choice->parameterId;
    }
    // Only the role button at index 2 and PANIC have their texts pinned word for word.
    EXPECT_EQ(panel.getRoleButton(2)->getTooltip(),
              "Starting point: sets every knob for this kind of sound. Then keep turning.");
    EXPECT_EQ(panel.getPanicButton().getTooltip(),
              "PANIC: stops every note at once, sustain pedal included, and silences what is still ringing "
              "(release, echo, reverb).");
}

TEST(KnobText, CaptionsAndShortLabels)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    struct Case
    {
        const char* id;
        const char* label;
        bool small;
    };
    const Case cases[] = {{"register", "Register", false}, {"swell", "A", true},   {"sustain", "S", true},
                          {"b_attack", "A", true},         {"mix", "Mix", false},  {"space", "Space", false}};
    for (const auto& c : cases)
    {
        auto* knob = findKnob(panel, c.id);
        ASSERT_NE(knob, nullptr) << c.id;
        EXPECT_EQ(knob->label, c.label);
        EXPECT_EQ(knob->small, c.small) << c.id;
    }
    // An absent property gives a void var, which converts to false, so tone passes whether its
    // flag is unset or false.
    EXPECT_TRUE(static_cast<bool>(findKnob(panel, "ensemble")->slider.getProperties()["hot"]));
    EXPECT_FALSE(static_cast<bool>(findKnob(panel, "tone")->slider.getProperties()["hot"]));
    EXPECT_EQ(findSwitch(panel, "mode")->caption, "Mode");
    EXPECT_EQ(panel.getLearnables().size(), 20u);
}
