/*
 * Filters a stereo buffer in place through a high-pass, a peak and a low-pass biquad per channel,
 * run in series with double state. prepare sets the rate and the smoothing coefficient, clears the
 * states and computes the coefficients. setParameters records the targets, and process glides
 * smoothedTone toward toneTarget sample by sample, recomputing only the low-pass while it moves.
 * Channel 0's coefficients are copied to channel 1. Until the first process call, snap applies
 * tone changes at once.
 */
#include "processor/core/tone_filter.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kPi = 3.14159265358979323846;

void setHighPass(ToneFilter::Section& s, double f0, double q, double sampleRate)
{
    const double w0 = 2.0 * kPi * f0 / sampleRate;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    s.b0 = (1.0 + cw) * 0.5 / a0;
    s.b1 = -(1.0 + cw) / a0;
    s.b2 = (1.0 + cw) * 0.5 / a0;
    s.a1 = -2.0 * cw / a0;
    s.a2 = (1.0 - alpha) / a0;
}

void setPeak(ToneFilter::Section& s, double f0, double q, double gainDb, double sampleRate)
{
    // With a divisor of 40 the peak's gain at f0 is a squared: 4 dB gives a ≈ 1.259, about ×1.585
    // there.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * kPi * f0 / sampleRate;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    s.b0 = (1.0 + alpha * a) / a0;
    s.b1 = -2.0 * cw / a0;
    s.b2 = (1.0 - alpha * a) / a0;
    s.a1 = -2.0 * cw / a0;
    s.a2 = (1.0 - alpha / a) / a0;
}

void setLowPass(ToneFilter::Section& s, double f0, double q, double sampleRate)
{
    const double w0 = 2.0 * kPi * f0 / sampleRate;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    s.b0 = (1.0 - cw) * 0.5 / a0;
    s.b1 = (1.0 - cw) / a0;
    s.b2 = (1.0 - cw) * 0.5 / a0;
    s.a1 = -2.0 * cw / a0;
    s.a2 = (1.0 - alpha) / a0;
}

// Copies the coefficients, keeps the section's state.
void copyCoefficients(ToneFilter::Section& to, const ToneFilter::Section& from)
{
    to.b0 = from.b0;
    to.b1 = from.b1;
    to.b2 = from.b2;
    to.a1 = from.a1;
    to.a2 = from.a2;
}

inline double tick(ToneFilter::Section& s, double x)
{
    const double y = s.b0 * x + s.z1;
    // Reads z2 before the next line overwrites it.
    s.z1 = s.b1 * x - s.a1 * y + s.z2;
    s.z2 = s.b2 * x - s.a2 * y;
    return y;
}

} // namespace

double ToneFilter::lowPassCorner(double tone, double rate)
{
    // The corner is 12763 Hz at tone 0.45 and doubles every 0.2 of tone. Tone 0 gives about 2683
    // Hz; tone 1 is held at the cap, which is 21600 Hz at 48 kHz.
    return std::min(0.45 * rate, 12763.0 * std::pow(2.0, (tone - 0.45) * 5.0));
}

void ToneFilter::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    smoothedTone = toneTarget;
    snap = true;
    // A 20 ms time constant: at 48 kHz this is 1 − e^(−1/960) ≈ 0.00104 per sample.
    coefficient = 1.0 - std::exp(-1.0 / (sampleRate * 0.02));
    for (auto& channel : sections)
        for (auto& s : channel)
            s.z1 = s.z2 = 0.0;
    updateCoefficients();
}

void ToneFilter::updateCoefficients()
{
    setHighPass(sections[0][0], 269.0, 0.43, sampleRate);
    setPeak(sections[0][1], 670.0, 1.22, peakGain, sampleRate);
    copyCoefficients(sections[1][0], sections[0][0]);
    copyCoefficients(sections[1][1], sections[0][1]);
    updateLowPass();
}

void ToneFilter::updateLowPass()
{
    setLowPass(sections[0][2], lowPassCorner(smoothedTone, sampleRate), 0.57, sampleRate);
    copyCoefficients(sections[1][2], sections[0][2]);
}

void ToneFilter::setParameters(double tone, double gain)
{
    const double t = std::clamp(tone, 0.0, 1.0);
    if (std::abs(t - toneTarget) < 1e-9 && std::abs(gain - peakGain) < 1e-9)
        return;
    toneTarget = t;
    if (snap)
    {
        smoothedTone = t;
        peakGain = gain;
        updateCoefficients();
    }
    else if (std::abs(gain - peakGain) > 1e-9)
    {
        // Once processing has begun, only a gain change recomputes here; a new tone is left for
        // process to glide to.
        peakGain = gain;
        updateCoefficients();
    }
}

void ToneFilter::process(float* left, float* right, int n)
{
    snap = false;
    Section* l = sections[0];
    Section* r = sections[1];
    for (int i = 0; i < n; ++i)
    {
        if (!(smoothedTone == toneTarget))
        {
            smoothedTone += (toneTarget - smoothedTone) * coefficient;
            // Ends the glide near the target, so the exact comparison above stops the per-sample
            // low-pass updates.
            if (std::abs(toneTarget - smoothedTone) < 0.0001)
                smoothedTone = toneTarget;
            updateLowPass();
        }
        left[i] = static_cast<float>(tick(l[2], tick(l[1], tick(l[0], static_cast<double>(left[i])))));
        right[i] = static_cast<float>(tick(r[2], tick(r[1], tick(r[0], static_cast<double>(right[i])))));
    }
}
