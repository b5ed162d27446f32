#include "processor/core/ensemble.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// The longest delay is 4 ms plus both sweeps at their widest,
// 2 * (0.8 + 0.06) ms per unit of depth; at this depth it is the line's 50 ms.
constexpr double kMaxDepth = (50.0 - 4.0) / (2.0 * (0.8 + 0.06));
constexpr double kHalfRoot3 = 0.86602540378443864676;

// 4-point cubic Hermite between y0 (t = 0) and y1 (t = 1), with the
// coefficients c1 = 0.5 * (y1 - y-1), c2 = y-1 - 2.5 * y0 + 2 * y1 - 0.5 * y2
// and c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - y-1) built from shared differences
// (c1 = c, c3 = a, c2 = -(w + a)): four operations fewer, the same cubic up
// to rounding.
inline double hermiteFromPoints(double ym1, double y0, double y1, double y2, double t)
{
    const double c = 0.5 * (y1 - ym1);
    const double v = y0 - y1;
    const double w = c + v;
    const double a = w + v + 0.5 * (y2 - y0);
    const double negC2 = w + a;
    return ((a * t - negC2) * t + c) * t + y0;
}

} // namespace

void Ensemble::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    lineLength = static_cast<int32_t>(static_cast<size_t>(sampleRate * 0.05) + 8);
    // The line is stored twice in a row (sample w also at w + len) with two
    // guard samples after it: a read at write + len - delay needs no wrap
    // and its four points are always inside the buffer.
    buffer.assign(2 * static_cast<size_t>(lineLength) + 2, 0.0f);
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
    // A non-finite mix would stay in the smoother for good: keep the last.
    if (std::isfinite(mix))
        mixTarget = mix;
    // The reads must stay inside the line: a NaN depth keeps the previous
    // one, any other is held where the widest sweep just fills the line.
    if (!std::isnan(depth))
        depthTarget = std::clamp(depth, 0.0, kMaxDepth);
    if (snap)
    {
        smoothedMix = mixTarget;
        smoothedDepth = depthTarget;
    }
}

void Ensemble::process(float* left, float* right, int n)
{
    snap = false;
    const int len = lineLength;
    if (len == 0)
        return; // not prepared: nothing to read from, the audio passes
    float* line = buffer.data();
    auto write = [line, len](int at, float x) {
        line[at] = x;
        line[len + at] = x;
        if (at < 2)
            line[2 * len + at] = x;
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
        // Read k = 2j is voice j's left channel (at 120 degrees * j), read
        // 2j + 1 its right channel (60 degrees on, fast sweep inverted):
        // position = write - (base + (1 + sin(s)) * slow + (1 +- sin(f)) * fast)
        //          = write - (base + slow + fast) - sin(s) * slow -+ sin(f) * fast,
        // taken in the second copy of the line (plus len): every delay is
        // shorter than the line (the depth is held so), so no wrap is needed.
        // sin(x + k * 60 degrees) for k = 0..2 from the pair, k + 3 is its
        // negation.
        const double slowS = slowSin * slow, slowC = slowCos * slow;
        const double fastS = fastSin * fast, fastC = fastCos * fast;
        const double slowAt[3] = {slowS, 0.5 * slowS + kHalfRoot3 * slowC, kHalfRoot3 * slowC - 0.5 * slowS};
        const double fastAt[3] = {fastS, 0.5 * fastS + kHalfRoot3 * fastC, kHalfRoot3 * fastC - 0.5 * fastS};
        const double centre = (writeAt + static_cast<double>(len)) - (base + slow + fast);
        // k:        0 (L0)   1 (R0)   2 (L1)   3 (R1)   4 (L2)   5 (R2)
        // slow at:  s0       s1       s2       -s0      -s1      -s2
        // fast at:  f0       -f1      f2       f0       -f1      f2   (odd k inverted)
        double position[6];
        position[0] = centre - slowAt[0] - fastAt[0];
        position[1] = centre - slowAt[1] + fastAt[1];
        position[2] = centre - slowAt[2] - fastAt[2];
        position[3] = centre + slowAt[0] - fastAt[0];
        position[4] = centre + slowAt[1] + fastAt[1];
        position[5] = centre + slowAt[2] - fastAt[2];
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
