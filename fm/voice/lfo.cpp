/*
 * Implements the LFO. start seeds a per-note xorshift32 generator and picks the starting phase,
 * and advance is then called once per update with the same parameter row. advance moves the phase,
 * a fraction of a cycle, and draws a new random value when a cycle wraps. It then shapes the
 * chosen wave and scales it by the delay and fade-in. The two random values are the
 * sample-and-hold level and the two ends of the smooth-random blend.
 */
#include "fm/voice/lfo.h"

#include <cmath>

#include "fm/voice/engine_numeric.h"
#include "fm/patch/vocabulary.h"
#include "fm/voice/voice_math.h"

namespace orvel::fm {

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
}

// Clamps before truncating, so any division value gives a valid row. At or past the last index it
// reads the last row. At or below 0, or NaN, which fails both comparisons, it reads row 0. For
// example, 2.7 reads row 2.
double Lfo::divisionBeats(double division)
{
    const auto& rows = lfoDivisions();
    const int32_t count = static_cast<int32_t>(rows.size());
    // Values reach here sanitised; a per-note override out of range must still not index outside.
    int32_t row = 0;
    if (division >= static_cast<double>(count - 1))
        row = count - 1;
    else if (division > 0.0)
        row = static_cast<int32_t>(division);
    return rows[static_cast<size_t>(row)].beats;
}

void Lfo::stepRandom()
{
    // Moves the old draw into previousRandom first, so the smooth-random wave blends from the old
    // value to the new one over the next cycle.
    previousRandom = currentRandom;
    currentRandom = xorshift32Draw(randomState);
}

void Lfo::start(const double* params, double seed, double beats, double seconds)
{
    const uint32_t s = wrapToUint32(seed * 2246822519.0);
    // If the mixed state would be zero, it becomes 1 instead, because a xorshift generator with
    // state zero only ever returns zero.
    randomState = (s == 0x9E3779B9u) ? 1u : (s ^ 0x9E3779B9u);
    elapsed = 0.0;
    // With key sync the phase restarts at the patch phase. Otherwise it follows the song position:
    // beats divided by the cycle length in beats when synced, or seconds times rate when free. The
    // phase offset is added and the result folded to a fraction. For example, 10 beats over 4 is
    // 2.5, plus 0.25 gives 0.75.
    if (params[FKeySync] != 0.0) {
        phase = params[FPhase];
    } else {
        const double d = params[FSync] != 0.0 ? beats / divisionBeats(params[FDivision])
                                              : seconds * params[FRate];
        phase = fractionOf(d + params[FPhase]);
    }
    // Both values start at the same draw, so the smooth-random wave stays flat until the first
    // wrap.
    currentRandom = xorshift32Draw(randomState);
    previousRandom = currentRandom;
}

double Lfo::advance(const double* params, double samples, double rate, double rateFactor, double tempo,
                    double beats, bool wanted)
{
    const double dt = samples / rate;
    // A synced LFO without key sync reads its phase straight from the beats. A fall of more than
    // half a cycle (for example 0.95 to 0.05) counts as a wrap and draws a new value.
    if (params[FSync] != 0.0 && params[FKeySync] == 0.0) {
        const double p = fractionOf(beats / divisionBeats(params[FDivision]) + params[FPhase]);
        if (phase - 0.5 > p)
            stepRandom();
        phase = p;
    } else {
        // Free running: 120 bpm with a 1-beat division gives 2 Hz, scaled by the routed rate
        // factor. Each update draws at most once, even if p passed several cycles.
        const double frequency = params[FSync] != 0.0 ? tempo / 60.0 / divisionBeats(params[FDivision])
                                                      : params[FRate];
        double p = frequency * rateFactor * dt + phase;
        if (p >= 1.0) {
            p = fractionOf(p);
            stepRandom();
        }
        phase = p;
    }

    // Phase and random values have already moved as they would when read. elapsed must still grow
    // so the delay and fade stay in step.
    if (!wanted) {
        elapsed += dt;
        return 0.0;
    }

    const double p = phase;
    double wave;
    switch (truncToInt(params[FWave])) {
    case Sine: wave = std::sin(kTwoPi * p); break;
    case Triangle: wave = p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p; break;
    case SawUp: wave = 2.0 * p - 1.0; break;
    case SawDown: wave = 1.0 - 2.0 * p; break;
    case Square: wave = p < 0.5 ? 1.0 : -1.0; break;
    case SampleHold: wave = currentRandom; break;
    // Any wave number other than the six above, SmoothRandom included, takes a smoothstep blend
    // from the previous to the current random value.
    default: wave = previousRandom + (currentRandom - previousRandom) * (3.0 - 2.0 * p) * p * p; break;
    }

    const double delay = params[FDelay];
    const double fade = params[FFade];
    double factor;
    // The factor uses elapsed from before this update's dt. For example, delay 1, fade 2 and
    // elapsed 2 give 0.5.
    if (elapsed < delay) {
        factor = 0.0;
    } else {
        const double f = fade > 0.0 ? (elapsed - delay) / fade : 1.0;
        factor = (fade > 0.0 && f < 1.0) ? f : 1.0;
    }
    elapsed += dt;

    // The fade factor multiplies after the mapping, so during the delay a unipolar LFO gives 0.
    if (params[FUnipolar] != 0.0)
        wave = (wave + 1.0) * 0.5;
    value = factor * wave;
    return value;
}

} // namespace orvel::fm
