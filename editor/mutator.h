#pragma once

// The MUTATE row: the AMOUNT slider ("b_amount"), five direction axes of two
// buttons each bound to the "dir_" parameters, the MUTATE, UNDO and RESET
// buttons that post commands to the layer B worker, and a status line that
// tells what the worker is doing. Everything shown is read from the worker's
// status atomics at each refresh (the panel's 10 Hz tick) and paint.
//
// Threads: message thread only. Reads the worker's atomics without a lock;
// posting takes the worker's queue lock.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "editor/strings_panel.h"

class StringsPanel::Mutator : public juce::Component
{
public:
    explicit Mutator(StringsProcessor& processor);

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Enable states and the MUTATE caption from the worker's fields; repaints
    // the status line when its text changed.
    void refresh();
    // The header strip that holds the title and the status line.
    juce::Rectangle<int> getStatusArea() const;

    void onPlusClicked(juce::TextButton& plus, juce::ParameterAttachment& attachment);
    void onMinusClicked(juce::TextButton& minus, juce::ParameterAttachment& attachment);
    void onDirectionChanged(juce::TextButton& plus, juce::TextButton& minus, float value);
    void onMutateClicked();
    void onUndoClicked();
    void onResetClicked();

    // The AMOUNT slider's colours from the current palette (construction and
    // every theme change).
    void applyAmountColours();
    struct AmountColours
    {
        juce::Colour fill;  // the bar's value part, painted over the control colour
        juce::Colour text;  // its label, readable over the fill and the track
    };
    static AmountColours amountColours();

    // "AMOUNT  30 %".
    static juce::String formatAmount(double value);
    // The AMOUNT box's text read the way it shows the value: "50", "50 %" and
    // "AMOUNT  50 %" are 0.5. False when the text holds no number.
    static bool parseAmount(const juce::String& text, double& value);
    // The status line for the worker's fields.
    static juce::String statusText(bool busy, bool mutating, int generation);

    StringsProcessor& processor;
    juce::Slider amountSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> amountAttachment;
    juce::OwnedArray<juce::TextButton> directionButtons;
    juce::OwnedArray<juce::ParameterAttachment> directionAttachments;
    juce::TextButton mutateButton;
    juce::TextButton undoButton;
    juce::TextButton resetButton;

private:
    void post(int kind);

    // The status text last drawn.
    juce::String shownStatus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Mutator)
};
