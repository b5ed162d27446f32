#pragma once

// The record with which note allocation starts (or restarts) a voice.

#include <cstdint>

#include "fm/patch/param_override.h"
#include "fm/voice/route_table.h"

namespace orvel::fm {

class Patch;

struct VoiceStart {
    const Patch* patch = nullptr;
    const RouteTable* routes = nullptr;
    const ParamOverride* overrides = nullptr;
    int32_t overrideCount = -1;
    int32_t key = 60;
    double velocity = 1.0;     // 0..1, up to 2 after accent
    double accent = 0.0;       // 0 or 1
    double slide = 0.0;        // 0 or 1
    double step = 0.0;
    double note = 60.0;        // key plus chord offset
    double detune = 0.0;       // cents
    double pan = 0.0;
    double unisonPosition = 0.0;
    double chordPosition = 0.0;
    double strum = 0.0;        // seconds added to every envelope's delay
    double gain = 1.0;
    bool randomPhase = false;
    bool legato = false;
    bool useSlideTime = false;
    bool glide = false;
    double glideFrom = 0.0;
};

} // namespace orvel::fm
