// The starting-point buttons: each sets the parameters of its role, each as
// one gesture, leaves the others alone and shows as the only one on.

#include <gtest/gtest.h>

#include <map>

#include "editor/editor_test_support.h"
#include "editor/role_presets.h"

using namespace editor_test;

namespace
{

// Counts the gestures hosts see, per parameter index.
struct GestureCounter : juce::AudioProcessorListener
{
    // Counts are keyed by parameter index. Reading a missing key with operator[] inserts it with
    // zero, so a parameter that saw no gesture reads 0 rather than failing.
    std::map<int, int> begins, ends;
    // AudioProcessorListener declares these two callbacks pure virtual, so they need empty bodies
    // even though only gestures are counted.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[index]; }
};

// One starting-point button: its index on the panel, the text it must show, and the normalised
// value each of its parameters must hold after the click.
struct RoleCase
{
    int role;
    const char* name;
    std::map<std::string, float> values;  // normalised values after the click
};

} // namespace

TEST(RoleButtons, EachRoleSetsItsParameters)
{
    // CELLO alone sets octave to 0.0, which the octave test below reads back as "-1". Every other
    // role sets 0.5, which reads "0".
    const RoleCase cases[] = {
        {0, "STRINGS", {{"register", 0.75f}, {"bow", 0.2f}, {"glass", 0.0f}, {"tone", 0.45f}, {"ensemble", 0.75f},
                        {"swell", 0.2f}, {"release", 0.4f}, {"motion", 0.15f}, {"space", 0.3f}, {"volume", 0.7f},
                        {"octave", 0.5f}}},
        {1, "PAD", {{"register", 0.4f}, {"bow", 0.0f}, {"glass", 0.35f}, {"tone", 0.35f}, {"ensemble", 0.9f},
                    {"swell", 0.55f}, {"release", 0.7f}, {"motion", 0.45f}, {"space", 0.65f}, {"volume", 0.7f},
                    {"octave", 0.5f}}},
        {2, "GLASS", {{"register", 0.2f}, {"bow", 0.05f}, {"glass", 0.8f}, {"tone", 0.6f}, {"ensemble", 0.5f},
                      {"swell", 0.05f}, {"release", 0.6f}, {"motion", 0.2f}, {"space", 0.55f}, {"volume", 0.7f},
                      {"octave", 0.5f}}},
        {3, "CELLO", {{"register", 0.1f}, {"bow", 0.55f}, {"glass", 0.0f}, {"tone", 0.3f}, {"ensemble", 0.55f},
                      {"swell", 0.25f}, {"release", 0.35f}, {"motion", 0.3f}, {"space", 0.3f}, {"volume", 0.7f},
                      {"octave", 0.0f}}},
    };
    for (const auto& c : cases)
    {
        // A fresh processor and editor per role, so no earlier click leaves a button on or a value
        // set.
        StringsProcessor processor;
        auto editor = openEditor(processor);
        auto& panel = editor->getPanel();
        // Values the roles do not touch, away from their defaults.
        const std::map<std::string, float> untouched{{"decay", 0.9f}, {"sustain", 0.25f}, {"mode", 0.0f},
                                                     {"mix", 0.6f},   {"b_attack", 0.1f}, {"b_pitch", 1.0f}};
        for (const auto& [id, v] : untouched)
            parameter(processor, id.c_str()).setValueNotifyingHost(v);
        // Every role parameter away from its target, so each really changes.
        for (const auto& [id, v] : c.values)
            parameter(processor, id.c_str()).setValueNotifyingHost(v > 0.5f ? 0.02f : 0.98f);

        // The listener is attached only after the setup writes, so the counts hold nothing but the
        // click's own gestures.
        GestureCounter gestures;
        processor.addListener(&gestures);
        ASSERT_EQ(panel.getRoleButton(c.role)->getButtonText(), c.name);
        panel.getRoleButton(c.role)->triggerClick();
        // Pending messages run while the listener is still attached, so gestures delivered
        // asynchronously are counted too.
        runMessages();
        // The counter is destroyed before the processor, which was declared earlier, so it must be
        // detached here to leave no dangling listener.
        processor.removeListener(&gestures);

        for (const auto& [id, v] : c.values)
        {
            auto& p = parameter(processor, id.c_str());
            EXPECT_FLOAT_EQ(p.getValue(), v) << c.name << " " << id;
            // Exactly one begin and one end per parameter means the role wrote each value as a
            // single gesture.
            EXPECT_EQ(gestures.begins[p.getParameterIndex()], 1) << c.name << " " << id;
            EXPECT_EQ(gestures.ends[p.getParameterIndex()], 1) << c.name << " " << id;
        }
        for (const auto& [id, v] : untouched)
            EXPECT_FLOAT_EQ(parameter(processor, id.c_str()).getValue(), v) << c.name << " " << id;
        // The lookups above have inserted every role parameter's index. The size can only exceed
        // the role's count if some other parameter also received a gesture.
        EXPECT_EQ(gestures.begins.size(), c.values.size()) << c.name;
        for (int i = 0; i < panel.getNumRoleButtons(); ++i)
            EXPECT_EQ(panel.getRoleButton(i)->getToggleState(), i == c.role) << c.name << " button " << i;
    }
}

TEST(RoleButtons, CelloShowsOctaveDownOnItsSwitch)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    // Role 3 is CELLO. Its octave value of 0.0 must select the first switch button, the one for
    // "-1".
    panel.applyRole(3);
    auto* octave = findSwitch(panel, "octave");
    ASSERT_NE(octave, nullptr);
    EXPECT_EQ(parameter(processor, "octave").getCurrentValueAsText(), "-1");
    EXPECT_TRUE(octave->buttons[0]->getToggleState());
    EXPECT_FALSE(octave->buttons[1]->getToggleState());
    // STRINGS sets octave to 0.5, which moves the switch to its second button, for "0".
    panel.applyRole(0);
    EXPECT_EQ(parameter(processor, "octave").getCurrentValueAsText(), "0");
    EXPECT_TRUE(octave->buttons[1]->getToggleState());
    // The knob follows as well.
    EXPECT_DOUBLE_EQ(findKnob(panel, "register")->slider.getValue(), double(0.75f));
}

TEST(RoleButtons, PanicRequestsSilence)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    ASSERT_FALSE(processor.getMidiControl().panicRequest.load());
    // The click only raises the atomic request flag. The button keeps its text "PANIC" afterwards.
    editor->getPanel().getPanicButton().triggerClick();
    runMessages();
    EXPECT_TRUE(processor.getMidiControl().panicRequest.load());
    EXPECT_EQ(editor->getPanel().getPanicButton().getButtonText(), "PANIC");
}
