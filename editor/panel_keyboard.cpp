#include "editor/panel_keyboard.h"

void PanelKeyboard::drawBlackNote(int, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                  juce::Colour noteFillColour)
{
    auto face = noteFillColour;
    if (isDown)
        face = face.overlaidWith(findColour(keyDownOverlayColourId));
    if (isOver)
        face = face.overlaidWith(findColour(mouseOverKeyOverlayColourId));

    // The edge: the whole key in a lighter shade; a pressed key shows no
    // edge, as it is level with the others.
    g.setColour(isDown ? face : noteFillColour.brighter(0.35f));
    g.fillRect(area);
    if (isDown)
        return;
    // The face, inset as JUCE insets its lighter top (an eighth at each side
    // and at the front).
    const float w = area.getWidth();
    const float h = area.getHeight();
    g.setColour(face);
    g.fillRect(area.reduced(w / 8.0f, 0.0f).removeFromTop(h * 7.0f / 8.0f));
}
