// A search that runs out of memory at any point, on the searching thread or in
// a probe task, still returns a patch and never lets the exception out. The
// global allocation functions of this test program are replaced here; they
// fail only while a test arms them.

#include <gtest/gtest.h>

// ThreadSanitizer brings its own allocation functions, which cannot be
// replaced; there the test is skipped.
#if defined(__SANITIZE_THREAD__)
#define ORVEL_FAIL_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEL_FAIL_ALLOCATIONS 0
#endif
#endif
#ifndef ORVEL_FAIL_ALLOCATIONS
#define ORVEL_FAIL_ALLOCATIONS 1
#endif

#include <atomic>
#include <cstdlib>
#include <new>

#include "mutate/mutate_search.h"
#include "mutate_test_support.h"

namespace
{

// Allocations left before the one that fails; negative: none fails.
std::atomic<long> allocationsLeft { -1 };

} // namespace

#if ORVEL_FAIL_ALLOCATIONS
namespace
{

void* failingAlloc(std::size_t size)
{
    if (allocationsLeft.load(std::memory_order_relaxed) >= 0 && allocationsLeft.fetch_sub(1) <= 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return failingAlloc(size); }
void* operator new[](std::size_t size) { return failingAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return failingAlloc(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return failingAlloc(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

TEST(MutateSearchOutOfMemory, AnyFailingAllocationStillGivesAPatch)
{
    if (!ORVEL_FAIL_ALLOCATIONS)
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
        allocationsLeft.store(after);
        try
        {
            result = MutateSearch::run(current, 0.6, directions, seedState, 1.0, 0.5, control);
        }
        catch (...)
        {
            threw = true;
        }
        allocationsLeft.store(-1);
        EXPECT_FALSE(threw) << after;
        EXPECT_TRUE(result.isComplete()) << after;
        EXPECT_TRUE(report.abandoned || report.failedListens > 0 || report.renders > 0) << after;
    }
}
