/*
 * Formats normalised values as whole percents and holds the curves from knob values to envelope
 * seconds and preset factors, which the text parser inverts.
 */
#include "processor/core/value_text.h"

#include <cmath>
#include <limits>

namespace value_text
{

int percentOf(float v)
{
    const float product = v * 100.0f;
    if (std::isnan(product))
        return 0;
    // Rounds half up by floor(x + 0.5) in double: 0.125 × 100 = 12.5 gives 13, and −0.125 gives
    // −12.
    const double rounded = std::floor(static_cast<double>(product) + 0.5);
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

std::string percent(float v)
{
    return std::to_string(percentOf(v));
}

std::string amount(float v)
{
    return std::to_string(percentOf(v)) + " %";
}

double envelopeSeconds(const std::string& id, double d)
{
    if (id == "swell")
        return 8.0 * d * d * d + 0.004;
    if (id == "decay")
        return 6.0 * d * d + 0.02;
    if (id == "release")
        return 12.0 * std::pow(d, 2.5) + 0.05;
    return 0.0;
}

double presetFactor(double v)
{
    // Doubles every sixth of the range: 0 gives 1/8 and 1 gives 8.
    return std::pow(2.0, (v - 0.5) * 6.0);
}

} // namespace value_text
