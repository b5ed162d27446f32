#pragma once

// The layer B preset picker of the LAYER B section: the caption "ORVEL FM",
// a combo box of the layer B presets grouped into category sub-menus, bound
// to "layer_b", between a previous and a next button that wrap around, and
// the current preset's category below. Choosing the selected preset again
// calls the combo box's onReselected, which the panel points at reloading it.
//
// Threads: message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

#include "editor/reselect_combo_box.h"
#include "editor/strings_panel.h"

struct PresetEntry;

class StringsPanel::Picker : public juce::Component
{
public:
    explicit Picker(juce::AudioProcessorValueTreeState& state);

    void paint(juce::Graphics& g) override;
    void resized() override;

    void onPreviousClicked();
    void onNextClicked();
    void onPresetChanged();

    // One item per entry (ID = list index + 1, the entry's name), each run of
    // consecutive entries of one category a sub-menu named after it.
    static void fillMenu(juce::PopupMenu& menu, const std::vector<PresetEntry>& list);

    // Whether `text` in `font` fits `area` whole, as a label draws it: in as
    // many lines as the area holds, not squeezed, every character drawn and
    // none added (JUCE ends a cut line with three full stops), and lines
    // broken only between words.
    static bool fitsWhole(const juce::String& text, const juce::Font& font, juce::Rectangle<int> area);
    // The largest font height, 16 down to 9 in half pixels, at which every
    // name of `list` fits `area` whole (9 when none does).
    static float nameFontHeight(const std::vector<PresetEntry>& list, juce::Rectangle<int> area);

    ReselectComboBox comboBox;
    juce::TextButton previousButton;
    juce::TextButton nextButton;
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;

private:
    void step(int delta);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Picker)
};
