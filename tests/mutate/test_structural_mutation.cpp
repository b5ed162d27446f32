// The structural mutation: ratio picks, route caps and loops, feedback limits,
// sync links, and the role tests it relies on.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mutate/mutate_random.h"
#include "mutate/operator_roles.h"
#include "mutate/structural_mutation.h"
#include "mutate_test_support.h"

using namespace MutateSearch;
using namespace mutate_test;
using orvel::fm::Patch;

// Operator 2 is a carrier when its routing A mix is nonzero, or when its routing B mix is nonzero
// while morphing is on. A NaN morph value counts as on.
TEST(OperatorRoles, CarrierAndPlainSineTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        double mixA, mixB, morphOn;
        bool carrier;
    } carriers[] = {
        { "routing A", 0.5, 0, 0, true },   { "nothing", 0, 0, 0, false },
        { "B with morph", 0, 0.5, 1, true }, { "B without morph", 0, 0.5, 0, false },
        { "B with NaN morph", 0, 0.5, nan, true },
    };
    for (const auto& c : carriers)
    {
        Patch p = singleCarrierPatch();
        set(p, "routing.a.mix.2", c.mixA);
        set(p, "routing.b.mix.2", c.mixB);
        // `setRaw` is used wherever the value is NaN or out of range.
        setRaw(p, "routing.morphOn", c.morphOn);
        EXPECT_EQ(isCarrier(p, 2), c.carrier) << c.what;
    }

    // From the cases, a plain sine has bank 0 and either warp type 0 or a warp amount below 0.05.
    // It must also have no sync source other than itself; NaN and out-of-range sources count as
    // none.
    struct Sine
    {
        const char* what;
        double bank, warpType, warpAmount, sync;
        bool plain;
    } sines[] = {
        { "sine", 0, 0, 0.9, -1, true },       { "other bank", 3, 0, 0, -1, false },
        { "warp tiny", 0, 2, 0.049, -1, true }, { "warp", 0, 2, 0.05, -1, false },
        { "synced", 0, 0, 0, 0, false },        { "synced to itself", 0, 0, 0, 1, true },
        { "sync NaN", 0, 0, 0, nan, true },     { "sync huge", 0, 0, 0, 1e12, true },
    };
    for (const auto& c : sines)
    {
        Patch p = singleCarrierPatch();
        set(p, "ops.1.bank", c.bank);
        set(p, "ops.1.warp.type", c.warpType);
        set(p, "ops.1.warp.amount", c.warpAmount);
        setRaw(p, "ops.1.sync.source", c.sync);
        EXPECT_EQ(isPlainSine(p, 1), c.plain) << c.what;
    }
}

TEST(OperatorRoles, HarmonicRatioTable)
{
    struct Case
    {
        double ratio, snap;
        bool harmonic;
    } cases[] = {
        { 1.5, 0, true }, { 2.0, 0, true }, { 1.414, 0, false }, { 1.33, 1, false }, { 1.48, 1, true },
        { std::nan(""), 0, false }, { 1.0000001, 0, true }, { 1.00001, 0, false },
    };
    // From the cases, unsnapped ratios must be within about 1e-5 of a harmonic value: 1.0000001
    // passes, 1.00001 does not. With snapping on, 1.48 counts as harmonic but 1.33 does not.
    for (const auto& c : cases)
        EXPECT_EQ(isHarmonicRatio(c.ratio, c.snap), c.harmonic) << c.ratio << " snap " << c.snap;
}

TEST(StructuralMutation, RouteDepthCapTable)
{
    Patch p = singleCarrierPatch();
    set(p, "ops.2.bank", 5);
    set(p, "ops.3.bank", 7);
    // Operators 0 and 1 are both plain sines, so the cap is 0.8. One plain end gives 0.4, none
    // gives 0.25, and indices out of range get the lowest cap.
    EXPECT_DOUBLE_EQ(routeDepthCap(p, 0, 1), 0.8);
    EXPECT_DOUBLE_EQ(routeDepthCap(p, 0, 2), 0.4);
    EXPECT_DOUBLE_EQ(routeDepthCap(p, 2, 3), 0.25);
    EXPECT_DOUBLE_EQ(routeDepthCap(p, 9, -4), 0.25);
}

TEST(StructuralMutation, ReachabilityFollowsRoutesAndSyncLinks)
{
    // In the route keys used here, the index is source × 4 + target, so m.4 is 1 -> 0, m.9 is 2 ->
    // 1, and the diagonal (m.0, m.5) is feedback.
    Patch p = singleCarrierPatch();
    set(p, "routing.a.m.4", 0.3);  // 1 -> 0
    set(p, "routing.a.m.9", 0.3);  // 2 -> 1
    set(p, "ops.3.sync.source", 2); // 2 -> 3
    EXPECT_TRUE(isReachable(p, 2, 0));
    EXPECT_TRUE(isReachable(p, 2, 3));
    EXPECT_FALSE(isReachable(p, 0, 2));
    EXPECT_FALSE(isReachable(p, 3, 2));
    // An operator always reaches itself.
    EXPECT_TRUE(isReachable(p, 1, 1));
    set(p, "routing.b.m.1", 1.0); // routing B is not part of the graph
    EXPECT_FALSE(isReachable(p, 0, 1));
    EXPECT_FALSE(isReachable(p, 7, 0));
}

TEST(StructuralMutation, EnvelopeShapeTable)
{
    struct Case
    {
        int shape;
        double attackLo, attackHi, decayLo, decayHi, sustainLo, sustainHi;
    } cases[] = {
        { 0, 0.001, 0.004, 0.05, 0.35, 0.0, 0.03 },
        { 1, 0.3, 1.5, 0.5, 2.5, 0.6, 1.0 },
        { 2, 0.002, 0.02, 0.3, 1.5, 0.25, 0.5 },
    };
    for (const auto& c : cases)
        for (uint32_t seed = 0; seed < 100; ++seed)
        {
            Patch p = singleCarrierPatch();
            set(p, "ops.1.env.delay", 1);
            set(p, "ops.1.env.hold", 1);
            set(p, "ops.1.env.l1", 0.2);
            uint32_t state = seed;
            // The state check below shows that `randomiseEnvelope` consumes exactly three uniform
            // draws whatever the shape.
            randomiseEnvelope(p, state, 1, c.shape);
            uint32_t expectedState = seed;
            // `uniform` advances the state it is given by reference. The comma expression makes
            // three draws in order.
            uniform(expectedState), uniform(expectedState), uniform(expectedState);
            ASSERT_EQ(state, expectedState);
            EXPECT_EQ(get(p, "ops.1.env.delay"), 0.0);
            EXPECT_EQ(get(p, "ops.1.env.hold"), 0.0);
            EXPECT_EQ(get(p, "ops.1.env.l1"), 1.0);
            EXPECT_GE(get(p, "ops.1.env.attack"), c.attackLo);
            EXPECT_LT(get(p, "ops.1.env.attack"), c.attackHi);
            EXPECT_GE(get(p, "ops.1.env.decay"), c.decayLo);
            EXPECT_LT(get(p, "ops.1.env.decay"), c.decayHi);
            EXPECT_GE(get(p, "ops.1.env.sustain"), c.sustainLo);
            EXPECT_LT(get(p, "ops.1.env.sustain"), c.sustainHi);
        }
}

TEST(StructuralMutation, RatioTables)
{
    // The ratios 1, 2 and 3 appear twice in the harmonic list.
    EXPECT_EQ(harmonicRatios(), (std::vector<double> { 0.5, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(inharmonicRatios().size(), 13u);
    EXPECT_EQ(inharmonicRatios().front(), 0.707);
    EXPECT_EQ(inharmonicRatios().back(), 7.071);
    EXPECT_EQ(restrictedRatios(), (std::vector<double> { 0.5, 1, 2, 3, 4 }));
}

TEST(StructuralMutation, PickRatioInharmonicAndHarmonicBranches)
{
    int inharmonic = 0;
    for (uint32_t seed = 0; seed < 400; ++seed)
    {
        Patch p = twoOperatorPatch();
        set(p, "ops.1.ratio", 2.0);
        StructureState s;
        s.random = seed;
        // The target ratio is set to 2.0 first, so the harmonic branch can be seen to replace it.
        pickRatio(p, s, 1, false);
        const double r = get(p, "ops.1.ratio");
        if (s.inharmonic[1])
        {
            ++inharmonic;
            bool near = false;
            for (double e : inharmonicRatios())
                near = near || std::fabs(r / e - 1.0) <= 0.01 + 1e-12;
            EXPECT_TRUE(near) << r;
            EXPECT_EQ(get(p, "ops.1.ratioSnap"), 0.0);
            // These attack and sustain bounds match the shape-0 ranges in EnvelopeShapeTable, so
            // an inharmonic pick comes with that envelope.
            EXPECT_LT(get(p, "ops.1.env.attack"), 0.004 + 1e-12);
            EXPECT_LT(get(p, "ops.1.env.sustain"), 0.03);
        }
        else
        {
            EXPECT_EQ(get(p, "ops.1.ratioSnap"), 1.0);
            EXPECT_NE(std::find(harmonicRatios().begin(), harmonicRatios().end(), r), harmonicRatios().end());
        }
        // Restricted: only the restricted table, never inharmonic.
        Patch q = twoOperatorPatch();
        StructureState t;
        t.random = seed;
        pickRatio(q, t, 1, true);
        EXPECT_FALSE(t.inharmonic[1]);
        const double rr = get(q, "ops.1.ratio");
        EXPECT_NE(std::find(restrictedRatios().begin(), restrictedRatios().end(), rr), restrictedRatios().end());
        EXPECT_NE(rr, 1.0); // the old ratio 1 comes back only when 8 picks in a row give it
    }
    // Probability min(0.3 S, 0.9) with S = 1.
    EXPECT_GT(inharmonic, 80);
    EXPECT_LT(inharmonic, 160);
}

TEST(StructuralMutation, SameArgumentsGiveTheSameResult)
{
    const Patch parent = twoOperatorPatch();
    for (uint32_t seed : { 1u, 2u, 3u, 1000u })
    {
        Patch a = parent, b = parent;
        mutateStructure(a, parent, 0.8, 0.5, seed);
        mutateStructure(b, parent, 0.8, 0.5, seed);
        // The seed alone drives every random choice, so equal inputs give identical values.
        EXPECT_EQ(a.values, b.values);
    }
}

TEST(StructuralMutation, AmountZeroOnlyAppliesTheLimits)
{
    // A parent within every limit comes back unchanged at amount 0.
    const Patch parent = twoOperatorPatch();
    for (uint32_t seed : { 1u, 9u, 77u })
    {
        Patch c = parent;
        mutateStructure(c, parent, 0.0, 0.5, seed);
        EXPECT_EQ(c.values, parent.values);
    }
    // A candidate beyond them is limited even at amount 0.
    Patch c = parent;
    set(c, "routing.a.m.8", 0.9); // new route 2 -> 0 between plain sines
    set(c, "routing.a.mix.2", 0.0);
    set(c, "routing.a.m.5", 0.95); // feedback of operator 1
    mutateStructure(c, parent, 0.0, 0.5, 1);
    // The new route between plain sines is capped at 0.8. The operator 1 feedback, higher than its
    // parent's, is capped at the same 0.8.
    EXPECT_DOUBLE_EQ(get(c, "routing.a.m.8"), 0.8);
    EXPECT_DOUBLE_EQ(get(c, "routing.a.m.5"), 0.8);
}

TEST(StructuralMutation, RouteLimitTable)
{
    struct Case
    {
        const char* what;
        bool plain2, plain3;   // operators 2 and 3 plain sines in both patches
        double parentDepth;    // of route 3 -> 2 (index 14)
        double candidateDepth;
        // From the cases, a route's limit is the larger of its parent depth and the cap for its
        // operators. A route absent from the parent is held to the cap alone.
        double expected;
    } cases[] = {
        { "new route, two plain sines", true, true, 0.0, 0.95, 0.8 },
        { "new route, one plain sine", true, false, 0.0, 0.95, 0.4 },
        { "new route, no plain sine", false, false, 0.0, 0.95, 0.25 },
        { "parent route kept up to its depth", false, false, 0.6, 0.9, 0.6 },
        { "parent route below cap", false, false, 0.6, 0.2, 0.2 },
        { "parent route limited, at least cap", false, false, 0.1, 0.9, 0.25 },
    };
    for (const auto& c : cases)
    {
        Patch parent = singleCarrierPatch();
        set(parent, "routing.a.m.8", 0.3); // 2 -> 0, so operator 2 is audible
        set(parent, "routing.a.m.14", c.parentDepth);
        set(parent, "ops.2.bank", c.plain2 ? 0 : 3);
        set(parent, "ops.3.bank", c.plain3 ? 0 : 3);
        Patch cand = parent;
        set(cand, "routing.a.m.14", c.candidateDepth);
        // Amount 0 means only the limits act, so the result depends only on the two patches.
        mutateStructure(cand, parent, 0.0, 0.5, 5);
        EXPECT_NEAR(get(cand, "routing.a.m.14"), c.expected, 1e-12) << c.what;
    }
}

TEST(StructuralMutation, NewRouteThatClosesALoopIsRemovedButAParentLoopStays)
{
    Patch parent = singleCarrierPatch();
    set(parent, "routing.a.m.4", 0.3); // 1 -> 0
    Patch cand = parent;
    set(cand, "routing.a.m.1", 0.3); // 0 -> 1: a loop the parent does not have
    mutateStructure(cand, parent, 0.0, 0.5, 3);
    // A new route that closes a loop is removed entirely, not just capped.
    EXPECT_EQ(get(cand, "routing.a.m.1"), 0.0);

    Patch loopParent = parent;
    set(loopParent, "routing.a.m.1", 0.3);
    Patch same = loopParent;
    mutateStructure(same, loopParent, 0.0, 0.5, 3);
    // A loop already present in the parent is kept at its depth.
    EXPECT_DOUBLE_EQ(get(same, "routing.a.m.1"), 0.3);
}

TEST(StructuralMutation, FeedbackLimitTable)
{
    struct Case
    {
        const char* what;
        // From the cases, a plain sine in both patches keeps feedback up to the larger of 0.8 and
        // its parent's value. An operator that stops being a plain sine is held to 0.5, even below
        // a higher parent value.
        double parentBank, candBank, parentFeedback, candFeedback, expected;
    } cases[] = {
        { "plain sine in both, parent lower", 0, 0, 0.3, 0.95, 0.8 },
        { "plain sine in both, parent higher", 0, 0, 0.9, 0.95, 0.9 },
        { "stopped being a plain sine", 0, 3, 0.9, 0.95, 0.5 },
        { "not plain in both, parent higher", 3, 3, 0.7, 0.95, 0.7 },
        { "below the limit", 0, 0, 0.0, 0.4, 0.4 },
    };
    for (const auto& c : cases)
    {
        Patch parent = singleCarrierPatch();
        set(parent, "ops.0.bank", c.parentBank);
        set(parent, "routing.a.m.0", c.parentFeedback);
        Patch cand = parent;
        set(cand, "ops.0.bank", c.candBank);
        set(cand, "routing.a.m.0", c.candFeedback);
        mutateStructure(cand, parent, 0.0, 0.5, 11);
        EXPECT_NEAR(get(cand, "routing.a.m.0"), c.expected, 1e-12) << c.what;
    }
}

TEST(StructuralMutation, SyncLinkTable)
{
    struct Case
    {
        const char* what;
        // Route m.4 makes operator 1 a modulator of operator 0. The extra mix entry also makes it
        // a carrier.
        bool carrier;      // operator 1 (the synced one) a carrier
        double srcRatio, srcSnap;
        double expectedSource;
    } cases[] = {
        { "carrier to restricted ratio keeps the link", true, 2.0, 1, 2 },
        { "carrier to ratio 1.5 goes back", true, 1.5, 0, -1 },
        { "modulator to ratio 1.5 keeps the link", false, 1.5, 0, 2 },
        { "link to an inharmonic ratio goes back", false, 1.414, 0, -1 },
    };
    for (const auto& c : cases)
    {
        Patch parent = singleCarrierPatch();
        set(parent, "routing.a.m.4", 0.3); // 1 -> 0
        if (c.carrier)
            set(parent, "routing.a.mix.1", 0.5);
        set(parent, "ops.2.ratio", c.srcRatio);
        set(parent, "ops.2.ratioSnap", c.srcSnap);
        Patch cand = parent;
        set(cand, "ops.1.sync.source", 2);
        mutateStructure(cand, parent, 0.0, 0.5, 2);
        // A link that is not allowed goes back to −1, meaning no sync source.
        EXPECT_EQ(get(cand, "ops.1.sync.source"), c.expectedSource) << c.what;
    }
}

TEST(StructuralMutation, ModulatorOntoNonPlainTargetGetsARestrictedRatio)
{
    Patch parent = twoOperatorPatch();
    set(parent, "ops.0.bank", 6); // the target is not a plain sine
    int changed = 0;
    for (uint32_t seed = 0; seed < 300; ++seed)
    {
        Patch cand = parent;
        // At amount 1, most seeds change the ratio. Every change must land on the restricted table
        // with snapping on.
        mutateStructure(cand, parent, 1.0, 0.5, seed);
        const double r = get(cand, "ops.1.ratio");
        if (r == get(parent, "ops.1.ratio"))
            continue;
        ++changed;
        EXPECT_NE(std::find(restrictedRatios().begin(), restrictedRatios().end(), r), restrictedRatios().end()) << r;
        EXPECT_EQ(get(cand, "ops.1.ratioSnap"), 1.0);
    }
    EXPECT_GT(changed, 100);
}

TEST(StructuralMutation, NonTonalNewCarrierIsSilenced)
{
    Patch parent = singleCarrierPatch();
    Patch cand = parent;
    set(cand, "routing.a.mix.2", 0.7);
    set(cand, "ops.2.ratio", 1.414);
    set(cand, "ops.2.ratioSnap", 0);
    mutateStructure(cand, parent, 0.0, 0.5, 4);
    // The carrier is new against the parent and its ratio is inharmonic, so its mix is set to zero
    // rather than limited.
    EXPECT_EQ(get(cand, "routing.a.mix.2"), 0.0);
}

TEST(StructuralMutation, AnyInputGivesDefinedResults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Patch wild = twoOperatorPatch();
    for (size_t i = 0; i < wild.values.size(); ++i)
        wild.values[i] = i % 3 == 0 ? nan : (i % 3 == 1 ? 1e300 : -1e300);
    const Patch empty;
    for (const Patch* parent : std::initializer_list<const Patch*> { &wild, &empty })
        for (double amount : { 0.0, 1.0, nan, 1e9 })
        {
            Patch cand = wild;
            // An empty parent and NaN or huge amounts must still leave the candidate complete,
            // with every value finite.
            mutateStructure(cand, *parent, amount, amount, 17);
            ASSERT_TRUE(cand.isComplete());
            for (double v : cand.values)
                ASSERT_TRUE(std::isfinite(v));
        }
}
