// The parameter mutation and the two direction shapers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fm/patch/param_registry.h"
#include "mutate/mutate_random.h"
#include "mutate/parameter_mutation.h"
#include "mutate_test_support.h"

using namespace MutateSearch;
using namespace mutate_test;
using orvel::fm::ParamKind;
using orvel::fm::ParamRegistry;
using orvel::fm::Patch;

namespace
{

// Rejects a patch that is not complete, then checks every non-text registry entry's slot for a
// finite value inside that entry's own minimum and maximum; text entries are skipped because they
// hold no number to range-check.
bool allValuesInRange(const Patch& p)
{
    if (!p.isComplete())
        return false;
    for (const auto& e : ParamRegistry::get().entries)
    {
        if (e.kind == ParamKind::Text)
            continue;
        const double v = p.values[static_cast<size_t>(e.slot)];
        if (!std::isfinite(v) || v < e.minValue || v > e.maxValue)
            return false;
    }
    return true;
}

} // namespace

// The fixed order is two global prefixes followed by seven per operator: ops.0 runs from index 2
// to 8 and ops.1 starts at 9, so 2 + 4 × 7 gives the 30 entries and ops.3.mode lands last. The
// address check shows that every call returns the same list, and that list equals a fresh build.
TEST(MutateParameters, ProtectedPrefixListHasItsFixedOrder)
{
    const auto& list = protectedPrefixes();
    ASSERT_EQ(list.size(), 30u);
    EXPECT_EQ(list[0], "pitchEnv.");
    EXPECT_EQ(list[1], "character.drift");
    EXPECT_EQ(list[2], "ops.0.ratio");
    EXPECT_EQ(list[8], "ops.0.mode");
    EXPECT_EQ(list[9], "ops.1.ratio");
    EXPECT_EQ(list[29], "ops.3.mode");
    EXPECT_EQ(&list, &protectedPrefixes());
    EXPECT_EQ(buildProtectedPrefixes(), list);
    ASSERT_EQ(defaultPathList().size(), 11u);
    EXPECT_EQ(defaultPathList().front(), "name");
    EXPECT_EQ(defaultPathList().back(), "routing.morphOn");
}

// The seeds include both 0 and the largest 32-bit value, so the edge seeds must also repeat
// exactly. Seeds 1 and 2 must give different values, so the seed really reaches the draws.
TEST(MutateParameters, SameArgumentsGiveTheSameResult)
{
    const Patch p = twoOperatorPatch();
    for (uint32_t seed : { 0u, 1u, 12345u, 0xFFFFFFFFu })
    {
        const Patch a = mutateParameters(p, 0.7, seed, protectedPrefixes(), 0.5);
        const Patch b = mutateParameters(p, 0.7, seed, protectedPrefixes(), 0.5);
        EXPECT_EQ(a.values, b.values);
    }
    EXPECT_NE(mutateParameters(p, 0.7, 1, protectedPrefixes(), 0.5).values,
              mutateParameters(p, 0.7, 2, protectedPrefixes(), 0.5).values);
}

// Even at amount 0, the top carrier's mix is raised from 0.3 to 0.6. The bank and key-sync values
// set here must come back untouched for each seed.
TEST(MutateParameters, AmountZeroChangesOnlyTheTopCarrierAdjustments)
{
    Patch p = twoOperatorPatch();
    set(p, "routing.a.mix.0", 0.3);
    set(p, "routing.a.mix.2", 0.3); // equal mixes: operator 0 is the top carrier
    set(p, "ops.1.bank", 4);
    set(p, "lfo1.keySync", 1);
    for (uint32_t seed : { 3u, 99u, 0xDEADBEEFu })
    {
        const Patch r = mutateParameters(p, 0.0, seed, protectedPrefixes(), 0.5);
        Patch expected = p;
        set(expected, "routing.a.mix.0", 0.6);
        EXPECT_EQ(r.values, expected.values) << seed;
    }
}

TEST(MutateParameters, TopCarrierAndFilterAdjustmentTable)
{
    struct Case
    {
        double filterType, cutoff, expectedCutoff;
    } cases[] = {
        { 5, 100, 250 }, { 1, 100, 250 }, { 1, 400, 400 }, { 3, 9000, 6000 }, { 3, 500, 500 }, { 2, 100, 100 }, { 0, 100, 100 },
    };
    for (const auto& c : cases)
    {
        Patch p = singleCarrierPatch();
        set(p, "filter.type", c.filterType);
        set(p, "filter.cutoff", c.cutoff);
        set(p, "ops.0.level", 0.2);
        set(p, "ops.0.env.attack", 4.0);
        set(p, "ops.0.env.sustain", 0.1);
        set(p, "ops.0.env.decay", 0.05);
        const Patch r = mutateParameters(p, 0.0, 7, protectedPrefixes(), 0.5);
        EXPECT_DOUBLE_EQ(get(r, "filter.cutoff"), c.expectedCutoff) << c.filterType;
        EXPECT_DOUBLE_EQ(get(r, "ops.0.level"), 0.6);
        EXPECT_DOUBLE_EQ(get(r, "ops.0.env.attack"), 1.5);
        EXPECT_DOUBLE_EQ(get(r, "ops.0.env.decay"), 0.3);
    }
}

// This uses one fixed seed, so the exact moved and unmoved sets repeat from run to run.
TEST(MutateParameters, AmountOneMovesEveryRealEntryThatIsNotPassedOver)
{
    const Patch p = twoOperatorPatch();
    const Patch r = mutateParameters(p, 1.0, 42, protectedPrefixes(), 0.5);
    // Plain and log-scaled entries move (a clamp could pin one at its end, so
    // only entries far from their ends are checked).
    for (const char* path : { "filter.cutoff", "routing.index", "character.tilt", "ops.2.velSens", "lfo1.rate",
                              "character.chorus.rate", "ops.0.env.release" })
        EXPECT_NE(get(r, path), get(p, path)) << path;
    // Passed over: default list and the driver's prefixes.
    for (const char* path : { "voice.maxVoices", "character.volume", "character.pan", "routing.b.m.3", "matrix.0.depth",
                              "macros.1", "ops.0.ratio", "ops.0.ratioSnap", "ops.1.fine", "ops.2.fixedHz",
                              "ops.3.keytrack", "ops.0.env.l0", "ops.0.env.l3", "ops.1.mode", "pitchEnv.amount",
                              "pitchEnv.attack", "character.drift.amount" })
        EXPECT_EQ(get(r, path), get(p, path)) << path;
}

// With intensity at 1.0 across 300 seeds, a snap of 0 and a fixed 1234 Hz must survive unchanged.
// ASSERT stops the loop at the first seed that alters either value.
TEST(MutateParameters, SnapAndFixedFrequencyAreNeverTouchedWithTheDriverList)
{
    Patch p = twoOperatorPatch();
    set(p, "ops.1.ratioSnap", 0);
    set(p, "ops.1.fixedHz", 1234);
    for (uint32_t seed = 0; seed < 300; ++seed)
    {
        const Patch r = mutateParameters(p, 1.0, seed, protectedPrefixes(), 1.0);
        ASSERT_EQ(get(r, "ops.1.ratioSnap"), 0.0);
        ASSERT_EQ(get(r, "ops.1.fixedHz"), 1234.0);
    }
}

// The bank must always be a whole number from 0 to 19. A highest value of 15 or more shows that a
// chosen bank jumps across its range rather than stepping near its start. The expected change
// count is 400 × 0.3 × 19/20 = 114, and the bounds 60 to 180 leave room for chance.
TEST(MutateParameters, ChosenIntegerJumpsAnywhereInItsRange)
{
    const Patch p = twoOperatorPatch();
    double highest = 0;
    int changed = 0;
    for (uint32_t seed = 0; seed < 400; ++seed)
    {
        const double bank = get(mutateParameters(p, 1.0, seed, protectedPrefixes(), 0.5), "ops.1.bank");
        ASSERT_EQ(bank, std::floor(bank));
        ASSERT_GE(bank, 0.0);
        ASSERT_LE(bank, 19.0);
        highest = std::max(highest, bank);
        changed += bank != 0.0;
    }
    EXPECT_GE(highest, 15.0);
    // Chosen with probability 0.3 (and then 19 in 20 move).
    EXPECT_GT(changed, 60);
    EXPECT_LT(changed, 180);
}

// A delay of exactly zero is lifted into the range 0 to 0.05. A nonzero delay is only multiplied,
// so 0.0001 stays positive and below 0.0001 × 2^12 ≈ 0.41.
TEST(MutateParameters, TimeLikeZeroIsLiftedAndSmallValueOnlyScaled)
{
    Patch p = twoOperatorPatch();
    set(p, "ops.1.env.delay", 0.0);
    set(p, "ops.2.env.delay", 0.0001);
    for (uint32_t seed = 0; seed < 200; ++seed)
    {
        const Patch r = mutateParameters(p, 1.0, seed, protectedPrefixes(), 0.5);
        const double lifted = get(r, "ops.1.env.delay");
        EXPECT_GE(lifted, 0.0);
        EXPECT_LE(lifted, 0.05);
        // Scaled only: 0.0001 * 2^(1.5 g) stays tiny for any plausible g.
        EXPECT_LT(get(r, "ops.2.env.delay"), 0.0001 * std::pow(2.0, 1.5 * 8.0));
        EXPECT_GT(get(r, "ops.2.env.delay"), 0.0);
    }
}

// Every path starts with the empty string, so all entries are passed over. The mix still goes from
// 0.4 to 0.6, which shows that the top-carrier adjustment ignores the prefix list.
TEST(MutateParameters, EmptyPrefixPassesEverythingOver)
{
    Patch p = twoOperatorPatch();
    set(p, "routing.a.mix.0", 0.4);
    const Patch r = mutateParameters(p, 1.0, 5, { "" }, 0.5);
    Patch expected = p;
    set(expected, "routing.a.mix.0", 0.6);
    EXPECT_EQ(r.values, expected.values);
}

// The inputs are NaN-filled values, alternating ±1e300 values, and a patch with no values at all.
// Each is paired with NaN, infinite, negative or oversized amount and intensity. Every result must
// come back complete, finite and within range.
TEST(MutateParameters, AnyInputGivesACompleteInRangePatch)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Patch wild = twoOperatorPatch();
    for (auto& v : wild.values)
        v = nan;
    Patch huge = twoOperatorPatch();
    for (size_t i = 0; i < huge.values.size(); ++i)
        huge.values[i] = (i % 2 ? 1 : -1) * 1e300;
    const Patch empty; // no values at all
    struct Case
    {
        const Patch* patch;
        double amount, intensity;
    } cases[] = {
        { &wild, 1.0, 0.5 }, { &huge, 1.0, 1.0 }, { &empty, 0.5, 0.5 }, { &wild, nan, nan },
        { &huge, inf, -inf }, { &huge, -5.0, 9.0 }, { &wild, 1e308, 1e308 },
    };
    for (const auto& c : cases)
        for (uint32_t seed : { 0u, 77u })
            EXPECT_TRUE(allValuesInRange(mutateParameters(*c.patch, c.amount, seed, protectedPrefixes(), c.intensity)));
}

// Draws are taken in a fixed order: drift, then chorus, then each matrix row whose source counts
// as motion, in row order. Sources 1, 2 and 8 are scaled. Source 3 is read as env1 and left alone,
// and source 0 is also left alone and takes no draw. Each factor is 1 − (0.3 + 0.5 × draw).
TEST(ReduceMotion, ScalesChorusDriftAndModulatedRowsInDrawOrder)
{
    Patch p = twoOperatorPatch();
    set(p, "character.drift.amount", 0.8);
    set(p, "character.chorus.depth", 0.6);
    const double sources[] = { 1, 3, 2, 8, 0 };
    for (int r = 0; r < 5; ++r)
    {
        set(p, "matrix." + std::to_string(r) + ".source", sources[r]);
        set(p, "matrix." + std::to_string(r) + ".depth", r % 2 ? -0.5 : 0.5);
    }
    Patch c = p;
    // An empty prefix list lets drift be reduced.
    reduceMotion(c, 1.0, 1234, {});
    uint32_t s = 1234;
    const double f1 = 1 - (0.3 + 0.5 * uniform(s));
    const double f2 = 1 - (0.3 + 0.5 * uniform(s));
    const double f3 = 1 - (0.3 + 0.5 * uniform(s)); // row 0 (lfo1)
    const double f4 = 1 - (0.3 + 0.5 * uniform(s)); // row 2 (lfo2)
    const double f5 = 1 - (0.3 + 0.5 * uniform(s)); // row 3 (random)
    EXPECT_DOUBLE_EQ(get(c, "character.drift.amount"), 0.8 * f1);
    EXPECT_DOUBLE_EQ(get(c, "character.chorus.depth"), 0.6 * f2);
    EXPECT_DOUBLE_EQ(get(c, "matrix.0.depth"), 0.5 * f3);
    EXPECT_DOUBLE_EQ(get(c, "matrix.1.depth"), -0.5); // env1: not a motion source
    EXPECT_DOUBLE_EQ(get(c, "matrix.2.depth"), 0.5 * f4);
    EXPECT_DOUBLE_EQ(get(c, "matrix.3.depth"), -0.5 * f5);
    EXPECT_DOUBLE_EQ(get(c, "matrix.4.depth"), 0.5);

    // With the driver's list drift is left alone and takes no draw.
    Patch d = p;
    // Drift is protected here and consumes no draw, so chorus takes the first factor, f1.
    reduceMotion(d, 1.0, 1234, protectedPrefixes());
    EXPECT_DOUBLE_EQ(get(d, "character.drift.amount"), 0.8);
    EXPECT_DOUBLE_EQ(get(d, "character.chorus.depth"), 0.6 * f1);

    // Strength 0 changes nothing.
    Patch z = p;
    // At strength 0, no value is altered, even though the seed and the motion rows are the same as
    // above.
    reduceMotion(z, 0.0, 1234, {});
    EXPECT_EQ(z.values, p.values);
}

// Only carriers through routing A are shortened. A mix of exactly 0.05 does not count, so the
// limit is strict. Operator 2, which reaches the output only through routing B, is left alone even
// with morph on.
TEST(ShortenEnvelopes, ShortensRoutingACarriersOnly)
{
    Patch parent = twoOperatorPatch();
    set(parent, "routing.a.mix.1", 0.05); // exactly 0.05: left alone
    set(parent, "routing.morphOn", 1);
    set(parent, "routing.b.mix.2", 1.0); // carrier through routing B only: left alone
    for (int n = 0; n < 4; ++n)
    {
        set(parent, op(n, "env.release"), 2.0);
        set(parent, op(n, "env.decay"), 1.6);
        set(parent, op(n, "env.sustain"), 0.5);
    }
    Patch c = parent;
    set(c, "ops.0.env.sustain", 0.9);
    // For operator 0, the release is divided by 8 to 64, so 2.0 falls between 0.03125 and 0.25.
    // The decay is divided by 2 to 8, so 1.6 falls between 0.2 and 0.8. The child's sustain of 0.9
    // is set back to the parent's 0.5.
    shortenEnvelopes(c, parent, 1.0, 99);
    const double release = get(c, "ops.0.env.release");
    const double decay = get(c, "ops.0.env.decay");
    EXPECT_GE(release, 2.0 / 64);
    EXPECT_LE(release, 2.0 / 8);
    EXPECT_GE(decay, 1.6 / 8);
    EXPECT_LE(decay, 1.6 / 2);
    EXPECT_DOUBLE_EQ(get(c, "ops.0.env.sustain"), 0.5);
    for (int n = 1; n < 4; ++n)
    {
        EXPECT_DOUBLE_EQ(get(c, op(n, "env.release")), 2.0) << n;
        EXPECT_DOUBLE_EQ(get(c, op(n, "env.decay")), 1.6) << n;
    }
    Patch z = parent;
    // At strength 0, the child comes back identical to its parent.
    shortenEnvelopes(z, parent, 0.0, 99);
    EXPECT_EQ(z.values, parent.values);
}
