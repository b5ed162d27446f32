#include "editor/knob_value_text.h"

#include "processor/core/value_text.h"
#include "processor/plugin/strings_processor.h"

#include <cmath>

namespace knob_text
{
namespace
{

// Nearest integer, halves away from below (2.5 -> 3, -2.5 -> -2).
int roundHalfUp(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}

// `x` with `places` decimals (1 or 2), rounded half up: 1.25 -> "1.3",
// 0.125 -> "0.13". (JUCE 7's String (double, places) rounds such halves to
// even; its form with 0 places is used as it is.)
juce::String withDecimals(double x, int places)
{
    if (places <= 0 || !std::isfinite(x))
        return juce::String(x, 0);
    const double scale = places == 1 ? 10.0 : 100.0;
    const double scaled = std::floor(std::abs(x) * scale + 0.5);
    const auto whole = static_cast<long long>(scaled / scale);
    const auto fraction = static_cast<long long>(scaled - static_cast<double>(whole) * scale);
    const juce::String digits = juce::String(fraction).paddedLeft('0', places);
    const bool negative = x < 0.0 && scaled > 0.0;
    return (negative ? "-" : "") + juce::String(whole) + "." + digits;
}

juce::String relativeToPreset(float v)
{
    if (std::abs(v - 0.5f) < 0.005f)
        return "preset";
    const double factor = value_text::presetFactor(double(v));
    return juce::String::fromUTF8("\xc3\x97") + withDecimals(factor, factor < 1.0 ? 2 : 1);
}

} // namespace

juce::String formatTime(double seconds)
{
    if (seconds < 1.0)
        return juce::String(roundHalfUp(seconds * 1000.0)) + " ms";
    return withDecimals(seconds, seconds < 10.0 ? 1 : 0) + " s";
}

bool forParameter(const juce::String& id, double value, juce::String& text)
{
    // Host parameter values are floats: thresholds compare in float so that a
    // stored 0.12 is 0.12.
    const float v = static_cast<float>(value);
    const double d = static_cast<double>(v);
    if (id == "register")
        text = v < 0.12f ? "8'" : v > 0.88f ? "4'" : "8' + 4'";
    else if (id == "swell" || id == "decay" || id == "release")
        text = formatTime(value_text::envelopeSeconds(id.toStdString(), d));
    else if (id == "sustain")
        text = StringsProcessor::amountValueText(v, 0);
    else if (id == "mix")
    {
        const int n = value_text::percentOf(v);
        text = n <= 0     ? juce::String("A")
               : n >= 100 ? juce::String("B")
                          : "A " + juce::String(100 - n) + " | " + juce::String(n) + " B";
    }
    else if (id == "b_attack" || id == "b_decay" || id == "b_release")
        text = relativeToPreset(v);
    else if (id == "b_sustain")
    {
        const int n = roundHalfUp((d - 0.5) * 200.0);
        text = n == 0 ? juce::String("preset") : (n > 0 ? "+" : "") + juce::String(n) + " %";
    }
    else
        return false;
    return true;
}

} // namespace knob_text
