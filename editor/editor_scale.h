#pragma once

// The editor window's scale: the panel is drawn at this factor of its natural
// size, and the factor is kept in the project as the "ui_scale" property of
// the processor's parameter state.
//
// Threads: any; pure functions.

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace editor_scale
{

constexpr double kMinimum = 0.5;
constexpr double kMaximum = 2.0;

// The scale an editor opens at. A stored finite, positive scale comes back
// limited to 0.5..2. Without one (missing, or text that is not one number,
// or a NaN, infinite, zero or negative value from a damaged project) it opens at the smallest of 1.0,
// 0.95 x the screen's user-area width / the panel's width and 0.85 x its
// height / the panel's height (1.0 when the screen is not known), at least 0.5:
// the window leaves room beside and around it.
double initial(const juce::var& stored, std::optional<juce::Rectangle<int>> userArea, int panelWidth,
               int panelHeight);

} // namespace editor_scale
