#include "processor/core/ensemble.h"

#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
} // namespace

void Ensemble::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    buffer.assign(static_cast<size_t>(sampleRate * 0.05) + 8, 0.0f);
    writeIndex = 0;
    slowPhase = 0.0;
    fastPhase = 0.0;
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
    const double l = static_cast<double>(len);
    while (position < 0.0)
        position += l;
    // A tiny negative position plus the length can round up to exactly the
    // length, which would index one past the line: fold it back in.
    while (position >= l)
        position -= l;
    return position;
}

double Ensemble::readHermite(const float* line, int len, double position)
{
    const int i = static_cast<int>(position);
    const double t = position - static_cast<double>(i);
    const double ym1 = line[(i + len - 1) % len];
    const double y0 = line[i];
    const double y1 = line[(i + 1) % len];
    const double y2 = line[(i + 2) % len];
    const double c1 = 0.5 * (y1 - ym1);
    const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

void Ensemble::process(float* left, float* right, int n)
{
    snap = false;
    const int len = static_cast<int>(buffer.size());
    if (len == 0)
        return; // not prepared: nothing to read from, the audio passes
    float* line = buffer.data();

    if (mixTarget <= 0.0 && smoothedMix < 0.0001)
    {
        smoothedMix = 0.0;
        for (int i = 0; i < n; ++i)
        {
            line[writeIndex] = (left[i] + right[i]) * 0.5f;
            if (++writeIndex >= len)
                writeIndex = 0;
        }
        return;
    }

    const double msr = sampleRate * 0.001;
    const double base = msr * 4.0;
    const double slowStep = kTwoPi * 0.63 / sampleRate;
    const double fastStep = kTwoPi * 6.9 / sampleRate;
    const double third = kTwoPi / 3.0;
    const double sixth = kPi / 3.0;

    for (int i = 0; i < n; ++i)
    {
        smoothedMix += (mixTarget - smoothedMix) * coefficient;
        smoothedDepth += (depthTarget - smoothedDepth) * coefficient;
        const double slow = msr * 0.8 * smoothedDepth;
        const double fast = msr * 0.06 * smoothedDepth;

        line[writeIndex] = (left[i] + right[i]) * 0.5f;
        const double write = static_cast<double>(writeIndex);

        double wetL = 0.0, wetR = 0.0;
        for (int j = 0; j < 3; ++j)
        {
            const double o = third * j;
            const double s = slowPhase + o;
            const double f = fastPhase + o;
            const double delayL = base + (1.0 + std::sin(s)) * slow + (1.0 + std::sin(f)) * fast;
            const double delayR = base + (1.0 + std::sin(s + sixth)) * slow + (1.0 - std::sin(f + sixth)) * fast;
            wetL += readHermite(line, len, wrapReadPosition(write - delayL, len));
            wetR += readHermite(line, len, wrapReadPosition(write - delayR, len));
        }

        left[i] = static_cast<float>(left[i] * (1.0 - 0.7 * smoothedMix) + wetL * smoothedMix / 1.7);
        right[i] = static_cast<float>(right[i] * (1.0 - 0.7 * smoothedMix) + wetR * smoothedMix / 1.7);

        slowPhase += slowStep;
        if (slowPhase > kTwoPi)
            slowPhase -= kTwoPi;
        fastPhase += fastStep;
        if (fastPhase > kTwoPi)
            fastPhase -= kTwoPi;

        if (++writeIndex >= len)
            writeIndex = 0;
    }
}
