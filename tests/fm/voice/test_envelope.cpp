#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fm/voice/envelope.h"

namespace orvel::fm {
namespace {

using E = Envelope;

// An envelope group: delay, attack, hold, decay, sustain, release, l0, l1,
// l3, attackCurve, decayCurve, releaseCurve, loop, retrigger.
struct Group {
    double v[E::FieldCount] = {0.0, 0.01, 0.0, 0.1, 0.5, 0.1, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    Group& set(int f, double x)
    {
        v[f] = x;
        return *this;
    }
};

// Samples spent in `stage` when advancing one sample at a time from its entry.
int stageSamples(E& e, int stage, double rate, int limit = 10000000)
{
    int n = 0;
    while (e.stage != stage && limit-- > 0)
        e.advanceOne(rate);
    while (e.stage == stage && limit-- > 0) {
        e.advanceOne(rate);
        ++n;
    }
    return n;
}

TEST(Envelope, StageLengthsInSamples)
{
    struct Case {
        int field;
        int stage;
        double seconds;
        double rate;
        int samples;
    };
    const Case cases[] = {
        {E::FAttack, E::Attack, 0.01, 48000.0, 480},
        {E::FAttack, E::Attack, 0.00001, 48000.0, 1},
        {E::FAttack, E::Attack, 0.0, 48000.0, 1},
        {E::FAttack, E::Attack, 0.0000104, 96000.0, 1},
        {E::FAttack, E::Attack, 0.0000625, 40000.0, 3}, // 2.5 samples round half up
        {E::FDecay, E::Decay, 0.25, 44100.0, 11025},
        {E::FHold, E::Hold, 0.002, 48000.0, 96},
        {E::FDelay, E::Delay, 0.001, 48000.0, 48},
    };
    for (const Case& c : cases) {
        Group g;
        g.set(c.field, c.seconds);
        E e;
        e.start(g.v, 0.0);
        const int n = stageSamples(e, c.stage, c.rate);
        EXPECT_EQ(n, c.samples) << "field " << c.field << " t " << c.seconds << " rate " << c.rate;
    }
}

TEST(Envelope, StrumDelaysTheStart)
{
    Group g;
    E e;
    e.start(g.v, 0.005);
    EXPECT_EQ(e.stage, E::Delay);
    EXPECT_EQ(stageSamples(e, E::Delay, 48000.0), 240);
    e.start(g.v, 0.0);
    EXPECT_EQ(e.stage, E::Attack);
}

TEST(Envelope, HoldZeroGoesStraightToDecay)
{
    Group g;
    E e;
    e.start(g.v, 0.0);
    for (int i = 0; i < 480; ++i)
        e.advanceOne(48000.0);
    EXPECT_EQ(e.stage, E::Decay);
    EXPECT_EQ(e.level, 1.0);

    g.set(E::FHold, 0.001);
    e.start(g.v, 0.0);
    for (int i = 0; i < 480; ++i)
        e.advanceOne(48000.0);
    EXPECT_EQ(e.stage, E::Hold);
}

TEST(Envelope, CurveValueAtTheMiddleOfASegment)
{
    struct Case {
        double c;
        double expected;
    };
    const Case cases[] = {
        {0.0005, 0.5},
        {0.0, 0.5},
        {5.0, (1.0 - std::exp(-2.5)) / (1.0 - std::exp(-5.0))},
        {-5.0, (1.0 - std::exp(2.5)) / (1.0 - std::exp(5.0))},
    };
    for (const Case& c : cases) {
        Group g;
        g.set(E::FAttack, 1000.0 / 48000.0).set(E::FAttackCurve, c.c);
        E e;
        e.start(g.v, 0.0);
        for (int i = 0; i < 500; ++i)
            e.advanceOne(48000.0);
        EXPECT_NEAR(e.level, c.expected, 1e-12) << "c " << c.c;
    }
    EXPECT_NEAR((1.0 - std::exp(-2.5)) / (1.0 - std::exp(-5.0)), 0.924, 0.001);
    EXPECT_NEAR((1.0 - std::exp(2.5)) / (1.0 - std::exp(5.0)), 0.076, 0.001);
}

TEST(Envelope, RunningFactorFollowsTheExactCurve)
{
    for (double c : {-8.0, -1.5, 0.3, 4.0, 8.0}) {
        Group g;
        const int length = 30000;
        g.set(E::FDecay, length / 48000.0).set(E::FDecayCurve, c).set(E::FSustain, 0.25).set(E::FAttack, 0.0);
        E e;
        e.start(g.v, 0.0);
        e.advanceOne(48000.0); // the one-sample attack
        ASSERT_EQ(e.stage, E::Decay);
        const double scale = 1.0 / (1.0 - std::exp(-c));
        double worst = 0.0;
        for (int pos = 1; pos < length; ++pos) {
            const double level = e.advanceOne(48000.0);
            const double progress = (1.0 - std::exp(-c * pos / length)) * scale;
            const double exact = progress * (0.25 - 1.0) + 1.0;
            worst = std::max(worst, std::fabs(level - exact));
            if (pos % 64 == 0) {
                ASSERT_NEAR(level, exact, 1e-14) << "exact at multiples of 64, c " << c;
            }
        }
        EXPECT_LT(worst, 1e-12) << "c " << c;
        e.advanceOne(48000.0);
        EXPECT_EQ(e.stage, E::Sustain);
        EXPECT_EQ(e.level, 0.25);
    }
}

TEST(Envelope, LoopReturnsToAttackUntilReleased)
{
    Group g;
    g.set(E::FLoop, 1.0).set(E::FAttack, 0.001).set(E::FDecay, 0.001).set(E::FSustain, 0.4).set(E::FL3, 0.0);
    E e;
    e.start(g.v, 0.0);
    const double rate = 48000.0;
    // Attack 48 samples, decay 48: the sustain level is reached and the loop starts again.
    int attacks = 0;
    int previous = e.stage;
    double levelAtLoop = -1.0;
    for (int i = 0; i < 1000; ++i) {
        e.advanceOne(rate);
        if (e.stage == E::Attack && previous != E::Attack) {
            ++attacks;
            if (levelAtLoop < 0.0)
                levelAtLoop = e.segmentStart;
        }
        previous = e.stage;
    }
    EXPECT_GE(attacks, 5);
    EXPECT_EQ(levelAtLoop, 0.4);
    e.release();
    EXPECT_EQ(e.stage, E::Release);
    for (int i = 0; i < 4800 + 10; ++i)
        e.advanceOne(rate);
    EXPECT_EQ(e.stage, E::Off);
    EXPECT_EQ(e.level, 0.0);
    e.advance(1000.0, rate);
    EXPECT_EQ(e.stage, E::Off);
}

TEST(Envelope, SustainWithoutLoopHolds)
{
    Group g;
    g.set(E::FAttack, 0.0).set(E::FDecay, 0.0);
    E e;
    e.start(g.v, 0.0);
    EXPECT_EQ(e.advance(1000.0, 48000.0), 0.5);
    EXPECT_EQ(e.stage, E::Sustain);
}

TEST(Envelope, RetriggerRestartsAtL0OtherwiseContinues)
{
    Group g;
    g.set(E::FL0, 0.2);
    E e;
    e.start(g.v, 0.0);
    e.advance(5000.0, 48000.0);
    const double before = e.level;
    g.set(E::FRetrigger, 0.0);
    e.start(g.v, 0.0);
    EXPECT_EQ(e.level, before);
    EXPECT_EQ(e.segmentStart, before);
    g.set(E::FRetrigger, std::nan(""));
    e.start(g.v, 0.0);
    EXPECT_EQ(e.level, 0.2);
}

// advanceOne is a short path of advance(1, rate): the two must agree bit for
// bit through every stage, loops and parameter edits included.
TEST(Envelope, ShortPathMatchesTheStageMachine)
{
    Group g;
    g.set(E::FDelay, 0.0004).set(E::FAttack, 0.003).set(E::FHold, 0.0005).set(E::FDecay, 0.004)
        .set(E::FAttackCurve, -3.0).set(E::FDecayCurve, 6.0).set(E::FReleaseCurve, 0.0002)
        .set(E::FLoop, 1.0).set(E::FL3, 0.1);
    struct Variant {
        double attackCurve;
        double loop;
    };
    for (const Variant& variant : {Variant{-3.0, 1.0}, Variant{0.0, 1.0}, Variant{2.0, 0.0}}) {
        g.set(E::FAttackCurve, variant.attackCurve).set(E::FDecay, 0.004).set(E::FLoop, variant.loop).set(E::FSustain, 0.5);
        E a;
        E b;
        E c; // through tick() and its runs, re-prepared after every outside change
        a.start(g.v, 0.001);
        b.start(g.v, 0.001);
        c.start(g.v, 0.001);
        c.prepareRun(44100.0);
        for (int i = 0; i < 3000; ++i) {
            if (i == 1200) {
                g.set(E::FDecay, 0.001); // edited in place while running
                c.prepareRun(44100.0);
            }
            if (i == 1700) {
                g.set(E::FSustain, 0.3); // a new sustain level (from a new patch) while sustaining
                c.prepareRun(44100.0);
            }
            if (i == 2000) {
                a.release();
                b.release();
                c.release();
                c.prepareRun(44100.0);
            }
            const double x = a.advanceOne(44100.0);
            const double y = b.advance(1.0, 44100.0);
            const double z = c.tick(44100.0);
            ASSERT_EQ(x, y) << "sample " << i;
            ASSERT_EQ(x, z) << "sample " << i;
            ASSERT_EQ(a.stage, b.stage);
            ASSERT_EQ(a.stage, c.stage);
            ASSERT_EQ(a.elapsed, c.elapsed);
        }
    }
}

// The voice render prepares a run every 16 samples; an open run is kept only
// while a fresh preparation would give the same one. Target and curve values
// edited in place mid-run (linear and curved segments) must take effect at
// the next preparation (the render prepares after every outside change),
// exactly as the stage machine sees them.
TEST(Envelope, RunsPreparedEveryBlockMatchTheStageMachine)
{
    struct Edit {
        int at;
        int field;
        double value;
    };
    struct Variant {
        double attackCurve;
        double decayCurve;
        std::vector<Edit> edits;
    };
    const std::vector<Variant> variants = {
        {-3.0, 6.0, {{96, E::FL1, 0.8}, {304, E::FSustain, 0.2}, {496, E::FDecayCurve, -2.0}}},
        {0.0, 0.0, {{48, E::FL1, 0.6}, {256, E::FSustain, 0.7}, {400, E::FDecayCurve, 4.0}}},
        {2.0, 0.0004, {{112, E::FAttackCurve, 0.0}, {256, E::FDecayCurve, -0.0004}, {704, E::FL3, 0.3}}},
    };
    for (const Variant& variant : variants) {
        Group ga;
        Group gc;
        for (Group* g : {&ga, &gc})
            g->set(E::FAttack, 0.005).set(E::FDecay, 0.01).set(E::FRelease, 0.008)
                .set(E::FAttackCurve, variant.attackCurve).set(E::FDecayCurve, variant.decayCurve)
                .set(E::FReleaseCurve, 3.0).set(E::FL3, 0.05);
        E a;
        E c;
        a.start(ga.v, 0.0);
        c.start(gc.v, 0.0);
        for (int i = 0; i < 1200; ++i) {
            for (const Edit& e : variant.edits)
                if (e.at == i) {
                    ga.set(e.field, e.value);
                    gc.set(e.field, e.value);
                }
            if (i == 608) {
                a.release();
                c.release();
            }
            if (i % 16 == 0)
                c.prepareRun(44100.0);
            const double x = a.advanceOne(44100.0);
            const double z = c.tick(44100.0);
            ASSERT_EQ(x, z) << "sample " << i;
            ASSERT_EQ(std::signbit(x), std::signbit(z)) << "sample " << i;
        }
    }
}

// The stage-length cache is keyed on the parameter pointer: a start must not
// reuse a length computed for values since edited at the same address.
TEST(Envelope, StartForgetsCachedStageLength)
{
    Group g;
    g.set(E::FAttack, 0.01);
    E e;
    e.start(g.v, 0.0);
    e.advance(10.0, 48000.0);
    g.set(E::FAttack, 0.002); // same address, new values (edited, or a freed patch's memory reused)
    e.start(g.v, 0.0);
    EXPECT_EQ(stageSamples(e, E::Attack, 48000.0), 96);
}

TEST(Envelope, ReleaseFromOffDoesNothing)
{
    Group g;
    E e;
    e.reset(g.v);
    e.release();
    EXPECT_EQ(e.stage, E::Off);
    EXPECT_EQ(e.level, 0.0);
}

} // namespace
} // namespace orvel::fm
