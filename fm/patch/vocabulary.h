#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::fm
{

// One chord type: the semitones above the played note (the first is always 0).
struct ChordType
{
    std::string name;
    std::vector<int32_t> intervals;
};

// One modulation destination; `scale` multiplies a route's depth when routes are compiled.
struct ModDestination
{
    std::string name;
    bool perOperator = false;
    double scale = 0.0;
};

// One tempo division of a tempo-locked LFO: cycle length in beats (a quarter note is one beat).
struct LfoDivision
{
    std::string name;
    double beats = 1.0;
};

// The fixed tables; the row index is the stored parameter value. Built on first use, read-only after.
const std::vector<ChordType>& chordTypes();
const std::vector<ModDestination>& modDestinations();
const std::vector<LfoDivision>& lfoDivisions();
const std::vector<std::string>& modSources();

// Row index whose name equals `name` byte for byte (first match), -1 when none.
int32_t modDestinationIndex(const std::string& name);
int32_t modSourceIndex(const std::string& name);

} // namespace orvel::fm
