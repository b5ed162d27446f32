#pragma once

// The texts the knobs show under their dials: times for the envelope knobs,
// the register's footages, the mix's A | B split, the layer B knobs relative
// to the preset. Rows without a text of their own show the host parameter's
// text (a whole percent).
//
// Threads: any; pure functions.

#include <juce_core/juce_core.h>

namespace knob_text
{

// "20 ms" below one second, "1.5 s" below ten, "12.05 s" above.
juce::String formatTime(double seconds);

// The knob text of parameter `id` at slider value v (0..1); false when the
// row has no text of its own.
bool forParameter(const juce::String& id, double v, juce::String& text);

} // namespace knob_text
