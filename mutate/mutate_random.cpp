/*
 * Gives the seeded random draws. drawSeed advances a linear congruential state, uniform is one
 * mulberry32 step, and gaussian, pickFrom and intensityScale build on these or clamp. Each
 * function changes only the state passed to it.
 */
#include "mutate/mutate_random.h"

#include "mutate/safe_convert.h"

#include <cmath>

namespace MutateSearch
{

uint32_t drawSeed(uint32_t& seedState)
{
    seedState = seedState * 1664525u + 1013904223u;
    return seedState;
}

double uniform(uint32_t& state)
{
    state += 0x6D2B79F5u;
    uint32_t a = state;
    a = (a ^ (a >> 15)) * (a | 1u);
    a = a ^ (a + (a ^ (a >> 7)) * (a | 61u));
    return static_cast<double>(a ^ (a >> 14)) * (1.0 / 4294967296.0);
}

double gaussian(uint32_t& state)
{
    const double u1 = uniform(state);
    const double u2 = uniform(state);
    // The 1e-12 keeps the logarithm finite when u1 is 0. Only the cosine variate is returned; each
    // call uses two draws.
    return std::sqrt(-2.0 * std::log(u1 + 1e-12)) * std::cos(2.0 * 3.14159265358979323846 * u2);
}

double pickFrom(uint32_t& state, const std::vector<double>& list)
{
    // The draw comes before the empty check, so the state advances the same way either way.
    const double u = uniform(state);
    if (list.empty())
        return 0.0;
    const int32_t m = static_cast<int32_t>(list.size());
    const int32_t i = floorIndex(u * m, m);
    return list[static_cast<size_t>(i)];
}

double intensityScale(double x)
{
    // Example: x = 0.75 gives 2^1 = 2.
    return std::pow(2.0, (nanClamp(x, 0.0, 1.0) - 0.5) * 4.0);
}

} // namespace MutateSearch
