/*
 * Draws the panel's controls in the colours of the shared Palette. The constructor applies the
 * current theme to the palette, then applyColours copies palette colours into JUCE colour IDs,
 * passing each text colour through contrast::readable against the face it sits on. Those IDs hold
 * the values current at the call, so applyColours must run again after the palette changes. The
 * drawing overrides read component properties: "big" buttons fill with the second accent, "hot"
 * knobs draw their arc in it, and "fontHeight" gives a combo box one fixed font and an unsqueezed
 * label.
 */
#include "editor/strings_look.h"

#include "editor/contrast.h"
#include "editor/theme.h"

#include <algorithm>
#include <cmath>

namespace
{

juce::Font boldFont(float height, float kerning)
{
    return juce::Font(height, juce::Font::bold).withExtraKerningFactor(kerning);
}

} // namespace

StringsLook::StringsLook()
{
    const auto& themes = Theme::table();
    // Clamping keeps a stored theme index that is out of range on a real table entry.
    const int index = std::clamp(Theme::currentIndex(), 0, static_cast<int>(themes.size()) - 1);
    Theme::applyToPalette(themes[static_cast<size_t>(index)]);
    applyColours();
}

void StringsLook::applyColours()
{
    using contrast::readable;
    const auto clear = juce::Colours::transparentBlack;
    // Popup menus use a face slightly brighter than the boxes, and their text is checked against
    // that face.
    const auto menu = Palette::box.brighter(0.08f);
    setColour(juce::Slider::textBoxTextColourId, readable(Palette::dimText, Palette::box));
    setColour(juce::Slider::textBoxOutlineColourId, clear);
    setColour(juce::Label::textColourId, Palette::text);
    setColour(juce::TooltipWindow::textColourId, Palette::text);
    setColour(juce::ComboBox::backgroundColourId, Palette::control);
    setColour(juce::ComboBox::textColourId, readable(Palette::text, Palette::control));
    setColour(juce::ComboBox::outlineColourId, clear);
    setColour(juce::ComboBox::focusedOutlineColourId, clear);
    setColour(juce::ComboBox::arrowColourId, Palette::accent2);
    setColour(juce::PopupMenu::backgroundColourId, menu);
    setColour(juce::PopupMenu::textColourId, readable(Palette::text, menu));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, Palette::accent2);
    setColour(juce::PopupMenu::highlightedTextColourId, readable(Palette::textOnAccent, Palette::accent2));
    setColour(juce::PopupMenu::headerTextColourId, readable(Palette::dimText, menu));
    setColour(juce::TextEditor::backgroundColourId, Palette::control);
    setColour(juce::TextEditor::textColourId, readable(Palette::text, Palette::control));
    setColour(juce::TextEditor::highlightColourId, Palette::accent2.withAlpha(0.4f));
    setColour(juce::TextEditor::outlineColourId, clear);
    setColour(juce::TextEditor::focusedOutlineColourId, Palette::accent2);
    setColour(juce::CaretComponent::caretColourId, Palette::accent2);
}

juce::Colour StringsLook::buttonFill(const juce::Button& button, bool highlighted)
{
    // The base fill is accent1 when toggled on, a brighter control colour under the mouse, and
    // plain control otherwise. "big" replaces it, and a disabled normal button is drawn at half
    // alpha.
    juce::Colour colour = button.getToggleState() ? Palette::accent1
                          : highlighted           ? Palette::control.brighter(0.2f)
                                                  : Palette::control;
    // A missing "big" property reads as false.
    const bool big = static_cast<bool>(button.getProperties()["big"]);
    if (big)
        colour = !button.isEnabled() ? Palette::control
                 : highlighted       ? Palette::accent2.brighter(0.15f)
                                     : Palette::accent2;
    else if (!button.isEnabled())
        colour = colour.withMultipliedAlpha(0.5f);
    return colour;
}

juce::Colour StringsLook::buttonTextColour(const juce::Button& button, bool highlighted)
{
    const bool big = static_cast<bool>(button.getProperties()["big"]);
    const bool enabled = button.isEnabled();
    juce::Colour colour;
    // A toggled button, or an enabled big one, uses textOnAccent. Otherwise the button's own text
    // colour is used if it has one, or else the palette text at 80 % alpha.
    if (button.getToggleState() || (big && enabled))
        colour = Palette::textOnAccent;
    else if (button.isColourSpecified(juce::TextButton::textColourOffId))
        // A button given its own text colour (PANIC, in the theme's warning
        // colour) keeps it.
        colour = button.findColour(juce::TextButton::textColourOffId).withMultipliedAlpha(enabled ? 1.0f : 0.35f);
    else
        colour = Palette::text.withAlpha(enabled ? 0.8f : 0.35f);
    // A disabled caption is dimmed on purpose.
    return enabled ? contrast::readable(colour, buttonFill(button, highlighted)) : colour;
}

void StringsLook::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                       bool highlighted, bool)
{
    const auto r = button.getLocalBounds().toFloat().reduced(1.0f);
    const float w = std::max(0.0f, r.getWidth());
    const float h = std::max(0.0f, r.getHeight());
    // A corner radius of half the height gives round ends. The connected sides get square corners
    // so neighbours join flat.
    const float corner = h * 0.5f;
    const bool squareLeft = button.isConnectedOnLeft();
    const bool squareRight = button.isConnectedOnRight();

    juce::Path shape;
    shape.addRoundedRectangle(r.getX(), r.getY(), w, h, corner, corner, !squareLeft, !squareRight, !squareLeft,
                              !squareRight);

    g.setColour(buttonFill(button, highlighted));
    g.fillPath(shape);
}

void StringsLook::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    g.setFont(boldFont(11.5f, 0.08f));
    g.setColour(buttonTextColour(button, highlighted));
    g.drawText(button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

juce::Font StringsLook::getComboBoxFont(juce::ComboBox& box)
{
    const auto& height = box.getProperties()["fontHeight"];
    // Applies only when the property holds a number, as Picker stores; anything else falls back to
    // JUCE's font.
    if (height.isDouble() || height.isInt())
        return juce::Font(static_cast<float>(static_cast<double>(height)));
    return LookAndFeel_V4::getComboBoxFont(box);
}

void StringsLook::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    LookAndFeel_V4::positionComboBoxText(box, label);
    // The same 1, 5, 1, 5 border that Picker measures against, and a scale of 1.0 stop the label
    // from narrowing text. A name is then drawn whole at the size Picker chose.
    if (box.getProperties().contains("fontHeight"))
    {
        label.setBorderSize(juce::BorderSize<int>(1, 5, 1, 5));
        label.setMinimumHorizontalScale(1.0f);
    }
}

void StringsLook::drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    // JUCE's half-transparent text, made readable on the box.
    g.setColour(contrast::readable(box.findColour(juce::ComboBox::textColourId).withMultipliedAlpha(0.5f),
                                   box.findColour(juce::ComboBox::backgroundColourId)));
    const auto font = label.getLookAndFeel().getLabelFont(label);
    g.setFont(font);
    const auto area = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
    // The line count is worked out as in Picker::fitsWhole: how many font heights fit the area, at
    // least 1.
    g.drawFittedText(box.getTextWhenNothingSelected(), area, label.getJustificationType(),
                     std::max(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight())),
                     label.getMinimumHorizontalScale());
}

void StringsLook::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float startAngle, float endAngle, juce::Slider& slider)
{
    auto area = juce::Rectangle<float>(float(x), float(y), float(width), float(height)).reduced(3.0f);
    area.setSize(std::max(0.0f, area.getWidth()), std::max(0.0f, area.getHeight()));
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    const float r = std::min(area.getWidth(), area.getHeight()) * 0.5f;
    // The pointer angle is linear in the position. For example, 0.5 gives the angle halfway
    // between the start and the end.
    const float a = startAngle + sliderPos * (endAngle - startAngle);
    const bool hot = static_cast<bool>(slider.getProperties()["hot"]);
    const juce::Colour accent = hot ? Palette::accent2 : Palette::accent1;
    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded;

    juce::Path track;
    track.addCentredArc(cx, cy, r - 3.0f, r - 3.0f, 0.0f, startAngle, endAngle, true);
    g.setColour(Palette::control);
    g.strokePath(track, juce::PathStrokeType(2.0f, joint, cap));

    // A knob at or very near its minimum shows the track only, with no value arc.
    if (sliderPos > 0.002f)
    {
        juce::Path value;
        value.addCentredArc(cx, cy, r - 3.0f, r - 3.0f, 0.0f, startAngle, a, true);
        g.setColour(accent.withAlpha(0.18f));
        // A wide, faint stroke under the thin one makes a glow along the value arc.
        g.strokePath(value, juce::PathStrokeType(7.0f, joint, cap));
        g.setColour(accent);
        g.strokePath(value, juce::PathStrokeType(2.5f, joint, cap));
    }

    // The body is inset from the arc by 26 % of r, at most 11 px. For example, r 30 gives an inset
    // of 7.8 and a body radius of 22.2, and r 50 gives an inset of 11 and a body radius of 39.
    const float body = r - std::min(0.26f * r, 11.0f);
    if (body > 0.0f)
    {
        g.setGradientFill(juce::ColourGradient(Palette::knobBody.brighter(0.25f), cx, cy - body,
                                               Palette::knobBody.darker(0.3f), cx, cy + body, false));
        g.fillEllipse(cx - body, cy - body, 2.0f * body, 2.0f * body);
        g.setColour(Palette::outline.brighter(0.35f));
        g.drawEllipse(cx - body, cy - body, 2.0f * body, 2.0f * body, 1.0f);
    }

    const float s = std::sin(a);
    const float c = std::cos(a);
    g.setColour(Palette::text.withAlpha(0.92f));
    // Using sin for x and minus cos for y puts angle 0 straight up, with angles growing clockwise.
    // The line runs from 35 % of the body radius to 4 px inside its edge.
    g.drawLine(cx + 0.35f * body * s, cy - 0.35f * body * c, cx + (body - 4.0f) * s, cy - (body - 4.0f) * c, 2.2f);
}

juce::Label* StringsLook::createSliderTextBox(juce::Slider& slider)
{
    juce::Label* label = LookAndFeel_V4::createSliderTextBox(slider);
    label->setFont(juce::Font(11.5f));
    // The owner's text colour (the knobs' is their readable dim text).
    label->setColour(juce::Label::textColourId, slider.findColour(juce::Slider::textBoxTextColourId));
    label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    return label;
}

juce::Rectangle<int> StringsLook::getTooltipBounds(const juce::String&, juce::Point<int> p,
                                                   juce::Rectangle<int> area)
{
    constexpr int boxW = 300;
    constexpr int boxH = 62;
    const int w = std::min(area.getWidth(), boxW);
    const int h = std::min(area.getHeight(), boxH);
    // The box is centred 150 px on the pointer's x and clamped into the area. For example, in an
    // area 1860 px wide, p.x 1800 gives x 1560. An area narrower than the box pins the box to its
    // left edge and shrinks it.
    const int x = area.getWidth() < boxW ? area.getX() : std::clamp(p.x - 150, area.getX(), area.getRight() - boxW);
    // The box sits 18 px below the pointer, clamped so it stays inside the area.
    const int y = area.getHeight() < boxH ? area.getY() : std::clamp(p.y + 18, area.getY(), area.getBottom() - boxH);
    return {x, y, w, h};
}

void StringsLook::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const float w = float(width);
    const float h = float(height);
    g.setColour(Palette::box.brighter(0.15f));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 9.0f);
    g.setColour(Palette::accent1.withAlpha(0.55f));
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 9.0f, 1.0f);
    g.setColour(contrast::readable(Palette::text, Palette::box.brighter(0.15f)));
    g.setFont(juce::Font(13.0f));
    g.drawFittedText(text, juce::Rectangle<int>(12, 6, std::max(0, width - 24), std::max(0, height - 12)),
                     juce::Justification::centredLeft, 4, 0.0f);
}

void drawPanelBox(juce::Graphics& g, juce::Rectangle<float> b)
{
    g.setColour(Palette::box);
    g.fillRoundedRectangle(b, 14.0f);
    // Insetting by half a pixel puts the 1 px outline on whole pixels inside the filled box.
    auto inner = b.reduced(0.5f);
    inner.setSize(std::max(0.0f, inner.getWidth()), std::max(0.0f, inner.getHeight()));
    g.setColour(Palette::outline);
    g.drawRoundedRectangle(inner, 14.0f, 1.0f);
}
