#pragma once

// The theme chooser in the panel's header: one two-coloured dot per theme
// (background and first accent), a ring around the current one; a click on a
// dot calls onPick with its index, hovering names the theme in the tooltip.
//
// Threads: message thread only.

#include <functional>

#include "editor/strings_panel.h"

class StringsPanel::ThemeDots : public juce::Component, public juce::SettableTooltipClient
{
public:
    std::function<void(int)> onPick;

    // The dot under a point (generous hit areas); -1 when none.
    int dotAt(juce::Point<int> position) const;

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
};
