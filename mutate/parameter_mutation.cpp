/*
 * Randomly varies and shapes patches for the search. `mutateParameters` walks the registry entries
 * in order, drawing from one random state, so each entry's draws depend on how many draws the
 * entries before it took. It then repairs the loudest carrier and the filter cutoff and sanitises.
 * `reduceMotion` and `shortenEnvelopes` rework an existing candidate, each with its own state
 * seeded by the caller. Rules are chosen by substring or suffix tests on registry paths, while
 * skipped paths are matched by prefix.
 */
#include "mutate/parameter_mutation.h"

#include <cmath>

#include "fm/patch/param_registry.h"
#include "mutate/mutate_random.h"
#include "mutate/operator_roles.h"
#include "mutate/patch_slots.h"
#include "mutate/safe_convert.h"

namespace MutateSearch
{

namespace EnvField = orvel::fm::EnvField;
namespace MatrixField = orvel::fm::MatrixField;
namespace OpField = orvel::fm::OpField;
using orvel::fm::ParamIndex;
using orvel::fm::ParamInfo;
using orvel::fm::ParamKind;
using orvel::fm::Patch;

namespace
{

bool contains(const std::string& path, const char* part)
{
    return path.find(part) != std::string::npos;
}

bool endsWith(const std::string& path, const std::string& tail)
{
    return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

bool coveredByAny(const std::string& path, const std::vector<std::string>& list)
{
    for (const auto& p : list)
        if (isCoveredBy(path, p))
            return true;
    return false;
}

bool isFlippableSwitch(const std::string& path)
{
    // These are substring matches, so the words may appear anywhere in the path.
    return contains(path, "pmAfterWarp") || contains(path, "phaseReset") || contains(path, "ratioSnap")
           || contains(path, "keySync");
}

double integerChance(const std::string& path)
{
    // ".mode" is tested first, so a path ending in it gets 0.06 even when it also contains "bank"
    // or "division".
    if (endsWith(path, ".mode"))
        return 0.06;
    if (contains(path, "bank") || contains(path, "warp.type") || endsWith(path, "wave") || contains(path, "division"))
        return 0.3;
    return 0.12;
}

enum class RealRule { timeLike, logScaled, routeDepth, plain };

RealRule realRule(const std::string& path)
{
    if (contains(path, "attack") || contains(path, "decay") || contains(path, "release") || contains(path, "delay")
        || contains(path, "hold") || contains(path, "fade") || endsWith(path, ".rate"))
        return RealRule::timeLike;
    // A path matching several rules takes the first, so time words win over ratio, cutoff or route
    // depth.
    if (endsWith(path, "ratio") || contains(path, "cutoff") || contains(path, "fixedHz"))
        return RealRule::logScaled;
    if (contains(path, "routing.a.m."))
        return RealRule::routeDepth;
    return RealRule::plain;
}

// One registry entry's random step; the draws are made in the documented order.
double stepValue(const ParamInfo& e, double v, double Y, double S, uint32_t& state)
{
    switch (e.kind)
    {
    case ParamKind::Switch:
        if (isFlippableSwitch(e.path))
        {
            const double u = uniform(state);
            // Each flippable switch takes exactly one draw whether it flips or not. Other switches
            // take none.
            if (u < nanMin(0.9, S * (Y * 0.08)))
                v = (v == 0.0 || std::isnan(v)) ? 1.0 : 0.0;
        }
        return v;
    case ParamKind::Integer:
    {
        const double p = integerChance(e.path);
        const double u = uniform(state);
        // This takes two draws when the step fires and one otherwise. The second draw picks evenly
        // among minValue..maxValue inclusive; for a range of 0..3 it is floor(4*u2).
        if (u < nanMin(0.9, (p * Y) * S))
        {
            const double u2 = uniform(state);
            v = std::floor((e.maxValue - e.minValue + 1.0) * u2) + e.minValue;
        }
        return v;
    }
    case ParamKind::Real:
    {
        const double u = uniform(state);
        // A real entry moves only when its draw is below Y, so amount sets how many reals change.
        if (!(u < Y))
            return v;
        switch (realRule(e.path))
        {
        case RealRule::timeLike:
        {
            const double base = nanMax(e.minValue, v);
            const double g = gaussian(state);
            double lift = 0.0;
            // Multiplying alone could never move a zero time, so a zero gets a lift of up to
            // 0.05*Y. For example, Y=1 and g=1 scale the base by 2^1.5, about 2.83.
            if (v == 0.0)
                lift = (uniform(state) * Y) * 0.05;
            return base * std::pow(2.0, (g * Y) * 1.5) + lift;
        }
        case RealRule::logScaled:
        {
            const double g = gaussian(state);
            // For example, g=1 and Y=0.5 multiply by 2^0.6, about 1.52. A zero value stays zero.
            return v * std::pow(2.0, (g * Y) * 1.2);
        }
        case RealRule::routeDepth:
        {
            const double g = gaussian(state);
            double f = 1.0;
            // A route that is not positive moves only with chance min(0.9, S*0.25), so most absent
            // routes stay absent. The extra draw is taken only in this case.
            if (!(v > 0.0))
                f = uniform(state) < nanMin(0.9, S * 0.25) ? 1.0 : 0.0;
            return v + ((g * Y) * 0.25) * f;
        }
        case RealRule::plain:
        {
            const double g = gaussian(state);
            // The step scales with the entry's range. For a range of 0..1 with Y=1 and g=1, it
            // adds 0.15.
            return v + ((g * (e.maxValue - e.minValue)) * Y) * 0.15;
        }
        }
        return v;
    }
    case ParamKind::Text:
        break;
    }
    return v;
}

// One of reduceMotion's scalings: a draw and a factor between 1 - 0.8K and 1 - 0.3K.
void scaleDown(double& value, double K, uint32_t& state)
{
    const double u = uniform(state);
    // With K=1, u=0 keeps 70 % of the value, and u near 1 keeps about 20 %.
    value = value * (1.0 - (0.3 + 0.5 * u) * K);
}

} // namespace

bool isCoveredBy(const std::string& path, const std::string& prefix)
{
    return path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

const std::vector<std::string>& defaultPathList()
{
    static const std::vector<std::string> list {
        "name", "voice.", "character.volume", "character.hq", "character.pan", "macros",
        "macroNames", "macroMap", "matrix", "routing.b", "routing.morphOn",
    };
    return list;
}

std::vector<std::string> buildProtectedPrefixes()
{
    std::vector<std::string> list { "pitchEnv.", "character.drift" };
    const char* names[] = { "ratio", "fine", "fixed", "keytrack", "env.l0", "env.l3", "mode" };
    for (int n = 0; n < 4; ++n)
        for (const char* name : names)
            list.push_back("ops." + std::to_string(n) + "." + name);
    return list;
}

const std::vector<std::string>& protectedPrefixes()
{
    static const std::vector<std::string> list = buildProtectedPrefixes();
    return list;
}

Patch mutateParameters(const Patch& patch, double amount, uint32_t seed, const std::vector<std::string>& prefixes,
                       double intensity)
{
    const double Y = nanClamp(amount, 0.0, 1.0);
    const double S = intensityScale(intensity);
    uint32_t state = seed;

    std::vector<std::string> skip = defaultPathList();
    // The caller's prefixes are added to the defaults; they never replace them.
    skip.insert(skip.end(), prefixes.begin(), prefixes.end());

    Patch result = patch;
    // Every `val` below needs the slot to exist, so the copy is completed first.
    makeComplete(result);

    for (const auto& e : orvel::fm::ParamRegistry::get().entries)
    {
        if (e.kind == ParamKind::Text || coveredByAny(e.path, skip))
            continue;
        double& v = val(result, e.slot);
        // `clampValue` brings each stepped value back inside its registry range.
        v = e.clampValue(stepValue(e, v, Y, S, state));
    }

    // Keep the loudest operator audible and quick enough to speak.
    const int32_t top = topCarrier(result);
    double& mix = val(result, slots::mixA(top));
    mix = nanMax(0.6, mix);
    double& level = val(result, slots::op(top, OpField::level));
    level = nanMax(0.6, level);
    double& attack = val(result, slots::env(top, EnvField::attack));
    attack = nanMin(attack, 1.5);
    double& decay = val(result, slots::env(top, EnvField::decay));
    // With sustain below 0.2, a decay under 0.08 leaves almost nothing after the attack, so it is
    // set to 0.3.
    if (val(result, slots::env(top, EnvField::sustain)) < 0.2 && decay < 0.08)
        decay = 0.3;

    // Keep the filter from closing on the sound.
    const double filterType = val(result, slots::at(ParamIndex::filterType));
    double& cutoff = val(result, slots::at(ParamIndex::filterCutoff));
    // Types 1 and 5 get a floor of 250 on the cutoff, and type 3 gets a ceiling of 6000. Other
    // types are left alone.
    if (filterType == 1.0 || filterType == 5.0)
        cutoff = nanMax(250.0, cutoff);
    else if (filterType == 3.0)
        cutoff = nanMin(6000.0, cutoff);

    // This runs after the repairs, so the sanitised values are the ones returned.
    result.sanitise();
    return result;
}

void reduceMotion(Patch& candidate, double strength, uint32_t seed, const std::vector<std::string>& prefixes)
{
    makeComplete(candidate);
    const double K = nanClamp(strength, 0.0, 1.0);
    uint32_t state = seed;
    // The part name is tested against each prefix, so "character." covers "character.drift". A
    // longer prefix, such as one naming a single matrix row, does not cover the part "matrix".
    auto leftAlone = [&prefixes](const std::string& part) {
        for (const auto& p : prefixes)
            if (isCoveredBy(part, p))
                return true;
        return false;
    };

    if (!leftAlone("character.drift"))
        scaleDown(val(candidate, slots::at(ParamIndex::characterDriftAmount)), K, state);
    if (!leftAlone("character.chorus"))
        scaleDown(val(candidate, slots::at(ParamIndex::characterChorusDepth)), K, state);
    if (!leftAlone("matrix"))
    {
        for (int32_t r = 0; r < 16; ++r)
        {
            const int32_t source = truncToInt(val(candidate, slots::matrix(r, MatrixField::source)), -1);
            // Only rows with source 1, 2 or 8 are scaled, each taking one draw. The number of
            // draws therefore depends on the row sources.
            if (source == 1 || source == 2 || source == 8)
                scaleDown(val(candidate, slots::matrix(r, MatrixField::depth)), K, state);
        }
    }
}

void shortenEnvelopes(Patch& candidate, const Patch& parent, double amount, uint32_t seed)
{
    makeComplete(candidate);
    Patch scratch;
    // The parent is read through a completed view and stays unmodified.
    const Patch& from = completeView(parent, scratch);
    const double K = nanClamp(amount, 0.0, 1.0);
    uint32_t state = seed;
    for (int32_t n = 0; n < 4; ++n)
    {
        // A NaN or small mix fails this test, so that operator's envelope is left unchanged.
        if (!(val(candidate, slots::mixA(n)) > 0.05))
            continue;
        double& release = val(candidate, slots::env(n, EnvField::release));
        // With K=1, release shrinks to between 1/8 and 1/64 of its value, and decay below to
        // between 1/2 and 1/8.
        release = release * std::pow(2.0, (3.0 + 3.0 * uniform(state)) * (-K));
        double& decay = val(candidate, slots::env(n, EnvField::decay));
        decay = decay * std::pow(2.0, (1.0 + 2.0 * uniform(state)) * (-K));
        double& sustain = val(candidate, slots::env(n, EnvField::sustain));
        // Sustain may fall to the parent's value but never rise above it.
        sustain = nanMin(val(from, slots::env(n, EnvField::sustain)), sustain);
    }
    candidate.sanitise();
}

} // namespace MutateSearch
