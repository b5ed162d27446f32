/*
 * Holds the fixed tables a patch refers to by row index: chord interval sets, modulation
 * destinations with their per-operator flag and depth scale, tempo divisions in beats, and
 * modulation source names. Each table is a function-local static built on the first call and
 * returned by const reference, so the row position is the stored value, and inserting or
 * reordering rows changes what saved indices mean. The two index functions find a row by exact
 * name and return -1 when none matches.
 */
#include "fm/patch/vocabulary.h"

namespace orvel::fm
{

const std::vector<ChordType>& chordTypes()
{
    // The static is initialised once, on the first call, with thread-safe initialisation, and
    // later calls return the same vector.
    static const std::vector<ChordType> table {
        { "Off", { 0 } },
        { "Octave", { 0, 12 } },
        { "Fifth", { 0, 7 } },
        { "Sus2", { 0, 2, 7 } },
        { "Sus4", { 0, 5, 7 } },
        { "Major", { 0, 4, 7 } },
        { "Minor", { 0, 3, 7 } },
        { "Maj7", { 0, 4, 7, 11 } },
        { "Min7", { 0, 3, 7, 10 } },
        { "Dom7", { 0, 4, 7, 10 } },
        { "Add9", { 0, 4, 7, 14 } },
        { "Min9", { 0, 3, 7, 10, 14 } },
        { "Quartal", { 0, 5, 10, 15 } },
        { "Power", { 0, 7, 12, 19 } },
    };
    return table;
}

const std::vector<ModDestination>& modDestinations()
{
    static const std::vector<ModDestination> table {
        { "none", false, 0.0 },
        { "index", false, 1.0 },
        { "morph", false, 1.0 },
        { "pitch", false, 24.0 },
        { "cutoff", false, 48.0 },
        { "reso", false, 1.0 },
        { "drive", false, 1.0 },
        { "pan", false, 1.0 },
        { "amp", false, 1.0 },
        { "lfo1Rate", false, 4.0 },
        { "lfo2Rate", false, 4.0 },
        { "op.level", true, 1.0 },
        { "op.pitch", true, 24.0 },
        { "op.warp", true, 1.0 },
        { "op.wave", true, 1.0 },
        { "op.feedback", true, 1.0 },
        { "op.mix", true, 1.0 },
        { "op.pan", true, 1.0 },
        { "op.phase", true, 1.0 },
        { "op.modDepth", true, 1.0 },
    };
    return table;
}

const std::vector<LfoDivision>& lfoDivisions()
{
    // Triplets take two thirds of the plain value and dotted ones one and a half: "1/4T" is 2/3 of
    // a beat, "1/4." is 1.5 beats.
    static const std::vector<LfoDivision> table {
        { "8 bars", 32.0 },
        { "4 bars", 16.0 },
        { "2 bars", 8.0 },
        { "1 bar", 4.0 },
        { "1/2", 2.0 },
        { "1/2T", 4.0 / 3.0 },
        { "1/4.", 1.5 },
        { "1/4", 1.0 },
        { "1/4T", 2.0 / 3.0 },
        { "1/8.", 0.75 },
        { "1/8", 0.5 },
        { "1/8T", 1.0 / 3.0 },
        { "1/16.", 0.375 },
        { "1/16", 0.25 },
        { "1/16T", 1.0 / 6.0 },
        { "1/32", 0.125 },
    };
    return table;
}

const std::vector<std::string>& modSources()
{
    static const std::vector<std::string> table {
        "none", "lfo1", "lfo2", "env1", "env2", "pitchEnv", "velocity", "keytrack", "random",
        "gate", "accent", "slide", "step", "bar", "beat", "unison", "chord", "macro1", "macro2",
        "macro3", "macro4", "macro5", "macro6", "macro7", "macro8", "one",
    };
    return table;
}

int32_t modDestinationIndex(const std::string& name)
{
    const auto& table = modDestinations();
    // A linear scan where the first equal name wins.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t modSourceIndex(const std::string& name)
{
    const auto& table = modSources();
    // Sources map by position, for example "lfo1" to 1 and "one" to 25.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == name)
            return static_cast<int32_t>(i);
    return -1;
}

} // namespace orvel::fm
