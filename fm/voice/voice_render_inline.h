#pragma once

// Per-sample steps of the voice render shared by its kernels (included only
// by the voice render sources).

#include <cmath>

#include "fm/voice/engine_numeric.h"
#include "fm/voice/voice.h"

namespace orvel::fm {

// One sample's amplitude of an operator: its level steps and its envelope
// ticks; envelope times level.
ORVEL_FORCE_INLINE double stepAmplitude(Operator& op, double rate)
{
    op.level += op.levelStep;
    const double envelopeLevel = op.envelope.tick(rate);
    return envelopeLevel * op.level;
}

// What modulates operator t this sample: its modulators' last outputs, each
// times its matrix entry.
ORVEL_FORCE_INLINE double modulatorSum(const Voice& voice, int32_t t)
{
    double sum = 0.0;
    const int32_t count = voice.modulatorCount[t];
    for (int32_t m = 0; m < count; ++m) {
        const int32_t s = voice.modulators[t][m];
        sum += voice.cross[s][t] * voice.operators[s].lastOut;
    }
    return sum;
}

// Operator t's phase offset plus its feedback: the mean of its last two
// outputs times its own matrix entry.
ORVEL_FORCE_INLINE double offsetWithFeedback(const Voice& voice, int32_t t)
{
    const Operator& op = voice.operators[t];
    double pm = op.phaseOffset;
    const double feedback = voice.cross[t][t];
    if (feedback != 0.0)
        pm += (op.lastOut + op.prevOut) * 0.5 * feedback;
    return pm;
}

// The phase p = phase + delta of an operator that left [0, 1) this sample:
// brings it back into [0, 1), records where in the sample the wrap fell
// (wrapFraction, for sync) and draws the operator's next drift value.
ORVEL_FORCE_INLINE double wrapPhase(Operator& op, double delta, double p)
{
    if (p >= 1.0) {
        p = fractionOf(p);
        if (delta > 0.0) {
            const double w = p / delta;
            op.wrapFraction = w < 1.0 ? w : 1.0;
        } else {
            op.wrapFraction = 0.0;
        }
    } else {
        p = p - std::floor(p);
        const double magnitude = std::fabs(delta);
        if (magnitude != 0.0) {
            const double w = (1.0 - p) / magnitude;
            op.wrapFraction = w < 1.0 ? w : 1.0;
        } else {
            op.wrapFraction = 0.0;
        }
    }
    op.driftFrom = op.driftTo;
    op.driftTo = xorshift32Draw(op.randomState);
    return p;
}

// The operator's phase after a step of delta, wrapped into [0, 1); sets
// op.wrapped when it wrapped. The operator's phase itself is left as it is.
ORVEL_FORCE_INLINE double advancePhase(Operator& op, double delta)
{
    const double p = op.phase + delta;
    op.wrapped = p >= 1.0 || p < 0.0;
    return op.wrapped ? wrapPhase(op, delta, p) : p;
}

// Emits the operator's sample of one sample ago and keeps this sample's out
// for the next: the delayed output takes the sync corrections that fall on
// this sample (now), the next one (next) and the one after (after).
ORVEL_FORCE_INLINE double emitDelayed(Operator& op, double out, double now, double next, double after)
{
    const double y = op.delayedOut + now;
    op.delayedOut = out + next + op.pendingCorrection;
    op.pendingCorrection = after;
    op.prevOut = op.lastOut;
    op.lastOut = out;
    return y;
}

// Envelope times level of one operator for the next n samples, that of
// sample j into a[j * sampleStride]; the envelope and level advance as in n
// samples.
ORVEL_FORCE_INLINE void operatorAmplitudes(Operator& op, double rate, double* a, int32_t sampleStride, int32_t n)
{
    double level = op.level;
    const double step = op.levelStep;
    double held;
    if (op.envelope.tickHold(n, held)) {
        for (int32_t j = 0; j < n; ++j) {
            level += step;
            a[j * sampleStride] = held * level;
        }
    } else {
        op.envelope.tickRun(rate, a, n, sampleStride);
        for (int32_t j = 0; j < n; ++j) {
            level += step;
            a[j * sampleStride] *= level;
        }
    }
    op.level = level;
}

// Envelope times level of every operator for the next n (at most kRun)
// samples, that of operator t at sample j into amplitude[t * opStride +
// j * sampleStride]; each operator's envelope and level advance as in n
// samples.
ORVEL_FORCE_INLINE void Voice::operatorAmplitudes(double rate, double* amplitude, int32_t opStride,
                                                  int32_t sampleStride, int32_t n)
{
    for (int32_t t = 0; t < kOperators; ++t)
        fm::operatorAmplitudes(operators[t], rate, amplitude + t * opStride, sampleStride, n);
}

ORVEL_FORCE_INLINE void Voice::CrossRamp::apply(Voice& voice) const
{
    double* c = &voice.cross[0][0];
    const double* d = &voice.crossStep[0][0];
    for (int32_t m = 0; m < count; ++m)
        c[index[m]] += d[index[m]];
}

template <typename Sample>
ORVEL_FORCE_INLINE void Voice::forEachRunSample(Voice* const* v, int32_t count, const CrossRamp* ramp, double rate,
                                                double (*amplitude)[kOperators][kRun], int32_t from, int32_t to,
                                                Sample&& sample)
{
    for (int32_t start = from; start < to; start += kRun) {
        const int32_t n = to - start < kRun ? to - start : kRun;
        for (int32_t g = 0; g < count; ++g)
            v[g]->operatorAmplitudes(rate, amplitude[g][0], kRun, 1, n);
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t g = 0; g < count; ++g)
                ramp[g].apply(*v[g]);
            sample(start + j, j);
        }
    }
}

// The voice output of one sample from its operators' emitted samples y
// (operator 3 first): pan gains, drive, filter, amplitude, steal fade and the
// write into the mix. False when a steal fade ended the voice.
ORVEL_FORCE_INLINE bool Voice::outputSample(const double* y, const OutputConstants& k, float* left, float* right, int32_t i)
{
    double l = 0.0;
    double r = 0.0;
    for (int32_t t = kOperators - 1; t >= 0; --t) {
        Operator& op = operators[t];
        op.gainLeft += op.gainLeftStep;
        op.gainRight += op.gainRightStep;
        l += op.gainLeft * y[t];
        r += op.gainRight * y[t];
    }
    return outputMixed(l, r, k, left, right, i);
}

// outputSample from the operators' sum in each channel.
ORVEL_FORCE_INLINE bool Voice::outputMixed(double l, double r, const OutputConstants& k, float* left, float* right,
                                           int32_t i)
{

    if (drive > 0.0) {
        l = std::tanh(k.driveA * l) / k.driveNorm * k.driveMakeup;
        r = std::tanh(k.driveA * r) / k.driveNorm * k.driveMakeup;
    }

    if (filterType > 0) {
        filterG += filterGStep;
        filterK += filterKStep;
        filter.setCoefficients(filterG, filterK);
        l = filter.process(filterType, 0, l, filterK);
        r = filter.process(filterType, 1, r, filterK);
    }

    amp += ampStep;
    if (fadeRemaining > 0) {
        const double x = static_cast<double>(fadeRemaining) / static_cast<double>(fadeLength);
        fadeRemaining -= 1;
        const double g = (3.0 - 2.0 * x) * x * x * amp;
        left[i] += static_cast<float>(l * g * panLeft);
        right[i] += static_cast<float>(r * g * panRight);
        if (fadeRemaining == 0) {
            stop();
            return false;
        }
        return true;
    }
    const double outLeft = l * amp * panLeft;
    const double outRight = r * amp * panRight;
    left[i] += static_cast<float>(outLeft);
    right[i] += static_cast<float>(outRight);
    const double ml = std::fabs(outLeft);
    const double mr = std::fabs(outRight);
    if (ml > endPeak)
        endPeak = ml;
    if (mr > endPeak)
        endPeak = mr;
    return true;
}

} // namespace orvel::fm
