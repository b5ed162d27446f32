// Feature analysis on synthetic signals with known answers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mutate/sound_features.h"

namespace
{

// Each signal is 41600 samples at 32 kHz: 1600 silent samples (0.05 s) before the note-on, then
// 40000 samples (1.25 s), which is the held length the sine test expects.
constexpr double kRate = 32000.0;
constexpr size_t kLength = 41600;
constexpr size_t kStart = 1600;
constexpr double kPi = 3.14159265358979323846;

// A signal that is silent until the note-on and then follows `f(t)`, t in
// seconds from the note-on.
template <typename F>
std::vector<float> signal(F f, size_t length = kLength)
{
    // Zero-filling first keeps everything before kStart silent. If `length` is not above kStart,
    // the loop never runs and the signal stays all zero.
    std::vector<float> x(length, 0.0f);
    for (size_t i = kStart; i < length; ++i)
        x[i] = static_cast<float>(f(static_cast<double>(i - kStart) / kRate));
    return x;
}

// At the default amplitude 0.5, the expected peak is 0.5 and the expected RMS is 0.5 / sqrt(2),
// about 0.354.
std::vector<float> sine(double hz, double amp = 0.5)
{
    return signal([=](double t) { return amp * std::sin(2 * kPi * hz * t); });
}

std::vector<float> whiteNoise(double amp)
{
    // A fixed seed gives the same noise on every run, so the thresholds below see the same signal
    // each time.
    uint32_t s = 12345;
    // The lambda holds `s` by reference, so each call advances the generator once, in sample
    // order.
    return signal([&](double) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 lie in [0, 1). Doubling and subtracting 1 maps them to
        // [-1, 1), which is then scaled by `amp`.
        return amp * (static_cast<double>(s >> 8) / 16777216.0 * 2.0 - 1.0);
    });
}

} // namespace

TEST(SoundFeatures, UnmeasurableRendersGiveTheDefaultRecord)
{
    // Only 16 samples follow the note-on.
    const std::vector<float> tooShort(1616, 0.3f);
    const std::vector<float> silent(kLength, 0.0f);
    std::vector<float> notFinite = sine(440);
    // A single NaN in the held part is enough to make the whole render unmeasurable.
    notFinite[5000] = std::nanf("");
    for (const std::vector<float>* x : std::initializer_list<const std::vector<float>*> { &tooShort, &silent, &notFinite })
    {
        const SoundFeatures r = SoundFeatures::analyse(*x, kRate);
        EXPECT_TRUE(r.invalid);
        EXPECT_EQ(r.attack, 1.0);
        EXPECT_EQ(r.decayDb, 99.0);
        EXPECT_EQ(r.peak, 0.0);
        EXPECT_EQ(r.rms, 0.0);
        EXPECT_EQ(r.length, 0.0);
        EXPECT_FALSE(r.stereoValid);
    }
    const std::vector<float> justLongEnough(1617, 0.3f);
    EXPECT_TRUE(SoundFeatures::analyse(justLongEnough, kRate).invalid); // fewer than 4 envelope blocks
    // A zero, negative, NaN or huge sample rate is rejected even for a good sine.
    for (double rate : { 0.0, -32000.0, std::nan(""), 1e300 })
        EXPECT_TRUE(SoundFeatures::analyse(sine(440), rate).invalid) << rate;
}

TEST(SoundFeatures, SineLevelCentroidAndLength)
{
    struct Case { double hz; } cases[] = { { 220 }, { 440 }, { 1760 } };
    for (const auto& c : cases)
    {
        // The cases span three octaves, so the centroid check is made at low, middle and high
        // pitch.
        const SoundFeatures r = SoundFeatures::analyse(sine(c.hz), kRate);
        ASSERT_FALSE(r.invalid);
        EXPECT_NEAR(r.peak, 0.5, 1e-3);
        EXPECT_NEAR(r.rms, 0.5 / std::sqrt(2.0), 1e-3);
        EXPECT_EQ(r.clipFraction, 0.0);
        // The tolerance is 5 % of the tone's own frequency.
        EXPECT_NEAR(r.centroidHz, c.hz, c.hz * 0.05) << c.hz;
        EXPECT_GT(r.frameCount, 30);
        // Held to the end: 625 blocks of 64 samples.
        EXPECT_DOUBLE_EQ(r.length, 1.25);
        EXPECT_DOUBLE_EQ(r.attack, 0.0005); // full level within the first block
        EXPECT_NEAR(r.sustainRatio, 1.0, 0.03); // 64-sample blocks hold partial periods
        // A held tone is expected to lose no level between its early and late parts.
        EXPECT_NEAR(r.decayDb, 0.0, 0.1);
        EXPECT_LT(r.motion, 0.05);
        // A pure sine is expected to show little motion and little noise.
        EXPECT_LT(r.noise, 0.15);
    }
}

TEST(SoundFeatures, WhiteNoiseIsFlatAndSquareWaveIsDense)
{
    const SoundFeatures noise = SoundFeatures::analyse(whiteNoise(0.3), kRate);
    ASSERT_FALSE(noise.invalid);
    EXPECT_GT(noise.noise, 0.5);
    // A flat spectrum up to the 16 kHz Nyquist limit has its centroid near 8 kHz, well above 6000
    // Hz.
    EXPECT_GT(noise.centroidHz, 6000.0);

    // Every sample of a square wave sits at its 99.9th-percentile level.
    const SoundFeatures square = SoundFeatures::analyse(
        signal([](double t) { return std::sin(2 * kPi * 200 * t) >= 0 ? 0.4 : -0.4; }), kRate);
    // The sine reference has the same frequency and amplitude as the square wave, so only the
    // waveform differs.
    const SoundFeatures smooth = SoundFeatures::analyse(sine(200, 0.4), kRate);
    EXPECT_GE(square.noise, 0.15);
    EXPECT_GT(square.noise, smooth.noise);
}

TEST(SoundFeatures, DecayingToneLengthAndReleaseDrop)
{
    struct Case { double tau; } cases[] = { { 0.05 }, { 0.1 }, { 0.2 } };
    for (const auto& c : cases)
    {
        const SoundFeatures r = SoundFeatures::analyse(
            signal([&](double t) { return 0.5 * std::exp(-t / c.tau) * std::sin(2 * kPi * 440 * t); }), kRate);
        ASSERT_FALSE(r.invalid);
        // Falls below 1 % of its first block's level after tau * ln(100).
        EXPECT_NEAR(r.length, c.tau * std::log(100.0), 0.006) << c.tau;
    }
    // Held, then released at 0.75 s with a 0.1 s time constant: 26 dB over 0.3 s.
    const SoundFeatures released = SoundFeatures::analyse(
        signal([](double t) {
            // `t` counts from the note-on at 0.05 s, so adding 0.05 gives render time, and
            // `afterOff` becomes positive from 0.75 s of render time.
            const double afterOff = t + 0.05 - 0.75;
            return 0.5 * (afterOff > 0 ? std::exp(-afterOff / 0.1) : 1.0) * std::sin(2 * kPi * 440 * t);
        }),
        kRate);
    // A fall of e^-3 in amplitude is 20·log10(e^3), about 26.06 dB. The expected value is checked
    // within 1 dB.
    EXPECT_NEAR(released.decayDb, 20.0 * std::log10(std::exp(3.0)), 1.0);
    EXPECT_NEAR(released.sustainRatio, 1.0, 0.04);
}

TEST(SoundFeatures, SlowRiseHasALongAttackAndNoTransient)
{
    const SoundFeatures r =
        SoundFeatures::analyse(signal([](double t) { return std::min(1.0, t / 0.4) * 0.5 * std::sin(2 * kPi * 300 * t); }),
                               kRate);
    // 10 % to 90 % of a linear 0.4 s rise: 0.32 s.
    EXPECT_NEAR(r.attack, 0.32, 0.01);
    // A steady rise has no early peak above its later level, so the transient figure is expected
    // to be negative.
    EXPECT_LT(r.transientDb, 0.0);
    const SoundFeatures pluck = SoundFeatures::analyse(
        signal([](double t) { return (t < 0.02 ? 1.0 : 0.1) * 0.5 * std::sin(2 * kPi * 300 * t); }), kRate);
    EXPECT_NEAR(pluck.transientDb, 20.0, 1.0);
}

TEST(SoundFeatures, TremoloAndRoughnessRaiseMotionAndNoise)
{
    const SoundFeatures steady = SoundFeatures::analyse(sine(440), kRate);
    const SoundFeatures tremolo = SoundFeatures::analyse(
        signal([](double t) { return 0.5 * (0.6 + 0.4 * std::sin(2 * kPi * 5 * t)) * std::sin(2 * kPi * 440 * t); }),
        kRate);
    const SoundFeatures rough = SoundFeatures::analyse(
        signal([](double t) { return 0.5 * (0.6 + 0.4 * std::sin(2 * kPi * 70 * t)) * std::sin(2 * kPi * 1000 * t); }),
        kRate);
    EXPECT_GT(tremolo.motion, steady.motion + 0.1);
    EXPECT_GT(rough.noise, steady.noise + 0.05);
}

TEST(SoundFeatures, HeldPartShorterThanOneFrameHasNoSpectrum)
{
    const SoundFeatures r = SoundFeatures::analyse(sine(440), kRate);
    EXPECT_GT(r.frameCount, 0.0);
    std::vector<float> shortOne = sine(440);
    // This leaves 1000 samples (31.25 ms) after the note-on. The render is still measurable, but
    // no spectral frame fits in it.
    shortOne.resize(kStart + 1000);
    const SoundFeatures s = SoundFeatures::analyse(shortOne, kRate);
    ASSERT_FALSE(s.invalid);
    EXPECT_EQ(s.frameCount, 0.0);
    EXPECT_EQ(s.centroidHz, 0.0);
}

TEST(SoundFeatures, StereoWidthTable)
{
    const std::vector<float> mid = sine(440);
    struct Case
    {
        const char* what;
        double sideGain;
        bool valid;
        // Each expected `db` equals 10·log10(1 + sideGain²): 0 dB for mono, about 3.01 dB for
        // equal mid and side, and about 0.97 dB for side at half.
        double db;
    } cases[] = {
        { "mono", 0.0, true, 0.0 },
        { "equal mid and side", 1.0, true, 10 * std::log10(2.0) },
        { "side at half", 0.5, true, 10 * std::log10(1.25) },
    };
    for (const auto& c : cases)
    {
        std::vector<float> side(mid.size());
        for (size_t i = 0; i < mid.size(); ++i)
            side[i] = static_cast<float>(mid[i] * c.sideGain);
        // `measureStereo` fills the stereo fields of a record that `analyse` has already made,
        // changing it in place.
        SoundFeatures r = SoundFeatures::analyse(mid, kRate);
        SoundFeatures::measureStereo(r, mid, side, kRate);
        EXPECT_EQ(r.stereoValid, c.valid) << c.what;
        EXPECT_NEAR(r.sideDb, c.db, 1e-3) << c.what;
    }
    const std::vector<float> silent(kLength, 0.0f);
    SoundFeatures r = SoundFeatures::analyse(mid, kRate);
    SoundFeatures::measureStereo(r, silent, silent, kRate);
    EXPECT_FALSE(r.stereoValid);
    EXPECT_EQ(r.sideDb, 0.0);
    const std::vector<float> shortSide(100, 1.0f);
    SoundFeatures::measureStereo(r, mid, shortSide, kRate); // too short for the window: unchanged
    // The record keeps the invalid stereo state left by the silent call.
    EXPECT_FALSE(r.stereoValid);
}

TEST(SoundFeatures, HannWindowIsCachedAndPeriodic)
{
    const std::vector<float>& a = SoundFeatures::hannWindow(1024);
    const std::vector<float>& b = SoundFeatures::hannWindow(1024);
    // Equal addresses show that each size is computed once and the same vector is returned
    // afterwards.
    EXPECT_EQ(&a, &b);
    ASSERT_EQ(a.size(), 1024u);
    EXPECT_EQ(a[0], 0.0f);
    // For a periodic Hann window, 0.5·(1 − cos(2πn/N)) is exactly 1 at n = N/2 and 0.5 at n = N/4.
    // With a divisor of N − 1, these values would not be exact.
    EXPECT_FLOAT_EQ(a[512], 1.0f);
    EXPECT_FLOAT_EQ(a[256], 0.5f);
    // A negative size gives an empty window rather than failing.
    EXPECT_TRUE(SoundFeatures::hannWindow(-5).empty());
}

TEST(SoundFeatures, FftOfAnImpulseAndOfACosine)
{
    std::vector<double> re(64, 0.0), im(64, 0.0);
    re[0] = 1.0;
    SoundFeatures::fft(re, im);
    for (size_t k = 0; k < 64; ++k)
    {
        // An impulse at sample 0 has a flat spectrum: every bin is 1 + 0i.
        EXPECT_NEAR(re[k], 1.0, 1e-12);
        EXPECT_NEAR(im[k], 0.0, 1e-12);
    }
    for (size_t i = 0; i < 64; ++i)
    {
        re[i] = std::cos(2 * kPi * 5 * i / 64.0);
        im[i] = 0.0;
    }
    SoundFeatures::fft(re, im);
    // Five cycles in 64 samples land in bin 5 and in its mirror bin 59 (64 − 5), each N/2 = 32.
    // This shows the forward transform is unscaled.
    EXPECT_NEAR(re[5], 32.0, 1e-9);
    EXPECT_NEAR(re[59], 32.0, 1e-9);
    EXPECT_NEAR(re[6], 0.0, 1e-9);
    // Unequal or non-power-of-two lengths are left alone.
    std::vector<double> odd(6, 1.0), oddIm(6, 0.0);
    SoundFeatures::fft(odd, oddIm);
    EXPECT_EQ(odd, std::vector<double>(6, 1.0));
}
