/*
 * Paints the settings toggle in three layers. First comes the rounded face. Then eight rotated
 * rectangular teeth and a disc are joined into one gear path. Last, a hub in the face colour is
 * painted over the middle. Every size scales with the face height.
 */
#include "editor/gear.h"

#include "editor/theme.h"

void StringsPanel::Gear::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const auto r = getLocalBounds().toFloat().reduced(2.0f);
    const bool on = getToggleState();
    const auto face = on ? Palette::accent1 : highlighted ? Palette::control.brighter(0.15f) : Palette::control;
    g.setColour(face);
    g.fillRoundedRectangle(r, 7.0f);

    // t is about a third of the face height; each tooth spans 0.68 t to 1.28 t from the centre, so
    // it overlaps the disc of radius t.
    const float t = 0.32f * r.getHeight();
    const float cx = r.getCentreX(), cy = r.getCentreY();
    juce::Path gear;
    for (int k = 0; k < 8; ++k)
    {
        juce::Path tooth;
        tooth.addRectangle(-0.2f * t, -1.28f * t, 0.4f * t, 0.6f * t);
        // Each tooth is rotated about the origin, 45 degrees apart, and only then moved to the
        // centre.
        tooth.applyTransform(juce::AffineTransform::rotation(static_cast<float>(k) * juce::MathConstants<float>::twoPi /
                                                             8.0f)
                                 .translated(cx, cy));
        gear.addPath(tooth);
    }
    gear.addEllipse(cx - t, cy - t, 2.0f * t, 2.0f * t);
    g.setColour(on ? Palette::textOnAccent : Palette::text.withAlpha(0.85f));
    g.fillPath(gear);

    const float hub = 0.72f * t;
    g.setColour(face);
    g.fillEllipse(cx - hub / 2.0f, cy - hub / 2.0f, hub, hub);
}
