#pragma once

// Counting an engine's voices in tests: those held by a key, and those still
// sounding. Call on the thread that renders the engine, or while it is idle.

#include "fm/engine.h"

namespace engine_voices
{

// Voices still sounding, or only those of `key` when key >= 0; with `heldOnly`,
// only voices whose key is still down.
inline int count(const orvel::fm::Engine& engine, int key = -1, bool heldOnly = false)
{
    int n = 0;
    for (int i = 0; i < orvel::fm::Engine::kVoiceCount; ++i)
    {
        const auto& v = engine.voice(i);
        if (v.active && (!heldOnly || v.held) && (key < 0 || v.key == key))
            ++n;
    }
    return n;
}

} // namespace engine_voices
