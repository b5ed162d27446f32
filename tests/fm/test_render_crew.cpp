// The helper threads that share an offline render: every part of every job
// runs once, what the parts write is visible when run returns, and the
// helpers compute in the caller's floating-point mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fm/render_crew.h"
#include "fm/scoped_flush_to_zero.h"

namespace orvel::fm {
namespace {

struct Tally {
    std::vector<int32_t> runs;            // per part, written only by the part
    std::atomic<int32_t> concurrent{0};
    std::atomic<int32_t> mostConcurrent{0};
    std::vector<unsigned int> modes;      // per part
    std::vector<std::thread::id> threads; // per part
};

void countPart(void* context, int32_t part)
{
    Tally& t = *static_cast<Tally*>(context);
    const int32_t now = t.concurrent.fetch_add(1) + 1;
    int32_t most = t.mostConcurrent.load();
    while (now > most && !t.mostConcurrent.compare_exchange_weak(most, now)) {
    }
    t.runs[static_cast<size_t>(part)] += 1;
    t.modes[static_cast<size_t>(part)] = threadFloatMode();
    t.threads[static_cast<size_t>(part)] = std::this_thread::get_id();
    // Long enough that helpers get to claim parts.
    volatile double x = 0.0;
    for (int i = 0; i < 2000; ++i)
        x = x + 1.0;
    t.concurrent.fetch_sub(1);
}

void resize(Tally& t, int32_t parts)
{
    t.runs.assign(static_cast<size_t>(parts), 0);
    t.modes.assign(static_cast<size_t>(parts), 0u);
    t.threads.assign(static_cast<size_t>(parts), std::thread::id());
}

TEST(RenderCrewThreaded, EveryPartOfEveryJobRunsOnce)
{
    // Part counts below, at and above the crew's size (and above what one
    // round hands out), jobs back to back as an engine hands them out, with
    // pauses long enough for the helpers to fall asleep between some of them.
    for (const int32_t helpers : {0, 1, 3}) {
        RenderCrew crew(helpers);
        EXPECT_EQ(crew.size(), helpers + 1);
        Tally t;
        for (int32_t job = 0; job < 3000; ++job) {
            const int32_t parts = job % 100 == 0 ? 70 : 1 + job % 9;
            resize(t, parts);
            crew.run(parts, &countPart, &t);
            for (int32_t p = 0; p < parts; ++p)
                ASSERT_EQ(t.runs[static_cast<size_t>(p)], 1)
                    << "helpers " << helpers << ", job " << job << ", part " << p << " of " << parts;
            if (job % 1000 == 999)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_LE(t.mostConcurrent.load(), helpers + 1);
        crew.run(0, &countPart, &t); // nothing to do: returns at once
    }
}

TEST(RenderCrewThreaded, HelpersComputeInTheCallersFloatingPointMode)
{
    RenderCrew crew(3);
    Tally t;
    const unsigned int plain = threadFloatMode();
    for (int round = 0; round < 200; ++round) {
        const bool flush = round % 2 == 0;
        std::unique_ptr<ScopedFlushToZero> mode;
        if (flush)
            mode = std::make_unique<ScopedFlushToZero>();
        const unsigned int expected = threadFloatMode();
        EXPECT_EQ(expected != plain, flush);
        resize(t, 8);
        crew.run(8, &countPart, &t);
        for (int32_t p = 0; p < 8; ++p)
            ASSERT_EQ(t.modes[static_cast<size_t>(p)], expected) << "round " << round << ", part " << p;
    }
}

TEST(RenderCrewThreaded, WithoutHelpersTheCallerRunsEveryPart)
{
    RenderCrew crew(0);
    Tally t;
    resize(t, 5);
    crew.run(5, &countPart, &t);
    for (const std::thread::id& id : t.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(t.mostConcurrent.load(), 1);
}

// The caller's parts take a moment (so that helpers, busy machine or not,
// get to claim theirs); a helper that takes one holds it for 50 ms, as when
// it loses its core (long enough that the caller waits for it even when the
// caller itself loses its core for a while).
struct SlowHelperPart {
    std::thread::id caller;
    std::vector<std::thread::id> threads;
};

void slowWhenHelped(void* context, int32_t part)
{
    auto& c = *static_cast<SlowHelperPart*>(context);
    c.threads[static_cast<size_t>(part)] = std::this_thread::get_id();
    if (std::this_thread::get_id() != c.caller) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < until) {
    }
}

bool helped(const SlowHelperPart& c)
{
    return std::any_of(c.threads.begin(), c.threads.end(), [&](const std::thread::id& id) { return id != c.caller; });
}

// Jobs until a helper takes a part (a minute at most: on a loaded machine a
// woken helper may miss the caller's few hundred microseconds of parts many
// times in a row).
bool runUntilHelped(RenderCrew& crew, SlowHelperPart& c)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        c.threads.assign(4, std::thread::id());
        crew.run(4, &slowWhenHelped, &c);
        if (helped(c))
            return true;
    }
    return false;
}

TEST(RenderCrewThreaded, HelpersTakeParts)
{
    RenderCrew crew(3);
    SlowHelperPart c;
    c.caller = std::this_thread::get_id();
    EXPECT_TRUE(runUntilHelped(crew, c)) << "no helper took a part in a minute of jobs";
}

TEST(RenderCrewThreaded, AfterAHelperHeldAJobUpTheCallerWorksAlone)
{
    RenderCrew crew(3);
    SlowHelperPart c;
    c.caller = std::this_thread::get_id();
    ASSERT_TRUE(runUntilHelped(crew, c)) << "no helper took a part in a minute of jobs";
    // The helper held the job up: the next jobs run on the caller
    // alone, though the helpers are there to claim parts.
    for (int job = 0; job < 10; ++job) {
        c.threads.assign(4, std::thread::id());
        crew.run(4, &slowWhenHelped, &c);
        EXPECT_FALSE(helped(c)) << "job " << job << " after the wait was shared";
    }
}

} // namespace
} // namespace orvel::fm
