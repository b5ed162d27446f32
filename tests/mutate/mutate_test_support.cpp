/*
 * Builds patches for the mutate tests from the default patch, by parameter path. setRaw writes
 * straight into the slot that ParamRegistry gives for a path. The fixtures clear routing A so that
 * operator 0 is the only carrier, and twoOperatorPatch then adds one modulation route on top.
 */
#include "mutate_test_support.h"

#include "fm/patch/param_registry.h"

namespace mutate_test
{

void setRaw(orvel::fm::Patch& p, const std::string& path, double v)
{
    const auto* e = orvel::fm::ParamRegistry::get().find(path);
    // ASSERT_NE returns from this void function when the path is unknown, so the write below is
    // never reached with a null entry.
    ASSERT_NE(e, nullptr) << path;
    p.values[static_cast<size_t>(e->slot)] = v;
}

orvel::fm::Patch singleCarrierPatch()
{
    orvel::fm::Patch p = orvel::fm::Patch::makeDefault();
    for (int i = 0; i < 16; ++i)
        set(p, "routing.a.m." + std::to_string(i), 0.0);
    set(p, "routing.a.mix.0", 1.0);
    for (int n = 1; n < 4; ++n)
        set(p, "routing.a.mix." + std::to_string(n), 0.0);
    return p;
}

orvel::fm::Patch twoOperatorPatch()
{
    orvel::fm::Patch p = singleCarrierPatch();
    set(p, "routing.a.m.4", 0.3); // operator 1 modulates operator 0
    return p;
}

} // namespace mutate_test
