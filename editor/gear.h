#pragma once

// The settings toggle in the header: a rounded face (the first accent while
// the overlay is open) with an eight-toothed gear drawn on it.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/strings_panel.h"

class StringsPanel::Gear : public juce::Button
{
public:
    Gear() : juce::Button("Settings") {}

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
