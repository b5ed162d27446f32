#pragma once

// MUTATE: the directed search for a variation of the current layer B patch.
// run makes generations of candidates (parameter and structural mutation, plus
// the shapers for less motion and shorter sounds), renders them at three probe
// notes, accepts those whose measurements stay usable against the current
// patch's, and returns the one whose direction score comes closest to the
// target strength. With directions, when candidates were accepted but none
// scores at least 0, it tries again with smaller steps (half, then a quarter of the
// amount) before it settles for the least wrong one. When nothing passes it
// returns an unrendered fallback.
//
// Threads: run is called on one thread (the layer B worker) and blocks while
// its three probe tasks render. The other functions are pure and may be called
// from any thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fm/patch/patch.h"
#include "mutate/probe_render.h"
#include "mutate/sound_features.h"

namespace MutateSearch
{

// An accepted candidate with its mean score over the three probe notes, and
// the mean of its direction terms alone (SoundFeatures::directionMove).
struct ScoredPatch
{
    orvel::fm::Patch patch;
    double score = 0.0;
    double move = 0.0;
};

// What one run did; for tests, tools and benchmarks.
struct RunReport
{
    int32_t generations = 0;        // generations that made candidates
    int32_t candidatesMade = 0;
    int32_t candidatesKept = 0;     // passed the tail limits
    int32_t candidatesSkipped = 0;  // equal to the current patch, judged without rendering
    int32_t renders = 0;            // patch renders, over the three probe notes
    int32_t accepted = 0;
    int32_t failedListens = 0;      // generations whose renders failed
    int32_t nearerGenerations = 0;  // of the generations, those that tried smaller steps
    bool usedFallback = false;
    bool cancelled = false;
    bool abandoned = false;         // ran out of memory; the current patch was returned
};

struct RunControl
{
    // When it reads true (checked between renders and generations) the search
    // stops and returns a copy of the current patch, which the caller discards.
    const std::atomic<bool>* cancel = nullptr;
    // How the probe tasks are started; null means std::async.
    TaskStarter startTask = nullptr;
    // Filled when given.
    RunReport* report = nullptr;
    // Renders candidates equal to the current patch too, instead of giving
    // them the current patch's measurements (same result, more renders; for
    // checking exactly that).
    bool renderEveryCandidate = false;
};

// The search. `amount` is the "b_amount" value (0..1), `directions` the
// requested (name, +1 or -1) pairs, `seedState` the caller's seed state (every
// seed draw advances it), `target` the push strength (0..1) and `intensity`
// how far mutations reach (0..1, neutral 0.5). Always returns a patch; an
// exception inside (out of memory) returns the current patch instead.
orvel::fm::Patch run(const orvel::fm::Patch& current, double amount, const Directions& directions,
                     uint32_t& seedState, double target, double intensity, const RunControl& control = {});

// Up to 8 unrendered parameter mutations (intensity 0.5): the first that keeps
// its tails within limits, else the first one made. Not sanitised.
orvel::fm::Patch fallbackCandidate(const orvel::fm::Patch& current, double amount, uint32_t& seedState);

// Keeps "character.era" near the parent's, carrier releases within 0.06..6 s
// (or the parent's own), and takes back an LFO wave change that would make a
// row modulating pitch, level, pan or the FM jump.
void constrainCandidate(orvel::fm::Patch& candidate, const orvel::fm::Patch& parent);

// False when a routing-A carrier's release or decay exceeds four times the
// parent's (at least 0.05 s, at most 6 s).
bool tailsWithinLimit(const orvel::fm::Patch& candidate, const orvel::fm::Patch& parent);

// How many of "bright", "move", "len", "aggr", "dirt" have a nonzero value
// (the first entry of each name counts).
int32_t countDirections(const Directions& directions);

// The value of the first entry with that name, 0 when there is none.
int32_t directionValue(const Directions& directions, const std::string& name);

// The highest score of the accepted list (-1e9 when it is empty).
double bestScore(const std::vector<ScoredPatch>& accepted);

// Whether generation g (0..2) runs: the first two always; the third only with
// directions, when nothing was accepted or the best score is below 0.25.
bool runsGeneration(int32_t g, int32_t D, const std::vector<ScoredPatch>& accepted);

// Whether the search stops after a generation: without directions as soon as
// anything was accepted, with directions when the best score reaches the
// early-stop level.
bool endsAfterGeneration(int32_t D, const std::vector<ScoredPatch>& accepted, double earlyStop);

// A score above the target strength T counts half of its excess against it.
double foldScore(double score, double T);

// Whether any accepted entry scores at least 0.
bool hasNonNegative(const std::vector<ScoredPatch>& accepted);

// Index of the accepted entry with the highest folded score among those
// scoring at least 0; the earliest wins a tie. When every entry scores below
// 0: the highest score among the entries whose direction move is at least
// the highest move of the list (or 0, when that is higher). 0 for an empty
// list.
size_t selectAccepted(const std::vector<ScoredPatch>& accepted, double T);

// Bit-for-bit equality of two patches (name, macro names, every value).
bool samePatch(const orvel::fm::Patch& a, const orvel::fm::Patch& b);

} // namespace MutateSearch
