#pragma once

// The starting-point buttons' settings: for each role (STRINGS, PAD, GLASS,
// CELLO) the host parameters it sets, in the order they are applied. A
// continuous parameter takes the normalised value, a choice parameter the
// choice index. Parameters a role does not name keep their values.
//
// Threads: any; the table is built once with thread-safe initialisation.

#include <utility>
#include <vector>

struct RolePreset
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;

    static const std::vector<RolePreset>& roles();
};
