// The replaced global allocation functions behind allocation_counter.h.

#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <new>

#include <pthread.h>

namespace {

// Only while this is true does noteAllocation add to the count; failing works regardless.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
// Allocations left before the one that fails; negative: none fails.
std::atomic<long> allocationsLeft{-1};
// The one thread whose allocations count (its pthread handle); 0: any.
std::atomic<std::uintptr_t> onlyThread{0};

} // namespace

namespace orvel::test {

// Zeroing before switching on keeps a count left from an earlier window out of the new one.
void startCountingAllocations()
{
    allocations.store(0);
    counting.store(true);
}

// Switching off first means allocations after this call do not change the returned count.
long stopCountingAllocations()
{
    counting.store(false);
    return allocations.load();
}

// With 2, the next two allocations pass and the third throws. The counter then sits at -1, so
// later ones pass again.
void failAllocationAfter(long allocationsBefore)
{
    allocationsLeft.store(allocationsBefore);
}

bool allocationFailurePending()
{
    return allocationsLeft.load() >= 0;
}

// Stored as an integer so noteAllocation can compare it with pthread_self without a lock.
void onlyOnThread(const void* thread)
{
    onlyThread.store(reinterpret_cast<std::uintptr_t>(thread));
}

} // namespace orvel::test

#if ORVEL_COUNT_ALLOCATIONS
namespace {

// The thread filter covers both counting and failing; the failing allocation is counted before it
// throws.
void noteAllocation()
{
    const std::uintptr_t only = onlyThread.load(std::memory_order_relaxed);
    if (only != 0 && only != static_cast<std::uintptr_t>(pthread_self()))
        return;
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // Checking for a negative value first keeps the counter from sinking below -1 once failing is
    // off.
    if (allocationsLeft.load(std::memory_order_relaxed) >= 0 && allocationsLeft.fetch_sub(1) <= 0)
        throw std::bad_alloc();
}

void* countedAlloc(std::size_t size)
{
    noteAllocation();
    // A request for zero bytes still returns a distinct non-null pointer, as operator new
    // requires.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc(std::size_t size, std::align_val_t align)
{
    noteAllocation();
    void* p = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof(void*), so smaller ones are
    // raised to it.
    const std::size_t a = static_cast<std::size_t>(align) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(align);
    if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
// Both an injected failure and a malloc failure come back as nullptr here instead of an exception.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
// Every form frees with std::free, which releases memory from both malloc and posix_memalign.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif
