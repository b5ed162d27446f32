// SynthEngine render cost at 48 kHz in blocks of 256 samples: both layers
// through every effect, the silent block long after a release, the idle
// block, and held keys whose envelopes have decayed to zero.
//
// The session: layer A at its knob defaults (tone, ensemble 0.7 and space
// 0.35 on), layer B the preset "Warm Blanket" built as the feeder builds it
// (envelope controls at 0.5, Poly) with a level gain of 1 (the gain only
// scales the mix weight, it costs nothing), mix 0.5, 8 held keys.
//
// Counter "core_pct": 100 * block time / (256 / 48000 s), the percentage of
// one core the render takes in real time. Every render runs with flush-to-zero on, as the
// audio thread does; the "ftz" argument of the two decayed cases switches it
// off to show what denormals would cost.
//
// Run pinned, with repetitions, reading the medians:
//   taskset -c 3 ./bench_synth_engine --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_session_support.h"
#include "fm/scoped_flush_to_zero.h"
#include "processor/core/synth_engine.h"
#include "tests/processor/synth_engine_test_support.h"

namespace
{

using namespace bench_session;
using synth_test::activeVoices;
using synth_test::soundValues;

struct Session
{
    std::unique_ptr<SynthEngine> synth = std::make_unique<SynthEngine>();
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);

    void render(int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i)
            synth->render(left.data(), right.data(), kBlock);
    }

    float peak() const
    {
        float p = 0.0f;
        for (int i = 0; i < kBlock; ++i)
            p = std::max({p, std::abs(left[static_cast<size_t>(i)]), std::abs(right[static_cast<size_t>(i)])});
        return p;
    }
};

// Prepares a session with the values, layer B "Warm Blanket" under the
// values' layer B envelope controls, and every feeder patch handed over.
Session startSession(const std::vector<float>& values)
{
    Session s;
    s.synth->prepare(kRate, kBlock);
    s.synth->setParameters(values);
    PatchHandover h = warmBlanketHandover(values);
    s.synth->installHandover(h);
    s.render(8);  // the cross-fade to the preset completes
    s.synth->collectGarbage();
    return s;
}

void pressKeys(Session& s)
{
    for (int key : kKeys)
        s.synth->noteOn(key, 100);
}

// Renders blocks in the timed loop, with flush-to-zero as the audio thread.
void measure(benchmark::State& state, Session& s, bool flushToZero = true)
{
    std::unique_ptr<orvel::fm::ScopedFlushToZero> ftz;
    if (flushToZero)
        ftz = std::make_unique<orvel::fm::ScopedFlushToZero>();
    for (auto _ : state)
    {
        s.render();
        benchmark::DoNotOptimize(s.left.data());
        benchmark::DoNotOptimize(s.right.data());
        benchmark::ClobberMemory();
    }
    reportCore(state);
}

// 8 held keys on both layers at mix 0.5, all effects on.
void BM_EightHeldKeys(benchmark::State& state)
{
    const auto values = soundValues({{"mix", 0.5f}});
    Session s = startSession(values);
    {
        orvel::fm::ScopedFlushToZero ftz;
        pressKeys(s);
        s.render(100);  // past the attacks
    }
    if (s.peak() < 0.01f)
    {
        state.SkipWithError("the chord is not sounding");
        return;
    }
    measure(state, s);
    state.counters["voices_a"] = activeVoices(*s.synth->engineA());
    state.counters["voices_b"] = activeVoices(*s.synth->engineB());
    state.SetLabel("layer A + Warm Blanket, mix 0.5");
}
BENCHMARK(BM_EightHeldKeys);

// A silent block 5 s after the same chord was released. Without
// flush-to-zero the filter and reverb states end as denormals.
void BM_SilentAfterRelease(benchmark::State& state)
{
    const bool flushToZero = state.range(0) != 0;
    const auto values = soundValues({{"mix", 0.5f}});
    Session s = startSession(values);
    {
        std::unique_ptr<orvel::fm::ScopedFlushToZero> ftz;
        if (flushToZero)
            ftz = std::make_unique<orvel::fm::ScopedFlushToZero>();
        pressKeys(s);
        s.render(100);
        for (int key : kKeys)
            s.synth->noteOff(key);
        s.render(static_cast<int>(5.0 * kRate / kBlock));
    }
    measure(state, s, flushToZero);
    state.SetLabel(flushToZero ? "5 s after release" : "5 s after release, no flush-to-zero");
}
BENCHMARK(BM_SilentAfterRelease)->ArgName("ftz")->Arg(1)->Arg(0);

// A prepared engine that never played a note.
void BM_Idle(benchmark::State& state)
{
    Session s = startSession(soundValues({{"mix", 0.5f}}));
    {
        orvel::fm::ScopedFlushToZero ftz;
        s.render(40);
    }
    measure(state, s);
    state.SetLabel("never played");
}
BENCHMARK(BM_Idle);

// 8 keys held after their envelopes decayed to zero (sustain 0 on both
// layers): the voices stay active and render silence.
void BM_HeldKeysDecayedToZero(benchmark::State& state)
{
    const bool flushToZero = state.range(0) != 0;
    const auto values = soundValues({{"mix", 0.5f}, {"sustain", 0.0f}, {"decay", 0.0f}, {"b_sustain", 0.0f},
                                     {"b_decay", 0.0f}});
    Session s = startSession(values);
    {
        std::unique_ptr<orvel::fm::ScopedFlushToZero> ftz;
        if (flushToZero)
            ftz = std::make_unique<orvel::fm::ScopedFlushToZero>();
        pressKeys(s);
        s.render(static_cast<int>(10.0 * kRate / kBlock));
    }
    int held = 0;
    for (const auto* engine : {s.synth->engineA(), s.synth->engineB()})
        for (int i = 0; i < orvel::fm::Engine::kVoiceCount; ++i)
            held += engine->voice(i).active && engine->voice(i).held ? 1 : 0;
    if (held == 0)
    {
        state.SkipWithError("no voice is held");
        return;
    }
    measure(state, s, flushToZero);
    state.counters["held_voices"] = held;
    state.counters["peak"] = s.peak();
    state.SetLabel(flushToZero ? "envelopes at zero" : "envelopes at zero, no flush-to-zero");
}
BENCHMARK(BM_HeldKeysDecayedToZero)->ArgName("ftz")->Arg(1)->Arg(0);

} // namespace
