#pragma once

#include "fm/patch/patch.h"

#include <vector>

// The layer patch recipes. Both are pure functions of their arguments: the
// same inputs always give the same patch.
class PatchBuilder
{
public:
    // The string machine's FM patch from the layer A knobs. `values` is a
    // table-ordered vector (see ParamSpec); only "register", "bow", "glass",
    // "swell", "release", "motion", "octave", "decay", "sustain" and "mode"
    // are read, missing ones as 0 (mode as Poly).
    static orvel::fm::Patch buildLayerA(const std::vector<float>& values);

    // A layer B preset under the mode (0 Mono, 1 Uni, 2 Poly) and the four
    // relative envelope controls "b_attack", "b_decay", "b_sustain" and
    // "b_release" (0..1, centre 0.5 = as in the preset).
    static orvel::fm::Patch buildLayerB(const orvel::fm::Patch& base, const double envelope[4], int mode);
};
