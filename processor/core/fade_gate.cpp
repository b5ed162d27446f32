/*
 * Silences the synth output on a panic and opens it again, with all state kept in one object and
 * changed only by process. At the start of each block, process consumes the two one-shot flags and
 * decides once whether the gate is muting. It then ramps the gain one linear step per sample
 * toward 0 or 1.
 */
#include "processor/core/fade_gate.h"

#include <algorithm>
#include <cmath>

void FadeGate::setSampleRate(double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;  // NaN fails the test too
}

void FadeGate::process(float* left, float* right, int n)
{
    // Exchanging to false consumes the request, so one panic acts once. Resetting both counters
    // restarts the 5 s and 50 ms clocks when a new panic arrives.
    if (muteRequest.exchange(false))
    {
        muting = true;
        silentSamples = 0;
        elapsedSamples = 0;
    }
    // A note on wins over a panic taken in the same block.
    if (noteOnFlag.exchange(false))
        muting = false;

    if (muting)
    {
        elapsedSamples += std::max(n, 0);
        // At 44100 Hz the limit is 220500 samples.
        if (elapsedSamples > static_cast<int32_t>(sampleRate * 5.0))
            muting = false;
        // Quiet is only counted once the fade has reached 0, so the fade's own tail never counts.
        if (muting && gain <= 0.0f)
        {
            float peak = 0.0f;
            for (int i = 0; i < n; ++i)
                peak = std::max(peak, std::fabs(left[i]));
            if (right != nullptr)
                for (int i = 0; i < n; ++i)
                    peak = std::max(peak, std::fabs(right[i]));
            // One louder sample resets the count, so the quiet must be unbroken. At 44100 Hz with
            // 512-sample blocks, the fifth quiet block opens the gate (2560 > 2205).
            if (peak < 1e-4f)
            {
                silentSamples += std::max(n, 0);
                if (silentSamples > static_cast<int32_t>(sampleRate * 0.05))
                    muting = false;
            }
            else
            {
                silentSamples = 0;
            }
        }
    }

    if ((!muting && gain >= 1.0f) || n <= 0)
        return;

    // At 44100 Hz, down is 1/441 and up is 1/220.5 per sample. From 1, gain reaches 0 after 441
    // samples.
    const float down = static_cast<float>(1.0 / (sampleRate * 0.01));
    const float up = static_cast<float>(1.0 / (sampleRate * 0.005));
    for (int i = 0; i < n; ++i)
    {
        // The gain steps before the multiply, so even the first sample is already scaled. A panic
        // during a fade-in ramps down from the current gain.
        gain = muting ? std::max(gain - down, 0.0f) : std::min(gain + up, 1.0f);
        left[i] *= gain;
        if (right != nullptr)
            right[i] *= gain;
    }
}
