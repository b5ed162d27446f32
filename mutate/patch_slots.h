#pragma once

// Slot numbers of the patch values that the search reads and writes by role
// (operator fields, envelopes, routing grid, LFOs, matrix rows), taken from the
// registry's cached slots, and the step that gives any patch a complete value
// list before a rule reads it.
//
// Threads: any, once the registry exists (the first call builds it).

#include <cstdint>

#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"

namespace MutateSearch::slots
{

inline int32_t at(int32_t position)
{
    return orvel::fm::ParamIndex::get()[position];
}

// Field of operator n (OpField).
inline int32_t op(int32_t n, int32_t field)
{
    return at(orvel::fm::ParamIndex::opBank + n) + field;
}

// Envelope field of operator n (EnvField).
inline int32_t env(int32_t n, int32_t field)
{
    return op(n, orvel::fm::OpField::env + field);
}

inline int32_t routeA(int32_t i) { return at(orvel::fm::ParamIndex::routingAM + i); }
inline int32_t routeB(int32_t i) { return at(orvel::fm::ParamIndex::routingBM + i); }
inline int32_t mixA(int32_t n) { return at(orvel::fm::ParamIndex::routingAMix + n); }
inline int32_t mixB(int32_t n) { return at(orvel::fm::ParamIndex::routingBMix + n); }
inline int32_t morphOn() { return at(orvel::fm::ParamIndex::routingMorphOn); }

// Field of LFO k = 1 or 2 (LfoField).
inline int32_t lfo(int32_t k, int32_t field)
{
    return at(k == 1 ? orvel::fm::ParamIndex::lfo1 : orvel::fm::ParamIndex::lfo2) + field;
}

// Field of matrix row r = 0..15 (MatrixField).
inline int32_t matrix(int32_t r, int32_t field)
{
    return at(orvel::fm::ParamIndex::matrix + r) + field;
}

} // namespace MutateSearch::slots

namespace MutateSearch
{

// A patch whose value list does not match the registry is sanitised first, so
// every rule reads a value at every slot.
inline void makeComplete(orvel::fm::Patch& patch)
{
    if (!patch.isComplete())
        patch.sanitise();
}

// The patch itself when complete, else a sanitised copy kept in `scratch`.
inline const orvel::fm::Patch& completeView(const orvel::fm::Patch& patch, orvel::fm::Patch& scratch)
{
    if (patch.isComplete())
        return patch;
    scratch = patch;
    scratch.sanitise();
    return scratch;
}

inline double& val(orvel::fm::Patch& p, int32_t slot) { return p.values[static_cast<size_t>(slot)]; }
inline double val(const orvel::fm::Patch& p, int32_t slot) { return p.values[static_cast<size_t>(slot)]; }

} // namespace MutateSearch
