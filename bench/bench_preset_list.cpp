// Building both preset lists as their first use does: copy the two embedded banks into strings,
// build the legacy list from them and the current list from the legacy list.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BinaryData.h"
#include "processor/core/preset_list.h"

namespace
{

void buildBothLists(benchmark::State& state)
{
    for (auto _ : state)
    {
        const std::string factory(BinaryData::fm_factory_json,
                                  static_cast<size_t>(BinaryData::fm_factory_jsonSize));
        const std::string presets(BinaryData::fm_presets_json,
                                  static_cast<size_t>(BinaryData::fm_presets_jsonSize));
        std::vector<PresetEntry> legacy;
        PresetList::build(legacy, presets, factory, true);
        std::vector<PresetEntry> current = legacy;
        PresetList::removeHidden(current);
        benchmark::DoNotOptimize(legacy.data());
        benchmark::DoNotOptimize(current.data());
    }
}
BENCHMARK(buildBothLists)->Unit(benchmark::kMillisecond);

void parseOneBank(benchmark::State& state)
{
    const std::string factory(BinaryData::fm_factory_json,
                              static_cast<size_t>(BinaryData::fm_factory_jsonSize));
    for (auto _ : state)
    {
        std::vector<PresetEntry> list;
        PresetList::parseBank(factory, list);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(parseOneBank)->Unit(benchmark::kMillisecond);

} // namespace
