// The search driver: candidate rules, the score fold, the stop rules, the
// fallback and its seed arithmetic, the amount-0 short-cut, failed and
// cancelled listens, and repeatable results.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "mutate/mutate_random.h"
#include "mutate/mutate_search.h"
#include "mutate/parameter_mutation.h"
#include "mutate_sound_check.h"
#include "mutate_test_support.h"

using namespace MutateSearch;
using namespace mutate_test;
using orvel::fm::Patch;

namespace
{

// Advances a copy of state by the given number of drawSeed steps. Tests use it to predict where
// run or fallbackCandidate leaves the caller's seed.
uint32_t afterDraws(uint32_t state, int draws)
{
    for (int i = 0; i < draws; ++i)
        drawSeed(state);
    return state;
}

// A patch whose carrier rings for 10 s: every candidate made from it keeps
// that release at amount 0 and fails the tail limit (6 s).
Patch endlessTailPatch()
{
    Patch p = twoOperatorPatch();
    set(p, "ops.0.env.release", 10.0);
    return p;
}

// A patch that the operators at amount 0 leave exactly as it is.
Patch fixedPointPatch()
{
    Patch p = twoOperatorPatch();
    set(p, "ops.0.env.release", 0.3);
    return p;
}

// Refuses every task start with resource_unavailable_try_again, the error std::thread reports when
// it cannot create a thread.
std::future<void> startNothing(std::function<void()>)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

std::future<void> startFailingTask(std::function<void()>)
{
    // Starts a real task that throws bad_alloc, so the failure reaches the search through the
    // future and not at the start.
    return std::async(std::launch::async, [] { throw std::bad_alloc(); });
}

// Kept at file scope because startAfterCancel is a plain function and cannot capture a flag from
// the test.
std::atomic<bool> cancelFlag { false };

// FNV-1a over the bits of every value.
uint64_t valueHash(const Patch& p)
{
    // The 64-bit FNV-1a offset basis, with its prime below. Each double's eight bytes go in low
    // byte first, so the hash changes with any bit of any value, including the sign of zero and
    // NaN payloads.
    uint64_t h = 1469598103934665603ull;
    for (double v : p.values)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i)
        {
            h ^= (bits >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Raises the cancel flag before it starts the task, so every task begins after cancellation.
std::future<void> startAfterCancel(std::function<void()> task)
{
    cancelFlag.store(true);
    return std::async(std::launch::async, std::move(task));
}

} // namespace

TEST(MutateSearchRules, DirectionListTable)
{
    // As the rows show, only a name's first entry counts: {move 0, move -1} counts nothing and
    // reads 0, and {move -1, move 1} counts once and reads -1. Unknown names and zero values are
    // not counted, and a value of 2 still counts.
    struct Case
    {
        Directions dirs;
        int32_t count;
        int32_t move;
    } cases[] = {
        { {}, 0, 0 },
        { { { "bright", 1 }, { "len", -1 }, { "move", 1 }, { "aggr", -1 }, { "dirt", 1 } }, 5, 1 },
        { { { "move", 0 }, { "move", -1 } }, 0, 0 },
        { { { "move", -1 }, { "move", 1 } }, 1, -1 },
        { { { "loud", 1 }, { "bright", 0 } }, 0, 0 },
        { { { "dirt", 2 } }, 1, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(countDirections(c.dirs), c.count);
        EXPECT_EQ(directionValue(c.dirs, "move"), c.move);
    }
}

TEST(MutateSearchRules, ConstrainCandidateTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // As the rows show, a candidate's era is capped at the larger of 0.5 and the parent's era. A
    // carrier's release is capped at the larger of 6 and the parent's release, with a NaN parent
    // counting as 6. Its floor is 0.06, lowered to the parent's release when the operator already
    // carried in the parent, so 0.01 becomes 0.03 there but 0.06 for a new carrier.
    struct Case
    {
        const char* what;
        const char* path;
        double parentValue, candidateValue, expected;
        bool parentCarrier = true;
        bool morphCarrierOnly = false;
    } cases[] = {
        { "era limited to 0.5", "character.era", 0.2, 0.9, 0.5 },
        { "era limited to the parent's", "character.era", 0.7, 0.9, 0.7 },
        { "era below stays", "character.era", 0.1, 0.3, 0.3 },
        { "release above 6", "ops.0.env.release", 1.0, 10.0, 6.0 },
        { "release 5 kept", "ops.0.env.release", 1.0, 5.0, 5.0 },
        { "parent's long release allowed", "ops.0.env.release", 8.0, 10.0, 8.0 },
        { "parent's short release allowed", "ops.0.env.release", 0.03, 0.01, 0.03 },
        { "new carrier: 0.06 floor", "ops.0.env.release", 0.03, 0.01, 0.06, false },
        { "carrier through routing B", "ops.2.env.release", 1.0, 10.0, 6.0, true, true },
        { "parent release NaN", "ops.0.env.release", nan, 10.0, 6.0 },
    };
    for (const auto& c : cases)
    {
        Patch parent = twoOperatorPatch();
        // Morph on, with routing B mix 2 at 0.8, makes operator 2 a carrier only through routing
        // B; the release cap still reaches it.
        if (c.morphCarrierOnly)
        {
            set(parent, "routing.morphOn", 1);
            set(parent, "routing.b.mix.2", 0.8);
        }
        // setRaw lets the parent hold NaN or values outside the rule, while the candidate gets its
        // tested value through the checked setter.
        setRaw(parent, c.path, c.parentValue);
        Patch cand = parent;
        set(cand, c.path, c.candidateValue);
        // Clearing the parent's mix after the candidate copy makes operator 0 a carrier only in
        // the candidate, that is, a new carrier.
        if (!c.parentCarrier)
            set(parent, "routing.a.mix.0", 0.0);
        constrainCandidate(cand, parent);
        EXPECT_DOUBLE_EQ(get(cand, c.path), c.expected) << c.what;
    }
}

TEST(MutateSearchRules, SteppedLfoWaveTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // As the rows show, a candidate that moves LFO 1 from a smooth wave (0, 1) to a stepped one (2
    // to 5) goes back to the parent's wave when matrix row 5 takes LFO 1, as its source or through
    // via 1, with non-zero or NaN depth onto pitch, amp or op.level. Cutoff keeps the step, a
    // parent that was already stepped keeps it, and waves 1 and 6 never count as stepped.
    struct Case
    {
        const char* what;
        double parentWave, candWave, source, via, dest, depth, expectedWave;
    } cases[] = {
        { "square onto cutoff stays", 0, 4, 1, 0, 4, 0.5, 4 },
        { "square onto pitch goes back", 0, 4, 1, 0, 3, 0.5, 0 },
        { "via lfo1 onto amp goes back", 0, 2, 3, 1, 8, 0.5, 0 },
        { "op.level goes back", 0, 5, 1, 0, 11, -0.3, 0 },
        { "zero depth stays", 0, 4, 1, 0, 3, 0.0, 4 },
        { "NaN depth counts", 0, 4, 1, 0, 3, nan, 0 },
        { "other LFO's row stays", 0, 4, 2, 0, 3, 0.5, 4 },
        { "parent already stepped", 3, 4, 1, 0, 3, 0.5, 4 },
        { "triangle is not stepped", 0, 1, 1, 0, 3, 0.5, 1 },
        { "wave 6 is not stepped", 0, 6, 1, 0, 3, 0.5, 6 },
    };
    for (const auto& c : cases)
    {
        Patch parent = twoOperatorPatch();
        set(parent, "lfo1.wave", c.parentWave);
        set(parent, "matrix.5.source", c.source);
        set(parent, "matrix.5.via", c.via);
        set(parent, "matrix.5.dest", c.dest);
        Patch cand = parent;
        setRaw(cand, "matrix.5.depth", c.depth);
        set(cand, "lfo1.wave", c.candWave);
        constrainCandidate(cand, parent);
        EXPECT_EQ(get(cand, "lfo1.wave"), c.expectedWave) << c.what;
    }
}

TEST(MutateSearchRules, TailLimitTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // As the rows show, each routing-A carrier's release and decay may grow to four times the
    // parent's, with the parent's value floored at 0.05 and the limit capped at 6. So 1 → 4 passes
    // and 1 → 5 fails, 0 → 0.2 passes (0.05 × 4) and 0.21 fails, 3 → 6.5 fails on the cap, and a
    // decay of 0.5 → 2.5 fails its limit of 2.0. A NaN limit refuses nothing.
    struct Case
    {
        const char* what;
        double parentRelease, candRelease, parentDecay, candDecay;
        bool routingBOnly;
        bool within;
    } cases[] = {
        { "5 s from 1 s", 1.0, 5.0, 0.8, 0.8, false, false },
        { "4 s from 1 s", 1.0, 4.0, 0.8, 0.8, false, true },
        { "floor 0.05 gives 0.2", 0.0, 0.2, 0.8, 0.8, false, true },
        { "0.21 from 0", 0.0, 0.21, 0.8, 0.8, false, false },
        { "ceiling 6", 3.0, 6.5, 0.8, 0.8, false, false },
        { "decay too", 1.0, 1.0, 0.5, 2.5, false, false },
        { "routing B carriers ignored", 1.0, 9.0, 0.8, 0.8, true, true },
        { "NaN limit lets it pass", nan, 9.0, 0.8, 0.8, false, true },
    };
    for (const auto& c : cases)
    {
        Patch parent = twoOperatorPatch();
        const char* release = c.routingBOnly ? "ops.2.env.release" : "ops.0.env.release";
        const char* decay = c.routingBOnly ? "ops.2.env.decay" : "ops.0.env.decay";
        setRaw(parent, release, c.parentRelease);
        setRaw(parent, decay, c.parentDecay);
        if (c.routingBOnly)
        {
            set(parent, "routing.morphOn", 1);
            set(parent, "routing.b.mix.2", 1.0);
        }
        Patch cand = parent;
        set(cand, release, c.candRelease);
        set(cand, decay, c.candDecay);
        EXPECT_EQ(tailsWithinLimit(cand, parent), c.within) << c.what;
    }
}

TEST(MutateSearchRules, ScoreFoldAndSelection)
{
    // A score s above the target T folds back to T − (s − T)/2, so with T = 2 a score of 3 gives
    // 1.5 and 2.5 gives 1.75; scores up to T pass unchanged. selectAccepted takes the highest
    // folded score: in the fourth list 2.1 folds to 1.95 and loses to 2.0 at index 2.
    EXPECT_DOUBLE_EQ(foldScore(3.0, 2.0), 1.5);
    EXPECT_DOUBLE_EQ(foldScore(1.5, 2.0), 1.5);
    EXPECT_DOUBLE_EQ(foldScore(2.5, 2.0), 1.75);
    EXPECT_DOUBLE_EQ(foldScore(2.0, 2.0), 2.0);
    auto list = [](std::initializer_list<double> scores) {
        std::vector<ScoredPatch> out;
        for (double s : scores)
            out.push_back({ Patch(), s });
        return out;
    };
    EXPECT_EQ(selectAccepted(list({ 3.0, 1.5 }), 2.0), 0u); // tie: the earlier wins
    EXPECT_EQ(selectAccepted(list({ 1.5, 3.0 }), 2.0), 0u);
    EXPECT_EQ(selectAccepted(list({ 2.5, 1.9 }), 2.0), 1u);
    EXPECT_EQ(selectAccepted(list({ -0.5, 0.0, 2.0, 2.1 }), 2.0), 2u);
    EXPECT_EQ(selectAccepted(list({ 0.0, 0.0, 0.0 }), 2.0), 0u);
}

TEST(MutateSearchRules, SelectionNeverPrefersAWrongWayCandidate)
{
    struct Entry
    {
        double score, move;
    };
    // With T = 0.5, a score of 3.0 folds to -0.75 and 2.0 folds to -0.25. Any entry with a raw
    // score of 0 or more still wins over a negative one, and among such entries the higher folded
    // score wins. When all entries are negative, only those whose move is at least min(0, largest
    // move) compete. In the fifth row the moves are -0.05, 0.4 and 0.1, so only the last two
    // compete, and -0.4 beats -0.7.
    struct Case
    {
        const char* what;
        double T;
        std::vector<Entry> entries;
        size_t chosen;
    } cases[] = {
        // A low target folds a large score below zero; a non-negative entry
        // still wins over a negative one.
        { "folded overshoot against a negative score", 0.5, { { -0.5, -0.5 }, { 3.0, 3.0 } }, 1 },
        { "only non-negative entries compete", 0.5, { { 3.0, 3.0 }, { -0.1, 0.2 }, { 2.0, 2.0 } }, 2 },
        // Every entry negative: the least negative score among those that go
        // against the asked way no further than the mildest.
        { "closest to neutral", 2.0, { { -0.8, -0.8 }, { -0.3, -0.3 }, { -0.5, -0.5 } }, 1 },
        { "penalised but the mildest way", 2.0, { { -0.2, -0.6 }, { -0.9, -0.1 } }, 1 },
        { "going the asked way beats a lighter penalty against it", 2.0, { { -0.1, -0.05 }, { -0.7, 0.4 }, { -0.4, 0.1 } }, 2 },
        { "tie: the earlier wins", 2.0, { { -0.3, -0.2 }, { -0.3, -0.2 } }, 0 },
    };
    for (const auto& c : cases)
    {
        std::vector<ScoredPatch> accepted;
        for (const auto& e : c.entries)
            accepted.push_back({ Patch(), e.score, e.move });
        EXPECT_EQ(selectAccepted(accepted, c.T), c.chosen) << c.what;
    }
}

TEST(MutateSearchRules, GenerationStopRuleTable)
{
    auto list = [](std::initializer_list<double> scores) {
        std::vector<ScoredPatch> out;
        for (double s : scores)
            out.push_back({ Patch(), s });
        return out;
    };
    // As the rows show, with no direction the search ends once anything is accepted. With
    // directions it ends early only on a best score of 1.5 or more, and the third generation
    // (index 2) runs only while the best score is below 0.25. Generation 1 always runs and
    // generation 3 never does.
    struct Case
    {
        const char* what;
        int32_t D;
        std::vector<ScoredPatch> accepted;
        bool endsNow;       // after generation 0 or 1, with early stop 1.5
        bool thirdRuns;
    } cases[] = {
        { "no direction, nothing accepted", 0, {}, false, false },
        { "no direction, one accepted", 0, list({ 0.0 }), true, false },
        { "directions, nothing accepted", 2, {}, false, true },
        { "directions, best 0.24", 2, list({ 0.24, -1.0 }), false, true },
        { "directions, best 0.25", 2, list({ -1.0, 0.25 }), false, false },
        { "directions, best 1.49", 1, list({ 1.49 }), false, false },
        { "directions, best 1.5", 1, list({ 0.1, 1.5 }), true, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(endsAfterGeneration(c.D, c.accepted, 1.5), c.endsNow) << c.what;
        EXPECT_EQ(runsGeneration(2, c.D, c.accepted), c.thirdRuns) << c.what;
        EXPECT_TRUE(runsGeneration(1, c.D, c.accepted)) << c.what;
        EXPECT_FALSE(runsGeneration(3, c.D, c.accepted)) << c.what;
    }
    // An empty list scores -1e9, which is why nothing accepted counts as below every threshold.
    EXPECT_EQ(bestScore({}), -1e9);
}

TEST(MutateSearchFallback, AllTriesRefusedGivesTheFirstUnsanitised)
{
    // The 10 s release survives constrainCandidate, because that function keeps the parent's
    // longer release, but it breaks the tail limit of 6 s, so all eight tries are refused.
    const Patch current = endlessTailPatch();
    uint32_t seedState = 1000;
    const Patch result = fallbackCandidate(current, 0.0, seedState);
    EXPECT_EQ(seedState, afterDraws(1000, 8));
    uint32_t s = 1000;
    // The first try is rebuilt by hand from the first drawn seed: mutateParameters, then
    // constrainCandidate, with no further sanitising.
    Patch first = mutateParameters(current, 0.0, drawSeed(s), protectedPrefixes(), 0.5);
    constrainCandidate(first, current);
    EXPECT_EQ(result.values, first.values);
    EXPECT_DOUBLE_EQ(get(result, "ops.0.env.release"), 10.0);
}

TEST(MutateSearchFallback, FirstTryWithinLimitsIsReturnedAtOnce)
{
    // A release of 0.3 gives a patch that amount 0 leaves unchanged and that passes the tail
    // limit, so the first try ends the fallback after one draw.
    const Patch current = fixedPointPatch();
    uint32_t seedState = 5;
    const Patch result = fallbackCandidate(current, 0.0, seedState);
    EXPECT_EQ(seedState, afterDraws(5, 1));
    EXPECT_EQ(result.values, current.values);
}

TEST(MutateSearchDriver, EveryCandidateRefusedRendersNothingAndFallsBack)
{
    // Every candidate fails the tail limit before it is rendered, so nothing is ever accepted. No
    // direction therefore stops after two generations, and any direction runs all three. Each
    // candidate takes two seed draws, or four when len -1 and move -1 are asked together.
    struct Case
    {
        const char* what;
        Directions dirs;
        int candidateDraws; // seed draws of all generations before the fallback
    } cases[] = {
        { "no direction: two generations of 4", {}, 2 * 4 * 2 },
        { "one direction: three generations of 8", { { "bright", 1 } }, 3 * 8 * 2 },
        { "calmer and shorter: two extra draws each", { { "len", -1 }, { "move", -1 } }, 3 * 8 * 4 },
        { "longer and more motion shape nothing", { { "len", 1 }, { "move", 1 } }, 3 * 8 * 2 },
    };
    const Patch current = endlessTailPatch();
    for (const auto& c : cases)
    {
        uint32_t seedState = 77;
        RunReport report;
        RunControl control;
        control.report = &report;
        const Patch result = run(current, 0.0, c.dirs, seedState, 1.0, 0.5, control);
        EXPECT_EQ(report.renders, 0) << c.what;
        EXPECT_TRUE(report.usedFallback) << c.what;
        // The eight extra draws are the fallback's tries, which are all refused too.
        EXPECT_EQ(seedState, afterDraws(77, c.candidateDraws + 8)) << c.what;
        uint32_t s = afterDraws(77, c.candidateDraws);
        // s has already moved past the candidate draws, so the fallback is rebuilt from the exact
        // seed state the search reached.
        EXPECT_EQ(result.values, fallbackCandidate(current, 0.0, s).values) << c.what;
    }
}

TEST(MutateSearchDriver, AmountZeroSkipsRendersOfUnchangedCandidatesWithTheSameResult)
{
    const Patch current = fixedPointPatch();
    // Renders are counted at three per patch. The short run renders only the parent, because at
    // amount 0 every candidate equals it. renderEveryCandidate renders the parent and each
    // candidate: 3 × (1 + 4) with no direction, and with directions 3 × (1 + 8) for the first
    // generation and then 3 × 8 for each later one.
    struct Case
    {
        const char* what;
        Directions dirs;
        int shortRenders, fullRenders, draws;
    } cases[] = {
        // No direction: the first generation accepts the first candidate.
        { "no direction", {}, 3, 3 * 5, 4 * 2 },
        // Directions: every score is 0, so all three generations run.
        { "brighter", { { "bright", 1 } }, 3, 3 * (9 + 8 + 8), 3 * 8 * 2 },
    };
    for (const auto& c : cases)
    {
        uint32_t seedA = 4242, seedB = 4242;
        RunReport shortReport, fullReport;
        RunControl shortControl, fullControl;
        shortControl.report = &shortReport;
        fullControl.report = &fullReport;
        fullControl.renderEveryCandidate = true;
        const Patch a = run(current, 0.0, c.dirs, seedA, 1.0, 0.5, shortControl);
        const Patch b = run(current, 0.0, c.dirs, seedB, 1.0, 0.5, fullControl);
        // Both runs must give the same patch and leave the seed at the same draw, so skipping
        // renders changes neither the result nor the randomness.
        EXPECT_TRUE(samePatch(a, b)) << c.what;
        EXPECT_EQ(seedA, seedB) << c.what;
        EXPECT_EQ(seedA, afterDraws(4242, c.draws)) << c.what;
        EXPECT_EQ(shortReport.renders, c.shortRenders) << c.what;
        EXPECT_EQ(fullReport.renders, c.fullRenders) << c.what;
        EXPECT_FALSE(shortReport.usedFallback) << c.what;
        EXPECT_EQ(a.values, current.values) << c.what;
    }
}

TEST(MutateSearchThreaded, SameInputsGiveTheSameResultAndSeedOnAnyThreadCount)
{
    const Patch current = twoOperatorPatch();
    for (const Directions& dirs : { Directions {}, Directions { { "bright", 1 }, { "len", -1 } } })
    {
        uint32_t seedA = 99, seedB = 99, seedC = 99;
        const Patch a = run(current, 0.6, dirs, seedA, 1.0, 0.5);
        const Patch b = run(current, 0.6, dirs, seedB, 1.0, 0.5);
        // Every task start is refused, so this run never works in parallel. Its patch and seed
        // must still match the two threaded runs, and amount 0.6 must change the patch.
        RunControl oneThread;
        oneThread.startTask = &startNothing; // every task on the calling thread
        const Patch c = run(current, 0.6, dirs, seedC, 1.0, 0.5, oneThread);
        EXPECT_TRUE(samePatch(a, b));
        EXPECT_TRUE(samePatch(a, c));
        EXPECT_EQ(seedA, seedB);
        EXPECT_EQ(seedA, seedC);
        EXPECT_FALSE(samePatch(a, current));
    }
}

// The same search gives the same patch and seed in every build (compilers,
// sanitizers, thread counts): pinned figures of two fixed searches.
TEST(MutateSearchDriver, PinnedResultsOfFixedSearches)
{
    struct Case
    {
        const char* what;
        Directions dirs;
        uint32_t seedAfter;
        uint64_t hash;
    } cases[] = {
        { "no direction", {}, 761275725u, 10714787690679846887ull },
        { "darker and calmer", { { "bright", -1 }, { "move", -1 } }, 839003573u, 15072168082485565787ull },
    };
    for (const auto& c : cases)
    {
        // Both cases start from the same seed state. The seed left behind pins how many draws the
        // search took, and valueHash pins every bit of every result value.
        uint32_t seedState = 20260101;
        const Patch result = run(twoOperatorPatch(), 0.5, c.dirs, seedState, 1.0, 0.5);
        EXPECT_EQ(seedState, c.seedAfter) << c.what;
        EXPECT_EQ(valueHash(result), c.hash) << c.what;
    }
}

TEST(MutateSearchDriver, OnlyWrongWayCandidatesMakeItTryNearerAndMoveTheAskedWay)
{
    // Presses whose three generations accepted only candidates scoring below
    // 0 (the asked way's opposite, or penalised).
    struct Case
    {
        const char* what;
        Directions dirs;
        uint32_t seed;
    } cases[] = {
        { "calmer", { { "move", -1 } }, 1 },
        { "darker", { { "bright", -1 } }, 3 },
        { "shorter", { { "len", -1 } }, 4 },
    };
    for (const auto& c : cases)
    {
        // The hard-coded seeds are presses whose three regular generations accepted only negative
        // scores. nearerGenerations counts the extra generations beyond those three, and the
        // result must still move the asked way.
        const auto check = mutate_sound::checkPress(twoOperatorPatch(), c.dirs, 1.0, c.seed);
        EXPECT_GE(check.report.nearerGenerations, 1) << c.what;
        EXPECT_EQ(check.report.generations, 3 + check.report.nearerGenerations) << c.what;
        EXPECT_GT(check.directionMove, 0.0) << c.what;
        EXPECT_TRUE(check.changed) << c.what;
    }
}

TEST(MutateSearchDriver, QuietSlowAttackParentIsJudgedAgainstItsOwnLevel)
{
    // A 1.5 s attack (the longest the mutation leaves the loudest operator)
    // at a low volume peaks at 0.012 at every probe note, below the absolute
    // floor of 0.015; its variations are measured and accepted instead of all
    // being refused in favour of the unrendered fallback.
    Patch quiet = twoOperatorPatch();
    set(quiet, "ops.0.env.attack", 1.5);
    set(quiet, "character.volume", 0.082);
    struct Case
    {
        const char* what;
        double amount;
        Directions dirs;
    } cases[] = {
        { "small amount, no direction", 0.05, {} },
        { "small amount, brighter", 0.05, { { "bright", 1 } } },
        { "amount 0.3, calmer", 0.3, { { "move", -1 } } },
    };
    for (const auto& c : cases)
    {
        uint32_t seedState = 9;
        RunReport report;
        RunControl control;
        control.report = &report;
        // The returned patch is ignored; the report alone shows whether candidates were measured
        // and accepted rather than replaced by the fallback.
        run(quiet, c.amount, c.dirs, seedState, 1.0, 0.5, control);
        EXPECT_FALSE(report.usedFallback) << c.what;
        EXPECT_GT(report.accepted, 0) << c.what;
    }
}

TEST(MutateSearchDriver, FailedListensAcceptNothingAndFallBack)
{
    const Patch current = twoOperatorPatch();
    uint32_t seedState = 31;
    RunReport report;
    RunControl control;
    control.startTask = &startFailingTask;
    control.report = &report;
    // Every probe task throws bad_alloc through its future. With no direction two generations of
    // four run, each counts as one failed listen, and nothing is accepted.
    const Patch result = run(current, 0.6, {}, seedState, 1.0, 0.5, control);
    EXPECT_EQ(report.failedListens, 2);
    EXPECT_TRUE(report.usedFallback);
    uint32_t s = afterDraws(31, 2 * 4 * 2);
    // fallbackCandidate advances s past its own draws, so the seed comparison below covers both
    // the 16 candidate draws and the fallback's.
    EXPECT_EQ(result.values, fallbackCandidate(current, 0.6, s).values);
    EXPECT_EQ(seedState, s);
}

TEST(MutateSearchDriver, CancellationStopsBeforeFurtherRenders)
{
    const Patch current = twoOperatorPatch();
    {
        std::atomic<bool> cancel { true };
        RunReport report;
        RunControl control;
        control.cancel = &cancel;
        control.report = &report;
        uint32_t seedState = 1;
        // With the flag already up, run returns the current patch without rendering anything.
        const Patch result = run(current, 0.6, { { "bright", 1 } }, seedState, 1.0, 0.5, control);
        EXPECT_TRUE(report.cancelled);
        EXPECT_EQ(report.renders, 0);
        EXPECT_TRUE(samePatch(result, current));
    }
    {
        // The flag goes up while the tasks start: no task renders a patch.
        cancelFlag.store(false);
        RunReport report;
        RunControl control;
        control.cancel = &cancelFlag;
        control.startTask = &startAfterCancel;
        control.report = &report;
        uint32_t seedState = 1;
        // One generation is counted before the flag stops the search, and no second generation
        // follows.
        run(current, 0.6, {}, seedState, 1.0, 0.5, control);
        EXPECT_TRUE(report.cancelled);
        EXPECT_LE(report.renders, 0);
        EXPECT_EQ(report.generations, 1);
    }
}

TEST(MutateSearchDriver, AnyCurrentPatchAmountAndSeedGiveAPatch)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Patch wild = twoOperatorPatch();
    // Odd slots get NaN and even slots get 1e300, so every value breaks the value rule. Together
    // with the NaN and ±1e300 amounts, targets and intensities, and the seed state at its maximum,
    // each result must still be complete and wholly finite.
    for (size_t i = 0; i < wild.values.size(); ++i)
        wild.values[i] = i % 2 ? nan : 1e300;
    struct Case
    {
        const Patch current;
        double amount, target, intensity;
    } cases[] = {
        { Patch(), 0.5, 1.0, 0.5 },
        { wild, nan, nan, nan },
        { endlessTailPatch(), 1e300, -1e300, 1e300 },
    };
    for (const auto& c : cases)
    {
        uint32_t seedState = 0xFFFFFFFFu;
        const Patch result = run(c.current, c.amount, {}, seedState, c.target, c.intensity);
        ASSERT_TRUE(result.isComplete());
        for (double v : result.values)
            EXPECT_TRUE(std::isfinite(v));
    }
}
