// A search that runs out of memory at any point, on the searching thread or in
// a probe task, still returns a patch and never lets the exception out.

#include <gtest/gtest.h>

#include "mutate/mutate_search.h"
#include "mutate_test_support.h"
#include "support/allocation_counter.h"

TEST(MutateSearchOutOfMemory, AnyFailingAllocationStillGivesAPatch)
{
    if (!orvel::test::allocationsCounted())
        GTEST_SKIP() << "allocation functions cannot be replaced here";
    const orvel::fm::Patch current = mutate_test::twoOperatorPatch();
    const MutateSearch::Directions directions { { "bright", 1 } };
    // One allocation fails: the first, the 4th, ... (inside the operators, the
    // task start, the renders, the analysis, at the end).
    for (long after : { 0L, 3L, 50L, 400L, 2000L, 6000L, 20000L })
    {
        uint32_t seedState = 5;
        MutateSearch::RunReport report;
        MutateSearch::RunControl control;
        control.report = &report;
        orvel::fm::Patch result;
        bool threw = false;
        orvel::test::failAllocationAfter(after);
        try
        {
            result = MutateSearch::run(current, 0.6, directions, seedState, 1.0, 0.5, control);
        }
        catch (...)
        {
            threw = true;
        }
        orvel::test::failAllocationAfter(-1);
        EXPECT_FALSE(threw) << after;
        EXPECT_TRUE(result.isComplete()) << after;
        EXPECT_TRUE(report.abandoned || report.failedListens > 0 || report.renders > 0) << after;
    }
}
