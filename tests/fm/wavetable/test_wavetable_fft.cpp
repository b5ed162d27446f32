// The complex FFT of the wavetables and the rendering of a Spectrum.

#include "fm/wavetable/wavetable_bank.h"
#include "fm/wavetable/wavetable_fft.h"
#include "fm/wavetable/wavetable_recipes.h"
#include "test_wavetable_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace {

using namespace orvel::fm;
namespace ref = wavetable_reference;
constexpr double kPi = ref::kPi;

// Fills n values in [-1, 1) from `mulberry32`, advancing the local copy of `seed`. Each seed
// always gives the same sequence.
std::vector<double> noise(size_t n, uint32_t seed)
{
    std::vector<double> v(n);
    for (double& x : v)
        x = 2 * mulberry32(seed) - 1;
    return v;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    // Compares bit patterns, not values. Two empty vectors count as equal without ever reaching
    // `memcmp`.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(WavetableFft, MatchesTheTwiddleRecurrenceBitForBit)
{
    // Up to the largest size of the shared tables and one beyond them.
    for (size_t n = 2; n <= 32768; n *= 2) {
        for (int sign : {-1, +1}) {
            SCOPED_TRACE(::testing::Message() << "n " << n << " sign " << sign);
            std::vector<double> re = noise(n, static_cast<uint32_t>(n));
            std::vector<double> im = noise(n, static_cast<uint32_t>(n) + 1);
            std::vector<double> expectRe = re;
            std::vector<double> expectIm = im;
            // The library transform must match `ref::fft` bit for bit at every power-of-two size
            // from 2 to 32768, in both directions.
            fft(re, im, sign);
            ref::fft(expectRe, expectIm, sign);
            ASSERT_TRUE(sameBits(re, expectRe));
            ASSERT_TRUE(sameBits(im, expectIm));
        }
    }
}

// `sign` is the sign of the exponent: X[k] = Σ x[t]·e^(sign·2πi·kt/n). Neither direction scales
// its output.
TEST(WavetableFft, SignConventionAgainstADirectDft)
{
    const size_t n = 16;
    const std::vector<double> re0 = noise(n, 7);
    const std::vector<double> im0 = noise(n, 8);
    for (int sign : {-1, +1}) {
        std::vector<double> re = re0;
        std::vector<double> im = im0;
        fft(re, im, sign);
        for (size_t k = 0; k < n; ++k) {
            std::complex<double> sum = 0;
            for (size_t t = 0; t < n; ++t)
                sum += std::complex<double>(re0[t], im0[t]) * std::polar(1.0, sign * 2 * kPi * double(k * t) / n);
            EXPECT_NEAR(re[k], sum.real(), 1e-12) << k;
            EXPECT_NEAR(im[k], sum.imag(), 1e-12) << k;
        }
    }
    // Forward then backward gives the input times n.
    std::vector<double> re = re0;
    std::vector<double> im = im0;
    fft(re, im, -1);
    fft(re, im, +1);
    for (size_t k = 0; k < n; ++k) {
        // No 1/n factor is applied anywhere, so the caller divides after the round trip.
        EXPECT_NEAR(re[k] / n, re0[k], 1e-15);
        EXPECT_NEAR(im[k] / n, im0[k], 1e-15);
    }
}

TEST(WavetableFft, UnusableInputIsLeftAlone)
{
    struct Case {
        size_t reSize;
        size_t imSize;
    };
    // The cases are a length that is not a power of two (12), mismatched lengths (8 and 4), length
    // 1 and length 0. After `fft` runs, each must keep its original bits.
    for (const Case& c : {Case{12, 12}, Case{8, 4}, Case{1, 1}, Case{0, 0}}) {
        std::vector<double> re = noise(c.reSize, 3);
        std::vector<double> im = noise(c.imSize, 4);
        const std::vector<double> re0 = re;
        const std::vector<double> im0 = im;
        fft(re, im, -1);
        EXPECT_TRUE(sameBits(re, re0));
        EXPECT_TRUE(sameBits(im, im0));
    }
}

TEST(WavetableFft, PrunedAndRealOnlyTransformsKeepTheNumbersTheyCompute)
{
    const size_t n = 16384;
    std::vector<double> expectRe = noise(n, 11);
    std::vector<double> expectIm(n, 0.0);
    std::vector<double> re = expectRe;
    std::vector<double> im = expectIm;
    ref::fft(expectRe, expectIm, -1);
    FftOptions lowBins;
    // Keeps bins 0 to 512, matching harmonics 0 to 512. Only those bins are compared; the rest of
    // the output is not checked.
    lowBins.keep = 513;
    fftCore(re.data(), im.data(), n, -1, lowBins);
    ASSERT_EQ(std::memcmp(re.data(), expectRe.data(), 513 * sizeof(double)), 0);
    ASSERT_EQ(std::memcmp(im.data(), expectIm.data(), 513 * sizeof(double)), 0);

    std::vector<double> re2 = noise(2048, 12);
    std::vector<double> im2 = noise(2048, 13);
    std::vector<double> expectRe2 = re2;
    std::vector<double> expectIm2 = im2;
    ref::fft(expectRe2, expectIm2, +1);
    FftOptions realOnly;
    realOnly.realOnly = true;
    fftCore(re2.data(), im2.data(), 2048, +1, realOnly);
    // With `realOnly`, only the real outputs are compared against the full reference; the
    // imaginary ones go unchecked.
    EXPECT_TRUE(sameBits(re2, expectRe2));
}

Spectrum randomTestSpectrum(uint32_t seed)
{
    Spectrum s;
    for (size_t n = 1; n <= 512; ++n) {
        // Both coefficients draw from one advancing state, sine then cosine for each harmonic,
        // giving uniform values in [-0.5, 0.5) / n.
        s.sine[n] = (mulberry32(seed) - 0.5) / static_cast<double>(n);
        s.cosine[n] = (mulberry32(seed) - 0.5) / static_cast<double>(n);
    }
    s.sine[0] = 5.0; // harmonic 0 is never rendered
    s.cosine[0] = 5.0;
    return s;
}

TEST(WavetableSpectrum, RenderTableAndPeakAreTheStraightforwardComputation)
{
    const Spectrum s = randomTestSpectrum(99);
    struct Case {
        int harmonics;
        int length;
        double gain;
    };
    for (const Case& c : {Case{512, 2048, 1.0}, Case{256, 1024, 0.37}, Case{64, 256, 2.5}, Case{1, 256, 1.0},
                          Case{512, 256, 1.0} /* length caps the harmonics below 128 */}) {
        SCOPED_TRACE(::testing::Message() << c.harmonics << " in " << c.length);
        // Both buffers start as 7.0. Any float that `renderTable` leaves untouched therefore still
        // has to agree between the two.
        std::vector<float> out(static_cast<size_t>(c.length + 3), 7.0f);
        std::vector<float> expected(out.size(), 7.0f);
        s.renderTable(c.harmonics, c.length, out.data(), c.gain);
        ref::renderTable(s, c.harmonics, c.length, expected.data(), c.gain);
        EXPECT_TRUE(ref::sameBits(out.data(), expected.data(), out.size()));
    }
    // The peak must agree exactly, not just within a tolerance.
    EXPECT_EQ(s.peakLevel(), ref::peakLevel(s));
}

TEST(WavetableSpectrum, RenderedCycleHoldsTheCoefficientsInItsLayout)
{
    Spectrum s;
    s.sine[1] = 0.5;
    s.cosine[3] = 0.25;
    s.sine[40] = 0.125; // beyond maxHarmonic below
    // 259 floats is one 256-sample cycle plus the three guards.
    std::vector<float> out(259);
    s.renderTable(32, 256, out.data(), 2.0);
    for (int t = 0; t < 256; ++t) {
        const double x = t / 256.0;
        // The gain of 2.0 scales every coefficient. Harmonic 40 lies above the limit of 32 and
        // adds nothing.
        const double expected = 2.0 * (0.5 * std::sin(2 * kPi * x) + 0.25 * std::cos(6 * kPi * x));
        ASSERT_NEAR(out[static_cast<size_t>(1 + t)], expected, 1e-6) << t;
    }
    EXPECT_EQ(out[0], out[256]);
    EXPECT_EQ(out[257], out[1]);
    EXPECT_EQ(out[258], out[2]);

    // A spectrum cut short renders what it holds instead of reading past it.
    Spectrum shortSpectrum;
    // Sizes of 3 hold only harmonics 0 to 2, far below the 512 requested.
    shortSpectrum.sine.resize(3);
    shortSpectrum.cosine.resize(3);
    shortSpectrum.sine[2] = 1.0;
    std::vector<float> cut(2051);
    shortSpectrum.renderTable(512, 2048, cut.data(), 1.0);
    // Harmonic 2 at sample 256 of 2048 gives sin(2π·2·256/2048) = sin(π/2) = 1. At sample 512 it
    // gives sin(π) = 0.
    EXPECT_NEAR(cut[1 + 256], 1.0, 1e-6); // harmonic 2 peaks an eighth into the cycle
    EXPECT_NEAR(cut[1 + 512], 0.0, 1e-6);
    EXPECT_NEAR(shortSpectrum.peakLevel(), 1.0, 1e-6);
}

} // namespace
