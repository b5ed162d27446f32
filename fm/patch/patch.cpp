/*
 * Creates, repairs and edits patches whose values sit at the numeric slots of the process-wide
 * registry. Each method goes through registry entries, and setValue and sanitise pass values
 * through ParamInfo::clampValue.
 */
#include "fm/patch/patch.h"

#include "fm/patch/param_registry.h"

namespace orvel::fm
{

Patch Patch::makeDefault()
{
    const auto& registry = ParamRegistry::get();
    Patch p;
    p.values.assign(static_cast<size_t>(registry.numericSlotCount), 0.0);
    size_t macro = 0;
    for (const auto& e : registry.entries)
    {
        // Text entries other than name fill macroNames in registry order, giving Macro 1..Macro 8.
        if (e.kind != ParamKind::Text)
            p.values[static_cast<size_t>(e.slot)] = e.defaultValue;
        else if (e.path == "name")
            p.name = e.defaultText;
        else if (macro < p.macroNames.size())
            p.macroNames[macro++] = e.defaultText;
    }
    return p;
}

void Patch::sanitise()
{
    const auto& registry = ParamRegistry::get();
    const auto count = static_cast<size_t>(registry.numericSlotCount);
    if (values.size() != count)
        values.resize(count, 0.0);
    for (const auto& e : registry.entries)
    {
        if (e.kind == ParamKind::Text)
            continue;
        auto& v = values[static_cast<size_t>(e.slot)];
        // Padding with 0.0 and then clamping can raise values: a missing voice.maxVoices becomes
        // 1, its minimum.
        v = e.clampValue(v);
    }
}

bool Patch::setValue(const std::string& path, double x)
{
    const ParamInfo* e = ParamRegistry::get().find(path);
    if (e == nullptr || e->kind == ParamKind::Text)
        return false;
    const auto slot = static_cast<size_t>(e->slot);
    // On an incomplete patch every setValue returns false.
    if (slot >= values.size())
        return false;
    values[slot] = e->clampValue(x);
    return true;
}

double Patch::getValue(const std::string& path, double fallback) const
{
    const ParamInfo* e = ParamRegistry::get().find(path);
    if (e == nullptr || e->kind == ParamKind::Text)
        return fallback;
    const auto slot = static_cast<size_t>(e->slot);
    // Values come back as stored, without the value rule.
    return slot < values.size() ? values[slot] : fallback;
}

bool Patch::isComplete() const
{
    return values.size() == static_cast<size_t>(ParamRegistry::numericCount());
}

} // namespace orvel::fm
