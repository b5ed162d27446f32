/*
 * Converts and rounds doubles for the engine: wrapping into 32 bits, rounding halves upward and
 * snapping frequency ratios to small fractions.
 */
#include "fm/voice/engine_numeric.h"

#include <cmath>
#include <limits>

namespace orvel::fm {

uint32_t wrapToUint32(double x)
{
    // Within the int32 range, the cast truncates toward zero and then wraps: -1.5 becomes -1, then
    // 4294967295.
    if (x > -2147483649.0 && x < 2147483648.0)
        return static_cast<uint32_t>(static_cast<int32_t>(x));
    if (!std::isfinite(x))
        return 0u;
    double m = std::fmod(std::trunc(x), 4294967296.0);
    // A negative remainder is lifted by 2^32: -5e9 gives -705032704, then 3589934592.
    if (m < 0.0)
        m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

double roundHalfUp(double x)
{
    const double r = std::ceil(x);
    return x < r - 0.5 ? r - 1.0 : r;
}

double snapRatio(double ratio)
{
    constexpr double lo = 1.0 / 16.0;
    constexpr double hi = 32.0;
    double x = std::isnan(ratio) ? hi : ratio;
    x = x < lo ? lo : (x > hi ? hi : x);

    double best = x;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int d = 1; d <= 4; ++d) {
        // With x = 1.4, the candidates are 1, 3/2 and 4/3; 4/3 is closest in log distance, and d =
        // 4 repeats 3/2.
        double n = roundHalfUp(d * x);
        if (n < 1.0)
            n = 1.0;
        const double candidate = n / d;
        const double distance = std::fabs(std::log(candidate / x));
        if (distance < bestDistance - 1e-12) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best < lo ? lo : (best > hi ? hi : best);
}

} // namespace orvel::fm
