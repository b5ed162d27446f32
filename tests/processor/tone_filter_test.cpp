/*
 * Checks a stereo cascade of three biquad sections per channel: a high-pass, a peak whose gain in
 * dB is setParameters' second argument, and a low-pass set by tone. The tests pin the sections'
 * coefficients and the tone-to-corner mapping, then measure the whole cascade's gain on steady
 * sines. They also check the smoothing rules: tone snaps until the first process call and then
 * glides with a 20 ms time constant, while gain changes apply at once. prepare at a new rate
 * clears the sections' state.
 */
#include "processor/core/tone_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// One expected coefficient set. It has no a0, so the sections are compared as normalised to a0 =
// 1.
struct CoefficientCase
{
    int section;
    double b0, b1, b2, a1, a2;
};

// RBJ cookbook sets at 48 kHz: high-pass 269 Hz Q 0.43, peak 670 Hz Q 1.22
// +4 dB, low-pass 12763 Hz Q 0.57 (tone 0.45).
TEST(ToneFilter, CoefficientSetsAt48k)
{
    const CoefficientCase cases[] = {
        {0, 0.960376338544571, -1.92075267708914, 0.960376338544571, -1.92015717535536, 0.921348178822928},
        {1, 1.01621559303824, -1.93707821078519, 0.928336358506956, -1.93707821078519, 0.944551951545191},
        {2, 0.293597256745324, 0.587194513490648, 0.293597256745324, 0.106481584493154, 0.0679074424881411},
    };
    ToneFilter f;
    // Parameters are set before prepare here, and both channels must hold the same coefficients to
    // 1e-12.
    f.setParameters(0.45, 4.0);
    f.prepare(48000.0);
    for (const auto& c : cases)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE(testing::Message() << "section " << c.section << " channel " << ch);
            const auto& s = f.getSection(ch, c.section);
            EXPECT_NEAR(s.b0, c.b0, 1e-12);
            EXPECT_NEAR(s.b1, c.b1, 1e-12);
            EXPECT_NEAR(s.b2, c.b2, 1e-12);
            EXPECT_NEAR(s.a1, c.a1, 1e-12);
            EXPECT_NEAR(s.a2, c.a2, 1e-12);
        }
    }
}

TEST(ToneFilter, LowPassCornerAgainstTone)
{
    struct Case { double tone, rate, hz; };
    // The corner doubles with each 0.2 of tone through 12763 Hz at 0.45: 0.25 gives 6381.5, and
    // 0.0 gives 12763 / 2^2.25, about 2683 Hz. The cap 0.45 * rate gives 21600 at 48 kHz and 19845
    // at 44.1 kHz.
    const Case cases[] = {
        {0.45, 48000.0, 12763.0},
        {0.0, 48000.0, 2683.0902369707896},
        {0.25, 48000.0, 6381.5},
        {0.65, 48000.0, 21600.0},   // 25526 Hz capped at 0.45 * rate
        {1.0, 48000.0, 21600.0},
        {1.0, 44100.0, 19845.0},
        {0.45, 44100.0, 12763.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ToneFilter::lowPassCorner(c.tone, c.rate), c.hz, 1e-6) << c.tone << " @ " << c.rate;
}

// Feeds the same 0.5-amplitude sine to both channels in place. It skips 0.25 s of settling, then
// returns the RMS ratio of output to a regenerated input over the next 0.25 s, requiring the
// channels to stay identical.
double steadySineGain(ToneFilter& f, double hz, double rate)
{
    const int settle = static_cast<int>(rate * 0.25);
    const int measure = static_cast<int>(rate * 0.25);
    std::vector<float> l(static_cast<size_t>(settle + measure)), r(l.size());
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate));
    f.process(l.data(), r.data(), static_cast<int>(l.size()));
    double in = 0.0, out = 0.0;
    for (size_t i = static_cast<size_t>(settle); i < l.size(); ++i)
    {
        const double x = 0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate);
        in += x * x;
        out += static_cast<double>(l[i]) * l[i];
        EXPECT_EQ(l[i], r[i]);
    }
    return std::sqrt(out / in);
}

// Magnitudes of the whole cascade (high-pass, +4 dB peak, tone low-pass).
TEST(ToneFilter, SteadyStateSineGains)
{
    struct Case { double tone, hz, gain; };
    const Case cases[] = {
        {0.45, 100.0, 0.114024},  {0.45, 269.0, 0.457773}, {0.45, 670.0, 1.261901},
        {0.45, 1000.0, 1.121937}, {0.45, 5000.0, 0.949765}, {0.45, 10000.0, 0.755637},
        {0.0, 670.0, 1.221158},   {0.0, 5000.0, 0.233714},  {0.0, 10000.0, 0.051932},
        {1.0, 5000.0, 0.999341},  {1.0, 10000.0, 0.992181},
    };
    for (const auto& c : cases)
    {
        // Each case uses a fresh filter, so no glide or state carries over. prepare comes before
        // setParameters, the reverse of the coefficient test.
        ToneFilter f;
        f.prepare(48000.0);
        f.setParameters(c.tone, 4.0);
        // The tolerance is 1% of the expected gain.
        EXPECT_NEAR(steadySineGain(f, c.hz, 48000.0), c.gain, c.gain * 0.01) << "tone " << c.tone << " at " << c.hz << " Hz";
    }
}

TEST(ToneFilter, ToneGlidesAfterFirstBlockAndStops)
{
    ToneFilter f;
    f.prepare(48000.0);
    f.setParameters(0.45, 4.0);
    std::vector<float> l(256, 0.0f), r(256, 0.0f);
    // This first process call ends the snapping phase, so later tone changes glide.
    f.process(l.data(), r.data(), 256);

    f.setParameters(0.85, 4.0);
    EXPECT_DOUBLE_EQ(f.getToneTarget(), 0.85);
    EXPECT_DOUBLE_EQ(f.getSmoothedTone(), 0.45); // no snap after the first block

    // One-pole step for a 20 ms time constant at 48 kHz (960 samples): about 0.00104. After one
    // sample, the tone is about 0.45 + 0.4 * 0.00104 = 0.450416.
    const double coefficient = 1.0 - std::exp(-1.0 / (48000.0 * 0.02));
    f.process(l.data(), r.data(), 1);
    EXPECT_DOUBLE_EQ(f.getSmoothedTone(), 0.45 + 0.4 * coefficient);

    // 20 ms time constant: ln(0.4 / 0.0001) * 960 ~ 7960 samples to arrive.
    std::vector<float> block(7000, 0.0f), block2(7000, 0.0f);
    f.process(block.data(), block2.data(), 7000);
    // After 7000 samples the gap is still about 0.4 * e^(-7000/960), roughly 0.00027.
    EXPECT_LT(f.getSmoothedTone(), 0.85);
    f.process(block.data(), block2.data(), 2000);
    // The tone is exactly 0.85 after 9000 samples in all, which shows the glide snaps to the
    // target once close, since an exponential alone never arrives.
    EXPECT_EQ(f.getSmoothedTone(), 0.85);

    // Once arrived, the low-pass is the one a fresh filter computes at 0.85.
    ToneFilter fresh;
    // This fresh filter sets the tone before prepare, so it holds 0.85 with no glide. Section 2 is
    // the low-pass.
    fresh.setParameters(0.85, 4.0);
    fresh.prepare(48000.0);
    const auto& a = f.getSection(1, 2);
    const auto& b = fresh.getSection(1, 2);
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.a1, b.a1);
    EXPECT_EQ(a.a2, b.a2);
}

TEST(ToneFilter, SnapsUntilFirstProcess)
{
    ToneFilter f;
    f.prepare(48000.0);
    f.setParameters(0.0, 4.0);
    EXPECT_EQ(f.getSmoothedTone(), 0.0);
    ToneFilter dark;
    dark.setParameters(0.0, 4.0);
    dark.prepare(48000.0);
    // Before any process call, setting the tone after prepare gives the same low-pass as setting
    // it before prepare.
    EXPECT_EQ(f.getSection(0, 2).b0, dark.getSection(0, 2).b0);
    EXPECT_EQ(f.getSection(1, 2).a1, dark.getSection(1, 2).a1);
    // A tone of 2.0 clamps to 1.0, and the smoothed value jumps with it because nothing has been
    // processed yet.
    f.setParameters(2.0, 4.0); // clamped
    EXPECT_EQ(f.getToneTarget(), 1.0);
    EXPECT_EQ(f.getSmoothedTone(), 1.0);
}

TEST(ToneFilter, TinyToneChangeWithSameGainChangesNothing)
{
    ToneFilter f;
    f.prepare(48000.0);
    f.setParameters(0.3, 4.0);
    std::vector<float> l(16, 0.25f), r(16, 0.25f);
    f.process(l.data(), r.data(), 16);
    // A tone change of 5e-10 with the same gain leaves the target at exactly 0.3.
    f.setParameters(0.3 + 5e-10, 4.0);
    EXPECT_EQ(f.getToneTarget(), 0.3);
    EXPECT_EQ(f.getSmoothedTone(), 0.3);
}

TEST(ToneFilter, GainChangeAfterFirstBlockRecomputesPeakAtOnce)
{
    ToneFilter f;
    f.prepare(48000.0);
    std::vector<float> l(16, 0.0f), r(16, 0.0f);
    f.process(l.data(), r.data(), 16);
    const double before = f.getSection(0, 1).b0;
    // The filter runs on its default parameters until now. Setting a 0 dB gain changes the peak
    // section on both channels at once, even though tone would glide.
    f.setParameters(0.45, 0.0);
    EXPECT_EQ(f.getPeakGain(), 0.0);
    EXPECT_NEAR(f.getSection(0, 1).b0, 1.0, 1e-15); // a 0 dB peak is flat
    EXPECT_NEAR(f.getSection(1, 1).b0, 1.0, 1e-15);
    EXPECT_NE(before, f.getSection(0, 1).b0);
}

TEST(ToneFilter, PrepareAtNewRateClearsState)
{
    ToneFilter f;
    f.prepare(48000.0);
    std::vector<float> l(512), r(512);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = (i % 7 == 0) ? 0.9f : -0.3f;
    // Spiky input leaves nonzero state in the sections before the rate change.
    f.process(l.data(), r.data(), 512);
    f.prepare(44100.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 3; ++s)
        {
            EXPECT_EQ(f.getSection(ch, s).z1, 0.0);
            EXPECT_EQ(f.getSection(ch, s).z2, 0.0);
        }
    std::vector<float> zl(64, 0.0f), zr(64, 0.0f);
    // With all six sections cleared, silence in must give exact silence out.
    f.process(zl.data(), zr.data(), 64);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(zl[static_cast<size_t>(i)], 0.0f);
        EXPECT_EQ(zr[static_cast<size_t>(i)], 0.0f);
    }
}

} // namespace
