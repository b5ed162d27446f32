#pragma once

// Set-up shared by the SynthEngine and StringsProcessor benchmarks: the block format, the eight
// held keys, the patches the feeder hands over for a session (layer A from the sound values,
// layer B the preset "Warm Blanket") and the real-time share counter. JUCE-free. Benchmark
// set-up only: the thread that runs the benchmark.

#include <benchmark/benchmark.h>

#include <vector>

#include "fm/patch/patch.h"
#include "processor/core/param_spec.h"
#include "processor/core/patch_builder.h"
#include "processor/core/patch_handover.h"
#include "processor/core/preset_list.h"

namespace bench_session
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kKeys[8] = {48, 52, 55, 59, 60, 64, 67, 71};

// Layer A built from the values and layer B "Warm Blanket" under the values' layer B envelope
// controls and play mode, as the feeder builds them, with a level gain of 1. The patches are
// new and owned by whoever installs the hand-over.
inline PatchHandover warmBlanketHandover(const std::vector<float>& values)
{
    const auto& list = PresetList::current();
    const PresetEntry& preset = list[static_cast<size_t>(PresetList::indexOfName(list, "Warm Blanket"))];
    const double envelope[4] = {ParamSpec::valueFrom(values, "b_attack"), ParamSpec::valueFrom(values, "b_decay"),
                                ParamSpec::valueFrom(values, "b_sustain"), ParamSpec::valueFrom(values, "b_release")};
    PatchHandover h;
    h.layerA = new orvel::fm::Patch(PatchBuilder::buildLayerA(values));
    h.layerB = new orvel::fm::Patch(PatchBuilder::buildLayerB(preset.patch, envelope, ParamSpec::modeFrom(values)));
    h.layerBGain = 1.0;
    return h;
}

// Counter "core_pct": 100 * block time / (kBlock / kRate s).
inline void reportCore(benchmark::State& state)
{
    state.counters["core_pct"] = benchmark::Counter(kBlock / kRate / 100.0,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace bench_session
