#pragma once

// The editor's look-and-feel: rotary dials, buttons, slider text boxes and
// tooltips in the instrument's style, and the colour ids of JUCE's stock
// components (combo boxes, popup menus, labels, text editors) taken from the
// Palette. Component properties steer it: "hot" on a slider draws the value
// arc in the second accent, "big" on a button gives the accent fill. Every
// text it draws or colours reads at 4.5:1 or more against what lies behind
// it (see contrast.h), except the dimmed captions of disabled buttons.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class StringsLook : public juce::LookAndFeel_V4
{
public:
    // Loads the Palette from the current theme and applies its colours.
    StringsLook();

    // Sets the stock components' colour ids from the Palette.
    void applyColours();

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    // The colour a button is filled with.
    static juce::Colour buttonFill(const juce::Button& button, bool highlighted);
    // The colour of its caption (readable on the fill while enabled).
    static juce::Colour buttonTextColour(const juce::Button& button, bool highlighted);

    // A combo box with the property "fontHeight" shows its text at that
    // height, wrapped rather than squeezed.
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
    void drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float startAngle, float endAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;

    juce::Rectangle<int> getTooltipBounds(const juce::String& text, juce::Point<int> screenPosition,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;
};

// The rounded box behind a panel section and the MUTATE row: the box colour
// with a one-pixel outline.
void drawPanelBox(juce::Graphics& g, juce::Rectangle<float> bounds);
