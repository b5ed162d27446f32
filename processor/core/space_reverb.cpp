/*
 * Feeds a mono predelay into an eight-line feedback delay network with Householder mixing and a
 * damping low-pass per line, spreads the line outputs across two channels and blends them with the
 * dry signal in place. prepare sizes the buffers for the rate and must run before process does any
 * work. setParameters clamps mix and size and recomputes the gains through updateGains. The mix
 * glides per sample, but until the first process call after a prepare it jumps straight to its
 * target. While the mix is off and has faded out, process zeroes the lines once and returns
 * without touching the audio.
 */
#include "processor/core/space_reverb.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// Line delays in milliseconds; prepare converts each to samples, e.g. 29.7 ms at 48000 Hz
// truncates to 1425.
constexpr double kLineMs[SpaceReverb::kLines] = {29.7, 37.1, 41.1, 43.7, 53.3, 59.9, 67.1, 73.1};
} // namespace

void SpaceReverb::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    for (int k = 0; k < kLines; ++k)
    {
        lineLengths[k] = static_cast<int32_t>(kLineMs[k] * 0.001 * sampleRate);
        // One slot more than the length, because the write index runs 0..length inclusive; reading
        // and writing the same slot makes each line delay length+1 samples.
        lines[k].assign(static_cast<size_t>(lineLengths[k]) + 1, 0.0f);
        lineWrite[k] = 0;
        dampingStates[k] = 0.0;
    }
    // A 30 ms predelay: 1440 + 1 slots at 48000 Hz, read and then overwritten at the same index.
    predelay.assign(static_cast<size_t>(sampleRate * 0.03) + 1, 0.0f);
    predelayIndex = 0;
    smoothedMix = mixTarget;
    snap = true;
    // A one-pole mix smoother with a 20 ms time constant: at 48000 Hz the step is 1 - exp(-1/960)
    // ≈ 0.00104 per sample.
    coefficient = 1.0 - std::exp(-1.0 / (sampleRate * 0.02));
    updateGains();
}

void SpaceReverb::setParameters(double mix, double newSize)
{
    mixTarget = std::clamp(mix, 0.0, 1.0);
    size = std::clamp(newSize, 0.0, 1.0);
    // Until process runs after a prepare, a new mix jumps to its target instead of gliding.
    if (snap)
        smoothedMix = mixTarget;
    updateGains();
}

void SpaceReverb::updateGains()
{
    // Decay time grows with size squared, from 0.8 s at size 0 to 6.8 s at size 1; each gain
    // reaches -60 dB over t60, e.g. 0.03 s of delay with t60 = 0.8 gives 10^(-3·0.03/0.8) ≈ 0.772.
    const double t60 = 6.0 * size * size + 0.8;
    for (int k = 0; k < kLines; ++k)
        lineGains[k] = std::pow(10.0, -3.0 * (lineLengths[k] / sampleRate) / t60);
    // The damping cutoff falls from 9000 Hz at size 0 to 4000 Hz at size 1.
    dampingCoefficient = 1.0 - std::exp(-2.0 * kPi * (9000.0 - 5000.0 * size) / sampleRate);
}

bool SpaceReverb::linesAreSilent() const
{
    for (const auto& line : lines)
        for (float v : line)
            if (v != 0.0f)
                return false;
    return true;
}

void SpaceReverb::process(float* left, float* right, int n)
{
    snap = false;
    // When fully off the audio stays dry, and the lines are zeroed once so that raising the mix
    // later starts from silence rather than an old tail.
    if (mixTarget <= 0.0 && smoothedMix < 0.0001)
    {
        smoothedMix = 0.0;
        if (!linesCleared)
        {
            for (auto& line : lines)
                std::fill(line.begin(), line.end(), 0.0f);
            linesCleared = true;
        }
        return;
    }
    if (predelay.empty())
        return; // not prepared: no lines to run, the audio passes
    linesCleared = false;

    const int predelaySize = static_cast<int>(predelay.size());
    float* line[kLines];
    for (int k = 0; k < kLines; ++k)
        line[k] = lines[k].data();

    for (int i = 0; i < n; ++i)
    {
        smoothedMix += (mixTarget - smoothedMix) * coefficient;

        const double d = predelay[static_cast<size_t>(predelayIndex)];
        predelay[static_cast<size_t>(predelayIndex)] = static_cast<float>(static_cast<double>(left[i] + right[i]) * 0.5);
        if (++predelayIndex >= predelaySize)
            predelayIndex = 0;

        double o[kLines];
        double sum = 0.0;
        for (int k = 0; k < kLines; ++k)
        {
            o[k] = line[k][lineWrite[k]];
            sum += o[k];
        }
        // Subtracting a quarter of the sum (2/N with N = 8) applies I - (2/N)·ones, an orthogonal
        // matrix, so the mixing neither adds nor removes energy and lineGains alone set the decay.
        const double h = 0.25 * sum;

        for (int k = 0; k < kLines; ++k)
        {
            const double v = (o[k] - h) * lineGains[k];
            dampingStates[k] += (v - dampingStates[k]) * dampingCoefficient;
            // The predelayed mono input enters every line with alternating sign: +0.35 on odd
            // lines, -0.35 on even ones.
            line[k][lineWrite[k]] = static_cast<float>(dampingStates[k] + ((k & 1) ? 0.35 : -0.35) * d);
            if (++lineWrite[k] > lineLengths[k])
                lineWrite[k] = 0;
        }

        const double wetL = o[0] + o[1] + o[2] + o[3] + 0.3 * (o[4] + o[5] + o[6] + o[7]);
        const double wetR = o[4] + o[5] + o[6] + o[7] + 0.3 * (o[0] + o[1] + o[2] + o[3]);
        // At full mix the dry signal drops to half and the wet is scaled by 0.45, so the dry
        // signal is never fully removed.
        left[i] = static_cast<float>((1.0 - 0.5 * smoothedMix) * left[i] + 0.45 * smoothedMix * wetL);
        right[i] = static_cast<float>((1.0 - 0.5 * smoothedMix) * right[i] + 0.45 * smoothedMix * wetR);
    }
}
