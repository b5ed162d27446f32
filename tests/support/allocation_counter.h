#pragma once

// Counts heap allocations made by any thread while counting is switched on,
// and can make one chosen allocation fail, to test out-of-memory paths.
// The global allocation functions of every test program are replaced (in
// allocation_counter.cpp, linked into each one); outside a counting window
// they only forward to malloc.
//
// Threads: any; the counter and the switch are atomics.

// ThreadSanitizer brings its own allocation functions, which cannot be
// replaced; there the counting tests skip themselves.
#if defined(__SANITIZE_THREAD__)
#define ORVEL_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEL_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef ORVEL_COUNT_ALLOCATIONS
#define ORVEL_COUNT_ALLOCATIONS 1
#endif

namespace orvel::test {

// True when this build counts (false under ThreadSanitizer).
constexpr bool allocationsCounted() { return ORVEL_COUNT_ALLOCATIONS != 0; }

// Resets the count to zero and switches counting on.
void startCountingAllocations();

// Switches counting off and returns the number of allocations since start.
long stopCountingAllocations();

// Makes the allocation after the next `allocationsBefore` ones throw
// std::bad_alloc (any thread); a negative value switches failing off.
void failAllocationAfter(long allocationsBefore);

// True while the failure set by failAllocationAfter has not happened yet.
bool allocationFailurePending();

// Restricts counting and failing to the allocations made on one thread,
// named by its pthread handle (what juce::Thread::getThreadId gives); null
// counts every thread again.
void onlyOnThread(const void* thread);

// Counts the allocations made while `body` runs.
template <typename Body>
long countAllocations(Body&& body)
{
    startCountingAllocations();
    body();
    return stopCountingAllocations();
}

} // namespace orvel::test
