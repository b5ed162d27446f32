#pragma once

// The parameter mutation (random steps over the patch's parameters, the first
// step of every candidate) and the two direction shapers (less motion, shorter
// envelopes), with the lists of path prefixes that the mutation leaves alone.
//
// Threads: any. Each call touches only the patches handed to it and its own
// random state; the prefix lists are built once (thread-safe) and only read.

#include <cstdint>
#include <string>
#include <vector>

#include "fm/patch/patch.h"

namespace MutateSearch
{

// The 11 prefixes that the parameter mutation never touches (name, voice,
// output level and pan, macros, matrix, routing B).
const std::vector<std::string>& defaultPathList();

// The process-wide list of the 30 prefixes that the search hands to the
// operators (pitch envelope, drift, and each operator's tuning, outer envelope
// levels and mode). Built on first use.
const std::vector<std::string>& protectedPrefixes();

// A new list with the 30 prefixes in their fixed order.
std::vector<std::string> buildProtectedPrefixes();

// True when the path starts with the prefix (an empty prefix covers every path).
bool isCoveredBy(const std::string& path, const std::string& prefix);

// A copy of `patch` with random parameter steps scaled by `amount` (0..1) and
// `intensity` (0..1, neutral 0.5), taken from `seed`; paths covered by the
// default list or by `prefixes` keep their values. The loudest operator is
// kept audible and the filter open enough, and the result is sanitised.
orvel::fm::Patch mutateParameters(const orvel::fm::Patch& patch, double amount, uint32_t seed,
                                  const std::vector<std::string>& prefixes, double intensity);

// Scales down chorus depth, drift and the depths of matrix rows driven by the
// LFOs or the random source, by 30 to 80 % of `strength` (0..1). Parts covered
// by `prefixes` are left alone. The candidate is not sanitised.
void reduceMotion(orvel::fm::Patch& candidate, double strength, uint32_t seed,
                  const std::vector<std::string>& prefixes);

// Shortens release and decay of the candidate's routing-A carriers (mix above
// 0.05) by random factors scaled by `amount`, keeps their sustain at most the
// parent's, and sanitises the candidate.
void shortenEnvelopes(orvel::fm::Patch& candidate, const orvel::fm::Patch& parent, double amount, uint32_t seed);

} // namespace MutateSearch
