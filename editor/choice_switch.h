#pragma once

// A captioned row of buttons bound to one choice host parameter, one button
// per choice. A click sets the parameter as one complete gesture; the buttons'
// toggles follow the parameter (host automation, state restores, roles).
//
// Threads: message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

#include "editor/learn_controls.h"
#include "editor/strings_panel.h"

struct ParamSpec;

class StringsPanel::Switch : public juce::Component
{
public:
    Switch(juce::AudioProcessorValueTreeState& state, const ParamSpec& row);

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::String caption;
    juce::OwnedArray<LearnButton> buttons;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    std::function<void()> onRightClick;
    juce::String parameterId;

private:
    void onChoiceClicked(int index);
    void onChoiceRightClicked();
    void onValueChanged(float value);
};
