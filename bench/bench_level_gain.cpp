// Layer B preset changes: the loudness measurement behind each preset's level
// gain (a 2.5 s chord rendered offline at 32 kHz), and the time from a
// "layer_b" change to the new preset sounding in engine B, with the layer B
// worker and the feeder running as in a host.
//
// Goals: measureLevelGain under 60 ms per preset; a "layer_b" change heard
// within 100 ms.
//
// The measurement shares chords of many voices with helper threads, so run
// it on an otherwise idle machine, not pinned to one core:
//
//   ./bench_level_gain

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "processor/core/patch_builder.h"
#include "processor/core/preset_list.h"
#include "processor/plugin/strings_processor.h"

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

void BM_MeasureLevelGain(benchmark::State& state)
{
    const auto& list = PresetList::current();
    const auto index = static_cast<size_t>(state.range(0)) % list.size();
    const auto& patch = list[index].patch;
    for (auto _ : state)
        benchmark::DoNotOptimize(PatchBuilder::measureLevelGain(patch));
    state.SetLabel(list[index].name);
}
BENCHMARK(BM_MeasureLevelGain)->DenseRange(0, 120, 20)->Arg(123)->Unit(benchmark::kMillisecond);

// Every offered preset once per iteration; items per second gives the mean
// per preset. Each preset's time is its fastest pass (the least disturbed by
// the rest of the machine): the counters give the slowest preset's time, the
// mean of those times and how many presets take more than the 60 ms goal; the
// label names the slowest and those over the goal.
void BM_MeasureLevelGainEveryPreset(benchmark::State& state)
{
    const auto& list = PresetList::current();
    std::vector<double> fastest(list.size(), 1e9);
    for (auto _ : state)
        for (size_t i = 0; i < list.size(); ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(PatchBuilder::measureLevelGain(list[i].patch));
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            fastest[i] = std::min(fastest[i], took.count());
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
    const auto slowest = std::max_element(fastest.begin(), fastest.end());
    double sum = 0.0;
    int overGoal = 0;
    std::string over;
    for (size_t i = 0; i < fastest.size(); ++i)
    {
        sum += fastest[i];
        if (fastest[i] > 60.0)
        {
            ++overGoal;
            over += (over.empty() ? "; over 60 ms: " : ", ") + list[i].name;
        }
    }
    state.counters["slowest_ms"] = *slowest;
    state.counters["mean_ms"] = sum / static_cast<double>(fastest.size());
    state.counters["over_60ms"] = overGoal;
    state.SetLabel("slowest " + list[static_cast<size_t>(slowest - fastest.begin())].name + over);
}
BENCHMARK(BM_MeasureLevelGainEveryPreset)->Unit(benchmark::kMillisecond)->Iterations(3);

// From the host writing "layer_b" to engine B playing the new preset (its
// cross-fade done), while the host's audio thread renders 256-sample blocks
// paced at about real time. Each iteration changes to the next preset of the
// list, so one pass over all of them gives every preset's time: the counters
// give the mean, the slowest and how many take more than the 100 ms goal;
// the label names the slowest.
void BM_LayerBChangeToSound(benchmark::State& state)
{
    auto p = std::make_unique<StringsProcessor>();
    p->setRateAndBufferSizeDetails(kRate, kBlock);
    p->prepareToPlay(kRate, kBlock);
    p->getParameterState().getParameter("mix")->setValueNotifyingHost(0.5f);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    const auto blockTime = std::chrono::microseconds(static_cast<int>(1e6 * kBlock / kRate));
    auto process = [&] {
        midi.clear();
        p->processBlock(buffer, midi);
    };
    auto render = [&] {
        process();
        std::this_thread::sleep_for(blockTime);
    };
    // Settle on the first preset.
    for (int i = 0; i < 200; ++i)
        render();

    auto* layerB = p->getLayerBParameter();
    const auto& list = PresetList::current();
    const int count = static_cast<int>(list.size());
    int index = 0;
    double sum = 0.0;
    double slowest = 0.0;
    int slowestIndex = 0;
    int overGoal = 0;
    for (auto _ : state)
    {
        index = (index + 1) % count;
        const auto* before = &p->getSynthEngine().engineB()->currentPatch();
        const auto start = std::chrono::steady_clock::now();
        layerB->setValueNotifyingHost(layerB->convertTo0to1(static_cast<float>(index)));
        // The new preset sounds once a block has played it: the time ends
        // when that block is rendered, before the pause that paces the next.
        for (int blocks = 0; blocks < 2000; ++blocks)
        {
            process();
            if (&p->getSynthEngine().engineB()->currentPatch() != before && !p->getSynthEngine().hasPendingLayerB())
                break;
            std::this_thread::sleep_for(blockTime);
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::this_thread::sleep_for(blockTime);
        state.SetIterationTime(took.count() / 1000.0);
        sum += took.count();
        overGoal += took.count() > 100.0 ? 1 : 0;
        if (took.count() > slowest)
        {
            slowest = took.count();
            slowestIndex = index;
        }
        for (int i = 0; i < 20; ++i)
            render();
    }
    state.counters["mean_ms"] = sum / static_cast<double>(state.iterations());
    state.counters["slowest_ms"] = slowest;
    state.counters["over_100ms"] = overGoal;
    state.SetLabel("slowest " + list[static_cast<size_t>(slowestIndex)].name);
}
BENCHMARK(BM_LayerBChangeToSound)
    ->UseManualTime()
    ->Iterations(static_cast<int64_t>(PresetList::current().size()))
    ->Unit(benchmark::kMillisecond);

} // namespace
