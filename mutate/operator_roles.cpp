/*
 * Answers role questions about one operator of a complete patch by reading slot values through
 * `val`. The carrier tests look at routing A's mix and, while morph is on, routing B's. The
 * plain-sine, harmonic and key-following tests read only that operator's own fields, and
 * `topCarrier` compares the four routing A mixes. `isCarrierWithMorph` takes the flag as an
 * argument, so a caller can read `morphFlag` once and test several operators with it.
 */
#include "mutate/operator_roles.h"

#include <cmath>

#include "fm/voice/engine_numeric.h"
#include "mutate/patch_slots.h"
#include "mutate/safe_convert.h"

namespace MutateSearch
{

namespace OpField = orvel::fm::OpField;

bool morphFlag(const orvel::fm::Patch& patch)
{
    return val(patch, slots::morphOn()) != 0.0;
}

bool isCarrierWithMorph(const orvel::fm::Patch& patch, int32_t n, bool morph)
{
    if (val(patch, slots::mixA(n)) > 0.0)
        return true;
    // Routing B's mix counts only when morph is on. A NaN routing A mix compares false and falls
    // through to this test.
    return morph && val(patch, slots::mixB(n)) > 0.0;
}

bool isCarrier(const orvel::fm::Patch& patch, int32_t n)
{
    return isCarrierWithMorph(patch, n, morphFlag(patch));
}

bool isPlainSine(const orvel::fm::Patch& patch, int32_t n)
{
    if (val(patch, slots::op(n, OpField::bank)) != 0.0)
        return false;
    const bool noWarp = val(patch, slots::op(n, OpField::warpType)) == 0.0
                        || std::fabs(val(patch, slots::op(n, OpField::warpAmount))) < 0.05;
    if (!noWarp)
        return false;
    // Read as unsigned, so every negative source counts as "no partner".
    const auto source = static_cast<uint32_t>(truncToInt(val(patch, slots::op(n, OpField::syncSource)), -1));
    // Only a source from 0 to 3 other than n itself counts as a partner. Source -1 becomes
    // 4294967295, which is above 3, and a source equal to n counts as no partner.
    return source > 3u || source == static_cast<uint32_t>(n);
}

bool isHarmonicRatio(double ratio, double snap)
{
    double r = ratio;
    if (snap != 0.0)
        r = orvel::fm::snapRatio(r);
    // A multiple of 0.5 means 2r is an integer within 1e-6. For example, 1.5 gives 3.0 and passes,
    // while 1.3 gives 2.6 and fails.
    return std::fabs(2.0 * r - std::round(2.0 * r)) < 1e-6;
}

bool hasHarmonicRatio(const orvel::fm::Patch& patch, int32_t n)
{
    return isHarmonicRatio(val(patch, slots::op(n, OpField::ratio)), val(patch, slots::op(n, OpField::ratioSnap)));
}

bool followsKey(const orvel::fm::Patch& patch, int32_t n)
{
    return val(patch, slots::op(n, OpField::fixed)) == 0.0
           && std::fabs(val(patch, slots::op(n, OpField::keytrack)) - 1.0) < 1e-9;
}

bool isTonal(const orvel::fm::Patch& patch, int32_t n)
{
    return followsKey(patch, n) && hasHarmonicRatio(patch, n);
}

int32_t topCarrier(const orvel::fm::Patch& patch)
{
    int32_t top = 0;
    for (int32_t n = 1; n < 4; ++n)
        if (val(patch, slots::mixA(n)) > val(patch, slots::mixA(top)))
            top = n;
    return top;
}

} // namespace MutateSearch
