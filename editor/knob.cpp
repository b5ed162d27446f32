/*
 * Builds a rotary slider bound to a host parameter through a SliderAttachment, with its caption
 * drawn in an 18-pixel strip above. A short label, when one is given, replaces the row's name and
 * also selects the smaller font and text box. The value text uses knob_text's format for the
 * parameter when it has one. Its colour is adjusted to stay readable on the box.
 */
#include "editor/knob.h"

#include "editor/contrast.h"
#include "editor/knob_value_text.h"
#include "editor/theme.h"
#include "processor/core/param_spec.h"

#include <algorithm>

StringsPanel::Knob::Knob(juce::AudioProcessorValueTreeState& state, const ParamSpec& row, bool hot,
                         const char* shortLabel)
    : slider(), parameterId(row.id)
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    label = shortLabel != nullptr ? juce::String(shortLabel) : juce::String::fromUTF8(row.name);
    small = shortLabel != nullptr;
    // 1.2 pi to 2.8 pi: a 288 degree sweep with the gap at the bottom.
    slider.setRotaryParameters(3.7699115f, 8.796459f, true);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, true, small ? 64 : 80, 16);
    slider.getProperties().set("hot", hot);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, row.id, slider);
    // A double-click, or an alt-click, returns the knob to the row's default value.
    slider.setDoubleClickReturnValue(true, row.defaultValue, juce::ModifierKeys::altModifier);
    slider.setTooltip(juce::String::fromUTF8(row.description) + juce::String::fromUTF8("\n(double-click: default value)"));
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour(juce::Slider::textBoxTextColourId, valueTextColour());

    const juce::String id = parameterId;
    juce::String probe;
    // The call at value 0 only tests whether knob_text formats this id; without such a format, the
    // slider keeps the text the attachment gave it.
    if (knob_text::forParameter(id, 0.0, probe))
    {
        // The lambda holds its own copy of the id, not this.
        slider.textFromValueFunction = [id](double v) {
            juce::String text;
            knob_text::forParameter(id, v, text);
            return text;
        };
    }
    // Refreshes the box now, so it shows the new format from the start.
    slider.updateText();
    addAndMakeVisible(slider);
}

juce::Colour StringsPanel::Knob::valueTextColour()
{
    // The dim text colour is moved towards black or white only as far as it must go to reach 4.5
    // to 1 against the box.
    return contrast::readable(Palette::dimText, Palette::box);
}

void StringsPanel::Knob::paint(juce::Graphics& g)
{
    g.setColour(Palette::text.withAlpha(0.9f));
    g.setFont(juce::Font(small ? 11.0f : 12.0f, juce::Font::bold).withExtraKerningFactor(0.12f));
    const auto strip = getLocalBounds().removeFromTop(std::min(18, getHeight()));
    // A long label is squeezed to as little as 60% width on its one line before it is cut.
    g.drawFittedText(label.toUpperCase(), strip, juce::Justification::centred, 1, 0.6f);
}

void StringsPanel::Knob::resized()
{
    auto bounds = getLocalBounds();
    // The slider starts 20 pixels down, 2 below the caption strip.
    bounds.removeFromTop(std::min(20, bounds.getHeight()));
    slider.setBounds(bounds);
}
