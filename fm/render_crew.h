#pragma once

// Helper threads that share the work of one offline render: the thread that
// owns the crew hands it a job split into parts and returns when every part
// is done. Each thread, the caller among them, claims a part of its own
// first (its data stays in its cache from job to job) and then any part
// still unclaimed, so a job never waits for a helper that has not started:
// on a busy machine the caller simply does more of the parts itself, and
// after a long wait for a helper that lost its core it runs the next jobs
// alone. Made for jobs of tens of microseconds, many per second (an engine's
// voices through one block), so helpers wait for the next job spinning a
// while before they sleep.
//
// Never used on an audio thread: it starts threads, and the caller waits for
// the parts its helpers have claimed.
//
// Threads: one thread at a time calls run (the crew's owner); the helpers run
// the parts they claim, each with the floating-point mode of the caller.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace orvel::fm {

class RenderCrew {
public:
    // A job: part `part` of the work described by `context`.
    using Job = void (*)(void* context, int32_t part);

    // A crew of `helpers` helper threads (none for 0 or less), started by
    // the first job that can use them.
    explicit RenderCrew(int32_t helpers);
    // Stops and joins the helpers.
    ~RenderCrew();
    RenderCrew(const RenderCrew&) = delete;
    RenderCrew& operator=(const RenderCrew&) = delete;

    // The threads that can work on a job at once: the helpers and the caller.
    int32_t size() const { return helperCount_ + 1; }

    // Runs job(context, p) once for every p in 0..parts-1, each on one of
    // the crew's threads or the caller's. Returns when all parts have ended;
    // what they wrote is then visible to the caller.
    void run(int32_t parts, Job job, void* context);

    // Parts the helpers have run so far (the rest ran on the caller).
    int64_t helperParts() const { return helperParts_.load(std::memory_order_relaxed); }

    // The helpers a render should ask for on this machine: one less than the
    // processors the process may run on, at most `limit`.
    static int32_t helpersFor(int32_t limit);

    // The most parts one round of a job hands out (more run in rounds), and
    // so the most threads a crew has.
    static constexpr int32_t kMaxParts = 32;

private:
    // True when the crew has helpers (started on the first call).
    bool startHelpers();
    void runRound(int32_t parts, int32_t first, Job job, void* context);
    // Claims and runs parts of the job of `word` (the claim word as this
    // thread read it), thread `own`'s part first, until none is left or the
    // job is over.
    void runClaims(int32_t own, uint64_t word);
    // Claims part `part` of job `job`; false when it is taken or the job is
    // over. `word` follows the claim word.
    bool claimPart(uint64_t& word, uint64_t job, int32_t part);
    // Helper `index` (1 and up: the caller is 0).
    void helperLoop(int32_t index);

    int32_t helperCount_; // fewer when the system refused threads
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false}; // set under mutex_
    int32_t aloneRuns_ = 0; // jobs the caller runs alone (owner's thread only)
    int32_t sleepers_ = 0;  // guarded by mutex_

    // The current job, written before its claim word is published and read
    // by the threads that claim its parts (the caller waits for them before
    // it writes the next).
    Job job_ = nullptr;
    void* context_ = nullptr;
    int32_t firstPart_ = 0;
    unsigned int floatMode_ = 0;
    // The claim word: the job's number, its part count and a bit for each
    // claimed part. A thread that claims a part has read the word that
    // published its job.
    std::atomic<uint64_t> claim_{0};
    std::atomic<int32_t> done_{0};
    std::atomic<int64_t> helperParts_{0};
};

} // namespace orvel::fm
