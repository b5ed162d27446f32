#pragma once

// Sound checks of one MUTATE press on a preset: the search's result is played
// at the three probe notes beside its parent and judged as a listener would:
// finite, audible, its loudest 100 ms within 12 dB of the parent's as the
// plug-in plays both (with their level gains), and moved the way each
// requested direction asks. Shared by the sound tests and the
// preset sweep tool.
//
// Threads: any; each call works on its own renders.

#include <cstdint>
#include <string>
#include <vector>

#include "fm/patch/patch.h"
#include "mutate/mutate_search.h"

namespace mutate_sound
{

// The directions of the sweep: none, then each name with +1 and with -1.
struct DirectionCase
{
    std::string label; // "none", "bright+", "bright-", ...
    MutateSearch::Directions directions;
};
std::vector<DirectionCase> sweepCases();

struct PressCheck
{
    bool finite = false;
    bool audible = false;
    // Loudest 100 ms mid window over the three notes, dBFS, as rendered.
    double loudestParentDb = 0.0;
    double loudestResultDb = 0.0;
    // The same as the plug-in plays them: every layer B patch, a preset as
    // much as a MUTATE result, sounds with its measured level gain.
    double heardParentDb = 0.0;
    double heardResultDb = 0.0;
    bool levelWithin12Db = false;      // as heard
    bool renderedWithin12Db = false;   // before the level gain
    // The requested direction's measure, signed so that > 0 means it moved the
    // requested way (0 when no direction was requested).
    double directionMove = 0.0;
    bool changed = false; // the result differs from the parent
    MutateSearch::RunReport report;
    double seconds = 0.0; // time of the search call
};

// One press: MutateSearch::run on the parent with the given directions, amount,
// seed, target 1.0 and intensity 0.5, then the checks above.
PressCheck checkPress(const orvel::fm::Patch& parent, const MutateSearch::Directions& directions, double amount,
                      uint32_t seed);

// The mid signals of the patch at the three probe notes, one after the other
// (3 x 1.3 s at 32000 Hz), for listening.
std::vector<float> probeSequence(const orvel::fm::Patch& patch);

// The signed move of one direction between two sets of three probe records
// (means over the notes of the direction's own term, with the loudness and
// brightness penalties left out).
double directionMove(const std::vector<SoundFeatures>& result, const std::vector<SoundFeatures>& parent,
                     const MutateSearch::Directions& directions);

} // namespace mutate_sound
