#pragma once

// The settings overlay over the panel's sections: MIDI channel, pitch bend
// range, tune of A, takeover of hardware knobs, colour theme, ALL NOTES OFF
// and the list of MIDI learn assignments with CLEAR ALL. Its controls write
// MidiControl's atomic settings, save the settings file and tell the
// listeners; refresh loads them back (after learn, a restored state, ...).
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#include "editor/strings_panel.h"

class MidiControl;

class StringsPanel::Settings : public juce::Component, public juce::ListBoxModel
{
public:
    explicit Settings(MidiControl& midiControl);
    ~Settings() override;

    // Loads every control from MidiControl and the current theme, without
    // saving anything.
    void refresh();

    void paint(juce::Graphics& g) override;
    // "No assignments yet" over the empty list (the list's own background
    // would veil it).
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& e) override;

    // The bend ranges behind the bend combo's items 1..6.
    static constexpr int kBendRanges[] = {0, 2, 5, 7, 12, 24};
    // The tune box's text read back: a number (an optional " Hz" after it),
    // false for text that holds none.
    static bool parseTune(const juce::String& text, double& hz);

    struct Row
    {
        int32_t controller = 0;
        juce::String parameterId;
    };

    MidiControl& midiControl;
    std::function<void()> onClose;
    juce::ComboBox channelCombo;
    juce::ComboBox bendCombo;
    juce::ComboBox knobsCombo;
    juce::ComboBox themeCombo;
    std::function<void(int)> onTheme;
    juce::Slider tuneSlider;
    juce::TextButton closeButton;
    juce::TextButton allNotesOffButton;
    juce::TextButton clearAllButton;
    juce::ListBox mapList;
    std::vector<Row> rows;
    juce::Rectangle<int> captionColumn;
    juce::Rectangle<int> learnColumn;

private:
    void settingsChanged();
    void onChannelChanged();
    void onBendChanged();
    void onKnobsChanged();
    void onThemeChanged();
    void onTuneChanged();
    void onAllNotesOff();
    void onClearAll();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Settings)
};
