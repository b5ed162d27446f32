// StringsProcessor::processBlock cost at 48 kHz in blocks of 256 samples: the
// whole audio path a host drives (sync step, MIDI dispatch, synth engine with
// both layers and all effects, fade gate).
//
// The session: layer A at its knob defaults (tone, ensemble 0.7 and space 0.35
// on), layer B "Warm Blanket" handed over through the processor's hand-over
// ring as the patch feeder hands it (envelope controls 0.5, Poly, level gain
// 1), mix 0.5, 8 held keys. processBlock runs with flush-to-zero on (its
// denormal guard), as in a host.
//
// Counter "core_pct": 100 * block time / (256 / 48000 s), the percentage of one
// core the block takes in real time.
//
// Run pinned, with repetitions, reading the medians:
//   taskset -c 3 ./bench_strings_processor --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "bench/bench_session_support.h"
#include "processor/plugin/strings_processor.h"

namespace
{

using namespace bench_session;

struct Session
{
    std::unique_ptr<StringsProcessor> processor = std::make_unique<StringsProcessor>();
    juce::AudioBuffer<float> buffer{2, kBlock};
    juce::MidiBuffer midi;

    void block()
    {
        processor->processBlock(buffer, midi);
        midi.clear();
    }
    void blocks(int n)
    {
        for (int i = 0; i < n; ++i)
            block();
    }
    float peak() const
    {
        return std::max(buffer.getMagnitude(0, 0, kBlock), buffer.getMagnitude(1, 0, kBlock));
    }
    void keys(bool on)
    {
        for (int key : kKeys)
            midi.addEvent(on ? juce::MidiMessage::noteOn(1, key, (juce::uint8)100) : juce::MidiMessage::noteOff(1, key), 0);
    }
};

// A prepared processor with the host parameters changed, and the patches the
// feeder would build from them (layer B "Warm Blanket") handed over.
std::unique_ptr<Session> startSession(std::initializer_list<std::pair<const char*, float>> changes)
{
    auto s = std::make_unique<Session>();
    s->midi.ensureSize(4096);
    auto& p = *s->processor;
    p.setRateAndBufferSizeDetails(kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    for (const auto& [id, value] : changes)
        p.getParameterState().getParameter(id)->setValueNotifyingHost(value);

    std::vector<float> values;
    for (auto* param : p.getSoundParameters())
        values.push_back(param->getValue());
    PatchHandover h = warmBlanketHandover(values);
    h.layerA->sanitise();
    h.layerB->sanitise();
    p.getHandoverRing().push(h);
    s->blocks(8);  // installed; the cross-fade to the preset completes
    p.getSynthEngine().collectGarbage();
    return s;
}

void measure(benchmark::State& state, Session& s)
{
    for (auto _ : state)
    {
        s.block();
        benchmark::DoNotOptimize(s.buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    reportCore(state);
}

// 8 held keys on both layers at mix 0.5, all effects on.
void BM_ProcessBlockEightHeldKeys(benchmark::State& state)
{
    auto s = startSession({{"mix", 0.5f}});
    s->keys(true);
    s->blocks(100);  // past the attacks
    if (s->peak() < 0.01f)
    {
        state.SkipWithError("the chord is not sounding");
        return;
    }
    measure(state, *s);
    state.SetLabel("layer A + Warm Blanket, mix 0.5");
}
BENCHMARK(BM_ProcessBlockEightHeldKeys);

// The same with MIDI in every block (a bend and a controller) and a knob that
// moves: one split of the render, one parameter send.
void BM_ProcessBlockEightHeldKeysBusy(benchmark::State& state)
{
    auto s = startSession({{"mix", 0.5f}});
    s->keys(true);
    s->blocks(100);
    auto* tone = s->processor->getParameterState().getParameter("tone");
    int n = 0;
    for (auto _ : state)
    {
        s->midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + (n % 64)), 100);
        s->midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, n % 128), 100);
        tone->setValueNotifyingHost(0.4f + 0.001f * float(n % 50));
        if (n % 512 == 511)
            s->processor->getMidiControl().readControllers([](const MidiControl::ControllerMessage&) {});
        s->block();
        benchmark::DoNotOptimize(s->buffer.getReadPointer(0));
        ++n;
    }
    reportCore(state);
    state.SetLabel("+ bend, controller and a moving knob per block");
}
BENCHMARK(BM_ProcessBlockEightHeldKeysBusy);

// A silent block 5 s after the chord was released.
void BM_ProcessBlockSilentAfterRelease(benchmark::State& state)
{
    auto s = startSession({{"mix", 0.5f}});
    s->keys(true);
    s->blocks(100);
    s->keys(false);
    s->blocks(static_cast<int>(5.0 * kRate / kBlock));
    measure(state, *s);
    state.counters["peak"] = s->peak();
    state.SetLabel("5 s after release");
}
BENCHMARK(BM_ProcessBlockSilentAfterRelease);

// A prepared processor that never played a note.
void BM_ProcessBlockIdle(benchmark::State& state)
{
    auto s = startSession({{"mix", 0.5f}});
    s->blocks(40);
    measure(state, *s);
    state.SetLabel("never played");
}
BENCHMARK(BM_ProcessBlockIdle);

// 8 keys held after their envelopes decayed to zero (sustain 0 on both
// layers): the voices stay active and render silence.
void BM_ProcessBlockHeldKeysDecayedToZero(benchmark::State& state)
{
    auto s = startSession({{"mix", 0.5f}, {"sustain", 0.0f}, {"decay", 0.0f}, {"b_sustain", 0.0f}, {"b_decay", 0.0f}});
    s->keys(true);
    s->blocks(static_cast<int>(10.0 * kRate / kBlock));
    measure(state, *s);
    state.counters["peak"] = s->peak();
    state.SetLabel("envelopes at zero");
}
BENCHMARK(BM_ProcessBlockHeldKeysDecayedToZero);

} // namespace
