// Fixed sessions whose rendered output must not change by a single bit:
// the default patch, a heavy patch and random sanitised patches (chords,
// unison, sync, warps, filters), with and without oversampling. The hashes
// below were taken from the straightforward voice code; a faster render
// must reproduce them exactly (g++ and clang builds agree on them).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "fm/voice/voice.h"

namespace orvel::fm {
namespace {

using namespace orvel::fm::test;

// Every numeric value drawn inside its range and passed through the value
// rule; audible, and with short envelopes often enough that releases end.
Patch randomPatch(uint32_t seed)
{
    TestRandom rng{seed};
    Patch p = Patch::makeDefault();
    for (const ParamInfo& info : ParamRegistry::get().entries) {
        if (info.kind == ParamKind::Text || rng.next() < 0.3)
            continue;
        const double x = info.minValue + rng.next() * (info.maxValue - info.minValue);
        p.values[static_cast<size_t>(info.slot)] =
            info.clampValue(info.kind == ParamKind::Switch ? (rng.next() < 0.5 ? 1.0 : 0.0) : x);
    }
    p.setValue("character.volume", 0.5 + rng.next());
    p.setValue("routing.a.mix.0", 0.5 + 0.5 * rng.next());
    p.setValue("voice.maxVoices", 40);
    p.sanitise();
    return p;
}

// A chord held, one note with per-note overrides, the pedal, releases and a
// steal-prone late chord; 0.25 s in blocks of 128 (a ragged last block).
uint64_t renderHash(const Patch& patch, double rate, bool plainVariant)
{
    Engine engine(rate, patch);
    for (int k = 0; k < 4; ++k) {
        Event on = noteOn(45 + 5 * k, 50 + 20 * k);
        on.accent = k == 1;
        if (k == 2 && plainVariant) {
            // One note whose matrix differs from the others'.
            on.overrideCount = 2;
            on.overrides[0] = {slotOf("routing.a.m.8"), 0.7};
            on.overrides[1] = {slotOf("routing.a.m.13"), 0.0};
        }
        if (k == 3 && !plainVariant) {
            on.overrideCount = 3;
            on.overrides[0] = {slotOf("voice.unison.voices"), 3};
            on.overrides[1] = {slotOf("ops.1.warp.type"), 9};
            on.overrides[2] = {slotOf("ops.0.sync.source"), 2};
        }
        engine.addTimedEvent(timed(on, 0.0007 * k + 0.0013));
    }
    engine.addTimedEvent(timed(sustainEvent(true), 0.05));
    engine.addTimedEvent(timed(noteOff(45), 0.06));
    engine.addTimedEvent(timed(noteOff(50), 0.08));
    engine.addTimedEvent(timed(sustainEvent(false), 0.12));
    for (int k = 0; k < 6; ++k)
        engine.addTimedEvent(timed(noteOn(60 + 3 * k, 90), 0.15 + 0.001 * k));
    engine.addTimedEvent(timed(noteOff(63), 0.2));

    const int total = static_cast<int>(0.25 * rate);
    std::vector<float> l(128);
    std::vector<float> r(128);
    uint64_t h = 1469598103934665603ull;
    auto mixIn = [&h](const float* x, int n) {
        for (int i = 0; i < n; ++i) {
            uint32_t bits;
            std::memcpy(&bits, x + i, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    };
    for (int done = 0, k = 0; done < total; ++k) {
        const int n = total - done < 128 ? total - done : 128;
        engine.process(l.data(), r.data(), n, done / rate);
        mixIn(l.data(), n);
        mixIn(r.data(), n);
        while (Patch* p = engine.takeRetiredPatch())
            delete p;
        done += n;
    }
    return h;
}

struct GoldenCase {
    const char* name;
    uint64_t hash;
};

Patch casePatch(const std::string& name)
{
    if (name == "default") {
        Patch p = Patch::makeDefault();
        p.setValue("character.hq", 1);
        return p;
    }
    if (name == "default-1x") {
        Patch p = Patch::makeDefault();
        p.setValue("character.hq", 0);
        return p;
    }
    // Plain phase modulation (the voices' short kernel): feedback, deep
    // modulation that pushes the phase below 0 and past 1, unison and steals.
    if (name == "plain-deep" || name == "plain-deep-1x") {
        Patch p = patchWith({{"routing.index", 2},     {"routing.a.m.4", 1},    {"routing.a.m.9", 0.9},
                             {"routing.a.m.14", 0.8},  {"routing.a.m.0", 0.3},  {"routing.a.m.15", 0.6},
                             {"routing.a.m.12", 0.5},  {"routing.a.mix.2", 0.3}, {"ops.1.ratio", 2},
                             {"ops.2.ratio", 3.5},     {"ops.3.ratio", 0.5},    {"voice.unison.voices", 3},
                             {"voice.unison.detune", 20}, {"voice.maxVoices", 10}});
        p.setValue("character.hq", name == "plain-deep" ? 1 : 0);
        return p;
    }
    if (name == "heavy")
        return heavyPatch(true);
    if (name == "heavy-1x")
        return heavyPatch(false);
    const uint32_t seed = static_cast<uint32_t>(std::atoi(name.c_str() + 7)); // "random-N"
    return randomPatch(seed);
}

const GoldenCase kCases[] = {
    {"default", 0x04fa9326ad3bde2bull},
    {"default-1x", 0xb1ee050d11f0cc25ull},
    {"heavy", 0x15bf5f17510b342full},
    {"heavy-1x", 0x44838883b46d54f2ull},
    {"random-1", 0x977d6e1b292c5f5full},
    {"random-2", 0xdbcfb467af513506ull},
    {"random-3", 0x8292f8a85f417922ull},
    {"random-4", 0xf553373b4648d914ull},
    {"random-5", 0x2ce796e41e9e3e5aull},
    {"random-6", 0x34f3ef89c0815122ull},
    {"random-7", 0x70e3d8a115830d14ull},
    {"random-8", 0x67e1c6dd5bd03c98ull},
    {"random-9", 0x73c3f6bca3a0ea5bull},
    {"random-10", 0x668c2a36405958d4ull},
    {"random-11", 0x5138c693126cdf82ull},
    {"random-12", 0xd8d26eaa02a22d01ull},
    {"random-13", 0xb4a77b4690c24ef6ull},
    {"random-14", 0xf101894b967e811aull},
    {"random-15", 0x2ce6dbbc453fa9cfull},
    {"plain-deep", 0xbb5616234a673d57ull},
    {"plain-deep-1x", 0x3e6adec937360196ull},
    {"random-16", 0xbd2cc84b6037e88bull},
};

// Every vector width of the voice render (as far as the processor has it)
// must give the reference bits.
TEST(RenderGolden, OutputBitsMatchTheReferenceRenders)
{
    for (const int32_t lanes : {4, 2, 1}) {
        Voice::limitVectorLanes(lanes);
        for (const GoldenCase& c : kCases) {
            const Patch p = casePatch(c.name);
            const double rate =
                std::strncmp(c.name, "random-", 7) == 0 && std::atoi(c.name + 7) % 3 == 0 ? 44100.0 : 48000.0;
            const uint64_t h = renderHash(p, rate, std::strncmp(c.name, "plain-", 6) == 0);
            if (std::getenv("ORVEL_PRINT_GOLDEN") != nullptr)
                std::printf("    {\"%s\", 0x%016llxull},\n", c.name, static_cast<unsigned long long>(h));
            EXPECT_EQ(c.hash, h) << c.name << " (" << lanes << " lanes)";
        }
    }
    Voice::limitVectorLanes(4);
}

} // namespace
} // namespace orvel::fm
