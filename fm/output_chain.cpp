/*
 * Turns the voices' mix into the final stereo block, keeping filter, chorus and decimation state
 * from one block to the next. When the engine oversamples by two, run first halves the rate
 * through a 31-tap windowed-sinc filter. Each sample then passes the era sample-hold and
 * quantiser, the tilt shelf, the chorus, the smoothed volume, a DC blocker, a non-finite guard and
 * a soft clip, and its peak is taken. prepare must run before run, since it sizes the chorus line
 * and sets every coefficient. runChorusClock moves the chorus on through blocks that run does not
 * render.
 */
#include "fm/output_chain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fm/stereo_pair.h"
#include "fm/voice/engine_numeric.h"

namespace orvel::fm {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The decimation filter is a sinc with cutoff 0.45π rad per input sample under a Blackman window
// centred on tap 15. It is divided by its sum so that a constant input passes at unity gain.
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

// Passes |y| ≤ 0.9 unchanged and bends larger values along a tanh that meets the line with slope 1
// and approaches 2.0. For example, y = 1.0 gives 0.9 + 1.1·tanh(0.0909) ≈ 0.9997.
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
    // The table is a function-local static, built on the first call only; prepare calls this so
    // that the build happens there and not in the first render.
    static const Taps taps;
    return taps.h;
}

namespace {

// readDelayLinear, inlined into the chorus (wrapToUint32's common case
// written out).
ORVEL_FORCE_INLINE double delayRead(const double* line, int32_t writeIndex, int32_t length, double delay)
{
    // Reads `delay` samples behind writeIndex with linear interpolation, wrapping the position
    // into [0, length). For example, writeIndex 5, delay 2.25 and length 960 give p = 2.75, i = 2,
    // f = 0.75, and the result is line[2] + 0.75·(line[3] − line[2]).
    double p = writeIndex - delay;
    if (p < 0.0 || p > length - 1) {
        if (p >= -length && p < -1e-300)
            p += length;
        else
            p -= std::floor(p / length) * length;
    }
    uint32_t i = p > -2147483649.0 && p < 2147483648.0 ? static_cast<uint32_t>(static_cast<int32_t>(p))
                                                       : wrapToUint32(p);
    double f = p - i;
    if (i >= static_cast<uint32_t>(length)) {
        // Only reachable through rounding at the very end of the line.
        i = 0;
        f = 0.0;
    }
    // The upper neighbour of the last slot is slot 0, because the line is circular.
    const uint32_t j = i + 1 == static_cast<uint32_t>(length) ? 0u : i + 1;
    return line[i] + (line[j] - line[i]) * f;
}

} // namespace

double readDelayLinear(const double* line, int32_t writeIndex, int32_t length, double delay)
{
    return delayRead(line, writeIndex, length, delay);
}

// The chorus line holds 20 ms, 960 samples at 48 kHz, which covers the 12 ms base delay plus up to
// 6 ms of sweep at depth 1.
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
    // 1 − 2π·5/rate is the pole of a DC blocker near 5 Hz. The tilt split is a one-pole lowpass at
    // 800 Hz, and volume glides with a 10 ms time constant.
    dcCoefficient = 1.0 - 10.0 * kPi / rate;
    tiltCoefficient = 1.0 - std::exp(-2.0 * kPi * 800.0 / rate);
    volumeCoefficient = 1.0 - std::exp(-1.0 / (0.01 * rate));
    // NaN stands for "no volume yet", so the first run starts at the target volume instead of
    // gliding up from zero.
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

// Called after a non-finite sample: every recursive memory is zeroed so that the bad value cannot
// circulate. The smoothed volume and the era counter are left as they are.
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

// Advances the chorus LFO and write position by numSamples, writing zeros in place of input. The
// phase then stays where a rendered block would leave it, and the line drains. A chorus that is
// off only drops its audio.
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

// The 2x decimation of n output samples (2n internal-rate samples) into
// out, (left, right) pairs. Every output is the sum of the taps times the
// 31 newest inputs, added tap by tap from 0 as one sample at a time would;
// eight outputs are summed side by side, both channels in one register.
// The history is left as the sample-by-sample pushes would leave it.
void OutputChain::decimate(const float* mixLeft, const float* mixRight, int32_t n, double* out)
{
    // The kBefore inputs before the run (oldest first), then the run's:
    // the newest input of output i is pair kBefore + 2 i + 1.
    constexpr int32_t kBefore = kTaps - 2;
    // Holds kBefore history pairs, then the 2n new pairs, interleaved left and right. n must not
    // exceed kChunk; run's chunking ensures this.
    alignas(16) double line[2 * (kBefore + 2 * kChunk)];
    for (int32_t a = 0; a < kBefore; ++a) {
        // historyPosition indexes the newest stored input, so a = kBefore − 1 takes the newest and
        // a = 0 the oldest of the 29 copied.
        int32_t q = historyPosition - (kBefore - 1 - a);
        q += q < 0 ? kTaps : 0;
        line[2 * a] = historyLeft[q];
        line[2 * a + 1] = historyRight[q];
    }
    const int32_t inputs = 2 * n;
    for (int32_t m = 0; m < inputs; ++m) {
        line[2 * (kBefore + m)] = mixLeft[m];
        line[2 * (kBefore + m) + 1] = mixRight[m];
    }

    const double* h = decimationTaps();
    constexpr int32_t kSide = 8;
    int32_t i = 0;
    for (; i + kSide <= n; i += kSide) {
        // x points at output i's newest pair; tap j reads 2j doubles (j pairs) back. Output 0
        // therefore uses pairs 30 down to 0: all 29 history pairs plus the first two inputs.
        const double* x = line + 2 * (kBefore + 2 * i + 1);
        StereoPair sum[kSide];
        for (StereoPair& a : sum)
            a = StereoPair::zero();
        for (int32_t j = 0; j < kTaps; ++j) {
            const StereoPair tap = StereoPair::splat(h[j]);
            for (int32_t k = 0; k < kSide; ++k)
                sum[k] = sum[k] + tap * StereoPair::load(x + 4 * k - 2 * j);
        }
        for (int32_t k = 0; k < kSide; ++k)
            sum[k].store(out + 2 * (i + k));
    }
    for (; i < n; ++i) {
        const double* x = line + 2 * (kBefore + 2 * i + 1);
        StereoPair sum = StereoPair::zero();
        for (int32_t j = 0; j < kTaps; ++j)
            sum = sum + StereoPair::splat(h[j]) * StereoPair::load(x - 2 * j);
        sum.store(out + 2 * i);
    }

    // Stores the 31 newest pairs with age 0 at the new historyPosition. Each value is also written
    // kTaps higher, keeping the second copy in step.
    historyPosition = (historyPosition + inputs) % kTaps;
    for (int32_t age = 0; age < kTaps; ++age) {
        int32_t q = historyPosition - age;
        q += q < 0 ? kTaps : 0;
        const int32_t pair = kBefore + inputs - 1 - age;
        historyLeft[q] = historyLeft[q + kTaps] = line[2 * pair];
        historyRight[q] = historyRight[q + kTaps] = line[2 * pair + 1];
    }
}

// Processes in chunks of at most kChunk output samples. With oversampling 2, mixLeft and mixRight
// hold 2·numSamples inputs. Returns true when the guard fired, and writes the block's largest
// absolute output to peak.
bool OutputChain::run(const float* mixLeft, const float* mixRight, int32_t oversampling, int32_t numSamples,
                      const OutputSettings& s, float* left, float* right, float& peak)
{
    // The constants of the stages that are on (those of a stage that is off
    // are never read).
    const bool eraOn = s.era > 0.0;
    // With era 0.5 the hold is 1 + 11·0.25 = 3.75 samples and the step is 1/2^10. With era 1 they
    // are 12 samples and 1/32. The fractional counter carries the remainder, so holds alternate in
    // length.
    const double holdLength = eraOn ? 1.0 + 11.0 * s.era * s.era : 0.0;
    const double quantum = eraOn ? std::pow(2.0, 15.0 - 10.0 * s.era) : 0.0;

    const bool tiltOn = s.tilt != 0.0;
    // A tilt of 1 raises the highs by 4.5 dB (×1.679) and lowers the lows by 4.5 dB (×0.596),
    // split at the 800 Hz lowpass.
    const StereoPair tiltHigh = StereoPair::splat(tiltOn ? std::pow(10.0, 4.5 * s.tilt / 20.0) : 0.0);
    const StereoPair tiltLow = StereoPair::splat(tiltOn ? std::pow(10.0, -4.5 * s.tilt / 20.0) : 0.0);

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
    double phaseStep = 0.0;
    double base = 0.0;
    double depth = 0.0;
    double spreadAngle = 0.0;
    StereoPair wetGain = StereoPair::zero();
    StereoPair dryGain = StereoPair::zero();
    if (chorusOn) {
        phaseStep = s.chorusRate * 2.0 * kPi / sampleRate;
        // Two taps per channel sweep in opposite directions around 12 ms. The right channel's LFO
        // leads by spread·90°, and the wet and dry gains are equal-power: mix 0.5 gives 0.707
        // each.
        base = 0.012 * sampleRate;
        depth = s.chorusDepth * 0.006 * sampleRate;
        spreadAngle = s.chorusSpread * kPi / 2.0;
        const double m = s.chorusMix * kPi / 2.0;
        wetGain = StereoPair::splat(std::sin(m));
        dryGain = StereoPair::splat(std::cos(m));
    }

    // Without this first-call assignment the NaN marker would turn every later volume NaN.
    if (std::isnan(smoothedVolume))
        smoothedVolume = s.volume;

    bool guardFired = false;
    float blockPeak = 0.0f;

    // The tilt's and the DC blocker's memories, both channels a pair.
    StereoPair tiltState = StereoPair::of(tiltLowLeft, tiltLowRight);
    StereoPair dcIn = StereoPair::of(dcState[0], dcState[2]);
    StereoPair dcOut = StereoPair::of(dcState[1], dcState[3]);
    const StereoPair dc = StereoPair::splat(dcCoefficient);
    const StereoPair tiltC = StereoPair::splat(tiltCoefficient);

    alignas(16) double input[2 * kChunk];
    for (int32_t start = 0; start < numSamples;) {
        const int32_t n = std::min(numSamples - start, kChunk);
        if (oversampling == 2) {
            decimate(mixLeft + 2 * start, mixRight + 2 * start, n, input);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                input[2 * i] = mixLeft[start + i];
                input[2 * i + 1] = mixRight[start + i];
            }
        }
        int32_t next = start + n;
        for (int32_t i = 0; i < n; ++i) {
            StereoPair x = StereoPair::load(input + 2 * i);

            if (eraOn) {
                eraCounter += 1.0;
                // Only on a hold boundary is a new quantised value taken; between boundaries the
                // held pair repeats.
                if (eraCounter >= holdLength) {
                    eraCounter -= holdLength;
                    heldLeft = roundHalfUp(x.left() * quantum) / quantum;
                    heldRight = roundHalfUp(x.right() * quantum) / quantum;
                }
                x = StereoPair::of(heldLeft, heldRight);
            }

            if (tiltOn) {
                // tiltState is the lowpassed signal; x − tiltState is the rest above it, and each
                // part gets its own gain.
                tiltState = tiltState + (x - tiltState) * tiltC;
                x = (x - tiltState) * tiltHigh + tiltState * tiltLow;
            }

            if (chorusOn) {
                chorusLeft[static_cast<size_t>(chorusWrite)] = x.left();
                chorusRight[static_cast<size_t>(chorusWrite)] = x.right();
                chorusHoldsAudio = true;
                chorusPhase += phaseStep;
                if (chorusPhase >= 2.0 * kPi)
                    chorusPhase -= 2.0 * kPi;
                const double sw = std::sin(chorusPhase) * depth;
                const double sw2 = std::sin(chorusPhase + spreadAngle) * depth;
                const double* lineL = chorusLeft.data();
                const double* lineR = chorusRight.data();
                // The current sample is written first, so a delay of 0 would read it back.
                const double wetL = (delayRead(lineL, chorusWrite, chorusLen, base + sw)
                                     + delayRead(lineL, chorusWrite, chorusLen, base - sw)) * 0.5;
                const double wetR = (delayRead(lineR, chorusWrite, chorusLen, base - sw2)
                                     + delayRead(lineR, chorusWrite, chorusLen, base + sw2)) * 0.5;
                if (++chorusWrite >= chorusLen)
                    chorusWrite = 0;
                x = StereoPair::of(wetL, wetR) * wetGain + x * dryGain;
            }

            // Once within 1e-6 of the target the volume snaps to it, so the glide stops running.
            if (smoothedVolume != s.volume) {
                smoothedVolume += (s.volume - smoothedVolume) * volumeCoefficient;
                if (std::fabs(s.volume - smoothedVolume) < 0.000001)
                    smoothedVolume = s.volume;
            }
            x = x * StereoPair::splat(smoothedVolume);

            // y = x − x[n−1] + R·y[n−1], with the pole R from prepare.
            const StereoPair y = x - dcIn + dc * dcOut;
            dcIn = x;
            dcOut = y;

            float outL;
            float outR;
            // The rest of the chunk was decimated from the old history, so the outer loop restarts
            // at the next sample and decimates it again from the cleared history. This sample is
            // written as silence.
            if (!y.finite()) {
                guardFired = true;
                guardReset();
                tiltState = dcIn = dcOut = StereoPair::zero();
                left[start + i] = 0.0f;
                right[start + i] = 0.0f;
                // The decimation history is cleared: the samples after this
                // one are decimated again from it.
                next = start + i + 1;
                break;
            }
            // Inside ±0.9 softClip is the identity, so it is skipped.
            if (y.within(0.9)) {
                outL = static_cast<float>(y.left());
                outR = static_cast<float>(y.right());
            } else {
                outL = static_cast<float>(softClip(y.left()));
                outR = static_cast<float>(softClip(y.right()));
            }
            left[start + i] = outL;
            right[start + i] = outR;
            blockPeak = std::max(blockPeak, std::max(std::fabs(outL), std::fabs(outR)));
        }
        start = next;
    }
    // A tilt that is off keeps its zeroed memory from the top of this call.
    if (tiltOn) {
        tiltLowLeft = tiltState.left();
        tiltLowRight = tiltState.right();
    }
    dcState[0] = dcIn.left();
    dcState[1] = dcOut.left();
    dcState[2] = dcIn.right();
    dcState[3] = dcOut.right();
    peak = blockPeak;
    return guardFired;
}

} // namespace orvel::fm
