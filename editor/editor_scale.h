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
// limited to 0.5..2. Without one (missing, or a NaN, infinite, zero or
// negative value from a damaged project) the editor opens at 1.0, unless the
// screen's user area (when known) cannot hold the panel at full size: then
// at the share of it that fits, at least 0.5.
double initial(const juce::var& stored, std::optional<juce::Rectangle<int>> userArea, int panelWidth,
               int panelHeight);

} // namespace editor_scale
