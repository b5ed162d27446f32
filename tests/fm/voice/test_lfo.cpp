/*
 * Exercises the LFO. start sets the phase and random values from a parameter group, a seed, a beat
 * position and a start time. advance moves the LFO by a number of samples and returns its value,
 * given the sample rate, a rate factor, the tempo and the beat position. The tests cover the wave
 * shapes at fixed phases, random waves that step once per cycle, delay and fade, key-synced,
 * free-running and tempo-locked phases, clamping of the division rows, seeded randomness, and
 * advancing without reading. LfoGroup holds the fields in the order its comment lists and lets a
 * test change several fields in one chained call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fm/voice/lfo.h"

namespace orvel::fm {
namespace {

using L = Lfo;

struct LfoGroup {
    // wave, rate, sync, division, delay, fade, keySync, phase, unipolar
    double v[L::FieldCount] = {0.0, 5.0, 0.0, 7.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    LfoGroup& set(int f, double x)
    {
        v[f] = x;
        return *this;
    }
};

TEST(Lfo, WavesAtKnownPhases)
{
    struct Case {
        int wave;
        double phase;
        double expected;
    };
    // Square is +1 below phase one half and -1 from one half on. Saw up rises from -1, so it reads
    // -0.5 at a quarter.
    const Case cases[] = {
        {L::Sine, 0.25, 1.0},     {L::Sine, 0.75, -1.0},     {L::Triangle, 0.0, -1.0},
        {L::Triangle, 0.25, 0.0}, {L::Triangle, 0.5, 1.0},   {L::Triangle, 0.75, 0.0},
        {L::SawUp, 0.25, -0.5},   {L::SawDown, 0.25, 0.5},   {L::Square, 0.49, 1.0},
        {L::Square, 0.5, -1.0},
    };
    for (const Case& c : cases) {
        LfoGroup g;
        g.set(L::FWave, c.wave).set(L::FPhase, c.phase);
        L lfo;
        lfo.start(g.v, 1.0, 0.0, 0.0);
        // Advancing zero samples reads the wave at the start phase that FPhase set.
        EXPECT_NEAR(lfo.advance(g.v, 0.0, 48000.0, 1.0, 120.0, 0.0), c.expected, 1e-12)
            << "wave " << c.wave << " phase " << c.phase;
    }
}

TEST(Lfo, RandomWavesStepOnEveryCycle)
{
    LfoGroup g;
    g.set(L::FWave, L::SampleHold).set(L::FRate, 1.0);
    L lfo;
    // At 1 Hz with a 1000 Hz sample rate and 100-sample steps, ten advances make one cycle. The
    // second advance stays in the first cycle, and the eleventh passes phase 1 and draws a new
    // value.
    lfo.start(g.v, 3.0, 0.0, 0.0);
    const double first = lfo.advance(g.v, 100.0, 1000.0, 1.0, 120.0, 0.0);
    EXPECT_EQ(first, lfo.currentRandom);
    EXPECT_EQ(lfo.advance(g.v, 100.0, 1000.0, 1.0, 120.0, 0.0), first); // same cycle
    double v = first;
    for (int i = 0; i < 9; ++i)
        v = lfo.advance(g.v, 100.0, 1000.0, 1.0, 120.0, 0.0);
    EXPECT_NE(v, first); // wrapped once
    EXPECT_EQ(lfo.previousRandom, first);

    // Smooth random moves from the previous to the current value.
    g.set(L::FWave, L::SmoothRandom);
    const double smooth = lfo.advance(g.v, 0.0, 1000.0, 1.0, 120.0, 0.0);
    const double p = lfo.phase;
    // Zero samples leave the phase where it was. The value blends the previous random value into
    // the current one with the smoothstep weight (3 - 2p) p^2.
    EXPECT_DOUBLE_EQ(smooth, lfo.previousRandom + (lfo.currentRandom - lfo.previousRandom) * (3.0 - 2.0 * p) * p * p);
}

TEST(Lfo, UnipolarSquareWithDelayAndFade)
{
    LfoGroup g;
    // Delay 0.5 s and fade 1 s: the output is 0 for the first 0.5 s, then the wave times the
    // fraction of the fade elapsed (at t = 1.0, half the wave), and the full wave after 1.5 s.
    // Unipolar makes the square 1 and 0 instead of +1 and -1.
    g.set(L::FWave, L::Square).set(L::FUnipolar, 1.0).set(L::FDelay, 0.5).set(L::FFade, 1.0).set(L::FRate, 2.0);
    L lfo;
    lfo.start(g.v, 1.0, 0.0, 0.0);
    const double rate = 1000.0;
    const int step = 10; // 10 ms per advance
    bool sawZeroPhase = false;
    for (int k = 0; k < 300; ++k) {
        const double t = k * 0.01; // elapsed before this advance
        const double v = lfo.advance(g.v, step, rate, 1.0, 120.0, 0.0);
        const double wave = lfo.phase < 0.5 ? 1.0 : 0.0;
        if (t < 0.5) {
            ASSERT_EQ(v, 0.0) << "t " << t;
        } else if (t < 1.5) {
            ASSERT_NEAR(v, wave * (t - 0.5), 1e-9) << "t " << t;
        } else {
            ASSERT_EQ(v, wave) << "t " << t;
            sawZeroPhase = sawZeroPhase || v == 0.0;
        }
    }
    EXPECT_TRUE(sawZeroPhase); // alternates between 1 and 0
}

TEST(Lfo, KeySyncStartsAtThePhaseParameter)
{
    LfoGroup g;
    g.set(L::FPhase, 0.3);
    L a;
    L b;
    // With key sync on, the phase ignores the seed, the beat position and the start time.
    a.start(g.v, 1.0, 3.7, 1.23);
    b.start(g.v, 99.0, 12.1, 7.5);
    EXPECT_EQ(a.phase, 0.3);
    EXPECT_EQ(b.phase, 0.3);
}

TEST(Lfo, FreeRunningPhaseComesFromTheStartTime)
{
    LfoGroup g;
    g.set(L::FKeySync, 0.0).set(L::FRate, 2.0).set(L::FPhase, 0.5);
    L lfo;
    lfo.start(g.v, 1.0, 0.0, 1.3); // 2.6 cycles + 0.5
    // Rate 2 Hz over 1.3 s gives 2.6 cycles. Adding the 0.5 phase offset gives 3.1, which wraps to
    // 0.1.
    EXPECT_NEAR(lfo.phase, 0.1, 1e-12);
}

TEST(Lfo, TempoLockFollowsTheBeatPosition)
{
    LfoGroup g;
    g.set(L::FKeySync, 0.0).set(L::FSync, 1.0).set(L::FDivision, 3.0).set(L::FWave, L::SawUp); // 1 bar = 4 beats
    L a;
    L b;
    // Division row 3 is one bar of 4 beats, so beat 1 is a quarter of the cycle and beat 2 is
    // half.
    a.start(g.v, 1.0, 1.0, 0.0);
    b.start(g.v, 7.0, 2.0, 0.0);
    EXPECT_NEAR(a.phase, 0.25, 1e-12);
    EXPECT_NEAR(b.phase, 0.5, 1e-12);
    // Once advanced to the same beat position, notes started apart share the phase;
    // the rate factor does not apply.
    const double va = a.advance(g.v, 16.0, 48000.0, 3.0, 120.0, 3.0);
    const double vb = b.advance(g.v, 16.0, 48000.0, 1.0, 120.0, 3.0);
    EXPECT_EQ(va, vb);
    EXPECT_NEAR(a.phase, 0.75, 1e-12);

    // Key-synced with tempo rate: one cycle per division at the tempo.
    g.set(L::FKeySync, 1.0).set(L::FDivision, 7.0); // 1/4 = 1 beat = 0.5 s at 120 BPM
    L c;
    c.start(g.v, 1.0, 0.0, 0.0);
    // 12000 samples at 48 kHz is 0.25 s. That is half of one 0.5 s beat at 120 BPM, so the phase
    // is 0.5.
    c.advance(g.v, 12000.0, 48000.0, 1.0, 120.0, 0.0);
    EXPECT_NEAR(c.phase, 0.5, 1e-12);
}

TEST(Lfo, DivisionRowsAreBoundsChecked)
{
    // Division indices are clamped to rows 0 to 15, and NaN falls back to row 0.
    EXPECT_EQ(Lfo::divisionBeats(0.0), 32.0);
    EXPECT_EQ(Lfo::divisionBeats(15.0), 0.125);
    EXPECT_EQ(Lfo::divisionBeats(99.0), 0.125);
    EXPECT_EQ(Lfo::divisionBeats(-4.0), 32.0);
    EXPECT_EQ(Lfo::divisionBeats(std::nan("")), 32.0);
}

TEST(Lfo, SeedsGiveRepeatableRandomValues)
{
    LfoGroup g;
    L a;
    L b;
    a.start(g.v, 42.0, 0.0, 0.0);
    b.start(g.v, 42.0, 0.0, 0.0);
    EXPECT_EQ(a.currentRandom, b.currentRandom);
    EXPECT_EQ(a.currentRandom, a.previousRandom);
    L c;
    c.start(g.v, 43.0, 0.0, 0.0);
    EXPECT_NE(a.currentRandom, c.currentRandom);
}

// An LFO nobody reads only moves on; once read again it gives exactly the
// value of one that was read all along (every wave, with delay and fade).
TEST(Lfo, UnreadStretchesLeaveTheLaterValuesAsTheyWere)
{
    for (int wave = L::Sine; wave <= L::SmoothRandom; ++wave) {
        LfoGroup g;
        g.set(L::FWave, wave).set(L::FRate, 3.7).set(L::FDelay, 0.01).set(L::FFade, 0.05).set(L::FKeySync, 0);
        L read;
        L skipped;
        read.start(g.v, 5.0, 0.0, 0.3);
        skipped.start(g.v, 5.0, 0.0, 0.3);
        for (int block = 0; block < 600; ++block) {
            // Reading alternates every 50 blocks, starting unread. Unread advances return 0 but
            // still move the state, so the read stretches must match the LFO that was read
            // throughout.
            const bool wanted = (block / 50) % 2 == 1;
            const double a = read.advance(g.v, 16.0, 48000.0, 1.0, 120.0, 0.0);
            const double b = skipped.advance(g.v, 16.0, 48000.0, 1.0, 120.0, 0.0, wanted);
            if (wanted)
                ASSERT_EQ(a, b) << "wave " << wave << " block " << block;
            else
                ASSERT_EQ(b, 0.0);
        }
    }
}

} // namespace
} // namespace orvel::fm
