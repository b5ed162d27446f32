#pragma once

// The panel's on-screen keyboard: JUCE's, with black keys whose face is the
// theme's black-key colour (JUCE draws the face a lighter shade of it, a
// mid-grey for every theme), edged in a lighter shade.
//
// Threads: message thread only.

#include <juce_audio_utils/juce_audio_utils.h>

class PanelKeyboard : public juce::MidiKeyboardComponent
{
public:
    using juce::MidiKeyboardComponent::MidiKeyboardComponent;

    void drawBlackNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                       bool isOver, juce::Colour noteFillColour) override;
};
