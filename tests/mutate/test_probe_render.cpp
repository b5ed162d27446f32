// The listening step: three probe notes, cancellation between renders, tasks
// on the calling thread when their thread does not start, and the
// floating-point mode of the thread that runs a task.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "mutate/probe_render.h"
#include "mutate/sound_features.h"
#include "mutate_test_support.h"

using namespace MutateSearch;

namespace
{

std::future<void> startNothing(std::function<void()>)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Starts the first and the third task of a listen on threads of their own;
// the second finds no memory for its state.
std::future<void> startAllButTheSecond(std::function<void()> task)
{
    static std::atomic<int> calls { 0 };
    if (calls.fetch_add(1) % 3 == 1)
        throw std::bad_alloc();
    return startAsyncTask(std::move(task));
}

} // namespace

TEST(ProbeRenderThreaded, ThreeNotesOfEveryPatchInOrder)
{
    orvel::fm::Patch quiet = mutate_test::singleCarrierPatch();
    mutate_test::set(quiet, "ops.0.level", 0.2);
    const std::vector<orvel::fm::Patch> list { mutate_test::singleCarrierPatch(), quiet };
    const ListenResult heard = listen(list);
    ASSERT_TRUE(heard.complete);
    EXPECT_EQ(heard.renders, 6);
    double previousCentroid = 0.0;
    for (const ProbeRender& probe : heard.probes)
    {
        ASSERT_EQ(probe.mid.size(), 2u);
        ASSERT_EQ(probe.side.size(), 2u);
        ASSERT_EQ(probe.mid[0].size(), static_cast<size_t>(kProbeLength));
        const SoundFeatures loud = SoundFeatures::analyse(probe.mid[0], kProbeSampleRate);
        const SoundFeatures soft = SoundFeatures::analyse(probe.mid[1], kProbeSampleRate);
        ASSERT_FALSE(loud.invalid);
        EXPECT_GT(loud.rms, soft.rms * 2.0); // render-list order kept
        EXPECT_GT(loud.centroidHz, previousCentroid * 1.5); // notes 36, 48, 72 in that order
        previousCentroid = loud.centroidHz;
        // Nothing before the note-on at 0.05 s.
        for (size_t i = 0; i < 1600; ++i)
            ASSERT_EQ(probe.mid[0][i], 0.0f);
    }
}

TEST(ProbeRenderThreaded, TasksOnTheCallingThreadGiveTheSameSignalsAsThreadedOnes)
{
    const std::vector<orvel::fm::Patch> list { mutate_test::twoOperatorPatch() };
    const ListenResult threaded = listen(list);
    // No task starts; only the second does not (the others run beside it and
    // are waited for).
    for (TaskStarter start : { &startNothing, &startAllButTheSecond })
    {
        ListenControl here;
        here.startTask = start;
        const ListenResult local = listen(list, here);
        ASSERT_TRUE(local.complete);
        EXPECT_EQ(local.renders, 3);
        for (size_t p = 0; p < 3; ++p)
        {
            EXPECT_EQ(threaded.probes[p].mid, local.probes[p].mid);
            EXPECT_EQ(threaded.probes[p].side, local.probes[p].side);
        }
    }
}

TEST(ProbeRender, CancelledListenRendersNothingAndIsIncomplete)
{
    std::atomic<bool> cancel { true };
    const std::vector<orvel::fm::Patch> list { mutate_test::twoOperatorPatch(), mutate_test::twoOperatorPatch() };
    ListenControl control;
    control.cancel = &cancel;
    const ListenResult heard = listen(list, control);
    EXPECT_FALSE(heard.complete);
    EXPECT_EQ(heard.renders, 0);
    std::vector<std::vector<float>> sides;
    EXPECT_TRUE(renderCandidates(list, 48, sides, &cancel).empty());
    EXPECT_TRUE(sides.empty());
}

TEST(ProbeRender, AnyNoteNumberIsKeptInsideTheKeyboard)
{
    const std::vector<orvel::fm::Patch> list { mutate_test::singleCarrierPatch() };
    for (double note : { std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 200.0, -5.0 })
    {
        std::vector<std::vector<float>> sides;
        const auto mids = renderCandidates(list, note, sides);
        ASSERT_EQ(mids.size(), 1u);
        for (float v : mids[0])
            ASSERT_TRUE(std::isfinite(v));
    }
}

#if defined(__SSE__) || defined(__x86_64__)
TEST(ProbeRender, TaskLeavesTheFloatingPointModeOfItsThreadAsItFoundIt)
{
    const unsigned before = _mm_getcsr();
    _mm_setcsr(before & ~0x8040u); // flush-to-zero and denormals-are-zero off
    const std::vector<orvel::fm::Patch> list { mutate_test::singleCarrierPatch() };
    ProbeRender slot;
    ASSERT_TRUE(listenTask(1, list, slot, nullptr));
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
    _mm_setcsr(before);
    ASSERT_EQ(slot.mid.size(), 1u);
}
#endif
