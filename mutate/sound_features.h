#pragma once

// SoundFeatures: what the search measures in one offline render of a patch
// (level, envelope, brightness, noisiness, motion, transient, stereo width),
// the acceptance test and the direction score that compare a candidate's
// record with the current patch's record, and the signal tools they use.
//
// Threads: any. analyse, measureStereo, isAcceptable and score read their
// arguments only; hannWindow's process-wide cache has its own mutex, so
// several searches may measure at once.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace MutateSearch
{
// Requested directions: (name, +1 or -1) pairs; 0 counts as not requested.
using Directions = std::vector<std::pair<std::string, int32_t>>;
} // namespace MutateSearch

struct SoundFeatures
{
    double peak = 0.0;          // largest absolute sample over the measured span
    double rms = 0.0;           // root mean square over the measured span
    double clipFraction = 0.0;  // share of samples above 0.89
    double frameCount = 0.0;    // spectral frames that carried energy
    double attack = 1.0;        // 10 % to 90 % rise time, seconds
    double length = 0.0;        // end of the last envelope block above 1 %, seconds
    double decayDb = 99.0;      // level drop over the 0.3 s after the note-off, dB
    double sustainRatio = 0.0;  // envelope at the note-off over its maximum
    double centroidHz = 0.0;    // spectral centroid of the held part
    double noise = 0.0;         // noisiness, 0..1
    double motion = 0.0;        // spectral and level movement
    double transientDb = 0.0;   // early peak over the following level, dB
    double sideDb = 0.0;        // stereo level, dB
    bool stereoValid = false;   // sideDb was measured
    bool invalid = true;        // the render could not be measured

    // The record of a render that cannot be measured.
    static SoundFeatures defaultRecord() { return SoundFeatures(); }

    // Measures the mid signal of a render whose note starts at 0.05 s and is
    // released at 0.75 s. A render that is too short, silent or not finite, or
    // a sample rate outside 1000..1000000 Hz, gives the default record.
    static SoundFeatures analyse(const std::vector<float>& mid, double sampleRate);

    // Fills sideDb and stereoValid from the held part of the mid and side
    // signals; leaves the record alone when both are silent there.
    static void measureStereo(SoundFeatures& record, const std::vector<float>& mid, const std::vector<float>& side,
                              double sampleRate);

    // Whether a candidate's render is usable against the base's render. A
    // base that is itself too quiet for the absolute level floors (a slow
    // attack at a short probe note) lends the candidate its own level instead:
    // half its peak and RMS.
    static bool isAcceptable(const SoundFeatures& candidate, const SoundFeatures& base);

    // The mean of the requested directions' terms (each clamped to -3..3 and
    // signed so that > 0 is the requested way), without any penalty; 0 when
    // no direction is requested.
    static double directionMove(const SoundFeatures& candidate, const SoundFeatures& base,
                                const MutateSearch::Directions& directions);

    // How far the candidate moved in the requested directions (directionMove),
    // minus the
    // loudness and (when brightness was not asked for) brightness penalties,
    // the latter weighted by `penaltyWeight`.
    static double score(const SoundFeatures& candidate, const SoundFeatures& base,
                        const MutateSearch::Directions& directions, double penaltyWeight);

    // The cached periodic Hann window of a size (negative sizes count as 0).
    static const std::vector<float>& hannWindow(int32_t size);

    // In-place forward complex FFT, no scaling. Arrays of unequal or
    // non-power-of-two length are left unchanged.
    static void fft(std::vector<double>& re, std::vector<double>& im);
};
