// The layer B worker when an allocation on its thread fails: every allocation
// of a MUTATE, RESET, UNDO and preset choice is made to fail in turn. After
// each, the worker answers the next command, and the state (the current
// patch, its text, generation and history) is either the one from before the
// command or the one the command makes, and always carries what engine B
// plays.

#include <gtest/gtest.h>

#include "plugin/patch_threads_test_support.h"

#include "processor/core/preset_list.h"
#include "support/allocation_counter.h"

#include <cstdint>
#include <functional>
#include <string>

using namespace plugin_test;
using W = StringsProcessor::BWorker;
using orvel::fm::Patch;

namespace
{

struct WorkerState
{
    std::string patch; // the current patch as text
    int32_t generation = 0;
    int32_t historySize = 0;
};

WorkerState stateOf(W& worker)
{
    return {Patch::toJson(worker.getCurrentPatch()), worker.generation.load(), worker.historySize.load()};
}

bool operator==(const WorkerState& a, const WorkerState& b)
{
    return a.patch == b.patch && a.generation == b.generation && a.historySize == b.historySize;
}

// The worker's status, its patch text and the saved-state text agree with
// each other and with what engine B plays.
void expectStateCarriesWhatIsHeard(StringsProcessor& p, W& worker, const std::string& what)
{
    const Patch& current = worker.getCurrentPatch();
    EXPECT_EQ(worker.historySize.load(), static_cast<int32_t>(worker.getHistory().size())) << what;
    EXPECT_FALSE(worker.mutating.load()) << what;
    {
        std::lock_guard<std::mutex> lock(worker.patchLock);
        EXPECT_TRUE(worker.currentPatchJson == Patch::toJson(current)) << what;
    }
    EXPECT_TRUE(currentJson(p.getSynthEngine().engineB()) == expectedLayerB(p, current)) << what;
    const std::string saved = worker.patchTextForState();
    if (worker.generation.load() > 0)
    {
        EXPECT_TRUE(saved == Patch::toJson(current)) << what;
    }
    else
    {
        // No patch text: a restored state plays the preset at "layer_b".
        const int index = worker.currentPresetIndex.load();
        EXPECT_TRUE(saved.empty()) << what;
        EXPECT_EQ(index, juce::roundToInt(p.getLayerBParameter()->convertFrom0to1(p.getLayerBParameter()->getValue())))
            << what;
        EXPECT_TRUE(sanitisedJson(current) == sanitisedJson(PresetList::current().at(static_cast<size_t>(index)).patch))
            << what;
    }
}

// Two offered presets of one voice per note (mono or legato, no unison),
// whose level measurement is quick: the test makes each step hundreds of
// times. The first two presets when there are none.
std::pair<int, int> quickPresets()
{
    std::vector<int> found;
    const auto& list = PresetList::current();
    for (size_t i = 0; i < list.size() && found.size() < 2; ++i)
        if (list[i].patch.getValue("voice.mode") != 0.0 && list[i].patch.getValue("voice.unison.voices") <= 1.0)
            found.push_back(static_cast<int>(i));
    if (found.size() < 2)
        return {0, 1};
    return {found[0], found[1]};
}

// Under the sanitizers every allocation takes several times as long: there
// every fifth allocation of a step fails in turn, to keep within the time
// a test may take.
#if defined(__SANITIZE_ADDRESS__)
#define ORVEL_WORKER_OOM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEL_WORKER_OOM_SANITIZED 1
#endif
#endif
#ifndef ORVEL_WORKER_OOM_SANITIZED
#define ORVEL_WORKER_OOM_SANITIZED 0
#endif
constexpr long kFailStride = ORVEL_WORKER_OOM_SANITIZED ? 5 : 1;

// The seed state every MUTATE press of the test starts from. The worker's own
// seed is random and advances with every press; from a fixed one each press
// makes the same candidates, renders and allocations, so that "allocation k"
// names the same point of the press in every run.
constexpr uint32_t kPressSeed = 0x2f6b91c3u;

// The longest the test waits for the worker's answer to one step. A press
// takes a few tenths of a second on a quiet 8-core machine and at most 4.4 s
// was measured with every core busy (load 30, four copies of this test beside
// other builds); a failed allocation adds at most one more generation of
// renders. Load alone does not come near two minutes: the bound is there so
// that a worker that really stopped answering fails here, naming the failed
// allocation, instead of holding the test until ctest ends it. The first wait
// that runs out ends the waiting of the ones after it (ran_out_wait.h).
constexpr double kAnswerBoundMs = 2.0 * 60.0 * 1000.0;

// Waits for the worker's answer to a step: the worker found its queue empty
// after the command, and the feeder has handed over what the command made.
::testing::AssertionResult answered(StringsProcessor& p)
{
    return settle(p, kAnswerBoundMs);
}

// The steps in the order a user takes them, each from the state the ones
// before it made: choose a preset, MUTATE, RESET, UNDO.
struct Step
{
    const char* what;
    // Makes the step (a command, or the "layer_b" change of a preset choice).
    std::function<void(StringsProcessor&, int presetA, int presetB)> run;
    // Takes a made step back (run without failures).
    std::function<void(StringsProcessor&, int presetA, int presetB)> takeBack;
    // Whether `after` is the state the step makes from `before`; a MUTATE
    // result is any patch but the one before it.
    std::function<bool(const WorkerState& before, const WorkerState& after, int presetB)> made;
};

void post(StringsProcessor& p, int32_t kind)
{
    p.getWorker().post({kind, 0, {}});
}

std::string presetText(int index)
{
    return Patch::toJson(PresetList::current().at(static_cast<size_t>(index)).patch);
}

const Step kSteps[] = {
    {"PresetChoice", [](StringsProcessor& p, int, int b) { setLayerB(p, b); },
     [](StringsProcessor& p, int a, int) { setLayerB(p, a); },
     [](const WorkerState&, const WorkerState& after, int b) {
         return after.generation == 0 && after.historySize == 0 && after.patch == presetText(b);
     }},
    {"Mutate",
     [](StringsProcessor& p, int, int) {
         p.getWorker().setSeed(kPressSeed);
         post(p, W::mutate);
     },
     [](StringsProcessor& p, int, int) { post(p, W::undo); },
     [](const WorkerState& before, const WorkerState& after, int) {
         return after.generation == before.generation + 1 && after.historySize == before.historySize + 1
                && after.patch != before.patch;
     }},
    {"Reset", [](StringsProcessor& p, int, int) { post(p, W::revert); },
     [](StringsProcessor& p, int, int) { post(p, W::undo); },
     [](const WorkerState& before, const WorkerState& after, int b) {
         return after.generation == 0 && after.historySize == before.historySize + 1 && after.patch == presetText(b);
     }},
    {"Undo", [](StringsProcessor& p, int, int) { post(p, W::undo); },
     [](StringsProcessor& p, int, int) { post(p, W::revert); },
     [](const WorkerState& before, const WorkerState& after, int) {
         return after.generation == 1 && after.historySize == before.historySize - 1 && after.patch != before.patch;
     }},
};

} // namespace

class LayerBWorkerOutOfMemory : public ::testing::TestWithParam<size_t>
{
};

TEST_P(LayerBWorkerOutOfMemory, EachFailingAllocationLeavesAWorkingWorkerAndTheHeardState)
{
    if (!orvel::test::allocationsCounted())
        GTEST_SKIP() << "allocation functions cannot be replaced here";
    auto p = preparedProcessor();
    auto& worker = p->getWorker();
    setParameter(*p, "b_amount", 0.3f);
    const auto [presetA, presetB] = quickPresets();
    setLayerB(*p, presetA);
    ASSERT_TRUE(answered(*p));
    const size_t stepIndex = GetParam();
    for (size_t i = 0; i < stepIndex; ++i)
    {
        kSteps[i].run(*p, presetA, presetB);
        ASSERT_TRUE(answered(*p));
    }
    const Step& step = kSteps[stepIndex];
    const WorkerState before = stateOf(worker);

    // The step twice without a failure, each time taken back. The first run
    // builds what the step builds on its first use (process-wide tables,
    // cached analysis windows, room in the history); the second is counted,
    // and every run below makes its allocations in the same order.
    orvel::test::onlyOnThread(worker.getThreadId());
    long allocations = 0;
    for (int warmUp = 0; warmUp < 2; ++warmUp)
    {
        orvel::test::startCountingAllocations();
        step.run(*p, presetA, presetB);
        const ::testing::AssertionResult warmedUp = answered(*p);
        allocations = orvel::test::stopCountingAllocations();
        ASSERT_TRUE(warmedUp) << step.what << " without a failure: the worker stopped answering";
        ASSERT_TRUE(step.made(before, stateOf(worker), presetB)) << step.what << " without a failure";
        step.takeBack(*p, presetA, presetB);
        ASSERT_TRUE(answered(*p)) << step.what << " without a failure, taken back";
        ASSERT_TRUE(stateOf(worker) == before) << step.what << " without a failure, taken back";
    }

    for (long k = 0;; k += kFailStride)
    {
        const std::string what = std::string(step.what) + ", allocation " + std::to_string(k) + " of "
                                 + std::to_string(allocations) + " fails";
        orvel::test::failAllocationAfter(k);
        step.run(*p, presetA, presetB);
        const ::testing::AssertionResult settled = answered(*p);
        const bool failed = !orvel::test::allocationFailurePending();
        orvel::test::failAllocationAfter(-1);
        ASSERT_TRUE(settled) << what << ": the worker stopped answering";

        const WorkerState after = stateOf(worker);
        const bool made = step.made(before, after, presetB);
        EXPECT_TRUE(made || after == before) << what;
        expectStateCarriesWhatIsHeard(*p, worker, what);
        if (!failed)
        {
            // Every allocation of the step has failed once; this run had none.
            EXPECT_TRUE(made) << step.what << " without a failure";
            // Each run made the allocations of the first one: allocation k
            // named the same point of the step every time.
            EXPECT_EQ(k, (allocations + kFailStride - 1) / kFailStride * kFailStride)
                << step.what << ": the runs made other allocations than the first";
            break;
        }
        if (made)
        {
            step.takeBack(*p, presetA, presetB);
            ASSERT_TRUE(answered(*p)) << what << ", taken back";
            ASSERT_TRUE(stateOf(worker) == before) << what << ", taken back";
        }
    }
    orvel::test::onlyOnThread(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Steps, LayerBWorkerOutOfMemory, ::testing::Range<size_t>(0, 4),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kSteps[info.param].what; });
