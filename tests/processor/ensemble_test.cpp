#include "processor/core/ensemble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// The mapping the synth engine applies to the Ensemble knob.
void setKnob(Ensemble& e, double knob)
{
    e.setTargets(std::clamp(knob, 0.0, 1.0), std::max(0.0, knob * 0.8 + 0.6));
}

TEST(Ensemble, LineSizedForRate)
{
    Ensemble e;
    e.prepare(48000.0);
    EXPECT_EQ(e.getLineLength(), 2408);
    e.prepare(44100.0);
    EXPECT_EQ(e.getLineLength(), 2213);
}

// With the line full of a constant, each voice reads the constant, so the
// DC gain is (1 - 0.7 * mix) + 3 * mix / 1.7.
TEST(Ensemble, DcGainAgainstKnob)
{
    struct Case { double knob, gain; };
    const Case cases[] = {{0.0, 1.0}, {0.5, 0.65 + 1.5 / 1.7}, {1.0, 0.3 + 3.0 / 1.7}};
    for (const auto& c : cases)
    {
        Ensemble e;
        setKnob(e, c.knob);
        e.prepare(48000.0);
        std::vector<float> l(4800, 1.0f), r(4800, 1.0f);
        e.process(l.data(), r.data(), 4800);
        EXPECT_NEAR(l.back(), c.gain, 1e-6) << "knob " << c.knob;
        EXPECT_NEAR(r.back(), c.gain, 1e-6) << "knob " << c.knob;
    }
}

// A unit impulse in both channels: the dry part at sample 0, then one tap per
// voice at its delay (4 ms + (1 + sin(120 degrees * j)) * slow sweep + up to
// two fast sweeps), spread over four samples by the interpolation. Nothing
// anywhere else.
TEST(Ensemble, ImpulseWetEnergyLiesAtTheVoiceDelays)
{
    for (double knob : {0.5, 1.0})
    {
        SCOPED_TRACE(knob);
        const double depth = knob * 0.8 + 0.6;
        const double msr = 48.0;
        const double base = msr * 4.0, slow = msr * 0.8 * depth, fast = msr * 0.06 * depth;

        Ensemble e;
        setKnob(e, knob);
        e.prepare(48000.0);
        std::vector<float> l(1200, 0.0f), r(1200, 0.0f);
        l[0] = r[0] = 1.0f;
        e.process(l.data(), r.data(), 1200);

        EXPECT_NEAR(l[0], 1.0 - 0.7 * knob, 1e-7);
        EXPECT_NEAR(r[0], 1.0 - 0.7 * knob, 1e-7);

        for (int side = 0; side < 2; ++side)
        {
            const std::vector<float>& out = side == 0 ? l : r;
            // Right channel: slow sweep 60 degrees later.
            const double offset = side == 0 ? 0.0 : kPi / 3.0;
            bool hit[3] = {false, false, false};
            double total = 0.0;
            for (int i = 1; i < 1200; ++i)
            {
                const double v = out[static_cast<size_t>(i)];
                if (v == 0.0)
                    continue;
                total += v * v;
                bool inside = false;
                for (int j = 0; j < 3; ++j)
                {
                    const double centre = base + (1.0 + std::sin(2.0 * kPi * j / 3.0 + offset)) * slow;
                    if (i >= centre - 4.0 && i <= centre + 2.0 * fast + 4.0)
                    {
                        inside = true;
                        hit[j] = true;
                    }
                }
                EXPECT_TRUE(inside) << "side " << side << " sample " << i << " value " << v;
            }
            EXPECT_TRUE(hit[0] && hit[1] && hit[2]) << "side " << side;
            // Interpolation keeps roughly the tap energy: 3 voices of weight mix/1.7.
            EXPECT_GT(total, 3.0 * std::pow(knob / 1.7, 2) * 0.5);
        }
        // Between the widest sweep and the end: silence.
        const int last = static_cast<int>(base + 2.0 * slow + 2.0 * fast) + 3;
        for (int i = last; i < 1200; ++i)
            ASSERT_EQ(l[static_cast<size_t>(i)], 0.0f) << i;
    }
}

// A plain per-sample reference: twelve sines per sample straight from the
// phases. The ensemble must stay within float resolution of it, also across
// LFO wraps, knob glides and odd block sizes.
struct ReferenceEnsemble
{
    double rate, mix, depth, mixTarget, depthTarget, coefficient, slowPhase = 0.0, fastPhase = 0.0;
    std::vector<float> line;
    int write = 0;

    ReferenceEnsemble(double r, double m, double d)
        : rate(r), mix(m), depth(d), mixTarget(m), depthTarget(d),
          coefficient(1.0 - std::exp(-1.0 / (r * 0.02))), line(static_cast<size_t>(r * 0.05) + 8, 0.0f)
    {
    }

    void process(float* left, float* right, int n)
    {
        const int len = static_cast<int>(line.size());
        const double msr = rate * 0.001;
        for (int i = 0; i < n; ++i)
        {
            mix += (mixTarget - mix) * coefficient;
            depth += (depthTarget - depth) * coefficient;
            const double slow = msr * 0.8 * depth, fast = msr * 0.06 * depth, base = msr * 4.0;
            line[static_cast<size_t>(write)] = (left[i] + right[i]) * 0.5f;
            double wetL = 0.0, wetR = 0.0;
            for (int j = 0; j < 3; ++j)
            {
                const double o = 2.0 * kPi * j / 3.0, s = slowPhase + o, f = fastPhase + o;
                const double dl = base + (1.0 + std::sin(s)) * slow + (1.0 + std::sin(f)) * fast;
                const double dr = base + (1.0 + std::sin(s + kPi / 3.0)) * slow + (1.0 - std::sin(f + kPi / 3.0)) * fast;
                wetL += Ensemble::readHermite(line.data(), len, Ensemble::wrapReadPosition(write - dl, len));
                wetR += Ensemble::readHermite(line.data(), len, Ensemble::wrapReadPosition(write - dr, len));
            }
            left[i] = static_cast<float>(left[i] * (1.0 - 0.7 * mix) + wetL * mix / 1.7);
            right[i] = static_cast<float>(right[i] * (1.0 - 0.7 * mix) + wetR * mix / 1.7);
            slowPhase += 2.0 * kPi * 0.63 / rate;
            if (slowPhase > 2.0 * kPi)
                slowPhase -= 2.0 * kPi;
            fastPhase += 2.0 * kPi * 6.9 / rate;
            if (fastPhase > 2.0 * kPi)
                fastPhase -= 2.0 * kPi;
            if (++write >= len)
                write = 0;
        }
    }
};

TEST(Ensemble, MatchesPerSampleSineReference)
{
    for (double rate : {48000.0, 44100.0})
    {
        SCOPED_TRACE(rate);
        Ensemble e;
        setKnob(e, 1.0);
        e.prepare(rate);
        ReferenceEnsemble ref(rate, 1.0, 1.4);

        uint32_t seed = 22222u;
        auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f * 0.5f;
        };
        const int blocks[] = {1, 7, 128, 333, 64, 1000};
        int done = 0;
        double worst = 0.0;
        // 2 s: the slow LFO wraps once, the fast one many times.
        for (int b = 0; done < static_cast<int>(rate * 2.0); ++b)
        {
            const int n = blocks[b % 6];
            if (b == 20)
            {
                setKnob(e, 0.4); // glide of mix and depth
                ref.mixTarget = 0.4;
                ref.depthTarget = 0.4 * 0.8 + 0.6;
            }
            std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
            {
                l[static_cast<size_t>(i)] = noise();
                r[static_cast<size_t>(i)] = noise();
            }
            auto rl = l, rr = r;
            e.process(l.data(), r.data(), n);
            ref.process(rl.data(), rr.data(), n);
            for (int i = 0; i < n; ++i)
            {
                worst = std::max(worst, std::abs(static_cast<double>(l[static_cast<size_t>(i)]) - rl[static_cast<size_t>(i)]));
                worst = std::max(worst, std::abs(static_cast<double>(r[static_cast<size_t>(i)]) - rr[static_cast<size_t>(i)]));
            }
            done += n;
        }
        EXPECT_LT(worst, 1e-6);
    }
}

TEST(Ensemble, OffPassesBitExact)
{
    Ensemble e;
    setKnob(e, 0.0);
    e.prepare(48000.0);
    std::vector<float> l(1000), r(1000);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i))) * 0.7f;
        r[i] = static_cast<float>(std::cos(0.013 * static_cast<double>(i))) * 0.3f;
    }
    const auto l0 = l, r0 = r;
    e.process(l.data(), r.data(), 1000);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
    EXPECT_EQ(e.getSmoothedMix(), 0.0);
}

TEST(Ensemble, TurnedOffFadesThenPassesBitExact)
{
    Ensemble e;
    setKnob(e, 1.0);
    e.prepare(48000.0);
    std::vector<float> l(480, 0.25f), r(480, -0.25f);
    e.process(l.data(), r.data(), 480);
    setKnob(e, 0.0);
    EXPECT_EQ(e.getSmoothedMix(), 1.0); // no snap after the first block

    // ln(1 / 0.0001) * 960 ~ 8842 samples until the mix is below 0.0001.
    std::vector<float> fl(8000, 0.5f), fr(8000, 0.5f);
    e.process(fl.data(), fr.data(), 8000);
    EXPECT_GT(e.getSmoothedMix(), 0.0001);
    std::vector<float> gl(1000, 0.5f), gr(1000, 0.5f);
    e.process(gl.data(), gr.data(), 1000);
    EXPECT_LT(e.getSmoothedMix(), 0.0001);

    std::vector<float> hl(300), hr(300);
    for (size_t i = 0; i < hl.size(); ++i)
    {
        hl[i] = 0.001f * static_cast<float>(i);
        hr[i] = -0.002f * static_cast<float>(i);
    }
    const auto hl0 = hl, hr0 = hr;
    e.process(hl.data(), hr.data(), 300);
    EXPECT_EQ(hl, hl0);
    EXPECT_EQ(hr, hr0);
    EXPECT_EQ(e.getSmoothedMix(), 0.0);
}

// While off, the line keeps being filled: switching on reads the recent
// audio at once, with no gap of silence.
TEST(Ensemble, LineKeepsFillingWhileOff)
{
    Ensemble e;
    setKnob(e, 0.0);
    e.prepare(48000.0);
    std::vector<float> l(3000, 1.0f), r(3000, 1.0f);
    e.process(l.data(), r.data(), 3000);
    e.setTargets(1.0, 1.0);
    std::vector<float> a(1, 1.0f), b(1, 1.0f);
    e.process(a.data(), b.data(), 1);
    const double coefficient = 1.0 - std::exp(-1.0 / (48000.0 * 0.02));
    const double mix = coefficient; // one step from 0 toward 1
    EXPECT_NEAR(a[0], (1.0 - 0.7 * mix) + 3.0 * mix / 1.7, 1e-7);
}

TEST(Ensemble, SnapsUntilFirstProcess)
{
    Ensemble e;
    e.prepare(48000.0);
    setKnob(e, 1.0);
    EXPECT_EQ(e.getSmoothedMix(), 1.0);
    EXPECT_DOUBLE_EQ(e.getSmoothedDepth(), 1.4);
    std::vector<float> l(8, 0.0f), r(8, 0.0f);
    e.process(l.data(), r.data(), 8);
    setKnob(e, 0.5);
    EXPECT_EQ(e.getSmoothedMix(), 1.0);
    EXPECT_EQ(e.getMixTarget(), 0.5);
}

TEST(Ensemble, WrapReadPositionStaysInsideLine)
{
    struct Case { double position; int len; double expected; };
    const Case cases[] = {
        {-1e-14, 2408, 0.0},      // rounds to 2408.0 when the length is added
        {-0.5, 2408, 2407.5},
        {-2408.0 - 3.0, 2408, 2405.0},
        {5.25, 2408, 5.25},
        {0.0, 2408, 0.0},
        {2408.0, 2408, 0.0},
    };
    for (const auto& c : cases)
    {
        const double p = Ensemble::wrapReadPosition(c.position, c.len);
        EXPECT_GE(p, 0.0) << c.position;
        EXPECT_LT(p, static_cast<double>(c.len)) << c.position;
        EXPECT_EQ(p, c.expected) << c.position;
    }
}

// A sweep so small that the first voice's delay lands a hair above the
// write index: the read position is a tiny negative number that rounds to
// the line length when wrapped. It must read the line's first sample, not
// one past the end.
TEST(Ensemble, ReadPositionRoundingToLineLengthFoldsBack)
{
    const double rate = 48000.0;
    const double depth = 2.4e-15;
    const int len = 2408;

    // Reproduce voice 0's left delay at write index 192 to be sure the
    // fixture reaches the edge.
    const double msr = rate * 0.001;
    double slowPhase = 0.0, fastPhase = 0.0;
    for (int i = 0; i < 192; ++i)
    {
        slowPhase += 2.0 * kPi * 0.63 / rate;
        fastPhase += 2.0 * kPi * 6.9 / rate;
    }
    const double delay = msr * 4.0 + (1.0 + std::sin(slowPhase)) * msr * 0.8 * depth
                         + (1.0 + std::sin(fastPhase)) * msr * 0.06 * depth;
    const double position = 192.0 - delay;
    ASSERT_LT(position, 0.0);
    ASSERT_EQ(position + len, static_cast<double>(len));

    Ensemble e;
    e.setTargets(1.0, depth);
    e.prepare(rate);
    std::vector<float> l(193, 1.0f), r(193, 1.0f);
    e.process(l.data(), r.data(), 193);
    // Every voice reads (close to) the first written sample, 1.
    EXPECT_NEAR(l[192], 0.3 + 3.0 / 1.7, 1e-6);
    EXPECT_NEAR(r[192], 0.3 + 3.0 / 1.7, 1e-6);
}

TEST(Ensemble, ProcessBeforePrepareLeavesAudio)
{
    Ensemble e;
    e.setTargets(1.0, 1.0);
    std::vector<float> l(64, 0.5f), r(64, -0.5f);
    e.process(l.data(), r.data(), 64);
    for (size_t i = 0; i < 64; ++i)
    {
        EXPECT_EQ(l[i], 0.5f);
        EXPECT_EQ(r[i], -0.5f);
    }
}

TEST(Ensemble, PrepareAtNewRateClearsLine)
{
    Ensemble e;
    setKnob(e, 1.0);
    e.prepare(48000.0);
    std::vector<float> l(3000), r(3000);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = (i % 3 == 0) ? 0.8f : -0.4f;
    e.process(l.data(), r.data(), 3000);
    e.prepare(44100.0);
    std::vector<float> zl(2500, 0.0f), zr(2500, 0.0f);
    e.process(zl.data(), zr.data(), 2500);
    for (size_t i = 0; i < zl.size(); ++i)
    {
        ASSERT_EQ(zl[i], 0.0f) << i;
        ASSERT_EQ(zr[i], 0.0f) << i;
    }
}

} // namespace
