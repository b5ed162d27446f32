// The acceptance test and the direction score of SoundFeatures.

#include "mutate/sound_features.h"

#include <cmath>

#include "mutate/safe_convert.h"

using MutateSearch::nanClamp;
using MutateSearch::nanMax;

namespace
{

// Returns the value of the first entry whose name matches, or 0 when none does, so an absent
// direction and a direction set to 0 are treated alike.
int32_t valueOf(const MutateSearch::Directions& directions, const char* name)
{
    for (const auto& d : directions)
        if (d.first == name)
            return d.second;
    return 0;
}

double brightnessTerm(const SoundFeatures& c, const SoundFeatures& b)
{
    // Octaves between the two spectral centroids: a candidate centroid of 1000 against a base of
    // 500, both above 40, gives log2 2 = 1.
    return std::log2(nanMax(40.0, c.centroidHz) / nanMax(40.0, b.centroidHz));
}

// Each case is positive when the candidate moves the named way from the base. The index follows
// kNames, and any index past 3 falls to the noise term.
double term(int which, const SoundFeatures& c, const SoundFeatures& b)
{
    switch (which)
    {
    case 0: // bright
        return 2.0 * brightnessTerm(c, b);
    case 1: // move
        // The 0.02 offset keeps a zero motion finite. Motion 0 rising to 0.06 gives log2(0.08 /
        // 0.02) = 2, and dividing by 0.7 gives about 2.86.
        return std::log2((c.motion + 0.02) / (b.motion + 0.02)) / 0.7;
    case 2: // len
        // A doubled length with equal decay and sustain gives 4 * 0.4 * 1 = 1.6. A non-finite
        // result is zeroed later in directionSum.
        return 4.0
               * (0.4 * std::log2(c.length / b.length) + (b.decayDb - c.decayDb) * 0.3 / 12.0
                  + (c.sustainRatio - b.sustainRatio) * 0.3 * 1.2);
    case 3: // aggr
        // The ratio is base over candidate, so a shorter attack scores positive. The log is
        // clamped to ±2, so this part adds at most 0.8, and each 3 dB of extra transient adds 1.
        return 0.4 * nanClamp(std::log2(nanMax(0.0005, b.attack) / nanMax(0.0005, c.attack)), -2.0, 2.0)
               + (c.transientDb - b.transientDb) / 3.0;
    default: // dirt
        // A noise rise of 0.09 scores 1.
        return (c.noise - b.noise) / 0.09;
    }
}

// The order must match the case numbers in term.
const char* const kNames[] = { "bright", "move", "len", "aggr", "dirt" };

// The sum of the requested directions' signed, clamped terms and how many
// were requested.
double directionSum(const SoundFeatures& c, const SoundFeatures& b, const MutateSearch::Directions& directions,
                    int& count)
{
    double sum = 0.0;
    count = 0;
    // Only the sign of a requested value counts, so 5 and 1 weigh alike. For example, bright at -1
    // with a term of 1.2 adds -1.2.
    for (int i = 0; i < 5; ++i)
    {
        const int32_t v = valueOf(directions, kNames[i]);
        if (v == 0)
            continue;
        ++count;
        double t = term(i, c, b);
        // A non-finite term still counts in the average but adds nothing, and the ±3 clamp keeps
        // one direction from outweighing the others.
        if (!std::isfinite(t))
            t = 0.0;
        t = nanClamp(t, -3.0, 3.0);
        sum += v > 0 ? t : -t;
    }
    return sum;
}

// A measured base below the absolute level floors (peak 0.015, RMS 0.0015).
bool tooQuietForTheFloors(const SoundFeatures& b)
{
    // An invalid, silent or non-finite base returns false, so the fixed floors stay in force.
    return !b.invalid && std::isfinite(b.peak) && std::isfinite(b.rms) && b.peak > 0.0 && b.rms > 0.0
           && (b.peak < 0.015 || b.rms < 0.0015);
}

} // namespace

bool SoundFeatures::isAcceptable(const SoundFeatures& c, const SoundFeatures& b)
{
    if (c.invalid)
        return false;
    if (!std::isfinite(c.peak) || !std::isfinite(c.rms) || !std::isfinite(c.centroidHz))
        return false;
    const bool quietBase = tooQuietForTheFloors(b);
    // For a quiet base the peak floor drops to half its peak: a base peak of 0.01 gives 0.005.
    if (c.peak < (quietBase ? std::fmin(0.015, 0.5 * b.peak) : 0.015))
        return false;
    if (c.length < 0.04)
        return false;
    if (c.frameCount < 1.0)
        return false;
    const double rmsFloor = quietBase ? std::fmin(0.0015, 0.5 * b.rms) : 0.0015;
    // A base RMS of 0.1 raises the floor to 0.008. A base RMS that is not positive gives a fixed
    // 0.0025.
    const double floor = b.rms > 0.0 ? nanMax(rmsFloor, 0.08 * b.rms) : 0.0025;
    if (c.rms < floor)
        return false;
    // At least 0.45 clipping is allowed; a base with 0.3 allows 0.57.
    if (c.clipFraction > nanMax(0.45, 1.5 * b.clipFraction + 0.12))
        return false;
    // Side level is compared only when both measurements have stereo data; a base side level of 4
    // dB allows up to 5.5.
    if (c.stereoValid && b.stereoValid && c.sideDb > nanMax(3.0, b.sideDb + 1.5))
        return false;
    return true;
}

double SoundFeatures::directionMove(const SoundFeatures& c, const SoundFeatures& b,
                                    const MutateSearch::Directions& directions)
{
    int count = 0;
    const double sum = directionSum(c, b, directions, count);
    // The result is the mean signed term, or 0 when no direction is requested.
    return count == 0 ? 0.0 : sum / count;
}

double SoundFeatures::score(const SoundFeatures& c, const SoundFeatures& b, const MutateSearch::Directions& directions,
                            double penaltyWeight)
{
    int count = 0;
    const double sum = directionSum(c, b, directions, count);
    if (count == 0)
        return 0.0;

    // Loudness change in octaves either way. Only change beyond one octave costs, at 0.25 per
    // octave: four times the RMS gives L = 2 and a penalty of 0.25.
    const double L = std::fabs(std::log2((c.rms + 1e-6) / (b.rms + 1e-6)));
    const double loudnessPenalty = nanMax(0.0, L - 1.0) * 0.25;
    double brightnessPenalty = 0.0;
    // Brightness drift is charged only when bright is not requested. A 0.75 octave drift gives 2 *
    // 0.5 = 1, capped at 2, then scaled by penaltyWeight.
    if (valueOf(directions, "bright") == 0)
    {
        const double d = std::fabs(brightnessTerm(c, b));
        if (std::isfinite(d))
            brightnessPenalty = std::fmin(2.0, 2.0 * std::fmax(0.0, d - 0.25)) * penaltyWeight;
    }
    return sum / count - loudnessPenalty - brightnessPenalty;
}
