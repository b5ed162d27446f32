#pragma once

// Helpers for tests that feed a knob value list to the patch builder: every
// parameter at its default, and a list with one knob changed. Any thread.

#include "processor/core/param_spec.h"

#include <vector>

namespace processor_test
{

// Every parameter at its default, in the parameter table's order.
inline std::vector<float> defaults()
{
    std::vector<float> v;
    for (const auto& row : ParamSpec::getTable())
        v.push_back(row.defaultValue);
    return v;
}

// `v` with the parameter `id` set to `value`.
inline std::vector<float> with(std::vector<float> v, const char* id, float value)
{
    v[static_cast<size_t>(ParamSpec::indexOf(id))] = value;
    return v;
}

} // namespace processor_test
