// Cost of the string-machine effects per stereo sample at 48 kHz, in blocks
// of 128 samples. The "per_sample" counter is the figure to read.

#include "processor/core/ensemble.h"
#include "processor/core/space_reverb.h"
#include "processor/core/tone_filter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

struct Input
{
    std::vector<float> left, right;
    Input() : left(kBlock * 64), right(kBlock * 64)
    {
        uint32_t s = 0x9e3779b9u;
        for (size_t i = 0; i < left.size(); ++i)
        {
            s ^= s << 13; s ^= s >> 17; s ^= s << 5;
            left[i] = static_cast<float>(static_cast<int32_t>(s)) * (0.3f / 2147483648.0f);
            s ^= s << 13; s ^= s >> 17; s ^= s << 5;
            right[i] = static_cast<float>(static_cast<int32_t>(s)) * (0.3f / 2147483648.0f);
        }
    }
};

const Input& input()
{
    static const Input in;
    return in;
}

// Runs `process` on successive 128-sample blocks of noise.
template <typename Process>
void runBlocks(benchmark::State& state, Process&& process)
{
    const Input& in = input();
    float left[kBlock], right[kBlock];
    size_t offset = 0;
    for (auto _ : state)
    {
        std::copy_n(in.left.data() + offset, kBlock, left);
        std::copy_n(in.right.data() + offset, kBlock, right);
        process(left, right, kBlock);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        offset = (offset + kBlock) % in.left.size();
    }
    // Time per stereo sample (printed with its unit, e.g. "8.5ns").
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ToneFilter(benchmark::State& state)
{
    ToneFilter f;
    f.setParameters(0.45, 4.0);
    f.prepare(kRate);
    runBlocks(state, [&](float* l, float* r, int n) { f.process(l, r, n); });
}
BENCHMARK(BM_ToneFilter);

// The tone knob moving all the time: the low-pass is recomputed every sample.
void BM_ToneFilterGliding(benchmark::State& state)
{
    ToneFilter f;
    f.prepare(kRate);
    bool up = false;
    runBlocks(state, [&](float* l, float* r, int n) {
        up = !up;
        f.setParameters(up ? 0.8 : 0.2, 4.0);
        f.process(l, r, n);
    });
}
BENCHMARK(BM_ToneFilterGliding);

void BM_Ensemble(benchmark::State& state)
{
    Ensemble e;
    e.setTargets(0.7, 0.7 * 0.8 + 0.6);
    e.prepare(kRate);
    runBlocks(state, [&](float* l, float* r, int n) { e.process(l, r, n); });
}
BENCHMARK(BM_Ensemble);

void BM_SpaceReverb(benchmark::State& state)
{
    SpaceReverb rv;
    rv.setParameters(0.35 * 0.6, 0.35 * 0.7 + 0.3);
    rv.prepare(kRate);
    runBlocks(state, [&](float* l, float* r, int n) { rv.process(l, r, n); });
}
BENCHMARK(BM_SpaceReverb);

// The chain as the synth engine runs it, at the table defaults.
void BM_AllThree(benchmark::State& state)
{
    ToneFilter f;
    Ensemble e;
    SpaceReverb rv;
    f.setParameters(0.45, 4.0);
    e.setTargets(0.7, 0.7 * 0.8 + 0.6);
    rv.setParameters(0.35 * 0.6, 0.35 * 0.7 + 0.3);
    f.prepare(kRate);
    e.prepare(kRate);
    rv.prepare(kRate);
    runBlocks(state, [&](float* l, float* r, int n) {
        f.process(l, r, n);
        e.process(l, r, n);
        rv.process(l, r, n);
    });
}
BENCHMARK(BM_AllThree);

} // namespace
