/*
 * Tests the stereo output stage that turns the engine's mix, given at one or two internal samples
 * per output sample, into output samples. The stages covered are decimation through a symmetric
 * low-pass, the era hold and quantiser, soft clip, tilt, chorus, volume smoothing and a DC
 * blocker, plus a guard that silences non-finite input. Each test prepares a fresh OutputChain at
 * a sample rate, then calls run() directly or through runChain. It compares outputs or the chain's
 * public state with values rebuilt here, such as dcBlocked for the DC stage and tiltResponseDb for
 * the tilt stage. Later tests check that stages bypassed for a block leave no old memory behind,
 * and that a block cut into pieces gives the same bits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine_test_support.h"
#include "fm/output_chain.h"
#include "fm/voice/engine_numeric.h"

namespace orvel::fm {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The DC blocker as the chain runs it, for expected values.
std::vector<double> dcBlocked(const std::vector<double>& x, double rate)
{
    // Pole of the one-pole high-pass y[i] = x[i] - x[i-1] + c*y[i-1]. Since 1 - c = 10π/rate, a
    // step decays to 1/e in about rate/(10π) samples, which is about 1528 at 48 kHz and the same
    // 31.8 ms at any rate.
    const double c = 1.0 - 10.0 * kPi / rate;
    std::vector<double> y(x.size());
    // Both memories start at zero, like a freshly prepared chain, so y[0] equals x[0].
    double prevIn = 0.0;
    double prevOut = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        y[i] = x[i] - prevIn + c * prevOut;
        prevIn = x[i];
        prevOut = y[i];
    }
    return y;
}

// Collects what one run() call gives back: both output channels, its return value (true when the
// guard fired) and the peak it writes by reference.
struct ChainRun {
    std::vector<float> left;
    std::vector<float> right;
    bool guard = false;
    float peak = 0.0f;
};

ChainRun runChain(OutputChain& chain, const std::vector<float>& mix, int oversampling, const OutputSettings& s)
{
    // mix holds internal-rate samples, so n output samples use n*oversampling of them; with
    // oversampling 2, 64 inputs give 32 outputs.
    const int n = static_cast<int>(mix.size()) / oversampling;
    ChainRun r;
    r.left.assign(static_cast<size_t>(n), 0.0f);
    r.right.assign(static_cast<size_t>(n), 0.0f);
    // The same buffer feeds both channels, so left and right get identical input.
    r.guard = chain.run(mix.data(), mix.data(), oversampling, n, s, r.left.data(), r.right.data(), r.peak);
    return r;
}

TEST(OutputChain, DecimationTapsAreANormalisedSymmetricLowPass)
{
    const double* h = decimationTaps();
    double sum = 0.0;
    for (int i = 0; i < OutputChain::kTaps; ++i) {
        sum += h[i];
        // Symmetry about tap 15 gives the filter a linear phase, a constant delay of 15 internal
        // samples.
        EXPECT_NEAR(h[i], h[30 - i], 1e-15) << i;
        if (i != 15) {
            EXPECT_LT(h[i], h[15]);
        }
    }
    // Taps summing to 1 give unity gain at DC.
    EXPECT_NEAR(sum, 1.0, 1e-14);
    EXPECT_NEAR(h[0], 0.0, 1e-15); // the Blackman window is zero at both ends
    // The centre tap is sinc(0) * w(15) = 1 divided by the sum of the raw taps.
    double raw = 0.0;
    // Rebuilds the raw taps: a sinc with its edge at 0.45π rad per internal sample (0.9 of the
    // output Nyquist) times the Blackman window 0.42 - 0.5cos + 0.08cos.
    for (int i = 0; i < 31; ++i) {
        const double x = i - 15;
        const double s = x == 0.0 ? 1.0 : std::sin(0.45 * kPi * x) / (0.45 * kPi * x);
        raw += s * (0.42 - 0.5 * std::cos(2.0 * kPi * i / 30.0) + 0.08 * std::cos(4.0 * kPi * i / 30.0));
    }
    // At i = 15 the window is 0.42 + 0.5 + 0.08 = 1 and the sinc is 1, so after normalisation the
    // centre tap is exactly 1 / raw.
    EXPECT_DOUBLE_EQ(h[15], 1.0 / raw);
}

TEST(OutputChain, TwoTimesDecimationConvolvesWithTheTaps)
{
    // An impulse at internal sample 1 comes out as the even taps, one at
    // internal sample 0 as the odd taps (then through the DC blocker).
    const double rate = 44100.0;
    const double* h = decimationTaps();
    for (int offset = 0; offset < 2; ++offset) {
        OutputChain chain;
        chain.prepare(rate);
        std::vector<float> mix(64, 0.0f);
        mix[static_cast<size_t>(offset)] = 0.5f;
        const ChainRun r = runChain(chain, mix, 2, OutputSettings{});
        std::vector<double> pre(32, 0.0);
        for (int k = 0; k < 32; ++k) {
            // Output k's newest tap holds internal sample 2k+1, so the impulse at internal sample
            // offset sits in tap 2k+1-offset. Offset 0 gives taps 1, 3, ..., 29, then zero once
            // tap 31 is past the filter.
            const int tap = 2 * k + 1 - offset;
            pre[static_cast<size_t>(k)] = tap < 31 ? 0.5 * h[tap] : 0.0;
        }
        const std::vector<double> expected = dcBlocked(pre, rate);
        // Compared bit for bit, so the expectation must follow the same double-precision steps and
        // round to float only once.
        for (int k = 0; k < 32; ++k)
            EXPECT_EQ(r.left[static_cast<size_t>(k)], static_cast<float>(expected[static_cast<size_t>(k)])) << k;
    }
}

TEST(OutputChain, WithoutOversamplingTheMixPassesStraightThrough)
{
    OutputChain chain;
    chain.prepare(48000.0);
    std::vector<float> mix(128);
    std::vector<double> pre(128);
    for (size_t i = 0; i < mix.size(); ++i) {
        mix[i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)));
        // Starts from the float-rounded input, the same value the chain sees.
        pre[i] = mix[i];
    }
    const ChainRun r = runChain(chain, mix, 1, OutputSettings{});
    const std::vector<double> expected = dcBlocked(pre, 48000.0);
    for (size_t i = 0; i < mix.size(); ++i)
        ASSERT_EQ(r.left[i], static_cast<float>(expected[i])) << i;
}

TEST(OutputChain, EraHoldsAndQuantises)
{
    struct Case {
        double era;
        double quantum;
        // With era 1 the value is held 12 samples at 48 kHz with a 1/32 quantum; with era 0.5 the
        // quantum is 1/1024.
        std::vector<int> updates; // 1-based samples at which the held value changes
    };
    const Case cases[] = {
        {1.0, 1.0 / 32.0, {12, 24, 36, 48}},
        // G = 3.75: hold lengths 4, 4, 4, 3, on average 3.75 samples.
        {0.5, 1.0 / 1024.0, {4, 8, 12, 15, 19, 23, 27, 30}},
    };
    for (const Case& c : cases) {
        OutputChain chain;
        chain.prepare(48000.0);
        OutputSettings s;
        s.era = c.era;
        std::vector<int> updates;
        double lastHeld = chain.heldLeft;
        for (int i = 1; i <= 48; ++i) {
            // The ramp rises 0.01 per sample, so each refresh of the held value lands on a new
            // quantised level and is seen as an update.
            const float x = static_cast<float>(0.1 + 0.01 * i);
            float l = 0.0f;
            float r = 0.0f;
            float peak = 0.0f;
            chain.run(&x, &x, 1, 1, s, &l, &r, peak);
            if (chain.heldLeft != lastHeld) {
                updates.push_back(i);
                lastHeld = chain.heldLeft;
                // Held value is the input rounded half up to a multiple of the quantum: at sample
                // 12 of era 1, 0.22 * 32 = 7.04 rounds to 7, giving 7/32.
                const double q = static_cast<double>(x) / c.quantum;
                EXPECT_EQ(chain.heldLeft, roundHalfUp(q) * c.quantum) << "era " << c.era << " sample " << i;
            }
        }
        // Only the listed updates are checked; extra ones are cut off, while too few still fail.
        updates.resize(std::min(updates.size(), c.updates.size()));
        EXPECT_EQ(updates, c.updates) << "era " << c.era;
    }
}

TEST(OutputChain, SoftClipCurve)
{
    // The first sample of a fresh chain passes the DC blocker unchanged.
    struct Case {
        float in;
        double expected;
    };
    // Expected curve: up to 0.9 in size the sample passes unchanged. Above it the excess e = |x| -
    // 0.9 becomes 0.9 + 1.1*tanh(e/1.1), keeping the sign, so 2.0 maps to 0.9 + 1.1*tanh(1) ≈
    // 1.738.
    const Case cases[] = {
        {0.5f, 0.5},
        {0.9f, static_cast<double>(0.9f)},
        {-0.9f, static_cast<double>(-0.9f)},
        {2.0f, 0.9 + 1.1 * std::tanh(1.0 / 1.1 * 1.1)},
        {-2.0f, -(0.9 + 1.1 * std::tanh(1.0))},
        {1.0f, 0.9 + 1.1 * std::tanh(0.1 / 1.1)},
    };
    for (const Case& c : cases) {
        OutputChain chain;
        chain.prepare(48000.0);
        std::vector<float> mix{c.in};
        const ChainRun r = runChain(chain, mix, 1, OutputSettings{});
        EXPECT_NEAR(r.left[0], c.expected, 1e-6) << c.in;
    }
    EXPECT_NEAR(0.9 + 1.1 * std::tanh(1.0), 1.738, 0.001);

    OutputChain chain;
    chain.prepare(48000.0);
    // The curve never passes 0.9 + 1.1 = 2.0, so even a huge input comes out finite and just under
    // that ceiling.
    std::vector<float> mix{1e30f};
    const ChainRun r = runChain(chain, mix, 1, OutputSettings{});
    EXPECT_LE(r.left[0], 2.0f);
    EXPECT_GT(r.left[0], 1.99f);
}

TEST(OutputChain, GuardSilencesNonFiniteSamplesAndClearsItsMemories)
{
    OutputChain chain;
    chain.prepare(48000.0);
    OutputSettings s;
    s.chorusMix = 0.5;
    s.tilt = 0.5;
    // A loud block with chorus and tilt on fills every memory that the guard must later clear.
    std::vector<float> loud(512, 0.7f);
    ChainRun r = runChain(chain, loud, 2, s);
    EXPECT_FALSE(r.guard);
    std::vector<float> bad(8, 0.0f);
    bad[7] = std::numeric_limits<float>::quiet_NaN();
    r = runChain(chain, bad, 2, s);
    EXPECT_TRUE(r.guard);
    // Output sample 3 holds internal sample 7 in its newest tap.
    EXPECT_NE(r.left[2], 0.0f);
    EXPECT_EQ(r.left[3], 0.0f);
    EXPECT_EQ(r.right[3], 0.0f);
    // Chorus, decimation, tilt and DC states were cleared.
    for (double v : chain.chorusLeft)
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(chain.chorusWrite, 0);
    EXPECT_EQ(chain.chorusPhase, 0.0);
    EXPECT_EQ(chain.dcState[0], 0.0);
    EXPECT_EQ(chain.tiltLowLeft, 0.0);
    for (int i = 0; i < 2 * OutputChain::kTaps; ++i)
        EXPECT_EQ(chain.historyLeft[i], 0.0);
}

TEST(OutputChain, VolumeSmoothingTakesTenMilliseconds)
{
    const double rate = 48000.0;
    OutputChain chain;
    chain.prepare(rate);
    OutputSettings s;
    s.volume = 1.0;
    std::vector<float> silence(64, 0.0f);
    runChain(chain, silence, 1, s);
    // The first run jumps to the target instead of gliding from an earlier value.
    EXPECT_EQ(chain.smoothedVolume, 1.0); // taken at first use

    s.volume = 0.0;
    std::vector<float> tenMs(480, 0.0f);
    runChain(chain, tenMs, 1, s);
    // c = 1 - exp(-1/480) at 48 kHz, so after 480 samples (10 ms) a glide from 1 to 0 leaves
    // exactly (1-c)^480 = e^-1.
    EXPECT_NEAR(chain.smoothedVolume, std::exp(-1.0), 1e-4);

    // It snaps to exactly 0 on the first sample that lands within 0.000001.
    const double c = 1.0 - std::exp(-1.0 / (0.01 * rate));
    double expected = chain.smoothedVolume;
    int samples = 0;
    // Replays the one-pole step from the current value and counts the samples until the snap below
    // 0.000001 ends it; the chain must need the same count.
    while (expected != 0.0) {
        expected += (0.0 - expected) * c;
        if (std::fabs(expected) < 0.000001)
            expected = 0.0;
        ++samples;
    }
    std::vector<float> one(1, 0.0f);
    for (int i = 0; i < samples - 1; ++i)
        runChain(chain, one, 1, s);
    EXPECT_GT(chain.smoothedVolume, 0.0);
    EXPECT_LT(chain.smoothedVolume, 0.0000011);
    runChain(chain, one, 1, s);
    EXPECT_EQ(chain.smoothedVolume, 0.0);
}

TEST(OutputChain, DcBlockerTimeConstantIndependentOfRate)
{
    for (double rate : {32000.0, 44100.0, 48000.0, 96000.0}) {
        OutputChain chain;
        chain.prepare(rate);
        EXPECT_DOUBLE_EQ(chain.dcCoefficient, 1.0 - 10.0 * kPi / rate);
        // One time constant in samples: 1019 at 32 kHz, 1404 at 44.1 kHz, 1528 at 48 kHz and 3056
        // at 96 kHz. After n samples a constant step has decayed by about c^n ≈ e^-1.
        const int n = static_cast<int>(std::lround(rate / (10.0 * kPi)));
        std::vector<float> steps(static_cast<size_t>(n) + 1, 0.5f);
        const ChainRun r = runChain(chain, steps, 1, OutputSettings{});
        EXPECT_EQ(r.left[0], 0.5f);
        EXPECT_NEAR(r.left[static_cast<size_t>(n)] / 0.5, std::exp(-1.0), 2e-3) << rate;
    }
}

double rmsOfSine(double frequency, double tilt, double rate)
{
    OutputChain chain;
    chain.prepare(rate);
    OutputSettings s;
    s.tilt = tilt;
    const int n = static_cast<int>(rate); // one second
    std::vector<float> mix(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        mix[static_cast<size_t>(i)] = static_cast<float>(0.25 * std::sin(2.0 * kPi * frequency * i / rate));
    const ChainRun r = runChain(chain, mix, 1, s);
    double sum = 0.0;
    // RMS over the second half only, once the DC blocker and tilt low-pass have settled. Callers
    // divide by a tilt-0 run, so the DC blocker's own loss at low frequencies cancels. Amplitude
    // 0.25 stays below the 0.9 soft-clip knee.
    for (int i = n / 2; i < n; ++i)
        sum += static_cast<double>(r.left[static_cast<size_t>(i)]) * r.left[static_cast<size_t>(i)];
    return std::sqrt(sum / (n - n / 2));
}

// Gain in dB of the tilt stage at a frequency: gh + (gl - gh) * LP, LP the
// one-pole low-pass at 800 Hz.
double tiltResponseDb(double frequency, double tilt, double rate)
{
    // One-pole low-pass coefficient for 800 Hz: at 48 kHz, 1 - exp(-0.1047) ≈ 0.0994.
    const double c = 1.0 - std::exp(-2.0 * kPi * 800.0 / rate);
    // Tilt 1 raises the highs by 4.5 dB (gh ≈ 1.679) and lowers the lows by 4.5 dB (gl ≈ 0.596);
    // negative tilt swaps them.
    const double gh = std::pow(10.0, 4.5 * tilt / 20.0);
    const double gl = std::pow(10.0, -4.5 * tilt / 20.0);
    const double w = 2.0 * kPi * frequency / rate;
    // LP = c / (1 - (1 - c) e^-jw)
    const double dr = 1.0 - (1.0 - c) * std::cos(w);
    const double di = (1.0 - c) * std::sin(w);
    const double den = dr * dr + di * di;
    const double lpr = c * dr / den;
    const double lpi = -c * di / den;
    // At DC LP = 1, so H = gl; as LP falls with frequency, H moves toward gh.
    const double hr = gh + (gl - gh) * lpr;
    const double hi = (gl - gh) * lpi;
    // |H|² in dB, the same as 20·log10|H|.
    return 10.0 * std::log10(hr * hr + hi * hi);
}

TEST(OutputChain, TiltShiftsHighsAgainstLows)
{
    const double rate = 48000.0;
    struct Case {
        double frequency;
        double tilt;
    };
    const Case cases[] = {
        {16000.0, 1.0}, {16000.0, -1.0}, {40.0, 1.0}, {40.0, -1.0}, {16000.0, 0.5}, {800.0, 1.0},
    };
    for (const Case& c : cases) {
        const double ratio = rmsOfSine(c.frequency, c.tilt, rate) / rmsOfSine(c.frequency, 0.0, rate);
        EXPECT_NEAR(20.0 * std::log10(ratio), tiltResponseDb(c.frequency, c.tilt, rate), 0.05)
            << c.frequency << " Hz, tilt " << c.tilt;
    }
    // The shelves approach +-4.5 dB far from the 800 Hz split.
    EXPECT_NEAR(tiltResponseDb(1.0, 1.0, rate), -4.5, 0.01);
    // At Nyquist the low-pass still passes c/(2-c), about 0.052 at 48 kHz, so the gain is about
    // 4.2 dB rather than 4.5, hence the wide tolerance.
    EXPECT_NEAR(tiltResponseDb(24000.0, 1.0, rate), 4.5, 0.5);
    EXPECT_GT(tiltResponseDb(16000.0, 1.0, rate), 3.5);
}

TEST(OutputChain, ChorusLineLengths)
{
    struct Case {
        double rate;
        int length;
    };
    // The chorus line holds 20 ms at each rate: 0.02 * 48000 = 960.
    for (const Case& c : {Case{48000.0, 960}, Case{44100.0, 882}, Case{32000.0, 640}, Case{96000.0, 1920}}) {
        OutputChain chain;
        chain.prepare(c.rate);
        EXPECT_EQ(chain.chorusLength(), c.length);
        EXPECT_EQ(static_cast<int>(chain.chorusLeft.size()), c.length);
    }
}

TEST(OutputChain, ChorusDelaysTheWetSignalByTwelveMilliseconds)
{
    // Depth 0: both taps sit at the 12 ms base delay (576 samples at 48 kHz);
    // with mix 1 the output is the input 576 samples late.
    const double rate = 48000.0;
    OutputChain chain;
    chain.prepare(rate);
    OutputSettings s;
    s.chorusMix = 1.0;
    s.chorusDepth = 0.0;
    std::vector<float> mix(700, 0.0f);
    mix[10] = 1.0f;
    const ChainRun r = runChain(chain, mix, 1, s);
    int first = -1;
    for (size_t i = 0; i < r.left.size(); ++i)
        if (std::fabs(r.left[i]) > 0.5f) {
            first = static_cast<int>(i);
            break;
        }
    EXPECT_EQ(first, 10 + 576);
}

TEST(OutputChain, BypassedChorusStartsFromSilence)
{
    // Audio through the chorus, then a bypassed block, then the chorus again on
    // silence: nothing of the old audio may come back.
    OutputSettings on;
    on.chorusMix = 0.6;
    OutputSettings off = on;
    off.chorusMix = 0.0;

    OutputChain a;
    OutputChain b;
    a.prepare(48000.0);
    b.prepare(48000.0);
    std::vector<float> loud(400);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = static_cast<float>(0.5 * std::sin(0.1 * static_cast<double>(i)));
    runChain(a, loud, 1, on);
    runChain(b, loud, 1, on);
    std::vector<float> silence(64, 0.0f);
    runChain(a, silence, 1, off);
    runChain(b, silence, 1, off);
    // Bypassing the chorus for a block must zero its line, or the next enabled block would replay
    // the old audio.
    for (double v : a.chorusLeft)
        ASSERT_EQ(v, 0.0);
    const ChainRun ra = runChain(a, std::vector<float>(1000, 0.0f), 1, on);
    // b keeps the chorus off, so its output is the reference for a chorus that starts from
    // silence.
    const ChainRun rb = runChain(b, std::vector<float>(1000, 0.0f), 1, off);
    for (size_t i = 0; i < ra.left.size(); ++i)
        ASSERT_EQ(ra.left[i], rb.left[i]) << i;
}

TEST(OutputChain, BypassedEraAndTiltStartFromSilence)
{
    // A constant 0.5 through the stage, a long bypassed silence (the DC
    // blocker settles), then the stage again on silence: the old held value or
    // low-pass state must not come back as a step.
    struct Case {
        const char* name;
        double era;
        double tilt;
    };
    const Case cases[] = {{"era", 1.0, 0.0}, {"tilt", 0.0, 1.0}, {"both", 0.5, -1.0}};
    for (const Case& c : cases) {
        OutputChain chain;
        chain.prepare(48000.0);
        OutputSettings on;
        on.era = c.era;
        on.tilt = c.tilt;
        const OutputSettings off;
        runChain(chain, std::vector<float>(2000, 0.5f), 1, on);
        // One second of silence is about 31 DC time constants, long enough for the DC blocker to
        // settle.
        runChain(chain, std::vector<float>(48000, 0.0f), 1, off);
        const ChainRun r = runChain(chain, std::vector<float>(100, 0.0f), 1, on);
        for (size_t i = 0; i < r.left.size(); ++i)
            ASSERT_LT(std::fabs(r.left[i]), 1e-6f) << c.name << " sample " << i;
    }
}

// The chain works through a block in runs of samples (the decimation of a
// run at once, a guard firing part way through one): a block must give the
// bits that the same input gives fed one sample per call, or in ragged
// pieces, with loud and non-finite input and a settings change between.
TEST(OutputChain, ABlockGivesTheBitsOfTheSameInputInPieces)
{
    struct Case {
        const char* name;
        int oversampling;
        OutputSettings first;
        OutputSettings second; // from output sample 150 on
        int nanAt;             // internal-rate sample made not-a-number (-1: none)
    };
    OutputSettings plain;
    OutputSettings all;
    all.era = 0.3;
    all.tilt = -0.6;
    all.volume = 1.4;
    all.chorusMix = 0.5;
    all.chorusRate = 3.0;
    OutputSettings quieter = all;
    quieter.volume = 0.4;
    quieter.era = 0.0;
    const Case cases[] = {
        {"plain, 2x", 2, plain, plain, -1},
        {"plain, 1x", 1, plain, plain, -1},
        {"every stage with a volume change, 2x", 2, all, quieter, -1},
        {"every stage with a volume change, 1x", 1, all, quieter, -1},
        {"a guard firing mid-block, 2x", 2, all, all, 2 * 77 + 1},
        {"a guard firing on an early sample, 2x", 2, plain, quieter, 2 * 40},
        {"a guard firing mid-block, 1x", 1, quieter, all, 90},
    };
    const int total = 300;
    for (const Case& c : cases) {
        test::TestRandom rng{77u};
        std::vector<float> mixLeft(static_cast<size_t>(total * c.oversampling));
        std::vector<float> mixRight(mixLeft.size());
        for (size_t i = 0; i < mixLeft.size(); ++i) {
            mixLeft[i] = static_cast<float>(2.4 * rng.next() - 1.2);
            mixRight[i] = static_cast<float>(0.8 * rng.next() - 0.1);
        }
        if (c.nanAt >= 0)
            mixRight[static_cast<size_t>(c.nanAt)] = std::numeric_limits<float>::quiet_NaN();

        // Runs the input in pieces of the given sizes (cycled), each within
        // one settings part; returns both channels, and whether a guard fired.
        const auto session = [&](const std::vector<int>& sizes, bool& guard) {
            OutputChain chain;
            chain.prepare(44100.0);
            // Left fills the first total samples, right the second total.
            std::vector<float> out(2 * total);
            guard = false;
            size_t k = 0;
            for (int done = 0; done < total;) {
                // Pieces never cross output sample 150, so the settings change lands in the same
                // place in every session.
                const int partEnd = done < 150 ? 150 : total;
                const int n = std::min(sizes[k++ % sizes.size()], partEnd - done);
                float peak = 0.0f;
                guard = chain.run(mixLeft.data() + done * c.oversampling, mixRight.data() + done * c.oversampling,
                                  c.oversampling, n, done < 150 ? c.first : c.second, out.data() + done,
                                  out.data() + total + done, peak) || guard;
                done += n;
            }
            return out;
        };
        bool blockGuard = false;
        const std::vector<float> block = session({total}, blockGuard);
        EXPECT_EQ(blockGuard, c.nanAt >= 0) << c.name;
        for (const std::vector<int>& sizes : {std::vector<int>{1}, std::vector<int>{7, 33, 2, 64}}) {
            bool guard = false;
            const std::vector<float> pieces = session(sizes, guard);
            EXPECT_EQ(guard, blockGuard) << c.name;
            for (size_t i = 0; i < block.size(); ++i)
                ASSERT_EQ(std::memcmp(&block[i], &pieces[i], sizeof(float)), 0)
                    << c.name << ", pieces of " << sizes.size() << " sizes, sample " << i;
        }
    }
}

TEST(OutputChain, ReadDelayLinearWrapsAroundTheLine)
{
    double line[10];
    for (int i = 0; i < 10; ++i)
        line[i] = 10.0 * i;
    struct Case {
        double delay;
        double expected;
    };
    const Case cases[] = {
        {2.0, 30.0}, {2.5, 25.0}, {6.0, 90.0}, {5.5, 45.0}, {-4.5, 45.0}, {25.0, 0.0}, {5.0, 0.0}, {14.0, 10.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(readDelayLinear(line, 5, 10, c.delay), c.expected) << c.delay;
}

} // namespace
} // namespace orvel::fm
