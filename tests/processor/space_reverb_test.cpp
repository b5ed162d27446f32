#include "processor/core/space_reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// A plain per-sample reference of the whole reverb: each line a circular
// buffer read and written at one index, the Householder mixing written out as
// the full 8 x 8 matrix I - (2 / 8) * ones, the decay gain from "60 dB in T60",
// the damping as its own one-pole low-pass, the outputs through a weight
// table. It shares no code with the reverb, which must stay within float
// resolution of it while the feedback loop runs for many rounds, also across
// knob glides, odd block sizes, and switching off and on again.
struct ReferenceReverb
{
    static constexpr double kLineMs[8] = {29.7, 37.1, 41.1, 43.7, 53.3, 59.9, 67.1, 73.1};

    double rate, mix, mixTarget, coefficient, damping = 0.0;
    double gain[8] = {};
    double lowPass[8] = {};
    std::vector<float> line[8];
    size_t at[8] = {};
    std::vector<float> predelay;
    size_t predelayAt = 0;
    bool cleared = true;

    ReferenceReverb(double r, double space)
        : rate(r), mix(space * 0.6), mixTarget(space * 0.6), coefficient(1.0 - std::exp(-1.0 / (r * 0.02))),
          predelay(static_cast<size_t>(r * 0.03) + 1, 0.0f)
    {
        for (int k = 0; k < 8; ++k)
            line[k].assign(static_cast<size_t>(static_cast<int>(kLineMs[k] * 0.001 * r)) + 1, 0.0f);
        setSize(space * 0.7 + 0.3);
    }

    void setSize(double size)
    {
        const double t60 = 6.0 * size * size + 0.8;
        for (int k = 0; k < 8; ++k)
        {
            const double loopSeconds = static_cast<double>(line[k].size() - 1) / rate;
            gain[k] = std::pow(10.0, -60.0 / 20.0 * loopSeconds / t60);
        }
        damping = 1.0 - std::exp(-2.0 * kPi * (9000.0 - 5000.0 * size) / rate);
    }

    void setKnob(double space)
    {
        mixTarget = space * 0.6;
        setSize(space * 0.7 + 0.3);
    }

    void process(float* left, float* right, int n)
    {
        if (mixTarget <= 0.0 && mix < 0.0001)
        {
            mix = 0.0;
            if (!cleared)
                for (auto& l : line)
                    std::fill(l.begin(), l.end(), 0.0f);
            cleared = true;
            return;
        }
        cleared = false;
        const double toLeft[8] = {1.0, 1.0, 1.0, 1.0, 0.3, 0.3, 0.3, 0.3};
        const double toRight[8] = {0.3, 0.3, 0.3, 0.3, 1.0, 1.0, 1.0, 1.0};
        const double input[8] = {-0.35, 0.35, -0.35, 0.35, -0.35, 0.35, -0.35, 0.35};
        for (int i = 0; i < n; ++i)
        {
            mix += (mixTarget - mix) * coefficient;
            const double d = predelay[predelayAt];
            predelay[predelayAt] = static_cast<float>(static_cast<double>(left[i] + right[i]) * 0.5);
            predelayAt = (predelayAt + 1) % predelay.size();

            double o[8];
            for (int k = 0; k < 8; ++k)
                o[k] = line[k][at[k]];
            double wetL = 0.0, wetR = 0.0;
            for (int k = 0; k < 8; ++k)
            {
                double mixed = 0.0;
                for (int j = 0; j < 8; ++j)
                    mixed += ((j == k ? 1.0 : 0.0) - 2.0 / 8.0) * o[j];
                lowPass[k] += (mixed * gain[k] - lowPass[k]) * damping;
                line[k][at[k]] = static_cast<float>(lowPass[k] + input[k] * d);
                at[k] = (at[k] + 1) % line[k].size();
                wetL += toLeft[k] * o[k];
                wetR += toRight[k] * o[k];
            }
            left[i] = static_cast<float>((1.0 - 0.5 * mix) * left[i] + 0.45 * mix * wetL);
            right[i] = static_cast<float>((1.0 - 0.5 * mix) * right[i] + 0.45 * mix * wetR);
        }
    }
};

// Noise in, 2.5 s per rate: the shortest loop goes round about 80 times, so a
// wrong mixing factor or sign, or a missing or wrong damping, shows many
// times over. The knob moves from 1 to 0.5 (mix glide, new gains and
// damping), then to 0 (fades out, switches off and clears the lines; the
// predelay and the damping states stay) and back to 0.8.
TEST(SpaceReverb, MatchesPerSampleMatrixReference)
{
    for (double rate : {48000.0, 44100.0})
    {
        SCOPED_TRACE(rate);
        SpaceReverb r;
        setKnob(r, 1.0);
        r.prepare(rate);
        ReferenceReverb ref(rate, 1.0);

        uint32_t seed = 4711u;
        auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f * 0.5f;
        };
        struct Move { double seconds, knob; };
        const Move moves[] = {{0.8, 0.5}, {1.2, 0.0}, {1.9, 0.8}};
        int nextMove = 0;
        bool wentOff = false;
        const int blocks[] = {1, 7, 128, 333, 64, 1000};
        int done = 0;
        double worst = 0.0, loudest = 0.0;
        for (int b = 0; done < static_cast<int>(rate * 2.5); ++b)
        {
            if (nextMove < 3 && done >= static_cast<int>(moves[nextMove].seconds * rate))
            {
                setKnob(r, moves[nextMove].knob);
                ref.setKnob(moves[nextMove].knob);
                ++nextMove;
            }
            const int n = blocks[b % 6];
            std::vector<float> l(static_cast<size_t>(n)), rt(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
            {
                l[static_cast<size_t>(i)] = noise();
                rt[static_cast<size_t>(i)] = noise();
            }
            auto rl = l, rr = rt;
            r.process(l.data(), rt.data(), n);
            ref.process(rl.data(), rr.data(), n);
            wentOff = wentOff || r.areLinesCleared();
            for (size_t i = 0; i < l.size(); ++i)
            {
                worst = std::max({worst, std::abs(static_cast<double>(l[i]) - rl[i]),
                                  std::abs(static_cast<double>(rt[i]) - rr[i])});
                loudest = std::max({loudest, std::abs(static_cast<double>(rl[i])), std::abs(static_cast<double>(rr[i]))});
            }
            done += n;
        }
        EXPECT_TRUE(wentOff);
        EXPECT_GT(loudest, 0.5);
        EXPECT_LT(worst, 1e-6);
    }
}

} // namespace
