#pragma once

// Small helpers shared by the engine tests (and the engine benchmark):
// patches, events and renders. Free of the test framework.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fm/engine.h"
#include "fm/event.h"
#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"

namespace orvel::fm::test {

// mulberry32: the tests' own seeded generator.
struct TestRandom {
    uint32_t state;
    double next()
    {
        uint32_t t = state += 0x6D2B79F5u;
        t = (t ^ (t >> 15)) * (t | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        return ((t ^ (t >> 14)) >> 0) / 4294967296.0;
    }
};

inline Patch defaultPatch() { return Patch::makeDefault(); }

inline int32_t slotOf(const std::string& path)
{
    const ParamRegistry& reg = ParamRegistry::get();
    const int32_t i = reg.indexOf(path);
    return i < 0 ? -1 : reg.entries[static_cast<size_t>(i)].slot;
}

inline Patch patchWith(std::initializer_list<std::pair<const char*, double>> values)
{
    Patch p = Patch::makeDefault();
    for (const auto& kv : values)
        p.setValue(kv.first, kv.second);
    return p;
}

// 40 voices at most; wave crossfades, warps, sync with smoothing, FM mode,
// LP24 with envelope and LFO, drive, unison times chord (4 x 2 voices per
// note), chorus.
inline Patch heavyPatch(bool hq)
{
    Patch p = Patch::makeDefault();
    p.setValue("voice.maxVoices", 40);
    p.setValue("character.hq", hq ? 1 : 0);
    const std::pair<const char*, double> values[] = {
        {"voice.chord.type", 7},    {"voice.unison.voices", 2}, {"voice.unison.detune", 14},
        {"routing.a.mix.1", 0.4},   {"routing.a.m.4", 0.6},     {"routing.a.m.9", 0.5},
        {"routing.a.m.14", 0.4},    {"routing.a.m.0", 0.2},     {"ops.0.bank", 1},
        {"ops.0.wave", 0.37},       {"ops.0.warp.type", 1},     {"ops.0.warp.amount", 0.3},
        {"ops.1.bank", 3},          {"ops.1.wave", 0.61},       {"ops.1.mode", 1},
        {"ops.1.sync.source", 2},   {"ops.1.sync.mode", 0},     {"ops.1.warp.type", 6},
        {"ops.1.warp.amount", 0.4}, {"ops.1.ratio", 2},         {"ops.2.bank", 5},
        {"ops.2.wave", 0.25},       {"ops.2.ratio", 1.5},       {"ops.2.warp.type", 4},
        {"ops.2.warp.amount", 0.5}, {"ops.3.bank", 2},          {"ops.3.wave", 0.8},
        {"ops.3.ratio", 3},         {"ops.3.warp.type", 2},     {"ops.3.warp.amount", 0.2},
        {"filter.type", 5},         {"filter.cutoff", 2500},    {"filter.reso", 0.4},
        {"filter.envAmount", 2},    {"filter.drive", 0.5},      {"modEnv1.sustain", 0.5},
        {"matrix.0.source", 1},     {"matrix.0.dest", 4},       {"matrix.0.depth", 0.3},
        {"character.chorus.mix", 0.5},
    };
    for (const auto& kv : values)
        p.setValue(kv.first, kv.second);
    return p;
}

inline Event noteOn(double key, double velocity = 100.0)
{
    Event e;
    e.type = Event::NoteOn;
    e.hasNote = true;
    e.note = key;
    e.velocity = velocity;
    return e;
}

inline Event noteOff(double key)
{
    Event e;
    e.type = Event::NoteOff;
    e.hasNote = true;
    e.note = key;
    return e;
}

inline Event timed(Event e, double time)
{
    e.timed = true;
    e.time = time;
    return e;
}

inline Event sustainEvent(bool down)
{
    Event e;
    e.type = Event::Sustain;
    e.sustainDown = down;
    return e;
}

inline Event setPatchEvent(Patch* p)
{
    Event e;
    e.type = Event::SetPatch;
    e.patch = p;
    return e;
}

// Renders blocks of `block` samples, block k starting at k * block / rate
// (as the offline renders do), and collects both channels.
struct Render {
    std::vector<float> left;
    std::vector<float> right;
};

inline void renderBlocks(Engine& engine, int blocks, int block, int& index, Render* out = nullptr)
{
    std::vector<float> l(static_cast<size_t>(block));
    std::vector<float> r(static_cast<size_t>(block));
    for (int b = 0; b < blocks; ++b) {
        engine.process(l.data(), r.data(), block, index * static_cast<double>(block) / engine.sampleRate);
        ++index;
        if (out != nullptr) {
            out->left.insert(out->left.end(), l.begin(), l.end());
            out->right.insert(out->right.end(), r.begin(), r.end());
        }
    }
}

// Both channels of a render, left then right.
inline std::vector<float> bothChannels(const Render& r)
{
    std::vector<float> both = r.left;
    both.insert(both.end(), r.right.begin(), r.right.end());
    return both;
}

// The index of the first sample whose bits differ between a and b (which
// have a's length at least); a.size() when none does.
inline size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return i;
    return a.size();
}

inline int activeVoices(const Engine& engine)
{
    int n = 0;
    for (int i = 0; i < Engine::kVoiceCount; ++i)
        n += engine.voice(i).active ? 1 : 0;
    return n;
}

} // namespace orvel::fm::test
