#pragma once

// A combo box that also reports choosing the entry already selected: a
// plain juce::ComboBox sends no change for it, so "load this again" after
// the sound was changed would do nothing. Choosing another entry selects it
// and sends the change as usual.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ReselectComboBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    // Called when the entry already selected is chosen from the list.
    std::function<void()> onReselected;

    // The list as juce::ComboBox shows it, with menuFinished as its end.
    void showPopup() override;

    // The list closed with `itemId` chosen (0: dismissed).
    void menuFinished(int itemId);
};
