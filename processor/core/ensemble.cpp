#include "processor/core/ensemble.h"

#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kHalfRoot3 = 0.86602540378443864676;
// cos and sin of k * 60 degrees, k = 0..5
constexpr double kCos60[6] = {1.0, 0.5, -0.5, -1.0, -0.5, 0.5};
constexpr double kSin60[6] = {0.0, kHalfRoot3, kHalfRoot3, 0.0, -kHalfRoot3, -kHalfRoot3};
// the fast sweep is inverted on the right channel (odd reads)
constexpr double kFastSign[6] = {1.0, -1.0, 1.0, -1.0, 1.0, -1.0};

inline double wrapPosition(double position, int len)
{
    const double l = static_cast<double>(len);
    while (position < 0.0)
        position += l;
    // A tiny negative position plus the length can round up to exactly the
    // length, which would index one past the line: fold it back in.
    while (position >= l)
        position -= l;
    return position;
}

// 4-point cubic Hermite between y0 (t = 0) and y1 (t = 1).
inline double hermiteFromPoints(double ym1, double y0, double y1, double y2, double t)
{
    const double c1 = 0.5 * (y1 - ym1);
    const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

inline double hermite(const float* line, int len, double position)
{
    const int i = static_cast<int>(position);
    const double t = position - static_cast<double>(i);
    // Neighbours wrapped without a division (the line holds at least 8).
    const int im1 = i == 0 ? len - 1 : i - 1;
    const int i1 = i + 1 >= len ? i + 1 - len : i + 1;
    const int i2 = i + 2 >= len ? i + 2 - len : i + 2;
    return hermiteFromPoints(line[im1], line[i], line[i1], line[i2], t);
}

} // namespace

void Ensemble::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    lineLength = static_cast<int32_t>(static_cast<size_t>(sampleRate * 0.05) + 8);
    // One guard sample before the line and two after it mirror the other
    // end, so the interpolation reads its four points without wrapping.
    buffer.assign(static_cast<size_t>(lineLength) + 3, 0.0f);
    writeIndex = 0;
    slowPhase = 0.0;
    fastPhase = 0.0;
    lfoSinceSync = kLfoSyncInterval;
    smoothedMix = mixTarget;
    smoothedDepth = depthTarget;
    snap = true;
    coefficient = 1.0 - std::exp(-1.0 / (sampleRate * 0.02));
}

void Ensemble::setTargets(double mix, double depth)
{
    mixTarget = mix;
    depthTarget = depth;
    if (snap)
    {
        smoothedMix = mix;
        smoothedDepth = depth;
    }
}

double Ensemble::wrapReadPosition(double position, int len)
{
    return wrapPosition(position, len);
}

double Ensemble::readHermite(const float* line, int len, double position)
{
    return hermite(line, len, position);
}

void Ensemble::process(float* left, float* right, int n)
{
    snap = false;
    const int len = lineLength;
    if (len == 0)
        return; // not prepared: nothing to read from, the audio passes
    float* line = buffer.data() + 1;
    auto write = [line, len](int at, float x) {
        line[at] = x;
        if (at < 2)
            line[len + at] = x;
        if (at == len - 1)
            line[-1] = x;
    };

    if (mixTarget <= 0.0 && smoothedMix < 0.0001)
    {
        smoothedMix = 0.0;
        for (int i = 0; i < n; ++i)
        {
            write(writeIndex, (left[i] + right[i]) * 0.5f);
            if (++writeIndex >= len)
                writeIndex = 0;
        }
        return;
    }

    const double msr = sampleRate * 0.001;
    const double base = msr * 4.0;
    const double slowStep = kTwoPi * 0.63 / sampleRate;
    const double fastStep = kTwoPi * 6.9 / sampleRate;
    const double slowStepCos = std::cos(slowStep), slowStepSin = std::sin(slowStep);
    const double fastStepCos = std::cos(fastStep), fastStepSin = std::sin(fastStep);

    for (int i = 0; i < n; ++i)
    {
        smoothedMix += (mixTarget - smoothedMix) * coefficient;
        smoothedDepth += (depthTarget - smoothedDepth) * coefficient;
        const double slow = msr * 0.8 * smoothedDepth;
        const double fast = msr * 0.06 * smoothedDepth;

        write(writeIndex, (left[i] + right[i]) * 0.5f);
        const double writeAt = static_cast<double>(writeIndex);

        // The LFO sines. Every angle the voices need is a phase plus a
        // multiple of 60 degrees, so sin and cos of each phase give all of
        // them. Between exact evaluations (every kLfoSyncInterval samples)
        // the pair is advanced by a rotation, which differs from the exact
        // value by a few ulps at most.
        if (lfoSinceSync >= kLfoSyncInterval)
        {
            slowSin = std::sin(slowPhase);
            slowCos = std::cos(slowPhase);
            fastSin = std::sin(fastPhase);
            fastCos = std::cos(fastPhase);
            lfoSinceSync = 0;
        }
        // sin(x + k * 60 degrees), k = 0..5
        double slowAt[6], fastAt[6];
        for (int k = 0; k < 6; ++k)
        {
            slowAt[k] = slowSin * kCos60[k] + slowCos * kSin60[k];
            fastAt[k] = fastSin * kCos60[k] + fastCos * kSin60[k];
        }

        // Voice j reads at 120 degrees * j, its right channel 60 degrees on
        // with the fast sweep inverted: read k = 2j (left) and 2j + 1 (right).
        double position[6];
        for (int k = 0; k < 6; ++k)
            position[k] = writeAt - (base + (1.0 + slowAt[k]) * slow + (1.0 + kFastSign[k] * fastAt[k]) * fast);
        for (int k = 0; k < 6; ++k)
            position[k] = wrapPosition(position[k], len);
        // The six reads: gather the four neighbours of each position first,
        // then evaluate the interpolation for all six in one loop the
        // compiler can run two at a time.
        double t[6], ym1[6], y0[6], y1[6], y2[6];
        for (int k = 0; k < 6; ++k)
        {
            const int at = static_cast<int>(position[k]);
            t[k] = position[k] - static_cast<double>(at);
            ym1[k] = line[at - 1];
            y0[k] = line[at];
            y1[k] = line[at + 1];
            y2[k] = line[at + 2];
        }
        double value[6];
        for (int k = 0; k < 6; ++k)
            value[k] = hermiteFromPoints(ym1[k], y0[k], y1[k], y2[k], t[k]);
        const double wetL = (0.0 + value[0]) + value[2] + value[4];
        const double wetR = (0.0 + value[1]) + value[3] + value[5];

        left[i] = static_cast<float>(left[i] * (1.0 - 0.7 * smoothedMix) + wetL * smoothedMix / 1.7);
        right[i] = static_cast<float>(right[i] * (1.0 - 0.7 * smoothedMix) + wetR * smoothedMix / 1.7);

        slowPhase += slowStep;
        if (slowPhase > kTwoPi)
            slowPhase -= kTwoPi;
        fastPhase += fastStep;
        if (fastPhase > kTwoPi)
            fastPhase -= kTwoPi;
        const double nextSlowSin = slowSin * slowStepCos + slowCos * slowStepSin;
        slowCos = slowCos * slowStepCos - slowSin * slowStepSin;
        slowSin = nextSlowSin;
        const double nextFastSin = fastSin * fastStepCos + fastCos * fastStepSin;
        fastCos = fastCos * fastStepCos - fastSin * fastStepSin;
        fastSin = nextFastSin;
        ++lfoSinceSync;

        if (++writeIndex >= len)
            writeIndex = 0;
    }
}
