#pragma once

// The random sources of the sound variation search: the seed draw that the
// search makes before every operator, and the mulberry32 and Box-Muller draws
// that the operators take from the seed they are handed. The order of draws
// decides every result, so each caller documents where it draws.
//
// Threads: any; every function touches only the state it is given.

#include <cstdint>
#include <vector>

namespace MutateSearch
{

// Advances a seed state by one linear congruential step (x * 1664525 +
// 1013904223, modulo 2^32) and returns the new value: the seed for the next
// operator.
uint32_t drawSeed(uint32_t& seedState);

// mulberry32: a double in [0, 1); advances the state by one step.
double uniform(uint32_t& state);

// A standard normal value from two uniform draws (Box-Muller).
double gaussian(uint32_t& state);

// One element of a non-empty list, chosen by one uniform draw. An empty list
// gives 0 after the draw.
double pickFrom(uint32_t& state, const std::vector<double>& list);

// How far mutations reach: 2^((clamp(x, 0, 1) - 0.5) * 4), so 0.25 at 0, 1 at
// 0.5 and 4 at 1. Not-a-number comes back as not-a-number.
double intensityScale(double x);

} // namespace MutateSearch
