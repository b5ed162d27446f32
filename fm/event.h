#pragma once

// The records that reach an engine through its event ring or its timed list.

#include <cstdint>

#include "fm/patch/param_override.h"

namespace orvel::fm {

class Patch;

struct Event {
    enum Type : uint8_t {
        NoteOn = 0,
        NoteOff = 1,
        AllNotesOff = 2,
        Reset = 3,
        PitchBend = 4,
        ModWheel = 5,
        Sustain = 6,
        Transport = 7,
        ClearTimed = 8,
        SetMacro = 9,
        PatchOverrides = 10,
        SetPatch = 11,
        RenderSettings = 12,
    };

    static constexpr int kMaxOverrides = 32;
    static constexpr int kMaxPatchOverrides = 16;

    uint8_t type = NoteOn;
    bool timed = false;
    double time = 0.0;           // seconds of engine time, when timed
    bool hasNote = false;        // a note-off without a key releases every held voice
    double note = 0.0;           // MIDI note number
    double velocity = 0.0;       // 0..127; a note-on needs more than 0
    bool accent = false;
    bool slide = false;
    bool hasStep = false;
    double step = 0.0;           // value of the "step" modulation source, 0..1
    int32_t overrideCount = -1;  // -1: the note plays the current patch
    ParamOverride overrides[kMaxOverrides];
    double value = 0.0;          // pitch bend, mod wheel, macro value
    int32_t macroIndex = 0;
    bool sustainDown = false;
    double tempo = 0.0;
    bool hasPosition = false;
    double position = 0.0;
    int32_t patchOverrideCount = 0;
    ParamOverride patchOverrides[kMaxPatchOverrides];
    Patch* patch = nullptr;      // set patch: ownership passes with the event
    bool hasSmoothSync = false;
    bool smoothSync = true;
    bool hasVoiceGain = false;
    double voiceGain = 0.0;
};

} // namespace orvel::fm
