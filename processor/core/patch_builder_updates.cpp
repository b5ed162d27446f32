// What the feeder rebuilds on each pass, and how the MIDI bend range and
// tuning finish every patch it hands over.

#include "processor/core/patch_builder.h"

#include "fm/patch/param_registry.h"
#include "processor/core/param_spec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using orvel::fm::Patch;

namespace
{

// The values buildLayerA reads.
constexpr const char* kLayerAIds[] = {"register", "bow",    "glass", "swell",   "release",
                                      "motion",   "octave", "decay", "sustain", "mode"};
constexpr const char* kEnvelopeIds[4] = {"b_attack", "b_decay", "b_sustain", "b_release"};

bool isLayerAId(const char* id)
{
    for (const char* a : kLayerAIds)
        if (std::strcmp(a, id) == 0)
            return true;
    return false;
}

// Element-wise equality in which a NaN never equals anything.
bool sameValues(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

void replace(Patch*& slot, Patch* patch)
{
    delete slot;
    slot = patch;
}

} // namespace

PatchBuilder::PatchBuilder()
    : base(Patch::makeDefault())
{
}

void PatchBuilder::update(const std::vector<float>& values, PatchHandover& pending)
{
    const auto& table = ParamSpec::getTable();
    masked.assign(values.size(), 0.0f);
    for (size_t i = 0; i < values.size() && i < table.size(); ++i)
        if (isLayerAId(table[i].id))
            masked[i] = values[i];

    if (!builtOnce || !sameValues(masked, lastLayerA))
    {
        lastLayerA = masked;
        replace(pending.layerA, finishPatch(buildLayerA(values)));
    }

    double e[4];
    bool envelopeChanged = false;
    for (int i = 0; i < 4; ++i)
    {
        e[i] = ParamSpec::valueFrom(values, kEnvelopeIds[i]);
        envelopeChanged = envelopeChanged || !(e[i] == envelope[i]);
    }
    const int m = ParamSpec::modeFrom(values);
    if (!builtOnce || envelopeChanged || m != mode)
    {
        std::copy(std::begin(e), std::end(e), std::begin(envelope));
        mode = m;
        replace(pending.layerB, finishPatch(buildLayerB(base, envelope, mode)));
    }

    builtOnce = true;
}

void PatchBuilder::loadPatch(const Patch& patch, double levelGain, PatchHandover& pending)
{
    base = patch;
    gain = levelGain;
    replace(pending.layerB, finishPatch(buildLayerB(base, envelope, mode)));
    pending.layerBGain = gain;
}

void PatchBuilder::rebuildAll(PatchHandover& pending)
{
    if (!builtOnce)
        return;
    // Only the ten layer A values are read, so the masked copy builds the
    // same patch as the full vector.
    replace(pending.layerA, finishPatch(buildLayerA(lastLayerA)));
    replace(pending.layerB, finishPatch(buildLayerB(base, envelope, mode)));
    pending.layerBGain = gain;
}

void PatchBuilder::setTuning(int bendRange, double newCents, PatchHandover& pending)
{
    // A NaN offset compares unequal forever: it would rebuild on every pass.
    if (!std::isfinite(newCents))
        newCents = 0.0;
    if (bendRange == bend && std::fabs(newCents - cents) < 1e-9)
        return;
    bend = bendRange;
    cents = newCents;
    rebuildAll(pending);
}

Patch* PatchBuilder::finishPatch(const Patch& built) const
{
    auto* p = new Patch(built);
    p->sanitise();
    if (bend > 0 || cents != 0.0)
    {
        const int32_t* slots = orvel::fm::ParamIndex::get();
        if (bend > 0)
            p->values[static_cast<size_t>(slots[orvel::fm::ParamIndex::voiceBendRange])] = bend;
        auto& tune = p->values[static_cast<size_t>(slots[orvel::fm::ParamIndex::voiceTune])];
        tune = std::clamp(tune + cents, -100.0, 100.0);
    }
    p->sanitise();
    return p;
}
