// Building the wavetable banks from scratch: all twenty, as the first engine
// of a process does, and each bank alone.

#include "fm/wavetable/wavetable_bank.h"

#include <benchmark/benchmark.h>

#include <cstddef>

namespace {

using orvel::fm::Bank;

size_t tableBytes(const orvel::fm::BankList& banks)
{
    size_t bytes = 0;
    for (const auto& b : banks)
        for (const auto& level : b->levels)
            bytes += level.data.size() * sizeof(float);
    return bytes;
}

// The cubic terms the levels hold beside their samples.
size_t cubicRowBytes(const orvel::fm::BankList& banks)
{
    size_t bytes = 0;
    for (const auto& b : banks)
        for (const auto& level : b->levels)
            bytes += level.rows.size() * sizeof(orvel::fm::CubicRow);
    return bytes;
}

void BM_BuildAllBanks(benchmark::State& state)
{
    Bank::descriptors(); // the recipe table itself is built once per process
    size_t bytes = 0;
    size_t rowBytes = 0;
    for (auto _ : state) {
        auto banks = Bank::buildAll();
        benchmark::DoNotOptimize(banks.data());
        bytes = tableBytes(banks);
        rowBytes = cubicRowBytes(banks);
    }
    state.counters["tableBytes"] = static_cast<double>(bytes);
    state.counters["cubicRowBytes"] = static_cast<double>(rowBytes);
    state.counters["waves"] = Bank::kTotalWaves;
}
BENCHMARK(BM_BuildAllBanks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CreateBank(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Bank::descriptors();
    for (auto _ : state) {
        auto bank = Bank::create(n);
        benchmark::DoNotOptimize(bank.get());
    }
    state.SetLabel(Bank::names()[static_cast<size_t>(n)]);
}
BENCHMARK(BM_CreateBank)->DenseRange(0, Bank::kBankCount - 1)->Unit(benchmark::kMillisecond);

} // namespace
