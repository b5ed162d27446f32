#pragma once

// The low-frequency oscillator of the FM voice: seven waves, free or
// tempo-locked rate, key sync, delay and fade-in. It reads its nine values
// straight from the patch: wave, rate, sync, division, delay, fade, keySync,
// phase, unipolar.

#include <cstdint>

namespace orvel::fm {

class Lfo {
public:
    enum Field : int32_t { FWave = 0, FRate, FSync, FDivision, FDelay, FFade, FKeySync, FPhase, FUnipolar, FieldCount };
    enum Wave : int32_t { Sine = 0, Triangle, SawUp, SawDown, Square, SampleHold, SmoothRandom };

    double phase = 0.0;            // 0..1
    double value = 0.0;            // the last output
    double currentRandom = 0.0;
    double previousRandom = 0.0;
    double elapsed = 0.0;          // seconds since start
    uint32_t randomState = 1;      // xorshift32

    // Starts the LFO for a note: seeds its generator, takes its phase from
    // params.phase (key sync) or from the beat or time position.
    void start(const double* params, double seed, double beats, double seconds);

    // Advances by `samples` samples at `rate` and returns the value. With
    // wanted false nobody reads the value: the LFO only moves on, returns 0
    // and leaves `value` as it was.
    double advance(const double* params, double samples, double rate, double rateFactor, double tempo,
                   double beats, bool wanted = true);

    // Cycle length in beats of tempo division `division` (out-of-range rows read as the nearest row).
    static double divisionBeats(double division);

private:
    void stepRandom();
};

} // namespace orvel::fm
