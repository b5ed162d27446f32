#pragma once

// Texts of the host parameters' values, shared by the host parameters and the
// editor: a normalised value shown as a whole percent, halves rounded up
// (0.125 shows 13, not the 12 of round-half-to-even), and the curves behind
// the knobs' own texts (times, factors against the preset).
//
// Threads: any; pure functions.

#include <string>

namespace value_text
{

// v * 100, the product taken in float, rounded half up; 0 for a NaN and
// clamped to the int range for infinities.
int percentOf(float v);

// "13" for 0.125.
std::string percent(float v);

// "30 %" for 0.3.
std::string amount(float v);

// Seconds an envelope knob ("swell", "decay", "release") stands for at value
// d (0..1); 0 for other ids.
double envelopeSeconds(const std::string& id, double d);

// The factor against the preset of "b_attack", "b_decay" and "b_release" at
// value v: 1/8 .. 8, 1 at the centre.
double presetFactor(double v);

} // namespace value_text
