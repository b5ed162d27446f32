// libFuzzer target: (amount, intensity, seed, directions, raw values, patch
// text) into the mutation operators and the search's candidate rules: every
// result must be a complete patch of in-range values, and no input may crash
// or reach undefined behaviour. Nothing is rendered.
//
// Input layout: 8 bytes amount (raw double), 8 bytes intensity (raw double),
// 4 bytes seed, 5 bytes directions (each byte mod 3 - 1, in the order bright,
// len, move, aggr, dirt), 1 byte n, then n records of 2 bytes slot + 8 bytes
// raw double written over the parsed patch without the value rule, then the
// patch text (an unreadable text gives the default patch).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"
#include "mutate/mutate_search.h"
#include "mutate/operator_roles.h"
#include "mutate/parameter_mutation.h"
#include "mutate/structural_mutation.h"

namespace
{

struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    template <typename T>
    T take()
    {
        T v {};
        if (pos + sizeof(T) <= size)
        {
            std::memcpy(&v, data + pos, sizeof(T));
            pos += sizeof(T);
        }
        else
            pos = size;
        return v;
    }
};

void require(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "broken property: %s\n", what);
        std::abort();
    }
}

bool completeAndInRange(const orvel::fm::Patch& p)
{
    if (!p.isComplete())
        return false;
    for (const auto& e : orvel::fm::ParamRegistry::get().entries)
    {
        if (e.kind == orvel::fm::ParamKind::Text)
            continue;
        const double v = p.values[static_cast<size_t>(e.slot)];
        if (!(v >= e.minValue && v <= e.maxValue))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in { data, size };
    const double amount = in.take<double>();
    const double intensity = in.take<double>();
    const uint32_t seed = in.take<uint32_t>();
    MutateSearch::Directions directions;
    for (const char* name : { "bright", "len", "move", "aggr", "dirt" })
        directions.emplace_back(name, static_cast<int32_t>(in.take<uint8_t>() % 3) - 1);

    const uint8_t rawCount = in.take<uint8_t>();
    struct Raw
    {
        uint16_t slot;
        double value;
    } raws[255];
    for (int i = 0; i < rawCount; ++i)
        raws[i] = { in.take<uint16_t>(), in.take<double>() };

    const std::string text(reinterpret_cast<const char*>(data) + in.pos, size - in.pos);
    orvel::fm::Patch parent = orvel::fm::Patch::makeDefault();
    orvel::fm::Patch parsed;
    if (orvel::fm::Patch::fromJson(text, parsed, nullptr))
        parent = parsed;
    for (int i = 0; i < rawCount; ++i)
        parent.values[raws[i].slot % parent.values.size()] = raws[i].value;

    const auto& prefixes = MutateSearch::protectedPrefixes();
    orvel::fm::Patch candidate = MutateSearch::mutateParameters(parent, amount, seed, prefixes, intensity);
    require(completeAndInRange(candidate), "mutateParameters result in range");
    MutateSearch::mutateStructure(candidate, parent, amount, intensity, seed ^ 0x9E3779B9u);
    require(completeAndInRange(candidate), "mutateStructure result in range");
    if (MutateSearch::directionValue(directions, "move") < 0)
        MutateSearch::reduceMotion(candidate, amount, seed + 1, prefixes);
    if (MutateSearch::directionValue(directions, "len") < 0)
    {
        MutateSearch::shortenEnvelopes(candidate, parent, amount, seed + 2);
        require(completeAndInRange(candidate), "shortenEnvelopes result in range");
    }
    MutateSearch::constrainCandidate(candidate, parent);
    (void)MutateSearch::tailsWithinLimit(candidate, parent);
    (void)MutateSearch::countDirections(directions);

    // The rules must also take the raw, unsanitised parent as a candidate.
    orvel::fm::Patch rawCandidate = parent;
    MutateSearch::constrainCandidate(rawCandidate, candidate);
    (void)MutateSearch::tailsWithinLimit(rawCandidate, parent);
    MutateSearch::reduceMotion(rawCandidate, intensity, seed, {});
    for (int32_t n = -1; n <= 4; ++n)
        (void)MutateSearch::routeDepthCap(rawCandidate, n, 3 - n);
    (void)MutateSearch::isReachable(rawCandidate, seed % 4, (seed >> 2) % 4);

    if (seed % 8 == 0)
    {
        uint32_t seedState = seed;
        const orvel::fm::Patch fallback = MutateSearch::fallbackCandidate(parent, amount, seedState);
        require(fallback.isComplete(), "fallback complete");
    }
    return 0;
}
