#pragma once

// The roles that an operator of a patch plays, as the mutation operators and
// the search's candidate rules read them: carrier, plain sine, harmonic ratio.
//
// Threads: any (they read the given patch only). The patch must be complete
// (every registry slot present); the public operators make sure of it.

#include <cstdint>

#include "fm/patch/patch.h"

namespace MutateSearch
{

// Operator n sounds: routing.a.mix.n > 0, or routing B's mix of n > 0 while
// "routing.morphOn" is not exactly 0 (not-a-number counts as on).
bool isCarrier(const orvel::fm::Patch& patch, int32_t n);

// The same test with the morph flag given by the caller.
bool isCarrierWithMorph(const orvel::fm::Patch& patch, int32_t n, bool morph);

// The morph flag of a patch: "routing.morphOn" not exactly 0.
bool morphFlag(const orvel::fm::Patch& patch);

// Operator n plays a sine without warp and without a sync partner.
bool isPlainSine(const orvel::fm::Patch& patch, int32_t n);

// Operator n's ratio (snapped when its ratioSnap is on) is a multiple of 0.5.
bool hasHarmonicRatio(const orvel::fm::Patch& patch, int32_t n);

// The same test on a ratio and its snap switch.
bool isHarmonicRatio(double ratio, double snap);

// Operator n is fixed off and follows the keyboard fully.
bool followsKey(const orvel::fm::Patch& patch, int32_t n);

// Follows the key and has a harmonic ratio.
bool isTonal(const orvel::fm::Patch& patch, int32_t n);

// The operator with the largest routing.a.mix (ties keep the lower number).
int32_t topCarrier(const orvel::fm::Patch& patch);

} // namespace MutateSearch
