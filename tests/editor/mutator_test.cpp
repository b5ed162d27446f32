// The MUTATE row: AMOUNT text, the direction axes bound to the "dir_"
// parameters, the commands its buttons post to the layer B worker, and the
// status and enable states it reads from the worker's fields.

#include <gtest/gtest.h>

#include "editor/editor_test_support.h"
#include "editor/mutator.h"
#include "processor/plugin/layer_b_worker.h"

using namespace editor_test;

namespace
{

using Mutator = StringsPanel::Mutator;

// The MUTATE button's caption while the worker is busy; the status and posting tests compare
// against it.
const juce::String kEllipsis = juce::String::fromUTF8("\xe2\x80\xa6");

// Reads a parameter's value in its own range rather than 0..1, rounded to the nearest integer, so
// a three-way parameter such as "dir_bright" compares as 0, 1 or 2.
int plain(StringsProcessor& p, const char* id)
{
    auto& param = parameter(p, id);
    return juce::roundToInt(param.convertFrom0to1(param.getValue()));
}

// Returns the first child that is a juce::Label, which is the slider's text box; it returns
// nullptr when the slider shows none, which the test asserts against before typing.
juce::Label* textBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

// Text typed into the AMOUNT box, as a user does.
TEST(MutatorTest, TypedAmountIsReadAsThePercentTheBoxShows)
{
    StringsProcessor processor;
    Mutator mutator(processor);
    auto& amount = parameter(processor, "b_amount");
    // The box shows the value as a percent after an "AMOUNT" prefix: 0.3 reads "AMOUNT  30 %".
    EXPECT_EQ(mutator.amountSlider.getTextFromValue(0.3), "AMOUNT  30 %");
    auto* box = textBoxOf(mutator.amountSlider);
    ASSERT_NE(box, nullptr);
    struct Case
    {
        const char* typed;
        float expected;  // -1: the value stays
    };
    // Each accepted entry is read as a percent, with or without the sign or the prefix, and
    // out-of-range numbers clamp: "250" gives 1.0 and "-20" gives 0.0. Text with no number, or
    // with trailing junk such as "5x", leaves the value where it was.
    const Case cases[] = {{"50", 0.5f},  {"50 %", 0.5f}, {"50%", 0.5f},  {"AMOUNT  50 %", 0.5f}, {" 7.5 ", 0.075f},
                          {"100", 1.0f}, {"250", 1.0f},  {"-20", 0.0f},  {"loud", -1.0f},      {"", -1.0f},
                          {"%", -1.0f},  {"5x", -1.0f},  {"nan", -1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // Resetting to 0.42 before each case lets a rejected entry be told apart from an accepted
        // one.
        amount.setValueNotifyingHost(0.42f);
        runMessages();
        box->setText(c.typed, juce::sendNotificationSync);
        runMessages();
        EXPECT_NEAR(amount.getValue(), c.expected < 0.0f ? 0.42f : c.expected, 1e-6f);
        // Accepted or not, the box is rewritten with the parameter's formatted value, so "50%"
        // reads back as the full "AMOUNT  50 %".
        EXPECT_EQ(box->getText(), Mutator::formatAmount(amount.getValue()));
    }
    // A double-click returns the slider to 0.3, the same value the first check formats.
    EXPECT_DOUBLE_EQ(mutator.amountSlider.getDoubleClickReturnValue(), 0.3);
}

TEST(MutatorTest, AxesShowTheirButtonsInTableOrderAndFollowTheirParameters)
{
    StringsProcessor processor;
    Mutator mutator(processor);
    // Two buttons per axis, so buttons 2i and 2i+1 share one "dir_" parameter.
    const char* const captions[] = {"BRIGHT", "DARK",  "SHORT", "LONG",       "MOVING",
                                    "STATIC", "SOFT",  "AGGRESSIVE", "DIRTY", "CLEAN"};
    ASSERT_EQ(mutator.directionButtons.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(mutator.directionButtons[i]->getButtonText(), captions[i]);
    EXPECT_TRUE(mutator.directionButtons[0]->getTooltip().startsWith("MUTATE direction: brighter / darker."));

    auto* bright = mutator.directionButtons[0];
    auto* dark = mutator.directionButtons[1];
    struct Step
    {
        juce::TextButton* click;
        int value;  // "dir_bright" afterwards
    };
    // "dir_bright" is 2 for BRIGHT, 0 for DARK and 1 for neither. Clicking the lit pole returns
    // the axis to 1, and clicking the other pole jumps straight to it. The trace runs bright to 2,
    // bright again to 1, dark to 0, bright to 2, dark to 0, and dark again to 1.
    const Step steps[] = {{bright, 2}, {bright, 1}, {dark, 0}, {bright, 2}, {dark, 0}, {dark, 1}};
    for (const auto& step : steps)
    {
        step.click->onClick();
        runMessages();
        EXPECT_EQ(plain(processor, "dir_bright"), step.value);
        // At most one button of an axis is lit, and neither is lit at the middle value 1.
        EXPECT_EQ(bright->getToggleState(), step.value == 2);
        EXPECT_EQ(dark->getToggleState(), step.value == 0);
    }
    // Axes are independent, and host automation lights the matching button.
    auto& len = parameter(processor, "dir_len");
    // Setting "dir_len" to 2 from the host side lights LONG, index 3, and leaves SHORT dark, while
    // "dir_bright" keeps the 1 left by the last step.
    len.setValueNotifyingHost(len.convertTo0to1(2.0f));
    runMessages();
    EXPECT_FALSE(mutator.directionButtons[2]->getToggleState());  // SHORT
    EXPECT_TRUE(mutator.directionButtons[3]->getToggleState());   // LONG
    EXPECT_EQ(plain(processor, "dir_bright"), 1);
}

TEST(MutatorTest, StatusAndEnableStatesFollowTheWorkerFields)
{
    StringsProcessor processor;
    Mutator mutator(processor);
    auto& worker = processor.getWorker();
    // The fields are set here, not by the thread. Stopping waits for a step
    // that cannot be cut short (the first build of the wavetable banks) as
    // long as it takes: the thread has ended either way.
    worker.stop(8000);
    // With the thread ended, nothing else writes the fields while each case stores them directly.
    ASSERT_FALSE(worker.isThreadRunning());
    struct Case
    {
        bool busy, mutating;
        int generation, history;
        const char* status;
        bool mutate, undo, reset;
    };
    // The status text depends only on busy, mutating and generation, so generation 0 reads as the
    // original preset whatever the history. UNDO needs a non-empty history and RESET a non-zero
    // generation. While busy, all three buttons are disabled, and "searching" shows only when
    // mutating is also set.
    const Case cases[] = {
        {false, false, 0, 0, "layer B: original preset", true, false, false},
        {false, false, 1, 1, "layer B: mutated (1 step)", true, true, true},
        {false, false, 2, 0, "layer B: mutated (2 steps)", true, false, true},
        {false, false, 0, 3, "layer B: original preset", true, true, false},
        {true, false, 2, 2, "loading layer B\xe2\x80\xa6", false, false, false},
        {true, true, 2, 2, "searching for a new sound\xe2\x80\xa6", false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        worker.busy.store(c.busy);
        worker.mutating.store(c.mutating);
        worker.generation.store(c.generation);
        worker.historySize.store(c.history);
        // refresh copies the atomics into the row; without it the buttons would keep the previous
        // case's states.
        mutator.refresh();
        EXPECT_EQ(Mutator::statusText(c.busy, c.mutating, c.generation), juce::String::fromUTF8(c.status));
        EXPECT_EQ(mutator.mutateButton.isEnabled(), c.mutate);
        EXPECT_EQ(mutator.undoButton.isEnabled(), c.undo);
        EXPECT_EQ(mutator.resetButton.isEnabled(), c.reset);
        // While busy, the MUTATE button shows kEllipsis in place of its caption.
        EXPECT_EQ(mutator.mutateButton.getButtonText(), c.busy ? kEllipsis : juce::String("MUTATE"));
    }
}

TEST(MutatorTest, ButtonsPostMutateUndoAndRevertForTheCurrentPreset)
{
    StringsProcessor processor;
    Mutator mutator(processor);
    auto& worker = processor.getWorker();
    auto& layerB = parameter(processor, "layer_b");
    // Select preset 7 and wait until the worker has finished loading it, so that the commands act
    // on that preset.
    layerB.setValueNotifyingHost(layerB.convertTo0to1(7.0f));
    const auto idle = [&worker] { return !worker.busy.load(); };
    ASSERT_TRUE(waitUntil([&] { return idle() && worker.currentPresetIndex.load() == 7; }));
    mutator.refresh();
    // A freshly loaded preset has generation 0, so RESET is disabled.
    EXPECT_FALSE(mutator.resetButton.isEnabled());

    mutator.mutateButton.onClick();
    // Posting marks the worker busy at once: the row shows it.
    EXPECT_FALSE(mutator.mutateButton.isEnabled());
    EXPECT_EQ(mutator.mutateButton.getButtonText(), kEllipsis);
    // One mutate step gives generation 1 and history 1, on the same preset.
    ASSERT_TRUE(waitUntil([&] { return idle() && worker.generation.load() == 1; }));
    EXPECT_EQ(worker.historySize.load(), 1);
    EXPECT_EQ(worker.currentPresetIndex.load(), 7);
    mutator.refresh();
    EXPECT_TRUE(mutator.undoButton.isEnabled());
    EXPECT_TRUE(mutator.resetButton.isEnabled());
    EXPECT_EQ(mutator.mutateButton.getButtonText(), "MUTATE");

    mutator.mutateButton.onClick();
    ASSERT_TRUE(waitUntil([&] { return idle() && worker.generation.load() == 2; }));
    EXPECT_EQ(worker.historySize.load(), 2);

    mutator.resetButton.onClick();  // revert: back to the preset, kept in the history
    // Revert sets generation 0 but pushes onto the history, so the history grows from 2 to 3. That
    // entry is what lets UNDO bring generation 2 back.
    ASSERT_TRUE(waitUntil([&] { return idle() && worker.generation.load() == 0; }));
    EXPECT_EQ(worker.historySize.load(), 3);
    mutator.refresh();
    EXPECT_FALSE(mutator.resetButton.isEnabled());

    mutator.undoButton.onClick();  // undo the revert
    // Undo pops that entry: the history and the generation both return to 2, still on preset 7.
    ASSERT_TRUE(waitUntil([&] { return idle() && worker.generation.load() == 2; }));
    EXPECT_EQ(worker.historySize.load(), 2);
    EXPECT_EQ(worker.currentPresetIndex.load(), 7);
}

TEST(MutatorTest, RowLayout)
{
    StringsProcessor processor;
    Mutator mutator(processor);
    // The size the panel gives the row, as the layout test's mutator rectangle shows; child bounds
    // below are local to the row.
    mutator.setBounds(16, 256, 1828, 96);
    // Margins are 16 on each side: RESET ends at 1812, which is 1828 minus 16. From the right, the
    // gaps are 8 between UNDO and RESET and 14 before MUTATE, and AMOUNT plus 14 gives the
    // middle's left edge of 180.
    EXPECT_EQ(mutator.amountSlider.getBounds(), juce::Rectangle<int>(16, 43, 150, 34));
    EXPECT_EQ(mutator.resetButton.getBounds(), juce::Rectangle<int>(1722, 43, 90, 34));
    EXPECT_EQ(mutator.undoButton.getBounds(), juce::Rectangle<int>(1624, 43, 90, 34));
    EXPECT_EQ(mutator.mutateButton.getBounds(), juce::Rectangle<int>(1452, 43, 158, 34));
    // Middle 180 .. 1438: five axes of 242 with gaps of 12.
    EXPECT_EQ(mutator.directionButtons[0]->getBounds(), juce::Rectangle<int>(180, 43, 121, 34));
    EXPECT_EQ(mutator.directionButtons[1]->getBounds(), juce::Rectangle<int>(301, 43, 121, 34));
    EXPECT_EQ(mutator.directionButtons[2]->getBounds().getX(), 180 + 242 + 12);
    EXPECT_EQ(mutator.directionButtons[9]->getBounds().getRight(), 1438);

    // 570 wide: no room for the axes; nothing gets a negative size.
    mutator.setBounds(0, 0, 570, 96);
    for (auto* button : mutator.directionButtons)
        EXPECT_EQ(button->getWidth(), 0);
    EXPECT_EQ(mutator.mutateButton.getWidth(), 158);
    // Even a row smaller than its fixed parts clamps every child's width at zero or more.
    mutator.setBounds(0, 0, 300, 20);
    for (auto* child : mutator.getChildren())
        EXPECT_GE(child->getWidth(), 0);
}

} // namespace
