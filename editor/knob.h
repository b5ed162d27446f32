#pragma once

// A captioned rotary knob bound to one continuous host parameter: the caption
// above, the dial, and the knob's value text below. Its tooltip is the
// parameter's description; a double-click (or Alt-click) returns it to the
// default; a right-button press goes to the slider's onRightClick hook.
//
// Threads: message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "editor/learn_controls.h"
#include "editor/strings_panel.h"

struct ParamSpec;

class StringsPanel::Knob : public juce::Component
{
public:
    // A knob made with a short label ("A", "D", ...) is a small knob.
    Knob(juce::AudioProcessorValueTreeState& state, const ParamSpec& row, bool hot, const char* shortLabel);

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The value text's colour: the theme's dim text, made readable on the
    // section box.
    static juce::Colour valueTextColour();

    LearnSlider slider;
    juce::String label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    bool small = false;
    juce::String parameterId;
};
