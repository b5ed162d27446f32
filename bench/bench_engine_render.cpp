// Engine render cost at 48 kHz: held voices of the default patch and of a
// heavy patch, with and without 2x oversampling, held voices whose
// envelopes are at zero, and the idle engine.
//
// Counters:
//   voice_sample  seconds per internal-rate voice-sample (shown as n = ns)
//   cpu_per_voice_s  CPU seconds per voice-second of output
//   core  fraction of one core for the whole engine in real time

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "fm/engine.h"
#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"
#include "tests/fm/engine_test_support.h"

namespace {

using namespace orvel::fm;

constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

using orvel::fm::test::heavyPatch;
using orvel::fm::test::slotOf;

Patch defaultPatch(bool hq)
{
    Patch p = Patch::makeDefault();
    p.setValue("voice.maxVoices", 40);
    p.setValue("character.hq", hq ? 1 : 0);
    return p;
}

struct Session {
    std::unique_ptr<Engine> engine;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    int block = 0;

    void render()
    {
        engine->process(left.data(), right.data(), kBlock, block * kBlock / kRate);
        ++block;
        while (Patch* p = engine->takeRetiredPatch())
            delete p;
    }
};

// Holds `voices` voices: single notes on the default patch; on the heavy
// patch notes of 8 voices (chord x unison), a lone voice through overrides.
Session startSession(const Patch& patch, int voices, bool heavy)
{
    Session s;
    s.engine = std::make_unique<Engine>(kRate, patch);
    const int perNote = heavy && voices >= 8 ? 8 : 1;
    for (int n = 0; n < voices / perNote; ++n) {
        Event e;
        e.type = Event::NoteOn;
        e.hasNote = true;
        e.note = 40 + n;
        e.velocity = 100;
        if (heavy && perNote == 1) {
            e.overrideCount = 2;
            e.overrides[0] = {slotOf("voice.chord.type"), 0};
            e.overrides[1] = {slotOf("voice.unison.voices"), 1};
        }
        s.engine->postEvent(e);
    }
    for (int i = 0; i < 40; ++i) // past attacks, into sustain
        s.render();
    return s;
}

// Renders `voices` held voices of `patch` (see startSession) block after
// block.
void runSession(benchmark::State& state, const Patch& patch, int voices, bool hq, bool heavy)
{
    Session s = startSession(patch, voices, heavy);
    if (orvel::fm::test::activeVoices(*s.engine) != voices) {
        state.SkipWithError("voice count not reached");
        return;
    }
    for (auto _ : state) {
        s.render();
        benchmark::DoNotOptimize(s.left.data());
        benchmark::ClobberMemory();
    }
    const double os = hq ? 2.0 : 1.0;
    const double audioSeconds = kBlock / kRate;
    state.counters["voice_sample"] = benchmark::Counter(voices * kBlock * os,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["cpu_per_voice_s"] = benchmark::Counter(voices * audioSeconds,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["core"] = benchmark::Counter(audioSeconds,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void runVoices(benchmark::State& state, bool heavy)
{
    const int voices = static_cast<int>(state.range(0));
    const bool hq = state.range(1) != 0;
    runSession(state, heavy ? heavyPatch(hq) : defaultPatch(hq), voices, hq, heavy);
    state.SetLabel(std::string(heavy ? "heavy" : "default") + (hq ? ", 2x oversampling" : ", no oversampling"));
}

void BM_DefaultPatch(benchmark::State& state) { runVoices(state, false); }
void BM_HeavyPatch(benchmark::State& state) { runVoices(state, true); }

void voiceArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"voices", "hq"});
    for (int hq : {1, 0})
        for (int v : {1, 4, 8, 40})
            b->Args({v, hq});
}

BENCHMARK(BM_DefaultPatch)->Apply(voiceArgs);
BENCHMARK(BM_HeavyPatch)->Apply(voiceArgs);

// Held voices of the default patch whose operator envelopes have decayed to
// a sustain of zero: the voices stay active and silent.
void BM_SilentHeld(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    const bool hq = state.range(1) != 0;
    Patch patch = defaultPatch(hq);
    for (int k = 0; k < 4; ++k) {
        const std::string op = "ops." + std::to_string(k) + ".env.";
        patch.setValue(op + "decay", 0.02);
        patch.setValue(op + "sustain", 0.0);
    }
    runSession(state, patch, voices, hq, false);
    state.SetLabel(std::string("held at zero") + (hq ? ", 2x oversampling" : ", no oversampling"));
}
BENCHMARK(BM_SilentHeld)->ArgNames({"voices", "hq"})->Args({40, 1})->Args({40, 0});

// An engine with nothing to play: the idle fast path per 128-sample block.
void BM_IdleEngine(benchmark::State& state)
{
    const bool chorus = state.range(0) != 0;
    Patch p = defaultPatch(true);
    p.setValue("character.chorus.mix", chorus ? 0.5 : 0.0);
    Session s;
    s.engine = std::make_unique<Engine>(kRate, p);
    for (int i = 0; i < 20; ++i)
        s.render();
    for (auto _ : state) {
        s.render();
        benchmark::DoNotOptimize(s.left.data());
    }
    state.SetLabel(chorus ? "chorus clock running" : "chorus off");
}
BENCHMARK(BM_IdleEngine)->ArgName("chorus")->Arg(0)->Arg(1);

} // namespace
