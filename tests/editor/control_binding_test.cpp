// Knobs and switches on screen and the host parameters they stand for, both
// ways; a right-button press goes to the learn hook and moves nothing.

#include <gtest/gtest.h>

#include <thread>

#include "editor/editor_test_support.h"

using namespace editor_test;

// The drag runs 80 pixels up from the centre of the knob. The parameter must rise by more than
// 0.05 of its normalised range and end equal to the slider's value, so the slider holds the
// parameter's normalised value. The host must see exactly one begin and one end, with at least one
// change between them.
TEST(ControlBinding, DraggingAKnobMovesItsParameterAsOneGesture)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto* knob = findKnob(editor->getPanel(), "tone");
    ASSERT_NE(knob, nullptr);
    auto& tone = parameter(processor, "tone");
    const float before = tone.getValue();

    // These callbacks come for every parameter of the processor, so the counts are exact only
    // while nothing else moves a parameter during the drag.
    struct Gestures : juce::AudioProcessorListener
    {
        int begins = 0, ends = 0, changes = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
    } gestures;
    processor.addListener(&gestures);

    const auto centre = knob->slider.getLocalBounds().getCentre().toFloat();
    drag(knob->slider, centre, centre.translated(0.0f, -80.0f));  // upwards: more
    // The listener is removed before the checks, because `processor`, declared earlier, outlives
    // `gestures` on the stack.
    processor.removeListener(&gestures);

    EXPECT_GT(tone.getValue(), before + 0.05f);
    EXPECT_FLOAT_EQ(tone.getValue(), static_cast<float>(knob->slider.getValue()));
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    EXPECT_GE(gestures.changes, 1);
}

TEST(ControlBinding, RightDragOpensTheHookAndMovesNothing)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto* knob = findKnob(editor->getPanel(), "bow");
    ASSERT_NE(knob, nullptr);
    int hookCalls = 0;
    knob->slider.onRightClick = [&hookCalls] { ++hookCalls; };
    const float before = parameter(processor, "bow").getValue();
    const auto centre = knob->slider.getLocalBounds().getCentre().toFloat();
    drag(knob->slider, centre, centre.translated(0.0f, -80.0f), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_FLOAT_EQ(parameter(processor, "bow").getValue(), before);
    // `rightDown` is cleared after the release, so a right press never leaves the slider in a
    // state that later left drags would see.
    EXPECT_FALSE(knob->slider.rightDown);

    auto* mode = findSwitch(editor->getPanel(), "mode");
    ASSERT_NE(mode, nullptr);
    int switchHook = 0;
    mode->onRightClick = [&switchHook] { ++switchHook; };
    auto& button = *mode->buttons[0];
    const auto c = button.getLocalBounds().getCentre().toFloat();
    // A press and a release on the same spot make a right click on the first button. The mode must
    // stay at "Poly", the default, rather than switch to that button's choice.
    drag(button, c, c, juce::ModifierKeys::rightButtonModifier);
    runMessages();
    EXPECT_EQ(switchHook, 1);
    EXPECT_EQ(parameter(processor, "mode").getCurrentValueAsText(), "Poly");
}

TEST(ControlBinding, HostChangesMoveTheControls)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    auto* knob = findKnob(panel, "space");
    auto* mode = findSwitch(panel, "mode");
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->buttons[2]->getToggleState());  // Poly, the default

    // On the message thread the controls follow at once.
    parameter(processor, "space").setValueNotifyingHost(0.8f);
    // The expected value is the float widened to double, because the parameter stores a float. A
    // plain 0.8 as a double would differ from it in the last bits.
    EXPECT_DOUBLE_EQ(knob->slider.getValue(), double(0.8f));

    // Automation from another thread arrives through the message loop.
    std::thread host([&processor] {
        // The mode parameter has three choices, so 0.5 maps to 0.5 × 2 = index 1, the second
        // button. The controls follow only once `runMessages` has run what this thread posted.
        parameter(processor, "space").setValueNotifyingHost(0.25f);
        parameter(processor, "mode").setValueNotifyingHost(0.5f);  // Uni
    });
    host.join();
    runMessages();
    EXPECT_DOUBLE_EQ(knob->slider.getValue(), double(0.25f));
    EXPECT_FALSE(mode->buttons[0]->getToggleState());
    EXPECT_TRUE(mode->buttons[1]->getToggleState());
    EXPECT_FALSE(mode->buttons[2]->getToggleState());

    // A restored state moves them too.
    StringsProcessor other;
    parameter(other, "space").setValueNotifyingHost(0.6f);
    // A value of 0.0 selects index 0, so after the restore the first button must be the lit one.
    parameter(other, "mode").setValueNotifyingHost(0.0f);
    juce::MemoryBlock blob;
    other.getStateInformation(blob);
    // The blob from `other` makes the same round trip a host makes. It must move the controls even
    // though no single parameter change came from this editor.
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    runMessages();
    EXPECT_DOUBLE_EQ(knob->slider.getValue(), double(0.6f));
    EXPECT_TRUE(mode->buttons[0]->getToggleState());
    EXPECT_FALSE(mode->buttons[1]->getToggleState());
}

TEST(ControlBinding, ClickingAChoiceSetsItsParameter)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto* pitch = findSwitch(editor->getPanel(), "b_pitch");
    ASSERT_NE(pitch, nullptr);
    ASSERT_EQ(pitch->buttons.size(), 5);
    const char* texts[] = {"-24", "-12", "0", "+7", "+12"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pitch->buttons[i]->getButtonText(), texts[i]);

    struct Gestures : juce::AudioProcessorListener
    {
        int begins = 0, ends = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
    } gestures;
    processor.addListener(&gestures);
    // `triggerClick` delivers its click asynchronously, so nothing changes until `runMessages`
    // runs. The click must come through as exactly one begin/end pair, not as a bare value change.
    pitch->buttons[3]->triggerClick();
    runMessages();
    processor.removeListener(&gestures);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    EXPECT_EQ(parameter(processor, "b_pitch").getCurrentValueAsText(), "+7");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pitch->buttons[i]->getToggleState(), i == 3) << i;

    // The chosen one clicked again: the same value, the buttons as they were.
    pitch->buttons[3]->triggerClick();
    runMessages();
    // Clicking the chosen button again must neither untoggle it nor change the value. Each
    // button's state is checked, and the index is printed on a failure.
    EXPECT_EQ(parameter(processor, "b_pitch").getCurrentValueAsText(), "+7");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pitch->buttons[i]->getToggleState(), i == 3) << i;
}

TEST(ControlBinding, DoubleClickReturnsToTheDefault)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto* knob = findKnob(editor->getPanel(), "ensemble");
    ASSERT_NE(knob, nullptr);
    // Starting away from the default makes the return a visible move, since 0.7 is the value the
    // double click must restore.
    parameter(processor, "ensemble").setValueNotifyingHost(0.1f);
    EXPECT_TRUE(knob->slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ(knob->slider.getDoubleClickReturnValue(), double(0.7f));
    const auto c = knob->slider.getLocalBounds().getCentre().toFloat();
    // `mouseDoubleClick` is called directly with a left-button event, and no `runMessages`
    // follows. So the parameter must already hold the default when the call returns.
    knob->slider.mouseDoubleClick(mouseEvent(knob->slider, c, c, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), false));
    EXPECT_FLOAT_EQ(parameter(processor, "ensemble").getValue(), 0.7f);
}
