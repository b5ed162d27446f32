/*
 * Renders a list of patches into mid and side signals at three probe notes. listen starts one task
 * per probe index through a starter, runs any task that could not be started on the calling
 * thread, then waits on every started future. Each task goes through listenTask, renderCandidates
 * and renderOne, building a fresh engine per patch. Tasks share only the read-only render list and
 * the cancel flag, and each writes its own probe slot and its own done entry. The result is
 * complete only when each task returned normally and rendered the whole list.
 */
#include "mutate/probe_render.h"

#include <algorithm>
#include <memory>

#include "fm/engine.h"
#include "fm/scoped_flush_to_zero.h"
#include "fm/timed_note.h"
#include "mutate/safe_convert.h"

namespace MutateSearch
{

namespace
{

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

void renderOne(const orvel::fm::Patch& patch, int32_t note, std::vector<float>& mid, std::vector<float>& side)
{
    // The copy is sanitised so the engine gets a complete value list while the caller's patch
    // stays untouched.
    orvel::fm::Patch copy = patch;
    copy.sanitise();
    auto engine = std::make_unique<orvel::fm::Engine>(kProbeSampleRate, copy);

    // Note-on at 0.05 s with velocity 100 and release at 0.75 s, the times analyse assumes.
    engine->addTimedEvent(orvel::fm::timedNote(0.05, note, 100.0));
    engine->addTimedEvent(orvel::fm::timedNote(0.75, note, 0.0));

    constexpr int32_t block = 128;
    mid.assign(kProbeLength, 0.0f);
    side.assign(kProbeLength, 0.0f);
    float left[block];
    float right[block];
    // With 41600 samples and blocks of 128 this runs 325 blocks exactly; the inner bound guards a
    // last partial block.
    for (int32_t m = 0; m * block < kProbeLength; ++m)
    {
        engine->process(left, right, block, static_cast<double>(m * block) / kProbeSampleRate);
        // Patches the engine retires are deleted after every block, so none pile up over the
        // render.
        while (orvel::fm::Patch* retired = engine->takeRetiredPatch())
            delete retired;
        for (int32_t j = 0; j < block && m * block + j < kProbeLength; ++j)
        {
            // Mid is (L+R)/2 and side is (L-R)/2, e.g. L 0.4 and R 0.2 give mid 0.3 and side 0.1.
            mid[static_cast<size_t>(m * block + j)] = left[j] * 0.5f + right[j] * 0.5f;
            side[static_cast<size_t>(m * block + j)] = left[j] * 0.5f - right[j] * 0.5f;
        }
    }
}

} // namespace

std::future<void> startAsyncTask(std::function<void()> task)
{
    return std::async(std::launch::async, std::move(task));
}

std::vector<std::vector<float>> renderCandidates(const std::vector<orvel::fm::Patch>& renderList, double note,
                                                 std::vector<std::vector<float>>& sideList,
                                                 const std::atomic<bool>* cancel)
{
    // NaN gives 60; the result is then held to 0..127, e.g. 48.9 gives 48 and 200 gives 127.
    const int32_t key = std::min(127, std::max(0, truncToInt(note, 60)));
    std::vector<std::vector<float>> mids;
    mids.reserve(renderList.size());
    for (const auto& patch : renderList)
    {
        // Checked before each patch, so a cancel leaves both lists shorter than renderList;
        // sideList is appended to, never cleared.
        if (cancelled(cancel))
            break;
        std::vector<float> mid, side;
        renderOne(patch, key, mid, side);
        mids.push_back(std::move(mid));
        sideList.push_back(std::move(side));
    }
    return mids;
}

bool listenTask(int32_t probeIndex, const std::vector<orvel::fm::Patch>& renderList, ProbeRender& slot,
                const std::atomic<bool>* cancel)
{
    // Filter and release tails decay into denormal numbers; flushed, they cost nothing.
    orvel::fm::ScopedFlushToZero flushToZero;
    const int32_t i = std::min(2, std::max(0, probeIndex));
    std::vector<std::vector<float>> sides;
    std::vector<std::vector<float>> mids = renderCandidates(renderList, kProbeNotes[i], sides, cancel);
    // False exactly when cancellation cut the list short.
    const bool whole = mids.size() == renderList.size();
    slot.mid = std::move(mids);
    slot.side = std::move(sides);
    return whole;
}

ListenResult listen(const std::vector<orvel::fm::Patch>& renderList, const ListenControl& control)
{
    ListenResult result;
    const TaskStarter start = control.startTask != nullptr ? control.startTask : &startAsyncTask;
    bool done[3] = {};
    bool failed[3] = {};

    // Everything is captured by reference, which holds because each started future is waited on
    // below before listen returns.
    auto body = [&renderList, &result, &done, &control](int32_t i) {
        done[i] = listenTask(i, renderList, result.probes[static_cast<size_t>(i)], control.cancel);
    };

    std::future<void> futures[3];
    bool started[3] = {};
    for (int32_t i = 0; i < 3; ++i)
    {
        try
        {
            futures[i] = start([&body, i] { body(i); });
            // A starter that returns an invalid future counts as not started, and the task then
            // runs inline.
            started[i] = futures[i].valid();
        }
        catch (...)
        {
            started[i] = false; // no thread: the task runs here below
        }
    }
    // Inline runs come after all starts, so they overlap with the threaded tasks.
    for (int32_t i = 0; i < 3; ++i)
    {
        if (started[i])
            continue;
        try
        {
            body(i);
        }
        catch (...)
        {
            failed[i] = true;
        }
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        if (!started[i])
            continue;
        try
        {
            // get rethrows any exception the task threw, which is recorded as a failure.
            futures[i].get();
        }
        catch (...)
        {
            failed[i] = true;
        }
    }

    result.complete = true;
    for (int32_t i = 0; i < 3; ++i)
    {
        // Partial renders from a cancelled task are counted too.
        result.renders += static_cast<int32_t>(result.probes[static_cast<size_t>(i)].mid.size());
        if (failed[i] || !done[i])
            result.complete = false;
    }
    return result;
}

} // namespace MutateSearch
