// The processor with its feeder and layer B worker running: knob moves and
// preset changes reach the engines, the worker's commands, history and
// restores, a full hand-over ring, tuning, offline renders and shutdown.

#include <gtest/gtest.h>

#include "plugin/patch_threads_test_support.h"

#include "processor/core/param_spec.h"
#include "processor/core/patch_builder.h"
#include "processor/core/preset_list.h"
#include "support/thread_count.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace plugin_test;
using Command = StringsProcessor::BWorker::Command;
using orvel::fm::Patch;

namespace
{

const Patch& preset(int index)
{
    return PresetList::current().at(static_cast<size_t>(index)).patch;
}

} // namespace

TEST(StringsProcessorPatchThreaded, FirstPresetArrivesWithItsLevelGain)
{
    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    auto& worker = p->getWorker();
    const int index = juce::roundToInt(p->getLayerBParameter()->convertFrom0to1(p->getLayerBParameter()->getValue()));
    EXPECT_EQ(worker.currentPresetIndex.load(), index);
    EXPECT_EQ(worker.generation.load(), 0);
    EXPECT_TRUE(currentJson(p->getSynthEngine().engineB()) == expectedLayerB(*p, preset(index)));
    EXPECT_DOUBLE_EQ(p->getSynthEngine().getLayerBGainTarget(), PatchBuilder::makeLevelledCopy(preset(index)).levelGain);
    EXPECT_TRUE(currentJson(p->getSynthEngine().engineA()) == sanitisedJson(PatchBuilder::buildLayerA(soundValues(*p))));
}

TEST(StringsProcessorPatchThreaded, KnobChangesRebuildOnlyTheirLayer)
{
    struct Case
    {
        const char* id;
        float value;
        bool layerA;
        bool layerB;
    };
    const Case cases[] = {
        {"swell", 0.8f, true, false},
        {"octave", 1.0f, true, false},
        {"b_attack", 0.9f, false, true},
        {"b_release", 0.1f, false, true},
        {"mode", 0.0f, true, true},
        {"tone", 0.1f, false, false},
        {"mix", 0.6f, false, false},
    };
    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    auto& feeder = p->getFeeder();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const Patch* beforeA = &p->getSynthEngine().engineA()->currentPatch();
        const Patch* beforeB = &p->getSynthEngine().engineB()->currentPatch();
        const int64_t a0 = feeder.layerAPushed.load(), b0 = feeder.layerBPushed.load();
        const int64_t gains0 = feeder.gainsPushed.load();
        setParameter(*p, c.id, c.value);
        const int64_t passes = feeder.passes.load();
        ASSERT_TRUE(renderUntil(*p, [&] { return feeder.passes.load() >= passes + 3; }));
        ASSERT_TRUE(settle(*p));
        EXPECT_EQ(feeder.layerAPushed.load() - a0, c.layerA ? 1 : 0);
        EXPECT_EQ(feeder.layerBPushed.load() - b0, c.layerB ? 1 : 0);
        EXPECT_EQ(feeder.gainsPushed.load(), gains0) << "knob rebuilds carry no gain";
        EXPECT_EQ(&p->getSynthEngine().engineA()->currentPatch() != beforeA, c.layerA);
        EXPECT_EQ(&p->getSynthEngine().engineB()->currentPatch() != beforeB, c.layerB);
        EXPECT_TRUE(currentJson(p->getSynthEngine().engineA())
                    == sanitisedJson(PatchBuilder::buildLayerA(soundValues(*p))));
        EXPECT_TRUE(currentJson(p->getSynthEngine().engineB()) == expectedLayerB(*p, p->getWorker().getCurrentPatch()));
    }
}

TEST(StringsProcessorPatchThreaded, LayerBChangeInstallsThePresetWithItsGain)
{
    auto p = preparedProcessor();
    setParameter(*p, "mix", 0.5f);  // audible: the new preset cross-fades in
    ASSERT_TRUE(settle(*p));
    for (int index : {10, 0, static_cast<int>(PresetList::current().size()) - 1})
    {
        SCOPED_TRACE(index);
        setLayerB(*p, index);
        ASSERT_TRUE(renderUntil(*p, [&] { return p->getWorker().currentPresetIndex.load() == index; }));
        ASSERT_TRUE(settle(*p));
        // The cross-fade ends within a few blocks.
        for (int i = 0; i < 20; ++i)
            runBlock(*p);
        EXPECT_FALSE(p->getSynthEngine().hasPendingLayerB());
        EXPECT_TRUE(currentJson(p->getSynthEngine().engineB()) == expectedLayerB(*p, preset(index)));
        EXPECT_DOUBLE_EQ(p->getSynthEngine().getLayerBGainTarget(),
                         PatchBuilder::makeLevelledCopy(preset(index)).levelGain);
        EXPECT_EQ(p->getWorker().generation.load(), 0);
        EXPECT_EQ(p->getWorker().historySize.load(), 0);
    }
}

TEST(StringsProcessorWorkerQueue, LeadingSelectionsCollapseToTheLast)
{
    using W = StringsProcessor::BWorker;
    struct Case
    {
        std::vector<std::pair<int, int>> queue;     // (kind, index)
        std::vector<std::pair<int, int>> executed;
    };
    const Case cases[] = {
        {{{W::select, 3}, {W::select, 5}, {W::select, 7}, {W::mutate, 0}, {W::select, 2}},
         {{W::select, 7}, {W::mutate, 0}, {W::select, 2}}},
        {{{W::select, 1}}, {{W::select, 1}}},
        {{{W::mutate, 4}, {W::select, 1}, {W::select, 2}}, {{W::mutate, 4}, {W::select, 2}}},
        {{{W::restore, 4}, {W::select, 1}, {W::select, 9}}, {{W::restore, 4}, {W::select, 9}}},
        {{{W::select, 1}, {W::restore, 2}, {W::select, 3}}, {{W::select, 1}, {W::restore, 2}, {W::select, 3}}},
        {{{W::undo, 0}, {W::revert, 0}}, {{W::undo, 0}, {W::revert, 0}}},
        {{}, {}},
    };
    for (const auto& c : cases)
    {
        std::deque<Command> queue;
        for (const auto& [kind, index] : c.queue)
            queue.push_back({kind, index, {}});
        std::vector<std::pair<int, int>> executed;
        Command next;
        while (W::takeNext(queue, next))
            executed.emplace_back(next.kind, next.index);
        EXPECT_EQ(executed, c.executed);
    }
}

TEST(StringsProcessorWorkerThreaded, BurstOfSelectionsRunsOnlyTheLast)
{
    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    auto& worker = p->getWorker();
    const int64_t applied = worker.patchesApplied.load();
    setLayerB(*p, 29);
    // A MUTATE keeps the worker busy while the selections queue up behind it.
    worker.post({StringsProcessor::BWorker::mutate, 0, {}});
    for (int i = 0; i < 30; ++i)
        worker.post({StringsProcessor::BWorker::select, i, {}});
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(worker.currentPresetIndex.load(), 29);
    EXPECT_EQ(worker.generation.load(), 0);
    // The poll's selection of 29 (if it came first), the MUTATE, select 29.
    EXPECT_LE(worker.patchesApplied.load() - applied, 3);
    EXPECT_TRUE(currentJson(p->getSynthEngine().engineB()) == expectedLayerB(*p, preset(29)));
}

// A selection whose level measurement is under way when a newer selection
// arrives is dropped unfinished: the newer one starts at once, and the
// dropped preset never reaches engine B. Each attempt changes the preset
// a few milliseconds after asking for a preset whose measurement takes
// longer; an attempt whose first selection was done (or not yet started) by
// then drops nothing, so the attempts go on until one has dropped a
// selection. On a busy machine the worker may not even have woken within
// the pause: the pause doubles from attempt to attempt (4 to 64 ms, then
// again), and the attempts go on for a minute, or for 20 attempts when those
// take longer, as long as those end within two and a half minutes. A row
// whose attempts all dropped nothing ends the trying of the rows after it:
// each of those makes one attempt, so a worker that never drops fails the
// test within one row's time.
TEST(StringsProcessorWorkerThreaded, SelectionUnderWayIsDroppedForANewerOne)
{
    constexpr int kLeastAttempts = 20;
    constexpr auto kAttemptsTime = std::chrono::seconds(60);
    constexpr auto kLeastAttemptsTime = std::chrono::seconds(150);
    using W = StringsProcessor::BWorker;
    const auto& list = PresetList::current();
    const int heavy = PresetList::indexOfName(list, "Mega Unison Digital");
    ASSERT_GE(heavy, 0);
    const int target = 3;
    Patch restored = preset(target);
    restored.setValue("ops.0.env.release", 3.25);
    const std::string text = Patch::toJson(restored);

    struct Case
    {
        const char* what;
        bool byParameter;  // the selections follow "layer_b" instead of commands
        int secondKind;    // the command posted second
        bool drops;        // the selection of the heavy preset is superseded
        int expectGeneration;
    };
    const Case cases[] = {
        {"layer_b moves on", true, W::select, true, 0},
        {"a newer selection", false, W::select, true, 0},
        {"a restore", false, W::restore, true, 1},
        // What a MUTATE starts from is the selection before it, which is
        // never dropped for it (the selection that follows "layer_b" to the
        // same preset may be dropped for the selection command).
        {"a MUTATE", false, W::mutate, false, 1},
    };
    const char* rowInVain = nullptr;  // the first dropping row none of whose attempts dropped
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto p = preparedProcessor();
        ASSERT_TRUE(settle(*p));
        auto& worker = p->getWorker();
        bool dropped = false;
        int attempts = 0;
        const auto attemptsStart = std::chrono::steady_clock::now();
        const bool oneAttempt = c.drops && rowInVain != nullptr;
        auto anotherAttempt = [&](int attempt) {
            if (attempt == 0)
                return true;
            if (oneAttempt)
                return false;
            const auto spent = std::chrono::steady_clock::now() - attemptsStart;
            return spent < kAttemptsTime || (attempt < kLeastAttempts && spent < kLeastAttemptsTime);
        };
        for (int attempt = 0; !dropped && anotherAttempt(attempt); ++attempt)
        {
            attempts = attempt + 1;
            SCOPED_TRACE(attempt);
            // Away from both presets first.
            setLayerB(*p, 0);
            worker.post({W::select, 0, {}});
            ASSERT_TRUE(settle(*p));
            const int64_t applied = worker.patchesApplied.load();
            const int64_t dropsBefore = worker.selectionsDropped.load();
            const int second = c.secondKind == W::mutate ? heavy : target;
            // As the editor does it: "layer_b" first, then the command.
            setLayerB(*p, heavy);
            if (!c.byParameter)
                worker.post({W::select, heavy, {}});
            runBlock(*p);
            std::this_thread::sleep_for(std::chrono::milliseconds(4 << (attempt % 5)));
            if (c.byParameter)
                setLayerB(*p, target);
            else
            {
                setLayerB(*p, second);
                worker.post({c.secondKind, second, c.secondKind == W::restore ? text : std::string()});
            }
            ASSERT_TRUE(settle(*p));
            const int64_t drops = worker.selectionsDropped.load() - dropsBefore;
            dropped = drops > 0;
            EXPECT_GE(worker.patchesApplied.load() - applied, 1);
            EXPECT_EQ(worker.currentPresetIndex.load(), second);
            EXPECT_EQ(worker.generation.load(), c.expectGeneration);
            const Patch& expected = c.secondKind == W::restore  ? restored
                                    : c.secondKind == W::mutate ? worker.getCurrentPatch()
                                                                : preset(target);
            if (c.secondKind == W::mutate)
            {
                // The MUTATE started from the heavy preset.
                ASSERT_EQ(worker.getHistory().size(), 1u);
                EXPECT_TRUE(sanitisedJson(worker.getHistory().back().patch) == sanitisedJson(preset(heavy)));
            }
            else
            {
                EXPECT_TRUE(sanitisedJson(worker.getCurrentPatch()) == sanitisedJson(expected));
            }
            EXPECT_TRUE(currentJson(p->getSynthEngine().engineB()) == expectedLayerB(*p, expected));
            if (!c.drops)
                break;
        }
        if (c.drops && oneAttempt)
        {
            EXPECT_TRUE(dropped) << "not tried further: the one attempt dropped nothing (the attempts of the row \""
                                 << rowInVain << "\" all ran out without a drop)";
        }
        else if (c.drops)
        {
            EXPECT_TRUE(dropped) << "none of " << attempts << " attempts dropped the selection under way";
            if (!dropped)
                rowInVain = c.what;
        }
    }
}

TEST(StringsProcessorWorkerThreaded, MutateResetUndo)
{
    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    auto& worker = p->getWorker();
    using W = StringsProcessor::BWorker;
    const std::string base = Patch::toJson(worker.getCurrentPatch());

    // RESET and UNDO with nothing to go back to do nothing.
    worker.post({W::revert, 0, {}});
    worker.post({W::undo, 0, {}});
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(worker.generation.load(), 0);
    EXPECT_TRUE(Patch::toJson(worker.getCurrentPatch()) == base);

    worker.post({W::mutate, 0, {}});
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(worker.generation.load(), 1);
    EXPECT_EQ(worker.historySize.load(), 1);
    const std::string mutated = Patch::toJson(worker.getCurrentPatch());
    EXPECT_FALSE(mutated == base);
    {
        std::lock_guard<std::mutex> lock(worker.patchLock);
        EXPECT_TRUE(worker.currentPatchJson == mutated);
    }
    EXPECT_TRUE(currentJson(p->getSynthEngine().engineB()) == expectedLayerB(*p, worker.getCurrentPatch()));

    worker.post({W::revert, 0, {}});
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(worker.generation.load(), 0);
    EXPECT_EQ(worker.historySize.load(), 2);
    EXPECT_TRUE(Patch::toJson(worker.getCurrentPatch()) == base);

    worker.post({W::undo, 0, {}});
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(worker.generation.load(), 1);
    EXPECT_TRUE(Patch::toJson(worker.getCurrentPatch()) == mutated);

    worker.post({W::undo, 0, {}});
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(worker.generation.load(), 0);
    EXPECT_EQ(worker.historySize.load(), 0);
    EXPECT_TRUE(Patch::toJson(worker.getCurrentPatch()) == base);
    EXPECT_TRUE(currentJson(p->getSynthEngine().engineB()) == expectedLayerB(*p, worker.getCurrentPatch()));
}

TEST(StringsProcessorWorkerThreaded, HistoryKeepsTheNewest32OnEveryPath)
{
    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    auto& worker = p->getWorker();
    using W = StringsProcessor::BWorker;
    // Every direction off: the search takes the first acceptable candidate.
    for (int i = 0; i < 40; ++i)
        worker.post({W::mutate, 0, {}});
    // Forty searches take about 50 s in the sanitizer build, close to the
    // usual minute that tells a hang: this wait gets four minutes in all.
    ASSERT_TRUE(settle(*p, 240000.0));
    EXPECT_EQ(worker.generation.load(), 40);
    EXPECT_EQ(worker.historySize.load(), 32);
    ASSERT_EQ(worker.getHistory().size(), 32u);
    EXPECT_EQ(worker.getHistory().front().generation, 8) << "the oldest 8 states are gone";
    EXPECT_EQ(worker.getHistory().back().generation, 39);
    const std::string fortieth = Patch::toJson(worker.getCurrentPatch());

    // RESET pushes the state it leaves, and still keeps at most 32.
    worker.post({W::revert, 0, {}});
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(worker.generation.load(), 0);
    EXPECT_EQ(worker.historySize.load(), 32);
    EXPECT_EQ(worker.getHistory().front().generation, 9);

    worker.post({W::undo, 0, {}});
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(worker.generation.load(), 40);
    EXPECT_TRUE(Patch::toJson(worker.getCurrentPatch()) == fortieth);
}

TEST(StringsProcessorWorkerThreaded, RestoreCommands)
{
    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    auto& worker = p->getWorker();
    using W = StringsProcessor::BWorker;
    const int index = worker.currentPresetIndex.load();
    Patch restored = preset(5);
    restored.setValue("ops.0.env.release", 3.25);
    restored.name = "Restored";
    const std::string text = Patch::toJson(restored);

    struct Case
    {
        const char* what;
        std::string json;
        int expectGeneration;
        std::string expectPatch;
    };
    const Case cases[] = {
        {"valid text", text, 1, text},
        {"empty text", "", 0, sanitisedJson(preset(index))},
        {"not a patch", "{\"voice\": [", 0, sanitisedJson(preset(index))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        worker.post({W::mutate, 0, {}});
        worker.post({W::restore, index, c.json});
        ASSERT_TRUE(settle(*p));
        EXPECT_EQ(worker.generation.load(), c.expectGeneration);
        EXPECT_EQ(worker.historySize.load(), 0);
        EXPECT_EQ(worker.currentPresetIndex.load(), index);
        EXPECT_TRUE(sanitisedJson(worker.getCurrentPatch()) == c.expectPatch);
        EXPECT_TRUE(currentJson(p->getSynthEngine().engineB()) == expectedLayerB(*p, worker.getCurrentPatch()));
        // The idle poll leaves a restored patch alone.
        const int64_t applied = worker.patchesApplied.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(worker.patchesApplied.load(), applied);
    }

    // RESET after a restore goes to the preset as stored.
    worker.post({W::restore, index, text});
    worker.post({W::revert, 0, {}});
    ASSERT_TRUE(settle(*p));
    EXPECT_TRUE(sanitisedJson(worker.getCurrentPatch()) == sanitisedJson(preset(index)));
}

TEST(StringsProcessorWorkerThreaded, CommandIndexOutsideTheListIsClamped)
{
    const int last = static_cast<int>(PresetList::current().size()) - 1;
    const std::pair<int, int> cases[] = {{last + 50, last}, {-3, 0}};
    for (const auto& [commandIndex, presetIndex] : cases)
    {
        SCOPED_TRACE(commandIndex);
        auto p = preparedProcessor();
        setLayerB(*p, presetIndex);
        ASSERT_TRUE(settle(*p));
        p->getWorker().post({StringsProcessor::BWorker::select, commandIndex, {}});
        ASSERT_TRUE(settle(*p));
        EXPECT_TRUE(sanitisedJson(p->getWorker().getCurrentPatch()) == sanitisedJson(preset(presetIndex)));
    }
}

TEST(StringsProcessorWorkerThreaded, StateSavedBeforeARestoreIsAppliedKeepsIt)
{
    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    auto& worker = p->getWorker();
    using W = StringsProcessor::BWorker;
    const int index = worker.currentPresetIndex.load();
    EXPECT_TRUE(worker.patchTextForState() == std::string());

    Patch restored = preset(index);
    restored.setValue("ops.1.level", 0.42);
    // The text as the worker writes it back once applied.
    Patch parsed;
    ASSERT_TRUE(Patch::fromJson(Patch::toJson(restored), parsed, nullptr));
    const std::string text = Patch::toJson(parsed);

    // Queued behind a MUTATE, so the worker cannot have applied it yet.
    worker.post({W::mutate, 0, {}});
    worker.post({W::restore, index, text});
    EXPECT_TRUE(worker.patchTextForState() == text);
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(worker.generation.load(), 1);
    EXPECT_TRUE(worker.patchTextForState() == text);

    // Two restores queued: the newer one counts until both are applied.
    const std::string second = sanitisedJson(preset(3));
    worker.post({W::mutate, 0, {}});
    worker.post({W::restore, index, text});
    worker.post({W::restore, index, second});
    EXPECT_TRUE(worker.patchTextForState() == second);
    ASSERT_TRUE(settle(*p));
    EXPECT_TRUE(worker.patchTextForState() == second);

    // A selection queued after a restore replaces it.
    worker.post({W::mutate, 0, {}});
    worker.post({W::restore, index, text});
    worker.post({W::select, index, {}});
    ASSERT_TRUE(settle(*p));
    EXPECT_TRUE(worker.patchTextForState() == std::string());
    EXPECT_EQ(worker.generation.load(), 0);
}

TEST(StringsProcessorFeederThreaded, FullRingKeepsTheNewestEntry)
{
    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    auto& feeder = p->getFeeder();
    const int64_t pushed = feeder.entriesPushed.load();

    // No blocks now: nothing drains the ring while swell moves on every pass.
    // Every wait of the test, for the entry held and for the feeder's passes,
    // ends one minute after the knob moves began.
    int step = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(60);
    auto passesReach = [&](int64_t passes) {
        while (feeder.passes.load() < passes && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return feeder.passes.load() >= passes;
    };
    bool passing = true;
    while (passing && !feeder.holdingEntry.load() && std::chrono::steady_clock::now() < end)
    {
        setParameter(*p, "swell", float(step++ % 50) / 100.0f);
        passing = passesReach(feeder.passes.load() + 1);
    }
    ASSERT_TRUE(passing) << "the feeder made no pass after knob move " << step << " within 60 s of the first ("
                         << feeder.passes.load() << " passes)";
    ASSERT_TRUE(feeder.holdingEntry.load()) << "the feeder held no entry after 60 s of knob moves ("
                                            << feeder.entriesPushed.load() - pushed << " pushed)";
    EXPECT_EQ(feeder.entriesPushed.load() - pushed, 15);

    // Later builds replace the held entry's patch; the newest one arrives.
    for (float swell : {0.61f, 0.72f, 0.83f})
    {
        setParameter(*p, "swell", swell);
        ASSERT_TRUE(passesReach(feeder.passes.load() + 2))
            << "the feeder made no two passes after swell " << swell << " within 60 s of the first knob move ("
            << feeder.passes.load() << " passes)";
    }
    EXPECT_EQ(feeder.entriesPushed.load() - pushed, 15);
    ASSERT_TRUE(settle(*p));
    EXPECT_FALSE(feeder.holdingEntry.load());
    EXPECT_EQ(feeder.entriesPushed.load() - pushed, 16);
    EXPECT_TRUE(currentJson(p->getSynthEngine().engineA()) == sanitisedJson(PatchBuilder::buildLayerA(soundValues(*p))));
}

TEST(StringsProcessorFeederThreaded, TuningAndBendRangeRebuildBothLayers)
{
    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    auto& midi = p->getMidiControl();
    auto& feeder = p->getFeeder();
    const double gain = p->getSynthEngine().getLayerBGainTarget();
    const double baseTuneB = p->getWorker().getCurrentPatch().getValue("voice.tune");
    const double cents450 = std::log2(450.0 / 440.0) * 1200.0;

    struct Case
    {
        const char* what;
        int bend;
        float tune;
        double expectBendA;
        double expectCents;
    };
    const Case cases[] = {
        {"bend 12", 12, 440.0f, 12.0, 0.0},
        {"tuning 450 Hz", 12, 450.0f, 12.0, cents450},
        {"tuning 430 Hz, bend as the sound", 0, 430.0f, 2.0, std::log2(430.0 / 440.0) * 1200.0},
        {"tuning not a number reads 440", 0, std::nanf(""), 2.0, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int64_t a0 = feeder.layerAPushed.load(), b0 = feeder.layerBPushed.load();
        midi.bendRange.store(c.bend);
        midi.tune.store(c.tune);
        ASSERT_TRUE(renderUntil(*p, [&] { return feeder.layerAPushed.load() > a0 && feeder.layerBPushed.load() > b0; }));
        ASSERT_TRUE(settle(*p));
        const auto& a = p->getSynthEngine().engineA()->currentPatch();
        const auto& b = p->getSynthEngine().engineB()->currentPatch();
        EXPECT_EQ(a.getValue("voice.bendRange"), c.expectBendA);
        if (c.bend > 0)
        {
            EXPECT_EQ(b.getValue("voice.bendRange"), c.bend);
        }
        EXPECT_NEAR(a.getValue("voice.tune"), c.expectCents, 1e-6);
        EXPECT_NEAR(b.getValue("voice.tune"), std::clamp(baseTuneB + c.expectCents, -100.0, 100.0), 1e-6);
        EXPECT_DOUBLE_EQ(p->getSynthEngine().getLayerBGainTarget(), gain) << "the preset keeps its level";
    }
}

TEST(StringsProcessorPatchThreaded, PrepareHandsBothPatchesOverAgain)
{
    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    const std::string layerB = currentJson(p->getSynthEngine().engineB());
    p->prepareToPlay(44100.0, 512);
    // The new engine B starts from the default patch until the hand-over.
    ASSERT_TRUE(settle(*p));
    EXPECT_TRUE(currentJson(p->getSynthEngine().engineB()) == layerB);
}

TEST(StringsProcessorPatchThreaded, OfflineBounceIsRepeatable)
{
    // Bounced right after loading, the worker's first preset (or a changed
    // "layer_b") may arrive before or after the prepare: the audio must not
    // depend on it.
    for (int layerB : {-1, 17})
    {
        SCOPED_TRACE(layerB);
        auto bounce = [layerB] {
            auto p = std::make_unique<StringsProcessor>();
            p->setNonRealtime(true);
            p->setRateAndBufferSizeDetails(kRate, kBlock);
            p->prepareToPlay(kRate, kBlock);
            setParameter(*p, "mix", 0.7f);
            if (layerB >= 0)
                setLayerB(*p, layerB);
            std::vector<float> out;
            for (int block = 0; block < 150; ++block)
            {
                std::vector<TimedMessage> messages;
                if (block == 0)
                    for (int note : {48, 60, 67})
                        messages.push_back({juce::MidiMessage::noteOn(1, note, (juce::uint8)100), 5});
                const auto buffer = runBlock(*p, messages);
                out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
            }
            if (layerB >= 0)
            {
                EXPECT_EQ(p->getWorker().currentPresetIndex.load(), layerB);
            }
            return out;
        };
        const auto first = bounce();
        for (int again = 0; again < 3; ++again)
            EXPECT_TRUE(bounce() == first);
    }
}

TEST(StringsProcessorPatchThreaded, OfflinePrepareStartsFromTheWorkersFirstPreset)
{
    // A bounce started right after loading: the prepare returns with the
    // first preset and its level gain in the engines, whenever the worker's
    // measurement happens to end.
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        SCOPED_TRACE(cycle);
        auto p = std::make_unique<StringsProcessor>();
        p->setNonRealtime(true);
        p->setRateAndBufferSizeDetails(kRate, kBlock);
        p->prepareToPlay(kRate, kBlock);
        EXPECT_FALSE(p->patchWorkUnderWay());
        const int index = juce::roundToInt(p->getLayerBParameter()->convertFrom0to1(p->getLayerBParameter()->getValue()));
        EXPECT_EQ(p->getWorker().currentPresetIndex.load(), index);
        EXPECT_TRUE(currentJson(p->getSynthEngine().engineB()) == expectedLayerB(*p, preset(index)));
        EXPECT_DOUBLE_EQ(p->getSynthEngine().getLayerBGainTarget(),
                         PatchBuilder::makeLevelledCopy(preset(index)).levelGain);
    }
}

TEST(StringsProcessorPatchThreaded, OfflineKnobChangePlaysFromTheNextBlock)
{
    // Offline, the block after a knob move plays the rebuilt patch even when
    // the feeder has not looked at the knobs since.
    struct Case
    {
        const char* id;
        float value;
    };
    const Case cases[] = {{"swell", 0.8f}, {"octave", 1.0f}, {"b_attack", 0.9f}, {"mode", 0.0f}};
    auto p = std::make_unique<StringsProcessor>();
    p->setNonRealtime(true);
    p->setRateAndBufferSizeDetails(kRate, kBlock);
    p->prepareToPlay(kRate, kBlock);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        setParameter(*p, c.id, c.value);
        runBlock(*p);
        EXPECT_TRUE(currentJson(p->getSynthEngine().engineA())
                    == sanitisedJson(PatchBuilder::buildLayerA(soundValues(*p))));
        EXPECT_TRUE(currentJson(p->getSynthEngine().engineB()) == expectedLayerB(*p, p->getWorker().getCurrentPatch()));
    }
}

TEST(StringsProcessorShutdownThreaded, DestroyedWhileMutatingOrMeasuring)
{
    constexpr int kPromptStopMs = 5000;
    // A first instance starts what lives as long as the process (a sanitizer's
    // own background thread, for one); after it, no instance may leave a
    // thread behind.
    preparedProcessor().reset();
    const auto threadsBefore = thread_count::namedThreads();
    for (int cycle = 0; cycle < 10; ++cycle)
    {
        SCOPED_TRACE(cycle);
        auto p = preparedProcessor();
        runBlock(*p, {{juce::MidiMessage::noteOn(1, 60, (juce::uint8)90), 0}});
        if (cycle % 2 == 0)
        {
            p->getWorker().post({StringsProcessor::BWorker::mutate, 0, {}});
            ASSERT_TRUE(renderUntil(*p, [&] { return p->getWorker().mutating.load(); }));
        }
        else
            setLayerB(*p, 3 + cycle);  // a level measurement starts
        runBlock(*p);
        // The worker notices the request and stops early (tens of ms on a
        // loaded machine). The bound flags a stop that hangs or crawls: it
        // is far above what load makes an early stop take.
        EXPECT_TRUE(p->getWorker().stop(kPromptStopMs)) << "the worker took over " << kPromptStopMs << " ms to stop";
        p.reset();
    }
    // A joined thread's task may stay listed for a moment after its join.
    const int most = static_cast<int>(threadsBefore.size());
    const int threadsAfter = thread_count::waitForThreadsAtMost(most);
    EXPECT_LE(threadsAfter, most) << thread_count::leftBehind(threadsAfter, threadsBefore);
}

TEST(StringsProcessorShutdownThreaded, StopOutwaitsAStepThatCannotBeCutShort)
{
    // The worker is held inside a new selection (the test owns the lock its
    // hand-over needs) while stop's timeout runs out. Killing it there would
    // leave it running over a freed worker; stop must wait for it instead.
    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    auto& worker = p->getWorker();
    std::atomic<bool> released{false};
    bool stoppedInTime = true;
    bool returnedAfterRelease = false;
    bool stopperRan = false;
    {
        std::unique_lock<std::mutex> hold(worker.patchLock);
        setLayerB(*p, 5);
        ASSERT_TRUE(renderUntil(*p, [&] { return worker.currentPresetIndex.load() == 5; }));
        std::atomic<bool> stopping{false};
        std::thread stopper([&] {
            stopping.store(true);
            stoppedInTime = worker.stop(20);
            returnedAfterRelease = released.load();
        });
        // The hold lasts 300 ms, far beyond stop's 20 ms, from the moment the
        // stopper runs (on a busy machine a new thread may wait a while for
        // its first turn).
        const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stopping.load() && std::chrono::steady_clock::now() < waitEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopperRan = stopping.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released.store(true);
        hold.unlock();
        stopper.join();
    }
    ASSERT_TRUE(stopperRan) << "the stopping thread did not run within 60 s";
    // stop returned only after the step could end, and says it was late.
    EXPECT_TRUE(returnedAfterRelease);
    EXPECT_FALSE(stoppedInTime);
    EXPECT_FALSE(worker.isThreadRunning());
}
