#pragma once

// Small helpers shared by the engine tests: patches, events and renders.

#include <cmath>
#include <string>
#include <vector>

#include "fm/engine.h"
#include "fm/event.h"
#include "fm/param_registry.h"
#include "fm/patch.h"

namespace orvel::fm::test {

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

inline int activeVoices(const Engine& engine)
{
    int n = 0;
    for (int i = 0; i < Engine::kVoiceCount; ++i)
        n += engine.voice(i).active ? 1 : 0;
    return n;
}

} // namespace orvel::fm::test
