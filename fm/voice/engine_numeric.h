#pragma once

// Numeric helpers shared by the engine, its voices and the variation search.

#include <cstdint>

namespace orvel::fm {

// Converts toward zero into the 32-bit unsigned range, wrapping modulo 2^32:
// -1.5 gives 4294967295; infinities and not-a-number give 0.
uint32_t wrapToUint32(double x);

// Rounds to the nearest whole number, halves upward (-2.5 gives -2).
// Not-a-number and infinities come back unchanged.
double roundHalfUp(double x);

// Snaps a frequency ratio to the nearest simple fraction n/d with d = 1..4,
// within [1/16, 32]. Ties keep the smaller denominator; not-a-number gives 32.
double snapRatio(double ratio);

// One step of the xorshift32 generator used by the engine, its operators and
// its LFOs.
inline uint32_t xorshift32Step(uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// One step, then the state read as a value in [-1, 1).
inline double xorshift32Draw(uint32_t& x)
{
    xorshift32Step(x);
    return static_cast<double>(x) * (1.0 / 4294967296.0) * 2.0 - 1.0;
}

} // namespace orvel::fm
