/*
 * Makes randomized structural edits to a candidate FM patch, then pulls it back within limits
 * taken from its parent. mutateStructure fills one StructureState (clamped amount Y, intensity
 * scale S, seeded random state, morph flag and top carrier read once at the start) and computes
 * the audible and sync-source flags before any edit. Every random step then draws from that one
 * state in a fixed order, so a seed fully determines the result. Routes live in a 4 by 4 routing-A
 * grid at 4 * source + destination, with the diagonal holding feedback. The limit steps that
 * follow compare against a completed view of the parent and may revert or cap what the random
 * steps did.
 */
#include "mutate/structural_mutation.h"

#include <cmath>

#include "fm/voice/engine_numeric.h"
#include "fm/patch/param_registry.h"
#include "mutate/mutate_random.h"
#include "mutate/operator_roles.h"
#include "mutate/patch_slots.h"
#include "mutate/safe_convert.h"

namespace MutateSearch
{

namespace EnvField = orvel::fm::EnvField;
namespace OpField = orvel::fm::OpField;
using orvel::fm::Patch;

namespace
{

// k is the modulating source, d the destination; k equal to d addresses feedback.
double& route(Patch& p, int32_t k, int32_t d) { return val(p, slots::routeA(4 * k + d)); }
double route(const Patch& p, int32_t k, int32_t d) { return val(p, slots::routeA(4 * k + d)); }

double routeB(const Patch& p, int32_t k, int32_t d) { return val(p, slots::routeB(4 * k + d)); }

int32_t syncSourceOf(const Patch& p, int32_t n)
{
    // Callers treat any value failing validOperator as no sync link.
    return truncToInt(val(p, slots::op(n, OpField::syncSource)), -1);
}

bool validOperator(int32_t n) { return n >= 0 && n < 4; }

// Restricted re-pick: a new ratio from the restricted table, snap on.
void repick(Patch& candidate, uint32_t& random, int32_t k, const std::vector<double>& table)
{
    const double old = val(candidate, slots::op(k, OpField::ratio));
    double b = 0.0;
    // Up to eight draws are made to differ from the old ratio. If all eight match it, the last one
    // stays, so the ratio can come out unchanged.
    for (int picks = 0; picks < 8; ++picks)
    {
        b = pickFrom(random, table);
        if (std::fabs(b - old) >= 1e-9)
            break;
    }
    val(candidate, slots::op(k, OpField::ratio)) = b;
    val(candidate, slots::op(k, OpField::ratioSnap)) = 1.0;
}

void setupFlags(const Patch& c, StructureState& s)
{
    for (int32_t k = 0; k < 4; ++k)
        s.audible[k] = isCarrierWithMorph(c, k, s.morph);
    // Any operator routing into an audible one becomes audible. With four operators a chain has at
    // most three hops, so three passes reach every feeder whatever the index order. When morph is
    // on, routing B counts too.
    for (int pass = 0; pass < 3; ++pass)
        for (int32_t k = 0; k < 4; ++k)
            for (int32_t d = 0; d < 4; ++d)
                if (d != k && s.audible[d] && (route(c, k, d) > 0.0 || (s.morph && routeB(c, k, d) > 0.0)))
                    s.audible[k] = true;
    for (int32_t k = 0; k < 4; ++k)
    {
        if (!s.audible[k])
            continue;
        // Only the sync sources of audible operators are marked, and self-links are ignored.
        const int32_t src = syncSourceOf(c, k);
        if (validOperator(src) && src != k)
            s.syncSource[src] = true;
    }
}

void mutateModulatorRatios(Patch& c, StructureState& s)
{
    for (int32_t k = 0; k < 4; ++k)
    {
        if (!s.audible[k] || isCarrierWithMorph(c, k, s.morph))
            continue;
        // Set for any audible modulator, even one skipped below. addRoute uses it to choose its
        // rate.
        s.anyModulator = true;
        // A modulator feeding any destination that is not a plain sine is limited to the
        // restricted table.
        bool complex = false;
        for (int32_t d = 0; d < 4; ++d)
            if (d != k && route(c, k, d) > 0.0 && !isPlainSine(c, d))
                complex = true;
        if (!followsKey(c, k) || s.syncSource[k])
            continue;
        const double u = uniform(s.random);
        // The chance is min(S * Y * 1.1, 0.9): Y 0.5 with S 1 gives 0.55.
        if (!(u < nanMin(s.S * (s.Y * 1.1), 0.9)))
            continue;
        pickRatio(c, s, k, complex);
        const double u2 = uniform(s.random);
        // With chance 0.6, the modulator's audible routes are raised to 60 to 95 percent of their
        // cap; they are never lowered.
        if (!(u2 < 0.6))
            continue;
        for (int32_t d = 0; d < 4; ++d)
        {
            if (d == k || !(route(c, k, d) > 0.0) || !s.audible[d])
                continue;
            const double cap = routeDepthCap(c, k, d);
            const double u3 = uniform(s.random);
            route(c, k, d) = nanMax((u3 * 0.35 + 0.6) * cap, route(c, k, d));
        }
    }
}

void mutateCarrierRatios(Patch& c, StructureState& s)
{
    for (int32_t k = 0; k < 4; ++k)
    {
        // The top carrier, sync sources, carriers that do not follow the key and carriers without
        // a harmonic ratio keep their ratios.
        if (k == s.top || s.syncSource[k] || !isCarrierWithMorph(c, k, s.morph) || !followsKey(c, k)
            || !hasHarmonicRatio(c, k))
            continue;
        const double u = uniform(s.random);
        if (u < nanMin(s.S * (s.Y * 0.4), 0.9))
            repick(c, s.random, k, restrictedRatios());
    }
}

void rescaleRoutes(Patch& c, StructureState& s)
{
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t d = 0; d < 4; ++d)
        {
            const double a = route(c, k, d);
            if (d == k || !(a > 0.0) || !s.audible[d])
                continue;
            const double u = uniform(s.random);
            if (!(u < s.Y * 0.8))
                continue;
            const double cap = routeDepthCap(c, k, d);
            // A route whose destination already reaches its source is in a loop, so its ceiling is
            // 0.6. Keeping a in hi means a route already over the ceiling is not cut here.
            const double lim = isReachable(c, d, k) ? 0.6 : 1.0;
            const double hi = nanMax(nanMin(cap, lim), a);
            const double u2 = uniform(s.random);
            // With Y = 1 the factor spans about ±1.2 octaves. For example, a = 0.4 with u2 = 1
            // gives about 0.92, which is held to 0.8 between plain sines. The floor is 0.05.
            const double f = a * std::pow(2.0, (u2 * 1.5 - 0.75) * (s.Y + 0.6));
            route(c, k, d) = f > hi ? hi : nanMax(f, 0.05);
        }
}

void addRoute(Patch& c, StructureState& s)
{
    const double u0 = uniform(s.random);
    // Adding a route is more likely when no modulator was found.
    const double rate = s.anyModulator ? 0.8 : 1.3;
    if (!(u0 < nanMin((rate * s.Y) * s.S, 0.9)))
        return;

    int32_t t = s.top;
    if (!(uniform(s.random) < 0.5))
        t = floorIndex(4.0 * uniform(s.random), 4);
    int32_t m = floorIndex(4.0 * uniform(s.random), 4);
    if (m == t)
        m = (m + 1 + floorIndex(3.0 * uniform(s.random), 3)) % 4;

    // The step gives up on a silent target or an existing route. It also gives up when t already
    // reaches m, because the route would close a loop.
    if (!s.audible[t] || route(c, m, t) > 0.0 || isReachable(c, t, m) || !followsKey(c, m))
        return;
    if (s.audible[m])
    {
        if (!hasHarmonicRatio(c, m))
            return;
    }
    else
    {
        if (!s.syncSource[m])
            pickRatio(c, s, m, !isPlainSine(c, t));
        if (!s.inharmonic[m] && uniform(s.random) < 0.7)
            randomiseEnvelope(c, s.random, m, 1 + floorIndex(2.0 * uniform(s.random), 2));
        double& level = val(c, slots::op(m, OpField::level));
        level = nanMax(level, 0.6);
        val(c, slots::op(m, OpField::syncSource)) = -1.0;
        s.audible[m] = true;
    }
    const double cap = routeDepthCap(c, m, t);
    const double u = uniform(s.random);
    // The new depth is 45 to 100 percent of the cap.
    route(c, m, t) = (u * 0.55 + 0.45) * cap;
}

void removeRoute(Patch& c, StructureState& s)
{
    std::vector<int32_t> list;
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t d = 0; d < 4; ++d)
            if (d != k && route(c, k, d) > 0.0 && s.audible[d])
                list.push_back(4 * k + d);
    // A route is removed only when at least three audible routes exist, so sparse graphs keep
    // theirs.
    if (list.size() < 3)
        return;
    const double u = uniform(s.random);
    if (!(u < nanMin((s.Y * 0.3) * s.S, 0.9)))
        return;
    const auto size = static_cast<int32_t>(list.size());
    const int32_t pick = floorIndex(uniform(s.random) * size, size);
    val(c, slots::routeA(list[static_cast<size_t>(pick)])) = 0.0;
}

void addFeedback(Patch& c, StructureState& s)
{
    const double u = uniform(s.random);
    if (!(u < nanMin((s.Y * 0.45) * s.S, 0.9)))
        return;
    std::vector<int32_t> plain;
    for (int32_t k = 0; k < 4; ++k)
        if (s.audible[k] && isPlainSine(c, k))
            plain.push_back(k);
    if (plain.empty())
        return;
    const auto size = static_cast<int32_t>(plain.size());
    const int32_t k = plain[static_cast<size_t>(floorIndex(uniform(s.random) * size, size))];
    // The feedback is 0.3 to 0.8 and replaces any earlier feedback on that operator.
    route(c, k, k) = uniform(s.random) * 0.5 + 0.3;
}

void reshapeModulatorEnvelopes(Patch& c, StructureState& s)
{
    for (int32_t k = 0; k < 4; ++k)
    {
        if (!s.audible[k] || isCarrierWithMorph(c, k, s.morph))
            continue;
        const double u = uniform(s.random);
        if (!(u < s.Y * 0.7))
            continue;
        int32_t shape = 0;
        // Inharmonic modulators always get the short pluck shape; harmonic ones get any of the
        // three.
        if (hasHarmonicRatio(c, k))
            shape = floorIndex(3.0 * uniform(s.random), 3);
        randomiseEnvelope(c, s.random, k, shape);
    }
}

void limitRoutes(Patch& c, const Patch& parent)
{
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t d = 0; d < 4; ++d)
        {
            const double a = route(c, k, d);
            if (d == k || !(a > 0.0))
                continue;
            const double cap = routeDepthCap(c, k, d);
            const double pcap = routeDepthCap(parent, k, d);
            const double pa = route(parent, k, d);
            // The route is zeroed before the reachability check so it does not count itself. A
            // route the parent lacks is dropped if d already reaches k, and otherwise restored.
            if (!(pa > 0.0))
            {
                route(c, k, d) = 0.0;
                if (isReachable(c, d, k))
                    continue; // the new route would close a loop
                route(c, k, d) = a;
            }
            if (a > cap)
            {
                // For example, a parent depth of 0.6 under cap 0.8, now under cap 0.4 with a =
                // 0.7, gives a limit of 0.3 and a result of 0.4. A route new to the parent has pa
                // = 0 and so lands on the cap.
                const double limit = pcap > cap ? (pa * cap) / pcap : pa;
                route(c, k, d) = nanMax(nanMin(a, limit), cap);
            }
        }
}

void limitFeedback(Patch& c, const Patch& parent)
{
    for (int32_t k = 0; k < 4; ++k)
    {
        const bool cs = isPlainSine(c, k);
        const bool ps = isPlainSine(parent, k);
        // The parent's feedback may exceed the ceiling only while the operator's plain-sine status
        // is unchanged. For example, a parent feedback of 0.9 on a sine allows up to 0.9.
        const double pf = cs == ps ? route(parent, k, k) : 0.0;
        const double ceiling = cs ? 0.8 : 0.5;
        route(c, k, k) = nanMin(route(c, k, k), nanMax(pf, ceiling));
    }
}

void settleNonTonal(Patch& c, const Patch& parent, const StructureState& s)
{
    for (int32_t k = 0; k < 4; ++k)
    {
        if (isTonal(c, k))
            continue;
        const bool parentCarrier = isCarrierWithMorph(parent, k, s.morph);
        // An operator that became a carrier while not tonal is silenced in mix A.
        if (isCarrierWithMorph(c, k, s.morph) && !parentCarrier)
            val(c, slots::mixA(k)) = 0.0;
        if (isCarrierWithMorph(c, k, s.morph) || parentCarrier)
            continue;
        // Non-tonal modulators that follow the key and had a harmonic ratio in the parent keep
        // their envelopes. The others are held to no more sustain or decay than the parent had.
        if (followsKey(c, k) && hasHarmonicRatio(parent, k))
            continue;
        double& sustain = val(c, slots::env(k, EnvField::sustain));
        sustain = nanMin(val(parent, slots::env(k, EnvField::sustain)), sustain);
        double& decay = val(c, slots::env(k, EnvField::decay));
        decay = nanMin(val(parent, slots::env(k, EnvField::decay)), decay);
    }
}

void settleSyncLinks(Patch& c, const Patch& parent, const StructureState& s)
{
    for (int32_t k = 0; k < 4; ++k)
    {
        const int32_t src = syncSourceOf(c, k);
        if (!validOperator(src) || src == k || src == syncSourceOf(parent, k))
            continue;
        double& link = val(c, slots::op(k, OpField::syncSource));
        const double kept = link;
        // The link is cleared during the test so it does not count as a path, then restored. A
        // source that is not tonal, or one that k already reaches, reverts the link to the
        // parent's.
        link = -1.0;
        const bool ok = isTonal(c, src) && !isReachable(c, k, src);
        link = kept;
        const double parentLink = val(parent, slots::op(k, OpField::syncSource));
        if (!ok)
        {
            link = parentLink;
            continue;
        }
        if (!isCarrierWithMorph(c, k, s.morph))
            continue;
        // For a carrier, the source's effective ratio (snapped when snap is on) must match a
        // restricted-table entry within 1e-6, or the link reverts.
        double r = val(c, slots::op(src, OpField::ratio));
        if (val(c, slots::op(src, OpField::ratioSnap)) != 0.0)
            r = orvel::fm::snapRatio(r);
        bool listed = false;
        for (double t : restrictedRatios())
            if (std::fabs(r - t) < 1e-6)
                listed = true;
        if (!listed)
            link = parentLink;
    }
}

} // namespace

const std::vector<double>& harmonicRatios()
{
    // 1, 2 and 3 appear twice, doubling their weight in any draw by entry.
    static const std::vector<double> table { 0.5, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8 };
    return table;
}

const std::vector<double>& inharmonicRatios()
{
    static const std::vector<double> table { 0.707, 1.414, 1.732, 2.236, 2.414, 2.718, 3.142,
                                             3.606, 4.123, 4.583, 5.196, 6.403, 7.071 };
    return table;
}

const std::vector<double>& restrictedRatios()
{
    static const std::vector<double> table { 0.5, 1, 2, 3, 4 };
    return table;
}

double routeDepthCap(const Patch& patch, int32_t a, int32_t b)
{
    // c counts how many of a and b are not plain sines.
    const int32_t c = (validOperator(a) && isPlainSine(patch, a) ? 0 : 1)
                      + (validOperator(b) && isPlainSine(patch, b) ? 0 : 1);
    return c == 0 ? 0.8 : c == 1 ? 0.4 : 0.25;
}

bool isReachable(const Patch& patch, int32_t from, int32_t to)
{
    if (from == to)
        return true;
    if (!validOperator(from) || !validOperator(to))
        return false;
    // Each operator is marked on push and so pushed at most once, which keeps the stack within
    // four entries. Edges follow positive routes from n and operators synced to n.
    int32_t stack[4] = { from };
    int32_t depth = 1;
    bool visited[4] = {};
    visited[from] = true;
    while (depth > 0)
    {
        const int32_t n = stack[--depth];
        if (n == to)
            return true;
        for (int32_t i = 0; i < 4; ++i)
        {
            if (i == n || visited[i])
                continue;
            if (route(patch, n, i) > 0.0 || syncSourceOf(patch, i) == n)
            {
                visited[i] = true;
                stack[depth++] = i;
            }
        }
    }
    return false;
}

void randomiseEnvelope(Patch& patch, uint32_t& random, int32_t k, int32_t shape)
{
    val(patch, slots::env(k, EnvField::delay)) = 0.0;
    val(patch, slots::env(k, EnvField::hold)) = 0.0;
    val(patch, slots::env(k, EnvField::l1)) = 1.0;
    const double u1 = uniform(random);
    const double u2 = uniform(random);
    const double u3 = uniform(random);
    double attack = 0.0;
    double decay = 0.0;
    double sustain = 0.0;
    // Shapes at or below 0 take the pluck branch, and shapes of 2 or more take the last branch.
    // Each range is set by a uniform draw as an exponent: the pluck attack spans 0.001 to 0.004.
    if (shape <= 0)
    {
        attack = 0.001 * std::pow(4.0, u1);
        decay = 0.05 * std::pow(6.999999999999999, u2);
        sustain = 0.03 * u3;
    }
    else if (shape == 1)
    {
        attack = 0.3 * std::pow(5.0, u1);
        decay = 0.5 * std::pow(5.0, u2);
        sustain = 0.6 + 0.4 * u3;
    }
    else
    {
        attack = 0.002 * std::pow(10.0, u1);
        decay = 0.3 * std::pow(5.0, u2);
        sustain = 0.25 + 0.25 * u3;
    }
    val(patch, slots::env(k, EnvField::attack)) = attack;
    val(patch, slots::env(k, EnvField::decay)) = decay;
    val(patch, slots::env(k, EnvField::sustain)) = sustain;
}

void pickRatio(Patch& candidate, StructureState& s, int32_t k, bool restricted)
{
    if (!restricted)
    {
        const double u = uniform(s.random);
        // With chance min(S * 0.3, 0.9), the ratio becomes an inharmonic entry jittered by up to
        // ±1 percent, with snap off and a pluck envelope.
        if (u < nanMin(s.S * 0.3, 0.9))
        {
            const double u2 = uniform(s.random);
            const double e = pickFrom(s.random, inharmonicRatios());
            val(candidate, slots::op(k, OpField::ratio)) = (1.0 + (u2 - 0.5) * 0.02) * e;
            val(candidate, slots::op(k, OpField::ratioSnap)) = 0.0;
            s.inharmonic[k] = true;
            randomiseEnvelope(candidate, s.random, k, 0);
            return;
        }
    }
    repick(candidate, s.random, k, restricted ? restrictedRatios() : harmonicRatios());
    s.inharmonic[k] = false;
}

void mutateStructure(Patch& candidate, const Patch& parent, double amount, double intensity, uint32_t seed)
{
    makeComplete(candidate);
    Patch scratch;
    // scratch shares this scope because from may refer to it.
    const Patch& from = completeView(parent, scratch);

    StructureState s;
    s.Y = nanClamp(amount, 0.0, 1.0);
    s.S = intensityScale(intensity);
    s.random = seed;
    // morph and top are read once, so later edits do not change them during the call.
    s.morph = morphFlag(candidate);
    s.top = topCarrier(candidate);

    // The flags must come first, and the limit steps after every random edit so they see the final
    // routes. sanitise runs last.
    setupFlags(candidate, s);
    mutateModulatorRatios(candidate, s);
    mutateCarrierRatios(candidate, s);
    rescaleRoutes(candidate, s);
    addRoute(candidate, s);
    removeRoute(candidate, s);
    addFeedback(candidate, s);
    reshapeModulatorEnvelopes(candidate, s);
    limitRoutes(candidate, from);
    limitFeedback(candidate, from);
    settleNonTonal(candidate, from, s);
    settleSyncLinks(candidate, from, s);
    candidate.sanitise();
}

} // namespace MutateSearch
