#pragma once

// One value written over a patch: a numeric patch slot and its value, as
// notes and patch-wide override events carry them.
//
// Threads: a plain value; any.

#include <cstdint>

namespace orvel::fm {

// A negative slot marks an empty entry.
struct ParamOverride {
    int32_t slot = -1;
    double value = 0.0;
};

} // namespace orvel::fm
