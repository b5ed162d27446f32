#include "editor/theme_dots.h"

#include "editor/theme.h"

#include <cmath>

// One 18-pixel dot per theme, each 28 pixels right of the last and centred vertically. dotAt and
// paint share this geometry, so a change to one must be made in the other. Hover and click both
// find their dot through dotAt.
int StringsPanel::ThemeDots::dotAt(juce::Point<int> position) const
{
    const float px = float(position.x);
    const float py = float(position.y);
    // The same top edge paint uses, so hit areas line up with the drawn dots.
    const float ty = (float(getHeight()) - 18.0f) * 0.5f;
    const int n = static_cast<int>(Theme::table().size());
    for (int i = 0; i < n; ++i)
    {
        const float x = 28.0f * float(i);
        // Each hit area is 28 by 30 pixels and starts 5 pixels before its dot, so neighbours abut
        // with no gap or overlap: dot 0 covers x -5 to 23, dot 1 covers 23 to 51.
        if (px >= x - 5.0f && px < x + 23.0f && py >= ty - 6.0f && py < ty + 24.0f)
            return i;
    }
    // Points beside, above or below every dot give -1.
    return -1;
}

void StringsPanel::ThemeDots::paint(juce::Graphics& g)
{
    const auto& themes = Theme::table();
    const float y = (float(getHeight()) - 18.0f) / 2.0f;
    for (size_t i = 0; i < themes.size(); ++i)
    {
        const auto& theme = themes[i];
        const float x = 28.0f * float(i);
        g.setColour(theme.colour(Theme::background));
        g.fillEllipse(x, y, 18.0f, 18.0f);
        juce::Path half;
        // JUCE measures angles clockwise from twelve o'clock, so 0 to pi fills the right half with
        // the accent over the background.
        half.addPieSegment(x, y, 18.0f, 18.0f, 0.0f, juce::MathConstants<float>::pi, 0.0f);
        g.setColour(theme.colour(Theme::accent1));
        g.fillPath(half);
        g.setColour(theme.colour(Theme::text).withAlpha(0.35f));
        // Inset by half the stroke width so the outline stays inside the dot.
        g.drawEllipse(x + 0.5f, y + 0.5f, 17.0f, 17.0f, 1.0f);
        if (static_cast<int>(i) == Theme::currentIndex())
        {
            // The ring uses the live Palette text colour, not the dot's own theme, and sits 3
            // pixels outside the dot.
            g.setColour(Palette::text);
            g.drawEllipse(x - 3.0f, y - 3.0f, 24.0f, 24.0f, 1.6f);
        }
    }
}

void StringsPanel::ThemeDots::mouseMove(const juce::MouseEvent& e)
{
    const int dot = dotAt(e.getPosition());
    // An empty string clears the tooltip when the pointer leaves every dot.
    setTooltip(dot >= 0 ? juce::String("Theme: ") + Theme::table()[static_cast<size_t>(dot)].name : juce::String());
}

void StringsPanel::ThemeDots::mouseDown(const juce::MouseEvent& e)
{
    const int dot = dotAt(e.getPosition());
    // A click off every dot, or with no handler set, does nothing; the owner decides what picking
    // a theme does.
    if (dot >= 0 && onPick)
        onPick(dot);
}
