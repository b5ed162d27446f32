// One MUTATE press on each of the offered layer B presets (amount 0.3, target
// 1.0, intensity 0.5): the median and worst press time over the presets, and
// the renders per press, with no direction and with all five directions; and
// "cleaner" at full AMOUNT, the press that most often finds only wrong-way
// candidates and tries again with smaller steps.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "mutate/mutate_search.h"
#include "processor/core/preset_list.h"

namespace
{

void pressEveryPreset(benchmark::State& state, const MutateSearch::Directions& directions, double amount = 0.3)
{
    const auto& presets = PresetList::current();
    for (auto _ : state)
    {
        std::vector<double> seconds;
        double renders = 0.0;
        double maxRenders = 0.0;
        double nearer = 0.0;
        for (size_t i = 0; i < presets.size(); ++i)
        {
            uint32_t seedState = static_cast<uint32_t>(1 + i * 7919);
            MutateSearch::RunReport report;
            MutateSearch::RunControl control;
            control.report = &report;
            const auto begin = std::chrono::steady_clock::now();
            auto result = MutateSearch::run(presets[i].patch, amount, directions, seedState, 1.0, 0.5, control);
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
            benchmark::DoNotOptimize(result);
            renders += report.renders;
            nearer += report.nearerGenerations > 0 ? 1.0 : 0.0;
            maxRenders = std::max(maxRenders, static_cast<double>(report.renders));
        }
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        state.counters["median_s"] = n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
        state.counters["worst_s"] = sorted.back();
        state.counters["renders_per_press"] = renders / static_cast<double>(n);
        state.counters["max_renders"] = maxRenders;
        state.counters["presets"] = static_cast<double>(n);
        state.counters["nearer_presses"] = nearer;
    }
}

void BM_MutatePressNoDirection(benchmark::State& state)
{
    pressEveryPreset(state, {});
}

void BM_MutatePressAllFiveDirections(benchmark::State& state)
{
    pressEveryPreset(state, { { "bright", 1 }, { "len", 1 }, { "move", 1 }, { "aggr", 1 }, { "dirt", 1 } });
}

void BM_MutatePressCleanerFullAmount(benchmark::State& state)
{
    pressEveryPreset(state, { { "dirt", -1 } }, 1.0);
}

} // namespace

BENCHMARK(BM_MutatePressNoDirection)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MutatePressAllFiveDirections)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MutatePressCleanerFullAmount)->Iterations(1)->Unit(benchmark::kSecond);
