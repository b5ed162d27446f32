#pragma once

// The structural mutation: new frequency ratios for modulators and carriers,
// rescaled, added and removed modulation routes, operator feedback and new
// modulator envelopes, followed by limits measured against the parent patch
// (route depth caps, no new loops, feedback ceilings, tonal checks, sync links).
//
// Threads: any. A call touches only the candidate, the parent (read) and its
// own random state; the ratio tables are built once (thread-safe) and read.

#include <cstdint>
#include <vector>

#include "fm/patch/patch.h"

namespace MutateSearch
{

// The three ratio tables.
const std::vector<double>& harmonicRatios();
const std::vector<double>& inharmonicRatios();
const std::vector<double>& restrictedRatios();

// The working state of one structural mutation call.
struct StructureState
{
    double Y = 0.0;           // amount, clamped to 0..1
    double S = 1.0;           // intensity scale
    uint32_t random = 0;      // the random state, started from the seed
    bool morph = false;       // "routing.morphOn" of the candidate at the start
    int32_t top = 0;          // the candidate's top carrier at the start
    bool audible[4] = {};
    bool syncSource[4] = {};
    bool inharmonic[4] = {};
    bool anyModulator = false;
};

// Edits the candidate in place (see the file comment); `parent` is the patch
// the candidate was made from. The candidate is sanitised at the end.
void mutateStructure(orvel::fm::Patch& candidate, const orvel::fm::Patch& parent, double amount, double intensity,
                     uint32_t seed);

// Ceiling of a modulation depth between operators a and b: 0.8 between two
// plain sines, 0.4 when one of them is not, 0.25 when neither is. An operator
// number outside 0..3 counts as not a plain sine.
double routeDepthCap(const orvel::fm::Patch& patch, int32_t a, int32_t b);

// Whether operator `to` can be reached from `from` over positive routing-A
// routes and sync links (from = to gives true; numbers outside 0..3 reach
// nothing but themselves).
bool isReachable(const orvel::fm::Patch& patch, int32_t from, int32_t to);

// New ratio for operator k of the candidate (an inharmonic one with a short
// envelope now and then, unless restricted; otherwise from the harmonic or the
// restricted table, avoiding the old ratio for up to 8 picks).
void pickRatio(orvel::fm::Patch& candidate, StructureState& state, int32_t k, bool restricted);

// Rewrites operator k's envelope with one of three shapes (0 short pluck,
// 1 slow swell, 2 medium), three draws from `random`. Shapes outside 0..2 are
// clamped to that range; k must be 0..3.
void randomiseEnvelope(orvel::fm::Patch& patch, uint32_t& random, int32_t k, int32_t shape);

} // namespace MutateSearch
