#include "fm/render_crew.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif

#include "fm/scoped_flush_to_zero.h"

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace orvel::fm {

namespace {

// A helper waiting for the next job spins for up to 2 ms before it sleeps:
// the jobs of a render come much faster, and a helper woken from sleep for
// each would take the core from the thread that hands them out on a busy
// machine. Every few spins a waiting thread offers its core to others, so
// that the threads doing the work are not kept from it.
constexpr std::chrono::milliseconds kIdleBeforeSleep{2};
constexpr int kSpinsPerYield = 32;

// A wait for a claimed part this long means a helper lost its core; the
// caller then works alone for the next jobs.
constexpr std::chrono::microseconds kLongWait{500};
constexpr int32_t kAloneRuns = 64;

inline void spinOnce(int spins)
{
    if (spins % kSpinsPerYield == kSpinsPerYield - 1) {
        std::this_thread::yield();
        return;
    }
#if defined(__SSE2__) || defined(__x86_64__)
    _mm_pause();
#endif
}

// The processors this process may run on (its affinity mask where the
// system has one, which a container or a host may narrow).
int32_t usableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
#endif
    return static_cast<int32_t>(std::thread::hardware_concurrency());
}

// The claim word: the job's number (bits 40 and up), its part count (bits
// 32-39) and one bit per claimed part (bits 0-31).
constexpr uint64_t jobOf(uint64_t word) { return word >> 40; }
constexpr int32_t partsOf(uint64_t word) { return static_cast<int32_t>((word >> 32) & 0xFFu); }
constexpr uint64_t makeWord(uint64_t job, int32_t parts)
{
    return ((job & 0xFFFFFFu) << 40) | (static_cast<uint64_t>(parts) << 32);
}

} // namespace

RenderCrew::RenderCrew(int32_t helpers)
    : helperCount_(std::max(0, std::min(helpers, kMaxParts - 1)))
{
}

RenderCrew::~RenderCrew()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
    for (std::thread& t : helpers_)
        t.join();
}

int32_t RenderCrew::helpersFor(int32_t limit)
{
    return std::max(0, std::min(limit, usableProcessors() - 1));
}

void RenderCrew::run(int32_t parts, Job job, void* context)
{
    if (parts <= 0)
        return;
    if (parts == 1 || aloneRuns_ > 0 || !startHelpers()) {
        if (aloneRuns_ > 0)
            --aloneRuns_;
        for (int32_t p = 0; p < parts; ++p)
            job(context, p);
        return;
    }
    // More parts than the claim word holds run in rounds.
    for (int32_t first = 0; first < parts; first += kMaxParts)
        runRound(std::min(parts - first, kMaxParts), first, job, context);
}

bool RenderCrew::startHelpers()
{
    // The helpers start with the first job that can use them. Where the
    // system refuses a thread, the crew goes on with those it has (the
    // caller claims what no helper takes).
    if (helpers_.empty() && helperCount_ > 0) {
        helpers_.reserve(static_cast<size_t>(helperCount_));
        try {
            for (int32_t i = 0; i < helperCount_; ++i)
                helpers_.emplace_back([this, i] { helperLoop(i + 1); });
        } catch (const std::system_error&) {
            helperCount_ = static_cast<int32_t>(helpers_.size());
        }
    }
    return !helpers_.empty();
}

void RenderCrew::runRound(int32_t parts, int32_t first, Job job, void* context)
{
    job_ = job;
    context_ = context;
    firstPart_ = first;
    floatMode_ = threadFloatMode();
    done_.store(0, std::memory_order_relaxed);
    const uint64_t word = makeWord(jobOf(claim_.load(std::memory_order_relaxed)) + 1, parts);
    claim_.store(word, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sleepers_ > 0)
            wake_.notify_all();
    }

    runClaims(0, word);

    if (done_.load(std::memory_order_acquire) == parts)
        return;
    const auto waitStart = std::chrono::steady_clock::now();
    for (int spins = 0; done_.load(std::memory_order_acquire) != parts; ++spins)
        spinOnce(spins);
    // A helper kept from its part (the machine is busy) holds the whole job
    // up; the next jobs then run on the caller alone for a while.
    if (std::chrono::steady_clock::now() - waitStart > kLongWait)
        aloneRuns_ = kAloneRuns;
}

void RenderCrew::runClaims(int32_t own, uint64_t word)
{
    const uint64_t job = jobOf(word);
    const int32_t parts = partsOf(word);
    // Its own part first (so that each thread keeps working on the same
    // voices, whose state stays in its cache), then any still unclaimed.
    for (int32_t k = 0; k < parts; ++k) {
        const int32_t p = (own + k) % parts;
        if (claimPart(word, job, p)) {
            if (threadFloatMode() != floatMode_)
                setThreadFloatMode(floatMode_);
            job_(context_, firstPart_ + p);
            if (own != 0)
                helperParts_.fetch_add(1, std::memory_order_relaxed);
            done_.fetch_add(1, std::memory_order_acq_rel);
        }
        if (jobOf(word) != job)
            return;
    }
}

bool RenderCrew::claimPart(uint64_t& word, uint64_t job, int32_t part)
{
    const uint64_t bit = uint64_t{1} << part;
    while (jobOf(word) == job && (word & bit) == 0)
        if (claim_.compare_exchange_weak(word, word | bit, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    return false;
}

void RenderCrew::helperLoop(int32_t index)
{
    uint64_t seenJob = 0;
    for (;;) {
        uint64_t word = claim_.load(std::memory_order_acquire);
        const auto idleSince = std::chrono::steady_clock::now();
        for (int spins = 0; jobOf(word) == seenJob && !stopping_.load(std::memory_order_relaxed); ++spins) {
            spinOnce(spins);
            word = claim_.load(std::memory_order_acquire);
            if (spins % kSpinsPerYield == 0 && std::chrono::steady_clock::now() - idleSince > kIdleBeforeSleep)
                break;
        }
        if (jobOf(word) == seenJob) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleepers_;
            wake_.wait(lock, [&] {
                return stopping_.load(std::memory_order_relaxed)
                       || jobOf(claim_.load(std::memory_order_acquire)) != seenJob;
            });
            --sleepers_;
            if (stopping_.load(std::memory_order_relaxed))
                return;
            word = claim_.load(std::memory_order_acquire);
        }
        // The word was read with acquire: the job's fields are visible here.
        seenJob = jobOf(word);
        runClaims(index, word);
    }
}

} // namespace orvel::fm
