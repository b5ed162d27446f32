#pragma once

// Helpers for the SynthEngine tests (and its benchmark): value vectors, block renders (with
// flush-to-zero, as the audio thread runs) and views of what the two engines
// hold.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fm/engine.h"
#include "fm/patch/patch.h"
#include "fm/scoped_flush_to_zero.h"
#include "processor/core/param_spec.h"
#include "processor/core/patch_handover.h"
#include "processor/core/synth_engine.h"
#include "tests/support/engine_voices.h"

namespace synth_test
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// The 20 defaults with some values replaced by id.
inline std::vector<float> soundValues(std::initializer_list<std::pair<const char*, float>> changes = {})
{
    std::vector<float> values;
    for (const auto& spec : ParamSpec::getTable())
        values.push_back(spec.defaultValue);
    for (const auto& change : changes)
        values[static_cast<size_t>(ParamSpec::indexOf(change.first))] = change.second;
    return values;
}

struct Stereo
{
    std::vector<float> left, right;
};

// Renders `blocks` blocks and appends them to `out` when given.
inline void renderBlocks(SynthEngine& synth, int blocks, Stereo* out = nullptr, int blockSize = kBlock)
{
    orvel::fm::ScopedFlushToZero flushToZero;
    std::vector<float> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
    for (int b = 0; b < blocks; ++b)
    {
        synth.render(left.data(), right.data(), blockSize);
        if (out != nullptr)
        {
            out->left.insert(out->left.end(), left.begin(), left.end());
            out->right.insert(out->right.end(), right.begin(), right.end());
        }
    }
}

// A prepared engine with the given sound values applied.
inline void prepareWith(SynthEngine& synth, const std::vector<float>& values, int blockSize = kBlock)
{
    synth.prepare(kRate, blockSize);
    synth.setParameters(values);
}

inline orvel::fm::Patch* namedPatch(const std::string& name)
{
    auto* p = new orvel::fm::Patch(orvel::fm::Patch::makeDefault());
    p->name = name;
    return p;
}

// Voices of an engine held by a key (any key when key < 0).
inline int heldVoices(const orvel::fm::Engine& engine, int key = -1)
{
    return engine_voices::count(engine, key, true);
}

inline int activeVoices(const orvel::fm::Engine& engine, int key = -1)
{
    return engine_voices::count(engine, key);
}

// Plays the feeder's part on engine B's retired-patch ring: takes every
// retired patch, oldest first, and returns their names (freeing them).
inline std::vector<std::string> takeRetiredNames(const SynthEngine& synth)
{
    auto* engine = const_cast<orvel::fm::Engine*>(synth.engineB());
    std::vector<std::string> names;
    while (orvel::fm::Patch* p = engine->takeRetiredPatch())
    {
        names.push_back(p->name);
        delete p;
    }
    return names;
}

inline void handOverB(SynthEngine& synth, const std::string& name, double gain)
{
    PatchHandover h;
    h.layerB = namedPatch(name);
    h.layerBGain = gain;
    synth.installHandover(h);
}

} // namespace synth_test
