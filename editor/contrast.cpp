#include "editor/contrast.h"

#include <algorithm>
#include <cmath>

namespace contrast
{
namespace
{

double channel(juce::uint8 value)
{
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The first mix of `from` towards `to` (in steps of 1/64) that reaches
// `minimum` against `behind`; `to` itself when none of the others does.
bool towards(juce::Colour from, juce::Colour to, juce::Colour behind, double minimum, juce::Colour& out)
{
    for (int step = 1; step <= 64; ++step)
    {
        const auto mixed = from.interpolatedWith(to, static_cast<float>(step) / 64.0f);
        if (ratio(mixed, behind) >= minimum)
        {
            out = mixed;
            return true;
        }
    }
    out = to;
    return false;
}

} // namespace

double luminance(juce::Colour colour)
{
    return 0.2126 * channel(colour.getRed()) + 0.7152 * channel(colour.getGreen()) +
           0.0722 * channel(colour.getBlue());
}

double ratio(juce::Colour a, juce::Colour b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

juce::Colour over(juce::Colour colour, juce::Colour behind)
{
    return behind.withAlpha(1.0f).overlaidWith(colour);
}

juce::Colour readable(juce::Colour wanted, juce::Colour behind, double minimum)
{
    const auto base = behind.withAlpha(1.0f);
    const auto start = over(wanted, base);
    if (ratio(start, base) >= minimum)
        return start;
    const bool lighter = luminance(start) >= luminance(base);
    const auto first = lighter ? juce::Colours::white : juce::Colours::black;
    const auto second = lighter ? juce::Colours::black : juce::Colours::white;
    juce::Colour found;
    if (towards(start, first, base, minimum, found))
        return found;
    juce::Colour other;
    if (towards(start, second, base, minimum, other))
        return other;
    // Neither end reaches it (a mid-grey behind): the end that reads best.
    return ratio(found, base) >= ratio(other, base) ? found : other;
}

} // namespace contrast
