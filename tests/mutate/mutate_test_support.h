#pragma once

// Shared fixtures of the mutate tests: patches with a known operator layout
// and a setter by path that fails the test on an unknown path.

#include <gtest/gtest.h>

#include <string>

#include "fm/patch/patch.h"

namespace mutate_test
{

inline void set(orvel::fm::Patch& p, const std::string& path, double v)
{
    ASSERT_TRUE(p.setValue(path, v)) << path;
}

// Writes a raw value, bypassing the value rule (for NaN and out-of-range inputs).
void setRaw(orvel::fm::Patch& p, const std::string& path, double v);

inline double get(const orvel::fm::Patch& p, const std::string& path)
{
    return p.getValue(path, -12345.0);
}

inline std::string op(int n, const std::string& field)
{
    return "ops." + std::to_string(n) + "." + field;
}

// Operator 0 the only carrier (mix 1), operator 1 modulating it at 0.3, both
// plain sines; no other route.
orvel::fm::Patch twoOperatorPatch();

// A plain, audible patch: the default patch with operator 0 alone.
orvel::fm::Patch singleCarrierPatch();

} // namespace mutate_test
