#pragma once

// Conversions from double to int32 that stay defined for every input (not a
// number, infinities, values beyond the int32 range), and the NaN-propagating
// clamp, min and max that the search's rules are written with.
//
// Threads: any (pure functions).

#include <cmath>
#include <cstdint>

namespace MutateSearch
{

// clamp, min and max that hand a not-a-number argument on instead of hiding it.
inline double nanMin(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::nan("");
    return a < b ? a : b;
}

inline double nanMax(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::nan("");
    return a > b ? a : b;
}

inline double nanClamp(double x, double lo, double hi)
{
    return nanMin(nanMax(x, lo), hi);
}

// Truncates toward zero into int32; not-a-number gives `whenNaN`, and values
// beyond the range give the nearest end of it.
inline int32_t truncToInt(double x, int32_t whenNaN)
{
    if (std::isnan(x))
        return whenNaN;
    if (x >= 2147483647.0)
        return 2147483647;
    if (x <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(x);
}

// Rounds to the nearest whole number with halves away from zero, into int32;
// not-a-number gives `whenNaN`, values beyond the range the nearest end.
inline int32_t roundToInt(double x, int32_t whenNaN)
{
    if (std::isnan(x))
        return whenNaN;
    return truncToInt(std::round(x), whenNaN);
}

// floor(x) as an index into a list of `size` entries: at most size - 1 and at
// least 0; not-a-number gives 0.
inline int32_t floorIndex(double x, int32_t size)
{
    if (size <= 0 || !(x >= 0.0))
        return 0;
    const double f = std::floor(x);
    if (f >= static_cast<double>(size - 1))
        return size - 1;
    return static_cast<int32_t>(f);
}

} // namespace MutateSearch
