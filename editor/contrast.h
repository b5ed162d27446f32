#pragma once

// Text that can be read: the contrast ratio of two colours (as the WCAG 2
// guidelines define it, from their relative luminance) and the colour to
// draw a text in so that it reaches a ratio against what lies behind it.
// The themes' own colours are used wherever they reach it; a text that
// would not is moved towards black or white only as far as needed.
//
// Threads: any; pure functions.

#include <juce_graphics/juce_graphics.h>

namespace contrast
{

// Body text: at least 4.5 to 1.
constexpr double kMinimum = 4.5;

// Relative luminance of the colour's opaque RGB, 0..1.
double luminance(juce::Colour colour);
// (lighter + 0.05) / (darker + 0.05): 1 (equal) .. 21 (black on white).
double ratio(juce::Colour a, juce::Colour b);

// `colour` painted over the opaque colour `behind`.
juce::Colour over(juce::Colour colour, juce::Colour behind);

// `wanted` painted over `behind` when that reads at `minimum` against
// `behind`; else the nearest mix of it with black or white that does (the
// side away from `behind` first). Always opaque.
juce::Colour readable(juce::Colour wanted, juce::Colour behind, double minimum = kMinimum);

} // namespace contrast
