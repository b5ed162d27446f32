/*
 * Renders a patch at each probe note and turns the renders into the level and feature figures of
 * one MUTATE press. hear collects one mid signal per probe note, and the side output of each
 * render lands in the same record. checkPress runs the search once and times it, hears the parent
 * and the result, and fills PressCheck from their loudest windows, from the gains of
 * PatchBuilder's levelled copies, and from the mean direction move over the notes. probeSequence
 * joins the mid signals for listening, and sweepCases lists the direction cases a sweep walks
 * through.
 */
#include "mutate_sound_check.h"

#include <chrono>
#include <cmath>

#include "mutate/probe_render.h"
#include "processor/core/patch_builder.h"
#include "mutate/sound_features.h"

namespace mutate_sound
{

namespace
{

struct Heard
{
    std::vector<std::vector<float>> mid;
    std::vector<std::vector<float>> side;
};

// Each probe note renders a one-patch list. front() takes that patch's mid signal, and h.side is
// handed to renderCandidates as its side output.
Heard hear(const orvel::fm::Patch& patch)
{
    Heard h;
    const std::vector<orvel::fm::Patch> list { patch };
    for (double note : MutateSearch::kProbeNotes)
    {
        auto mids = MutateSearch::renderCandidates(list, note, h.side);
        h.mid.push_back(std::move(mids.front()));
    }
    return h;
}

bool allFinite(const Heard& h)
{
    // Both the mid and the side signals are scanned: one NaN or infinity in either makes the whole
    // hearing not finite.
    for (const auto* signals : { &h.mid, &h.side })
        for (const auto& s : *signals)
            for (float v : s)
                if (!std::isfinite(v))
                    return false;
    return true;
}

double loudestWindowDb(const Heard& h)
{
    constexpr size_t window = 3200; // 100 ms at 32000 Hz
    double loudest = 0.0;
    // Windows of 3200 samples step by half a window (1600), so they overlap. A signal shorter than
    // one window adds nothing, which leaves loudest at 0 and the result at 20·log10(1e-12) = -240
    // dB.
    for (const auto& s : h.mid)
        for (size_t begin = 0; begin + window <= s.size(); begin += window / 2)
        {
            double sum = 0.0;
            for (size_t i = begin; i < begin + window; ++i)
                sum += static_cast<double>(s[i]) * s[i];
            // Windows are compared by their RMS, the square root of the mean of squares over 3200
            // samples.
            loudest = std::max(loudest, std::sqrt(sum / window));
        }
    return 20.0 * std::log10(loudest + 1e-12);
}

std::vector<SoundFeatures> measure(const Heard& h)
{
    std::vector<SoundFeatures> out;
    for (size_t p = 0; p < h.mid.size(); ++p)
    {
        // Stereo figures are added only to a record that the mono analysis accepted. Invalid
        // records are still pushed, so their indices keep lining up with the probe notes and with
        // the side signals.
        SoundFeatures f = SoundFeatures::analyse(h.mid[p], MutateSearch::kProbeSampleRate);
        if (!f.invalid)
            SoundFeatures::measureStereo(f, h.mid[p], h.side[p], MutateSearch::kProbeSampleRate);
        out.push_back(f);
    }
    return out;
}

} // namespace

std::vector<float> probeSequence(const orvel::fm::Patch& patch)
{
    std::vector<float> out;
    for (const auto& mid : hear(patch).mid)
        out.insert(out.end(), mid.begin(), mid.end());
    return out;
}

std::vector<DirectionCase> sweepCases()
{
    // The list opens with the no-direction case, then holds each of the five names as +1 and then
    // -1, which makes eleven cases: none, bright+, bright-, len+, and so on.
    std::vector<DirectionCase> cases { { "none", {} } };
    for (const char* name : { "bright", "len", "move", "aggr", "dirt" })
    {
        cases.push_back({ std::string(name) + "+", { { name, 1 } } });
        cases.push_back({ std::string(name) + "-", { { name, -1 } } });
    }
    return cases;
}

double directionMove(const std::vector<SoundFeatures>& result, const std::vector<SoundFeatures>& parent,
                     const MutateSearch::Directions& directions)
{
    // With no requested direction, the move is 0 and nothing is measured.
    if (MutateSearch::countDirections(directions) == 0)
        return 0.0;
    double sum = 0.0;
    for (size_t p = 0; p < result.size() && p < parent.size(); ++p)
        sum += SoundFeatures::directionMove(result[p], parent[p], directions);
    // The summed per-note moves are divided by the number of result records, which gives a mean
    // over the probe notes.
    return sum / static_cast<double>(result.size());
}

PressCheck checkPress(const orvel::fm::Patch& parent, const MutateSearch::Directions& directions, double amount,
                      uint32_t seed)
{
    PressCheck check;
    MutateSearch::RunControl control;
    control.report = &check.report;
    // run advances its seed state, so it works on a local copy and the caller's seed stays as
    // given.
    uint32_t seedState = seed;
    const auto begin = std::chrono::steady_clock::now();
    const orvel::fm::Patch result = MutateSearch::run(parent, amount, directions, seedState, 1.0, 0.5, control);
    // Only the search call is timed; the renders that follow are not counted.
    check.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    check.changed = !MutateSearch::samePatch(result, parent);

    const Heard before = hear(parent);
    const Heard after = hear(result);
    check.finite = allFinite(after);
    check.loudestParentDb = loudestWindowDb(before);
    check.loudestResultDb = loudestWindowDb(after);
    // Audible needs a finite render and a loudest window above -60 dBFS.
    check.audible = check.finite && check.loudestResultDb > -60.0;
    // Adding 20·log10 of the levelled copy's gain gives the level as the plug-in plays it. For
    // example, a gain of 0.5 takes a -10 dB window to about -16 dB.
    check.heardParentDb = check.loudestParentDb + 20.0 * std::log10(PatchBuilder::makeLevelledCopy(parent).levelGain);
    check.heardResultDb = check.loudestResultDb + 20.0 * std::log10(PatchBuilder::makeLevelledCopy(result).levelGain);
    check.levelWithin12Db = std::fabs(check.heardResultDb - check.heardParentDb) <= 12.0;
    check.renderedWithin12Db = std::fabs(check.loudestResultDb - check.loudestParentDb) <= 12.0;
    // The result's records are measured against the parent's, in that order, so a positive move
    // means the result went the requested way from the parent.
    check.directionMove = directionMove(measure(after), measure(before), directions);
    return check;
}

} // namespace mutate_sound
