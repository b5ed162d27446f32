#pragma once

// Texts of the host parameters' values, shared by the host parameters and the
// editor: a normalised value shown as a whole percent, halves rounded up
// (0.125 shows 13, not the 12 of round-half-to-even).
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

} // namespace value_text
