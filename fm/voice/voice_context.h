#pragma once

// The state a voice reads from the instrument that plays it: the internal
// rate, the clock, the performance controllers, the macros, the shared random
// generator and the wavetable banks. The engine is one; its voices hold a
// reference to this part of it and nothing else of it.
//
// Threads: the rendering thread only, like the voices that read it.

#include <cstdint>

#include "fm/voice/engine_numeric.h"
#include "fm/wavetable/wavetable_bank.h"

namespace orvel::fm {

struct VoiceContext {
    double internalRate = 0.0;
    double sampleCounter = 0.0;  // internal-rate samples rendered so far
    double blockStart = 0.0;     // engine time of the block's first sample, seconds
    double blockPosition = 0.0;  // internal-rate samples into the block
    double noteCounter = 0.0;    // notes started so far
    uint32_t randomState = 0x2545F491u;
    double bend = 0.0;           // -1..1
    double tempo = 120.0;
    double beatOrigin = 0.0;     // engine time of beat 0, seconds
    double modWheel = 0.0;       // 0..1
    bool smoothSync = true;
    double voiceGain = 0.35;
    double macros[8] = {};
    BankList banks;

    // One draw in [-1, 1) of the shared generator.
    double drawRandom() { return xorshift32Draw(randomState); }
};

} // namespace orvel::fm
