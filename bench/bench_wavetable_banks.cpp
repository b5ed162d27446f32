#include "fm/wavetable_bank.h"

#include <benchmark/benchmark.h>

using orvel::fm::Bank;

static void BM_BuildAllBanks(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        auto banks = Bank::buildAll();
        benchmark::DoNotOptimize(banks.data());
        bytes = 0;
        for (const auto& b : banks)
            for (const auto& l : b->levels)
                bytes += l.data.size() * sizeof(float);
    }
    state.counters["tableBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildAllBanks)->Unit(benchmark::kMillisecond);
