#include "fm/output_chain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fm/voice/engine_numeric.h"

namespace orvel::fm {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Taps {
    double h[OutputChain::kTaps];
    Taps()
    {
        double sum = 0.0;
        for (int i = 0; i < OutputChain::kTaps; ++i) {
            const double x = i - 15;
            const double s = x == 0.0 ? 1.0 : std::sin(0.45 * kPi * x) / (0.45 * kPi * x);
            const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * i / 30.0) + 0.08 * std::cos(4.0 * kPi * i / 30.0);
            h[i] = s * w;
            sum += h[i];
        }
        for (double& v : h)
            v /= sum;
    }
};

inline double softClip(double y)
{
    const double a = std::fabs(y);
    if (a > 0.9) {
        const double c = 0.9 + 1.1 * std::tanh((a - 0.9) / 1.1);
        return y < 0.0 ? -c : c;
    }
    return y;
}

} // namespace

const double* decimationTaps()
{
    static const Taps taps;
    return taps.h;
}

double readDelayLinear(const double* line, int32_t writeIndex, int32_t length, double delay)
{
    double p = writeIndex - delay;
    if (p < 0.0 || p > length - 1) {
        if (p >= -length && p < -1e-300)
            p += length;
        else
            p -= std::floor(p / length) * length;
    }
    uint32_t i = wrapToUint32(p);
    double f = p - i;
    if (i >= static_cast<uint32_t>(length)) {
        // Only reachable through rounding at the very end of the line.
        i = 0;
        f = 0.0;
    }
    const uint32_t j = i + 1 == static_cast<uint32_t>(length) ? 0u : i + 1;
    return line[i] + (line[j] - line[i]) * f;
}

void OutputChain::prepare(double rate)
{
    sampleRate = rate;
    chorusLen = std::max(1, static_cast<int32_t>(std::ceil(rate * 20.0 / 1000.0)));
    chorusLeft.assign(static_cast<size_t>(chorusLen), 0.0);
    chorusRight.assign(static_cast<size_t>(chorusLen), 0.0);
    chorusWrite = 0;
    chorusPhase = 0.0;
    chorusHoldsAudio = false;
    clearDecimation();
    eraCounter = 0.0;
    heldLeft = heldRight = 0.0;
    tiltLowLeft = tiltLowRight = 0.0;
    for (double& d : dcState)
        d = 0.0;
    dcCoefficient = 1.0 - 10.0 * kPi / rate;
    smoothedVolume = std::numeric_limits<double>::quiet_NaN();
    decimationTaps();
}

void OutputChain::clearDecimation()
{
    std::fill(std::begin(historyLeft), std::end(historyLeft), 0.0);
    std::fill(std::begin(historyRight), std::end(historyRight), 0.0);
    historyPosition = 0;
}

void OutputChain::clearChorus()
{
    std::fill(chorusLeft.begin(), chorusLeft.end(), 0.0);
    std::fill(chorusRight.begin(), chorusRight.end(), 0.0);
    chorusHoldsAudio = false;
}

void OutputChain::guardReset()
{
    heldLeft = heldRight = 0.0;
    tiltLowLeft = tiltLowRight = 0.0;
    for (double& d : dcState)
        d = 0.0;
    clearDecimation();
    clearChorus();
    chorusWrite = 0;
    chorusPhase = 0.0;
}

void OutputChain::runChorusClock(int32_t numSamples, const OutputSettings& s)
{
    if (!(s.chorusMix > 0.0)) {
        if (chorusHoldsAudio)
            clearChorus();
        return;
    }
    const double phaseStep = s.chorusRate * 2.0 * kPi / sampleRate;
    for (int32_t i = 0; i < numSamples; ++i) {
        chorusLeft[static_cast<size_t>(chorusWrite)] = 0.0;
        chorusRight[static_cast<size_t>(chorusWrite)] = 0.0;
        chorusPhase += phaseStep;
        if (chorusPhase >= 2.0 * kPi)
            chorusPhase -= 2.0 * kPi;
        if (++chorusWrite >= chorusLen)
            chorusWrite = 0;
    }
}

bool OutputChain::run(const float* mixLeft, const float* mixRight, int32_t oversampling, int32_t numSamples,
                      const OutputSettings& s, float* left, float* right, float& peak)
{
    const double* h = decimationTaps();

    const bool eraOn = s.era > 0.0;
    const double holdLength = 1.0 + 11.0 * s.era * s.era;
    const double quantum = std::pow(2.0, 15.0 - 10.0 * s.era);

    const bool tiltOn = s.tilt != 0.0;
    const double tiltCoefficient = 1.0 - std::exp(-2.0 * kPi * 800.0 / sampleRate);
    const double tiltHigh = std::pow(10.0, 4.5 * s.tilt / 20.0);
    const double tiltLow = std::pow(10.0, -4.5 * s.tilt / 20.0);

    // Bypassed stages drop what they hold, so that they start from silence
    // when a later patch turns them on again.
    if (!eraOn) {
        eraCounter = 0.0;
        heldLeft = heldRight = 0.0;
    }
    if (!tiltOn)
        tiltLowLeft = tiltLowRight = 0.0;

    const bool chorusOn = s.chorusMix > 0.0;
    if (!chorusOn && chorusHoldsAudio)
        clearChorus(); // a bypassed chorus starts from silence when it returns
    const double phaseStep = s.chorusRate * 2.0 * kPi / sampleRate;
    const double base = 0.012 * sampleRate;
    const double depth = s.chorusDepth * 0.006 * sampleRate;
    const double spreadAngle = s.chorusSpread * kPi / 2.0;
    const double m = s.chorusMix * kPi / 2.0;
    const double wetGain = std::sin(m);
    const double dryGain = std::cos(m);

    const double volumeCoefficient = 1.0 - std::exp(-1.0 / (0.01 * sampleRate));
    if (std::isnan(smoothedVolume))
        smoothedVolume = s.volume;

    bool guardFired = false;
    float blockPeak = 0.0f;

    for (int32_t i = 0; i < numSamples; ++i) {
        double l;
        double r;
        if (oversampling == 2) {
            for (int k = 0; k < 2; ++k) {
                historyPosition = historyPosition + 1 == kTaps ? 0 : historyPosition + 1;
                const double xl = mixLeft[2 * i + k];
                const double xr = mixRight[2 * i + k];
                historyLeft[historyPosition] = historyLeft[historyPosition + kTaps] = xl;
                historyRight[historyPosition] = historyRight[historyPosition + kTaps] = xr;
            }
            const double* hl = historyLeft + historyPosition + kTaps;
            const double* hr = historyRight + historyPosition + kTaps;
            l = 0.0;
            r = 0.0;
            for (int j = 0; j < kTaps; ++j) {
                l += h[j] * hl[-j];
                r += h[j] * hr[-j];
            }
        } else {
            l = mixLeft[i];
            r = mixRight[i];
        }

        if (eraOn) {
            eraCounter += 1.0;
            if (eraCounter >= holdLength) {
                eraCounter -= holdLength;
                heldLeft = roundHalfUp(l * quantum) / quantum;
                heldRight = roundHalfUp(r * quantum) / quantum;
            }
            l = heldLeft;
            r = heldRight;
        }

        if (tiltOn) {
            tiltLowLeft += (l - tiltLowLeft) * tiltCoefficient;
            tiltLowRight += (r - tiltLowRight) * tiltCoefficient;
            l = (l - tiltLowLeft) * tiltHigh + tiltLowLeft * tiltLow;
            r = (r - tiltLowRight) * tiltHigh + tiltLowRight * tiltLow;
        }

        if (chorusOn) {
            chorusLeft[static_cast<size_t>(chorusWrite)] = l;
            chorusRight[static_cast<size_t>(chorusWrite)] = r;
            chorusHoldsAudio = true;
            chorusPhase += phaseStep;
            if (chorusPhase >= 2.0 * kPi)
                chorusPhase -= 2.0 * kPi;
            const double sw = std::sin(chorusPhase) * depth;
            const double sw2 = std::sin(chorusPhase + spreadAngle) * depth;
            const double* lineL = chorusLeft.data();
            const double* lineR = chorusRight.data();
            const double wetL = (readDelayLinear(lineL, chorusWrite, chorusLen, base + sw)
                                 + readDelayLinear(lineL, chorusWrite, chorusLen, base - sw)) * 0.5;
            const double wetR = (readDelayLinear(lineR, chorusWrite, chorusLen, base - sw2)
                                 + readDelayLinear(lineR, chorusWrite, chorusLen, base + sw2)) * 0.5;
            if (++chorusWrite >= chorusLen)
                chorusWrite = 0;
            l = wetL * wetGain + l * dryGain;
            r = wetR * wetGain + r * dryGain;
        }

        if (smoothedVolume != s.volume) {
            smoothedVolume += (s.volume - smoothedVolume) * volumeCoefficient;
            if (std::fabs(s.volume - smoothedVolume) < 0.000001)
                smoothedVolume = s.volume;
        }
        l *= smoothedVolume;
        r *= smoothedVolume;

        const double yl = l - dcState[0] + dcCoefficient * dcState[1];
        dcState[0] = l;
        dcState[1] = yl;
        const double yr = r - dcState[2] + dcCoefficient * dcState[3];
        dcState[2] = r;
        dcState[3] = yr;

        float outL;
        float outR;
        if (!std::isfinite(yl) || !std::isfinite(yr)) {
            guardFired = true;
            guardReset();
            outL = 0.0f;
            outR = 0.0f;
        } else {
            outL = static_cast<float>(softClip(yl));
            outR = static_cast<float>(softClip(yr));
        }
        left[i] = outL;
        right[i] = outR;
        blockPeak = std::max(blockPeak, std::max(std::fabs(outL), std::fabs(outR)));
    }
    peak = blockPeak;
    return guardFired;
}

} // namespace orvel::fm
