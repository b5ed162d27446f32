#include "processor/core/space_reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// The mapping the synth engine applies to the Space knob.
void setKnob(SpaceReverb& r, double space)
{
    r.setParameters(space * 0.6, space * 0.7 + 0.3);
}

TEST(SpaceReverb, LineLengthsAndPredelay)
{
    struct Case { double rate; int lengths[8]; int predelay; };
    const Case cases[] = {
        {44100.0, {1309, 1636, 1812, 1927, 2350, 2641, 2959, 3223}, 1324},
        {48000.0, {1425, 1780, 1972, 2097, 2558, 2875, 3220, 3508}, 1441},
    };
    for (const auto& c : cases)
    {
        SpaceReverb r;
        r.prepare(c.rate);
        for (int k = 0; k < 8; ++k)
        {
            EXPECT_EQ(r.getLineLength(k), c.lengths[k]) << c.rate << " line " << k;
            EXPECT_EQ(r.getLineBufferSize(k), c.lengths[k] + 1) << c.rate << " line " << k;
        }
        EXPECT_EQ(r.getPredelaySize(), c.predelay) << c.rate;
    }
}

TEST(SpaceReverb, GainsAndDampingFromSize)
{
    struct Case { double space, t60, cutoffHz; };
    const Case cases[] = {{0.0, 6.0 * 0.09 + 0.8, 9000.0 - 5000.0 * 0.3}, {1.0, 6.8, 4000.0}, {0.5, 6.0 * 0.4225 + 0.8, 9000.0 - 5000.0 * 0.65}};
    for (const auto& c : cases)
    {
        SpaceReverb r;
        r.prepare(48000.0);
        setKnob(r, c.space);
        for (int k = 0; k < 8; ++k)
        {
            // 60 dB of decay in T60 around each loop.
            const double perSecondDb = 20.0 * std::log10(r.getLineGain(k)) / (r.getLineLength(k) / 48000.0);
            EXPECT_NEAR(perSecondDb * c.t60, -60.0, 1e-9) << c.space << " line " << k;
        }
        EXPECT_NEAR(r.getDampingCoefficient(), 1.0 - std::exp(-2.0 * kPi * c.cutoffHz / 48000.0), 1e-15);
    }
}

// A unit impulse in the left channel at Space 1 (mix 0.6): the dry sample at
// weight 0.7, then silence until the predelay (1441 samples) has passed and
// each line has delayed its +-0.35 * 0.5 once more by its length + 1.
TEST(SpaceReverb, FirstOutputSamplesForUnitImpulse)
{
    SpaceReverb r;
    setKnob(r, 1.0);
    r.prepare(48000.0);
    const int n = 1441 + 1426 + 40;
    std::vector<float> l(static_cast<size_t>(n), 0.0f), rt(static_cast<size_t>(n), 0.0f);
    l[0] = 1.0f;
    r.process(l.data(), rt.data(), n);

    EXPECT_FLOAT_EQ(l[0], 0.7f);
    EXPECT_EQ(rt[0], 0.0f);
    const int first = 1441 + 1425 + 1; // line 0 is the shortest
    for (int i = 1; i < first; ++i)
    {
        ASSERT_EQ(l[static_cast<size_t>(i)], 0.0f) << i;
        ASSERT_EQ(rt[static_cast<size_t>(i)], 0.0f) << i;
    }
    // Line 0 (even: -0.35) feeds the left sum at 1 and the right at 0.3.
    const double tap = -0.35 * 0.5;
    EXPECT_FLOAT_EQ(l[static_cast<size_t>(first)], static_cast<float>(0.45 * 0.6 * tap));
    EXPECT_FLOAT_EQ(rt[static_cast<size_t>(first)], static_cast<float>(0.45 * 0.6 * 0.3 * tap));
    for (int i = first + 1; i < 1441 + 1780 + 1 && i < n; ++i)
    {
        ASSERT_EQ(l[static_cast<size_t>(i)], 0.0f) << i;
        ASSERT_EQ(rt[static_cast<size_t>(i)], 0.0f) << i;
    }
}

TEST(SpaceReverb, ImpulseTapsOfEveryLine)
{
    SpaceReverb r;
    setKnob(r, 1.0);
    r.prepare(44100.0);
    const int lengths[8] = {1309, 1636, 1812, 1927, 2350, 2641, 2959, 3223};
    const int total = 1324 + 3223 + 2;
    std::vector<float> l(static_cast<size_t>(total), 0.0f), rt(static_cast<size_t>(total), 0.0f);
    l[0] = 0.5f;
    rt[0] = 0.5f;
    r.process(l.data(), rt.data(), total);
    for (int k = 0; k < 8; ++k)
    {
        const size_t at = static_cast<size_t>(1324 + lengths[k] + 1);
        const double tap = (k % 2 ? 0.35 : -0.35) * 0.5;
        const double wl = k < 4 ? 1.0 : 0.3;
        const double wr = k < 4 ? 0.3 : 1.0;
        // Only the first round of each line is checked, before feedback of
        // the earlier lines reaches it (line 0's second round comes at
        // 1324 + 2 * 1310 = 3944, after line 4's first tap at 3675).
        if (at >= static_cast<size_t>(1324 + 2 * 1310))
            continue;
        EXPECT_FLOAT_EQ(l[at], static_cast<float>(0.27 * wl * tap)) << "line " << k;
        EXPECT_FLOAT_EQ(rt[at], static_cast<float>(0.27 * wr * tap)) << "line " << k;
    }
}

TEST(SpaceReverb, OffPassesBitExactAndZeroesLines)
{
    SpaceReverb r;
    setKnob(r, 0.8);
    r.prepare(48000.0);
    std::vector<float> l(6000), rt(6000);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = rt[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    r.process(l.data(), rt.data(), 6000);
    EXPECT_FALSE(r.linesAreSilent());
    EXPECT_FALSE(r.areLinesCleared());

    setKnob(r, 0.0);
    EXPECT_EQ(r.getMixTarget(), 0.0);
    // The mix fades with 20 ms from 0.48 to below 0.0001: ~8.5k samples.
    std::vector<float> fl(12000, 0.1f), fr(12000, 0.1f);
    r.process(fl.data(), fr.data(), 12000);
    std::vector<float> gl(64, 0.1f), gr(64, 0.1f);
    r.process(gl.data(), gr.data(), 64);
    EXPECT_EQ(r.getSmoothedMix(), 0.0);
    EXPECT_TRUE(r.areLinesCleared());
    EXPECT_TRUE(r.linesAreSilent());

    std::vector<float> hl(500), hr(500);
    for (size_t i = 0; i < hl.size(); ++i)
    {
        hl[i] = 0.3f * static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
        hr[i] = -hl[i];
    }
    const auto hl0 = hl, hr0 = hr;
    r.process(hl.data(), hr.data(), 500);
    EXPECT_EQ(hl, hl0);
    EXPECT_EQ(hr, hr0);
}

TEST(SpaceReverb, OffFromPreparePassesBitExact)
{
    SpaceReverb r;
    setKnob(r, 0.0);
    r.prepare(44100.0);
    std::vector<float> l(256), rt(256);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = static_cast<float>(i) * 0.003f;
        rt[i] = 1.0f - static_cast<float>(i) * 0.002f;
    }
    const auto l0 = l, r0 = rt;
    r.process(l.data(), rt.data(), 256);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(rt, r0);
}

TEST(SpaceReverb, SnapsMixUntilFirstProcess)
{
    SpaceReverb r;
    r.prepare(48000.0);
    setKnob(r, 1.0);
    EXPECT_DOUBLE_EQ(r.getSmoothedMix(), 0.6);
    std::vector<float> l(4, 0.0f), rt(4, 0.0f);
    r.process(l.data(), rt.data(), 4);
    setKnob(r, 0.5);
    EXPECT_DOUBLE_EQ(r.getSmoothedMix(), 0.6);
    EXPECT_DOUBLE_EQ(r.getMixTarget(), 0.3);
    r.setParameters(-1.0, 3.0);
    EXPECT_EQ(r.getMixTarget(), 0.0);
    EXPECT_EQ(r.getSize(), 1.0);
}

TEST(SpaceReverb, PrepareAtNewRateClearsAllState)
{
    SpaceReverb r;
    setKnob(r, 1.0);
    r.prepare(48000.0);
    std::vector<float> l(8000), rt(8000);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = rt[i] = (i % 5 == 0) ? 0.9f : -0.2f;
    r.process(l.data(), rt.data(), 8000);
    r.prepare(44100.0);
    EXPECT_TRUE(r.linesAreSilent());
    std::vector<float> zl(6000, 0.0f), zr(6000, 0.0f);
    r.process(zl.data(), zr.data(), 6000);
    for (size_t i = 0; i < zl.size(); ++i)
    {
        ASSERT_EQ(zl[i], 0.0f) << i;
        ASSERT_EQ(zr[i], 0.0f) << i;
    }
}

TEST(SpaceReverb, ProcessBeforePrepareLeavesAudio)
{
    SpaceReverb r;
    setKnob(r, 1.0);
    std::vector<float> l(32, 0.25f), rt(32, -0.75f);
    r.process(l.data(), rt.data(), 32);
    for (size_t i = 0; i < 32; ++i)
    {
        EXPECT_EQ(l[i], 0.25f);
        EXPECT_EQ(rt[i], -0.75f);
    }
}

TEST(SpaceReverb, TailDecaysAndStaysFinite)
{
    SpaceReverb r;
    setKnob(r, 1.0);
    r.prepare(48000.0);
    std::vector<float> l(48000, 0.0f), rt(48000, 0.0f);
    l[0] = rt[0] = 1.0f;
    r.process(l.data(), rt.data(), 48000);
    double early = 0.0, late = 0.0;
    for (size_t i = 0; i < 48000; ++i)
    {
        ASSERT_TRUE(std::isfinite(l[i]));
        (i < 24000 ? early : late) += static_cast<double>(l[i]) * l[i];
    }
    EXPECT_GT(early, 0.0);
    EXPECT_GT(late, 0.0);
    EXPECT_LT(late, early);
}

} // namespace
