/*
 * Searches for a variation of a patch. Up to three generations each make N candidates from seeds
 * drawn in a fixed order, clamp them against the current patch, and drop any whose tails run too
 * long. The rest are rendered in one listen, with the current patch added to the first rendered
 * batch as the base that every later score compares against. Accepted candidates pile up across
 * generations, directed searches can retry with smaller steps, and selectAccepted picks the
 * result. The fallback applies only when none is accepted. Every exit goes through finish, which
 * copies the report.
 */
#include "mutate/mutate_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "fm/patch/param_registry.h"
#include "mutate/mutate_random.h"
#include "mutate/operator_roles.h"
#include "mutate/parameter_mutation.h"
#include "mutate/patch_slots.h"
#include "mutate/safe_convert.h"
#include "mutate/structural_mutation.h"

namespace MutateSearch
{

namespace EnvField = orvel::fm::EnvField;
namespace LfoField = orvel::fm::LfoField;
namespace MatrixField = orvel::fm::MatrixField;
using orvel::fm::ParamIndex;
using orvel::fm::Patch;

namespace
{

// Only these five names count toward the number of directions; other entries are not counted.
const char* const kDirectionNames[] = { "bright", "move", "len", "aggr", "dirt" };

// The step sizes, as shares of the amount, of the generations that try again
// nearer the current patch.
const double kNearerStepScales[] = { 0.5, 0.25 };

bool isCancelled(const RunControl& control)
{
    // A null cancel pointer means the run is never cancelled.
    return control.cancel != nullptr && control.cancel->load(std::memory_order_relaxed);
}

// An LFO wave that jumps: saw up, saw down, square, sample and hold.
bool isSteppedWave(int32_t wave)
{
    return wave >= 2 && wave <= 5;
}

// Index, morph, pitch, pan, amp, and the per-operator destinations from op.level on.
bool isJumpSensitiveDestination(int32_t dest)
{
    return dest == 1 || dest == 2 || dest == 3 || dest == 7 || dest == 8 || dest >= 11;
}

using ProbeFeatures = std::array<std::vector<SoundFeatures>, 3>;

// Measures every render of a complete listen.
ProbeFeatures analyseAll(const ListenResult& heard)
{
    // features[p][i] belongs to render i of probe p. Invalid records are kept, only without stereo
    // measurement, so the indices stay in line with the render list.
    ProbeFeatures features;
    for (size_t p = 0; p < 3; ++p)
    {
        const ProbeRender& probe = heard.probes[p];
        for (size_t i = 0; i < probe.mid.size(); ++i)
        {
            SoundFeatures record = SoundFeatures::analyse(probe.mid[i], kProbeSampleRate);
            if (!record.invalid)
                SoundFeatures::measureStereo(record, probe.mid[i], probe.side[i], kProbeSampleRate);
            features[p].push_back(record);
        }
    }
    return features;
}


Patch finish(const Patch& chosen, RunReport& report, const RunControl& control)
{
    // The report is copied on every exit, cancellation included, before the patch is returned.
    if (control.report != nullptr)
        *control.report = report;
    return chosen;
}

} // namespace

double bestScore(const std::vector<ScoredPatch>& accepted)
{
    // An empty list gives -1e9, which is below every threshold used: runsGeneration goes on and a
    // directed search does not stop early.
    double best = -1e9;
    for (const auto& a : accepted)
        if (a.score > best)
            best = a.score;
    return best;
}

bool runsGeneration(int32_t g, int32_t D, const std::vector<ScoredPatch>& accepted)
{
    if (g < 2)
        return true;
    if (g > 2)
        return false;
    // Generations 0 and 1 always run. Generation 2 runs only with directions, and then when
    // nothing was accepted or the best score is below 0.25. Example: two directions and a best of
    // 0.3 skip it.
    return D > 0 && (accepted.empty() || bestScore(accepted) < 0.25);
}

bool endsAfterGeneration(int32_t D, const std::vector<ScoredPatch>& accepted, double earlyStop)
{
    // Without directions the search stops as soon as anything is accepted; with directions, once
    // the best score reaches 0.75 T.
    return D == 0 ? !accepted.empty() : bestScore(accepted) >= earlyStop;
}

double foldScore(double score, double T)
{
    // Past the target, each extra unit of score costs half a unit, so overshooting ranks below
    // hitting the target. Example: T = 1.25 and score 1.75 give 1.0.
    return score <= T ? score : T - (score - T) * 0.5;
}

bool hasNonNegative(const std::vector<ScoredPatch>& accepted)
{
    return std::any_of(accepted.begin(), accepted.end(), [](const ScoredPatch& a) { return a.score >= 0.0; });
}

size_t selectAccepted(const std::vector<ScoredPatch>& accepted, double T)
{
    size_t chosen = 0;
    bool found = false;
    if (hasNonNegative(accepted))
    {
        // The highest folded score among the entries scoring at least 0.
        double bestFolded = 0.0;
        for (size_t i = 0; i < accepted.size(); ++i)
        {
            // The negated test also skips NaN scores.
            if (!(accepted[i].score >= 0.0))
                continue;
            const double F = foldScore(accepted[i].score, T);
            // On equal folded scores the earlier entry is kept.
            if (!found || F > bestFolded)
            {
                chosen = i;
                bestFolded = F;
                found = true;
            }
        }
        return chosen;
    }

    // Every entry went the wrong way once penalised: the one closest to
    // neutral among those that go against the asked way no further than the
    // mildest one (by its direction terms alone).
    double mildest = -1e9;
    // mildest is the largest move. Example: moves -0.4 and -0.1 give a limit of -0.1, so only the
    // second entry qualifies; if any move is positive, the limit is 0.
    for (const auto& a : accepted)
        if (a.move > mildest)
            mildest = a.move;
    const double limit = std::fmin(0.0, mildest);
    double bestScoreSoFar = 0.0;
    for (size_t i = 0; i < accepted.size(); ++i)
    {
        if (!(accepted[i].move >= limit))
            continue;
        if (!found || accepted[i].score > bestScoreSoFar)
        {
            chosen = i;
            bestScoreSoFar = accepted[i].score;
            found = true;
        }
    }
    // search calls this only after checking that the list is not empty.
    return chosen;
}

bool samePatch(const Patch& a, const Patch& b)
{
    // Values are compared byte for byte, so 0.0 and -0.0 differ and NaNs with the same bits count
    // as equal.
    return a.name == b.name && a.macroNames == b.macroNames && a.values.size() == b.values.size()
           && (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

int32_t directionValue(const Directions& directions, const std::string& name)
{
    // With duplicate names the first entry wins; a missing name counts as 0.
    for (const auto& d : directions)
        if (d.first == name)
            return d.second;
    return 0;
}

int32_t countDirections(const Directions& directions)
{
    int32_t count = 0;
    for (const char* name : kDirectionNames)
        if (directionValue(directions, name) != 0)
            ++count;
    return count;
}

void constrainCandidate(Patch& candidate, const Patch& parentIn)
{
    // The candidate is completed in place; the parent is read through completeView, with scratch
    // as its storage.
    makeComplete(candidate);
    Patch scratch;
    const Patch& parent = completeView(parentIn, scratch);

    // Era: never further into the old sound than the parent (or 0.5).
    double& era = val(candidate, slots::at(ParamIndex::characterEra));
    // Example: a parent at 0.3 caps the era at 0.5, and a parent at 0.8 caps it at 0.8, so a
    // candidate at 0.9 becomes 0.8.
    era = std::min(era, std::max(0.5, val(parent, slots::at(ParamIndex::characterEra))));

    // Carrier releases.
    for (int32_t n = 0; n < 4; ++n)
    {
        if (!isCarrier(candidate, n))
            continue;
        // The range 0.06 .. 6 is widened to take in the parent's release when the parent also uses
        // this operator as a carrier. A parent release of 8 then allows up to 8.
        double low = 0.06;
        double high = 6.0;
        if (isCarrier(parent, n))
        {
            const double parentRelease = val(parent, slots::env(n, EnvField::release));
            low = std::min(0.06, parentRelease);
            high = std::max(6.0, parentRelease);
        }
        double& release = val(candidate, slots::env(n, EnvField::release));
        release = std::min(std::max(release, low), high);
    }

    // Stepped LFO waves that would make a sensitive destination jump.
    for (int32_t k = 1; k <= 2; ++k)
    {
        double& wave = val(candidate, slots::lfo(k, LfoField::wave));
        const double parentWave = val(parent, slots::lfo(k, LfoField::wave));
        // Only a wave that turned stepped in the candidate, while the parent's was not stepped, is
        // checked.
        if (!isSteppedWave(roundToInt(wave, -1)) || isSteppedWave(roundToInt(parentWave, -1)))
            continue;
        for (int32_t r = 0; r < 16; ++r)
        {
            const int32_t source = truncToInt(val(candidate, slots::matrix(r, MatrixField::source)), -1);
            const int32_t via = truncToInt(val(candidate, slots::matrix(r, MatrixField::via)), -1);
            const double depth = val(candidate, slots::matrix(r, MatrixField::depth));
            const int32_t dest = truncToInt(val(candidate, slots::matrix(r, MatrixField::dest)), -1);
            // A row counts when LFO k is its source or via, its depth is not zero (NaN counts as
            // not zero), and its destination is sensitive. The wave then reverts to the parent's
            // and the rows are no longer scanned for this LFO.
            if ((source == k || via == k) && !(depth == 0.0) && isJumpSensitiveDestination(dest))
            {
                wave = parentWave;
                break;
            }
        }
    }
}

bool tailsWithinLimit(const Patch& candidateIn, const Patch& parentIn)
{
    Patch scratchC, scratchP;
    const Patch& candidate = completeView(candidateIn, scratchC);
    const Patch& parent = completeView(parentIn, scratchP);
    for (int32_t n = 0; n < 4; ++n)
    {
        // Only operators whose mixA is above 0 are checked; NaN is skipped.
        if (!(val(candidate, slots::mixA(n)) > 0.0))
            continue;
        for (int32_t field : { static_cast<int32_t>(EnvField::release), static_cast<int32_t>(EnvField::decay) })
        {
            // Example: a parent at 0.5 allows 2, a parent at 0.01 allows 0.2, and a parent at 3
            // allows 6.
            const double limit = nanMin(6.0, 4.0 * nanMax(0.05, val(parent, slots::env(n, field))));
            if (val(candidate, slots::env(n, field)) > limit)
                return false;
        }
    }
    return true;
}

Patch fallbackCandidate(const Patch& current, double amount, uint32_t& seedState)
{
    Patch first;
    // Each try draws one seed, with a fixed intensity of 0.5 and no structural mutation. If all
    // eight exceed the tail limit, the first try is returned anyway.
    for (int tries = 0; tries < 8; ++tries)
    {
        const uint32_t seed = drawSeed(seedState);
        Patch candidate = mutateParameters(current, amount, seed, protectedPrefixes(), 0.5);
        constrainCandidate(candidate, current);
        if (tries == 0)
            first = candidate;
        if (tailsWithinLimit(candidate, current))
            return candidate;
    }
    return first;
}

namespace
{

Patch search(const Patch& currentIn, double amount, const Directions& directions, uint32_t& seedState, double target,
             double intensity, const RunControl& control)
{
    Patch scratch;
    const Patch& current = completeView(currentIn, scratch);
    RunReport report;

    const int32_t D = countDirections(directions);
    // T runs from 0.5 to 2; W falls from 2 at intensity 0 to 0 at intensity 1.
    const double T = 0.5 + 1.5 * nanClamp(target, 0.0, 1.0);
    const double earlyStop = 0.75 * T;
    const double W = nanClamp(2.0 * (1.0 - intensity), 0.0, 2.0);
    const int32_t N = D > 0 ? 8 : 4;
    const bool motionDown = directionValue(directions, "move") < 0;
    const bool lengthDown = directionValue(directions, "len") < 0;
    const auto& prefixes = protectedPrefixes();

    std::vector<ScoredPatch> accepted;
    std::array<SoundFeatures, 3> base;
    bool baseMeasured = false;

    // One generation with steps of `stepAmount`: makes N candidates, renders
    // those within the tail limits and appends the accepted ones. False when
    // the search was cancelled.
    auto runGeneration = [&](double stepAmount) {
        ++report.generations;
        std::vector<Patch> candidates;
        for (int32_t c = 0; c < N; ++c)
        {
            // Seeds are drawn in this order: parameters, structure, then motion and length only
            // when asked. Any change to the order changes every later seed.
            Patch candidate = mutateParameters(current, stepAmount, drawSeed(seedState), prefixes, intensity);
            mutateStructure(candidate, current, stepAmount, intensity, drawSeed(seedState));
            if (motionDown)
                reduceMotion(candidate, stepAmount, drawSeed(seedState), prefixes);
            if (lengthDown)
                shortenEnvelopes(candidate, current, stepAmount, drawSeed(seedState));
            constrainCandidate(candidate, current);
            ++report.candidatesMade;
            // Rejected candidates still count as made and have used their seeds.
            if (tailsWithinLimit(candidate, current))
                candidates.push_back(std::move(candidate));
        }
        report.candidatesKept += static_cast<int32_t>(candidates.size());
        if (candidates.empty())
            return true;

        // A candidate equal to the current patch renders exactly as the base
        // does, so it takes the base's measurements instead of a render.
        std::vector<Patch> renderList;
        std::vector<int32_t> entryOf(candidates.size(), -1);
        // The current patch is rendered only until the base is measured. Its features at index 0
        // then serve every later generation.
        if (!baseMeasured)
            renderList.push_back(current);
        for (size_t k = 0; k < candidates.size(); ++k)
        {
            // Skipped candidates keep entryOf -1 and are scored from the base.
            if (!control.renderEveryCandidate && samePatch(candidates[k], current))
            {
                ++report.candidatesSkipped;
                continue;
            }
            entryOf[k] = static_cast<int32_t>(renderList.size());
            renderList.push_back(candidates[k]);
        }

        ProbeFeatures features;
        if (!renderList.empty())
        {
            bool heardAll = false;
            try
            {
                ListenControl listenControl;
                listenControl.cancel = control.cancel;
                listenControl.startTask = control.startTask;
                const ListenResult heard = listen(renderList, listenControl);
                report.renders += heard.renders;
                if (heard.complete)
                {
                    features = analyseAll(heard);
                    heardAll = true;
                }
            }
            catch (...)
            {
                heardAll = false; // out of memory while listening or measuring
            }
            // Cancellation is checked before failure, so a cancelled listen ends the search
            // instead of counting as a failed listen.
            if (isCancelled(control))
                return false;
            if (!heardAll)
            {
                // A failed listen accepts nothing in this generation.
                ++report.failedListens;
                return true;
            }
            if (!baseMeasured)
            {
                for (size_t p = 0; p < 3; ++p)
                    base[p] = features[p][0];
                baseMeasured = true;
            }
        }

        for (size_t k = 0; k < candidates.size(); ++k)
        {
            double sum = 0.0;
            double move = 0.0;
            bool ok = true;
            // Scores and moves are averaged over the three probes. A record that fails
            // isAcceptable on any probe ends the loop and rejects the candidate.
            for (size_t p = 0; p < 3 && ok; ++p)
            {
                const SoundFeatures& record =
                    entryOf[k] < 0 ? base[p] : features[p][static_cast<size_t>(entryOf[k])];
                ok = SoundFeatures::isAcceptable(record, base[p]);
                sum += SoundFeatures::score(record, base[p], directions, W) / 3.0;
                move += SoundFeatures::directionMove(record, base[p], directions) / 3.0;
            }
            if (ok)
                accepted.push_back({ candidates[k], sum, move });
        }
        // This is the running total over all generations so far.
        report.accepted = static_cast<int32_t>(accepted.size());
        return true;
    };

    for (int32_t g = 0; g < 3; ++g)
    {
        if (isCancelled(control))
        {
            report.cancelled = true;
            // Cancellation returns the caller's patch as passed in.
            return finish(currentIn, report, control);
        }
        if (!runsGeneration(g, D, accepted))
            break;
        if (!runGeneration(amount))
        {
            report.cancelled = true;
            return finish(currentIn, report, control);
        }
        if (endsAfterGeneration(D, accepted, earlyStop))
            break;
    }

    // With directions, every accepted candidate went the wrong way once
    // penalised: try again nearer the current patch, with smaller steps. (When
    // nothing was accepted at all, the fallback follows as before.)
    if (D > 0 && !accepted.empty())
    {
        for (double scale : kNearerStepScales)
        {
            // The retries stop as soon as any accepted entry scores at least 0; each retry run is
            // counted.
            if (hasNonNegative(accepted))
                break;
            if (isCancelled(control) || !runGeneration(amount * scale))
            {
                report.cancelled = true;
                return finish(currentIn, report, control);
            }
            ++report.nearerGenerations;
        }
    }

    if (accepted.empty())
    {
        report.usedFallback = true;
        // The fallback draws further seeds from the same state after the search's own draws.
        return finish(fallbackCandidate(current, amount, seedState), report, control);
    }

    const size_t chosen = selectAccepted(accepted, T);
    Patch result = accepted[chosen].patch;
    result.sanitise();
    return finish(result, report, control);
}

} // namespace

Patch run(const Patch& current, double amount, const Directions& directions, uint32_t& seedState, double target,
          double intensity, const RunControl& control)
{
    try
    {
        return search(current, amount, directions, seedState, target, intensity, control);
    }
    catch (...)
    {
        // Out of memory outside the probe tasks: the current patch stays.
        if (control.report != nullptr)
            control.report->abandoned = true;
        // Any exception from the search returns the caller's patch and marks the report abandoned.
        return current;
    }
}

} // namespace MutateSearch
