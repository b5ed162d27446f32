// The on-screen keyboard plays the instrument: a key pressed with the mouse
// reaches the processor's keyboard state and is rendered; letting go ends it.

#include <gtest/gtest.h>

#include <cmath>

#include "editor/editor_test_support.h"

using namespace editor_test;

namespace
{

float renderPeak(StringsProcessor& processor, int blocks)
{
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
        peak = std::max(peak, buffer.getMagnitude(0, 256));
    }
    return peak;
}

} // namespace

TEST(OnScreenKeyboard, PressedKeyIsRendered)
{
    StringsProcessor processor;
    processor.setRateAndBufferSizeDetails(48000.0, 256);
    processor.prepareToPlay(48000.0, 256);
    parameter(processor, "swell").setValueNotifyingHost(0.0f);  // fast attack
    auto editor = openEditor(processor);
    // On screen, as in a host: the keyboard takes mouse presses only there.
    editor->addToDesktop(0);
    editor->setVisible(true);
    runMessages();
    auto& keyboard = editor->getPanel().getKeyboard();

    EXPECT_EQ(renderPeak(processor, 20), 0.0f);

    const auto key = keyboard.getRectangleForKey(60);
    ASSERT_FALSE(key.isEmpty());
    const juce::Point<float> at(key.getCentreX(), key.getBottom() - 10.0f);
    EXPECT_EQ(keyboard.getNoteAndVelocityAtPosition(at).note, 60);
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    keyboard.mouseDown(mouseEvent(keyboard, at, at, left, false));
    EXPECT_TRUE(processor.getKeyboardState().isNoteOn(1, 60));
    const float held = renderPeak(processor, 40);
    EXPECT_GT(held, 0.01f);

    keyboard.mouseUp(mouseEvent(keyboard, at, at, left, false));
    EXPECT_FALSE(processor.getKeyboardState().isNoteOnForChannels(0xffff, 60));
    // After the release the strings die away.
    parameter(processor, "release").setValueNotifyingHost(0.0f);
    parameter(processor, "space").setValueNotifyingHost(0.0f);
    renderPeak(processor, 48000 * 25 / 256);
    EXPECT_LT(renderPeak(processor, 4), held * 0.01f);
}

TEST(OnScreenKeyboard, SixOctavesOnTheSettingsChannel)
{
    StringsProcessor processor;
    processor.getMidiControl().channel.store(0);  // all channels show as channel 1
    auto editor = openEditor(processor);
    auto& keyboard = editor->getPanel().getKeyboard();
    EXPECT_EQ(keyboard.getMidiChannel(), 1);
    EXPECT_EQ(keyboard.getRangeStart(), 24);
    EXPECT_EQ(keyboard.getRangeEnd(), 95);
    EXPECT_EQ(keyboard.getOctaveForMiddleC(), 4);
    EXPECT_EQ(keyboard.getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);

    StringsProcessor onSeven;
    onSeven.getMidiControl().channel.store(7);
    auto second = openEditor(onSeven);
    EXPECT_EQ(second->getPanel().getKeyboard().getMidiChannel(), 7);
}

TEST(OnScreenKeyboard, FocusRequestAfterCloseIsHarmless)
{
    // The keyboard focus is requested later on the message thread; an editor
    // closed before that must not be touched.
    StringsProcessor processor;
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        ASSERT_NE(editor, nullptr);
    }
    runMessages();
    auto editor = openEditor(processor);
    EXPECT_EQ(editor->getWidth(), 1860);
}
