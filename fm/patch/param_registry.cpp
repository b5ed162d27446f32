/*
 * Builds the one process-wide table of patch parameters and the rule each numeric value is held
 * to. The constructor appends entries in a fixed order. It then records each entry's position in
 * pathIndex and gives it a slot: text entries count up their own text slots and all other entries
 * count up the numeric slots, so numeric slots follow entry order with text entries skipped. Last,
 * it caches the slots of fixed paths in ParamIndex. The group offsets there (OpField, EnvField and
 * the rest) hold only while each group's entries stay added consecutively in the order of those
 * enums.
 */
#include "fm/patch/param_registry.h"

#include "fm/patch/vocabulary.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace orvel::fm
{

// Switches are tested before the finiteness check, so NaN or 0.5 give 0 and only exactly 1.0 gives
// 1; a switch never falls back to its default here.
double ParamInfo::clampValue(double x) const
{
    if (kind == ParamKind::Switch)
        return x == 1.0 ? 1.0 : 0.0;
    if (!std::isfinite(x))
        x = defaultValue;
    if (kind == ParamKind::Integer)
    {
        // Rounds half up by taking the ceiling and stepping down when it lies more than half above
        // x: 2.4 gives ceil 3, 2.5 > 2.4, so 2; 2.5 keeps 3; -2.5 keeps -2; -2.6 gives -3.
        double r = std::ceil(x);
        if (r - 0.5 > x)
            r -= 1.0;
        x = r;
    }
    // Clamping comes last, so a rounded or defaulted value still ends within min..max.
    return std::min(maxValue, std::max(minValue, x));
}

const ParamRegistry& ParamRegistry::get()
{
    // A function-local static is initialised once, thread-safely by the language, so only the
    // first caller pays for construction and later calls just return it.
    static const ParamRegistry registry;
    return registry;
}

int32_t ParamRegistry::numericCount()
{
    return get().numericSlotCount;
}

// Points into the static registry, so the pointer stays valid for the rest of the process.
const int32_t* ParamIndex::get()
{
    return ParamRegistry::get().index.slots;
}

int32_t ParamRegistry::indexOf(const std::string& path) const
{
    const auto found = pathIndex.find(path);
    return found == pathIndex.end() ? -1 : found->second;
}

const ParamInfo* ParamRegistry::find(const std::string& path) const
{
    const int32_t i = indexOf(path);
    return i < 0 ? nullptr : &entries[static_cast<size_t>(i)];
}

// The slot stays -1 here; the constructor numbers all entries only after the last add call.
void ParamRegistry::addSwitch(const std::string& path, double defaultValue)
{
    entries.push_back({ path, ParamKind::Switch, 0.0, 1.0, defaultValue, {}, -1 });
}

void ParamRegistry::addReal(const std::string& path, double minValue, double maxValue, double defaultValue)
{
    entries.push_back({ path, ParamKind::Real, minValue, maxValue, defaultValue, {}, -1 });
}

void ParamRegistry::addInteger(const std::string& path, double minValue, double maxValue, double defaultValue)
{
    entries.push_back({ path, ParamKind::Integer, minValue, maxValue, defaultValue, {}, -1 });
}

void ParamRegistry::addText(const std::string& path, const std::string& defaultText)
{
    // Text entries keep both bounds and defaultValue at 0; their default lives in defaultText.
    entries.push_back({ path, ParamKind::Text, 0.0, 0.0, 0.0, defaultText, -1 });
}

// Envelope group of 14 entries. "op" and "pitch" pick their flavours; any other tag the
// modulation flavour.
void ParamRegistry::addEnvelope(const std::string& prefix, const std::string& flavour)
{
    const bool pitch = flavour == "pitch";
    const bool op = flavour == "op";
    // Pitch envelopes run sustain and the levels from -1, the others from 0; the time defaults
    // pick the operator value, then the pitch value, then the modulation value.
    const double low = pitch ? -1.0 : 0.0;

    // This order must match EnvField, since signal code reaches these entries as the group's first
    // slot plus an EnvField position.
    addReal(prefix + "delay", 0, 10, 0);
    addReal(prefix + "attack", 0, 30, op ? 0.002 : pitch ? 0.05 : 0.002);
    addReal(prefix + "hold", 0, 10, 0);
    addReal(prefix + "decay", 0, 30, op ? 0.8 : pitch ? 0.2 : 0.4);
    addReal(prefix + "sustain", low, 1, op ? 0.7 : 0.0);
    addReal(prefix + "release", 0, 30, op ? 0.25 : pitch ? 0.1 : 0.25);
    addReal(prefix + "l0", low, 1, pitch ? 1.0 : 0.0);
    addReal(prefix + "l1", low, 1, pitch ? 0.0 : 1.0);
    addReal(prefix + "l3", low, 1, 0);
    addReal(prefix + "attackCurve", -8, 8, 0);
    addReal(prefix + "decayCurve", -8, 8, pitch ? 3 : 4);
    addReal(prefix + "releaseCurve", -8, 8, pitch ? 3 : 4);
    addSwitch(prefix + "loop", 0);
    addSwitch(prefix + "retrigger", 0);
}

void ParamRegistry::addLfo(const std::string& prefix, double defaultRate)
{
    // This order must match LfoField; ParamIndex keeps only the slot of wave, the first field.
    addInteger(prefix + "wave", 0, 6, 0);
    addReal(prefix + "rate", 0.01, 50, defaultRate);
    addSwitch(prefix + "sync", 0);
    addInteger(prefix + "division", 0, 15, 7);
    addReal(prefix + "delay", 0, 10, 0);
    addReal(prefix + "fade", 0, 10, 0);
    addSwitch(prefix + "keySync", 0);
    addReal(prefix + "phase", 0, 1, 0);
    addSwitch(prefix + "unipolar", 0);
}

int32_t ParamRegistry::slotOf(const std::string& path) const
{
    const int32_t i = indexOf(path);
    // Only the constructor calls this, for paths it has just added; without assertions a missing
    // path quietly yields slot 0.
    assert(i >= 0 && "registry path must exist");
    return i < 0 ? 0 : entries[static_cast<size_t>(i)].slot;
}

ParamRegistry::ParamRegistry()
{
    // Top indices of the vocabulary lists, so chord, source and destination entries can name any
    // list item by position.
    const auto maxChord = static_cast<double>(chordTypes().size() - 1);
    const auto maxSource = static_cast<double>(modSources().size() - 1);
    const auto maxDest = static_cast<double>(modDestinations().size() - 1);

    // Added first, name takes text slot 0.
    addText("name", "Init");

    addInteger("voice.mode", 0, 2, 0);
    addInteger("voice.maxVoices", 1, 40, 12);
    addReal("voice.glide", 0, 5, 0);
    addReal("voice.slideTime", 0.001, 2, 0.06);
    addInteger("voice.transpose", -48, 48, 0);
    addReal("voice.tune", -100, 100, 0);
    addReal("voice.bendRange", 0, 24, 2);
    addReal("voice.accent", 0, 1, 0.35);
    addInteger("voice.unison.voices", 1, 3, 1);
    addReal("voice.unison.detune", 0, 100, 12);
    addReal("voice.unison.spread", 0, 1, 0.6);
    addSwitch("voice.unison.phaseRand", 1);
    addInteger("voice.chord.type", 0, maxChord, 0);
    addInteger("voice.chord.inversion", -3, 3, 0);
    addReal("voice.chord.strum", 0, 0.25, 0);
    addReal("voice.humanize.detune", 0, 50, 0);
    addReal("voice.humanize.drift", 0, 1, 0);

    addReal("routing.index", 0, 2, 1);
    addReal("routing.morph", 0, 1, 0);
    addSwitch("routing.morphOn", 0);
    for (int k = 0; k < 16; ++k)
    {
        // Taking k as row * 4 + column, 4, 9 and 14 are (1,0), (2,1) and (3,2), the only routing A
        // cells with a nonzero default.
        const bool chain = k == 4 || k == 9 || k == 14; // row = column + 1
        addReal("routing.a.m." + std::to_string(k), 0, 1, chain ? 0.45 : 0.0);
    }
    for (int k = 0; k < 4; ++k)
        addReal("routing.a.mix." + std::to_string(k), 0, 1, k == 0 ? 1.0 : 0.0);
    for (int k = 0; k < 16; ++k)
        addReal("routing.b.m." + std::to_string(k), 0, 1, 0);
    for (int k = 0; k < 4; ++k)
        addReal("routing.b.mix." + std::to_string(k), 0, 1, 0);

    // Each operator adds 20 fields plus a 14-entry envelope, 34 numeric slots, matching
    // OpField::count, so operator N's fields follow ops.N.bank contiguously.
    for (int n = 0; n < 4; ++n)
    {
        const std::string p = "ops." + std::to_string(n) + ".";
        addInteger(p + "bank", 0, 19, 0);
        addReal(p + "wave", 0, 1, 0);
        addInteger(p + "warp.type", 0, 9, 0);
        addReal(p + "warp.amount", -1, 1, 0);
        addSwitch(p + "pmAfterWarp", 0);
        addInteger(p + "mode", 0, 2, 0);
        addReal(p + "ratio", 0.0625, 32, 1);
        addSwitch(p + "ratioSnap", 1);
        addReal(p + "fine", -100, 100, 0);
        addReal(p + "keytrack", 0, 1, 1);
        addSwitch(p + "fixed", 0);
        addReal(p + "fixedHz", 0.01, 20000, 440);
        addSwitch(p + "phaseReset", 1);
        addReal(p + "phase", 0, 1, 0);
        addInteger(p + "sync.source", -1, 3, -1);
        addInteger(p + "sync.mode", 0, 3, 0);
        addReal(p + "level", 0, 1, n == 0 ? 1.0 : 0.6);
        addReal(p + "velSens", 0, 1, 0.5);
        addReal(p + "keyScale", -12, 12, 0);
        addReal(p + "pan", -1, 1, 0);
        addEnvelope(p + "env.", "op");
    }

    addReal("pitchEnv.amount", -48, 48, 0);
    addEnvelope("pitchEnv.", "pitch");
    addLfo("lfo1.", 5.0);
    addLfo("lfo2.", 0.3);
    addEnvelope("modEnv1.", "mod");
    addEnvelope("modEnv2.", "mod");

    addInteger("filter.type", 0, 5, 0);
    addReal("filter.cutoff", 20, 20000, 6000);
    addReal("filter.reso", 0, 1, 0.1);
    addReal("filter.keytrack", 0, 1, 0);
    addReal("filter.envAmount", -6, 6, 0);
    addReal("filter.drive", 0, 1, 0);

    addReal("character.era", 0, 1, 0);
    addReal("character.tilt", -1, 1, 0);
    addReal("character.volume", 0, 2, 1);
    addReal("character.pan", -1, 1, 0);
    addSwitch("character.hq", 0);
    addReal("character.chorus.mix", 0, 1, 0);
    addReal("character.chorus.rate", 0.02, 5, 0.5);
    addReal("character.chorus.depth", 0, 1, 0.5);
    addReal("character.chorus.spread", 0, 1, 0.7);
    addReal("character.drift.amount", 0, 1, 0);

    for (int n = 0; n < 16; ++n)
    {
        const std::string p = "matrix." + std::to_string(n) + ".";
        addInteger(p + "source", 0, maxSource, 0);
        addInteger(p + "via", 0, maxSource, 0);
        addInteger(p + "dest", 0, maxDest, 0);
        addInteger(p + "op", -1, 3, -1);
        addReal(p + "depth", -1, 1, 0);
    }

    // Macro values and names alternate, but the names take text slots, so macros.0..7 still occupy
    // eight consecutive numeric slots.
    for (int n = 0; n < 8; ++n)
    {
        addReal("macros." + std::to_string(n), 0, 1, 0);
        addText("macroNames." + std::to_string(n), "Macro " + std::to_string(n + 1));
    }

    for (int n = 0; n < 32; ++n)
    {
        const std::string p = "macroMap." + std::to_string(n) + ".";
        addInteger(p + "macro", 0, 8, 0);
        addInteger(p + "dest", 0, maxDest, 0);
        addInteger(p + "op", -1, 3, -1);
        addReal(p + "depth", -1, 1, 0);
    }

    pathIndex.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& e = entries[i];
        // emplace keeps the first entry for a repeated path, so a duplicate would still get a slot
        // but could not be found by path.
        pathIndex.emplace(e.path, static_cast<int32_t>(i));
        // Counting in entry order: name is entry 0 and text slot 0, voice.mode is entry 1 but
        // numeric slot 0.
        e.slot = e.kind == ParamKind::Text ? textSlotCount++ : numericSlotCount++;
    }

    // All 142 ParamIndex positions are written below; groups record only their first field's slot
    // and the field enums reach the rest.
    int32_t* s = index.slots;
    // The 17 names must stay in the order voiceMode..voiceHumanizeDrift, since position i is
    // written from name i.
    const char* voiceFields[] = { "mode", "maxVoices", "glide", "slideTime", "transpose", "tune",
                                  "bendRange", "accent", "unison.voices", "unison.detune",
                                  "unison.spread", "unison.phaseRand", "chord.type", "chord.inversion",
                                  "chord.strum", "humanize.detune", "humanize.drift" };
    for (int i = 0; i < 17; ++i)
        s[ParamIndex::voiceMode + i] = slotOf(std::string("voice.") + voiceFields[i]);
    s[ParamIndex::routingIndex] = slotOf("routing.index");
    s[ParamIndex::routingMorph] = slotOf("routing.morph");
    s[ParamIndex::routingMorphOn] = slotOf("routing.morphOn");
    for (int k = 0; k < 16; ++k)
    {
        s[ParamIndex::routingAM + k] = slotOf("routing.a.m." + std::to_string(k));
        s[ParamIndex::routingBM + k] = slotOf("routing.b.m." + std::to_string(k));
    }
    for (int k = 0; k < 4; ++k)
    {
        s[ParamIndex::routingAMix + k] = slotOf("routing.a.mix." + std::to_string(k));
        s[ParamIndex::routingBMix + k] = slotOf("routing.b.mix." + std::to_string(k));
        // opBank + k holds the start of operator k's 34-slot block.
        s[ParamIndex::opBank + k] = slotOf("ops." + std::to_string(k) + ".bank");
    }
    s[ParamIndex::pitchEnvAmount] = slotOf("pitchEnv.amount");
    // The first field of each envelope and LFO group stands for the whole group.
    s[ParamIndex::pitchEnv] = slotOf("pitchEnv.delay");
    s[ParamIndex::lfo1] = slotOf("lfo1.wave");
    s[ParamIndex::lfo2] = slotOf("lfo2.wave");
    s[ParamIndex::modEnv1] = slotOf("modEnv1.delay");
    s[ParamIndex::modEnv2] = slotOf("modEnv2.delay");
    const char* filterFields[] = { "type", "cutoff", "reso", "keytrack", "envAmount", "drive" };
    for (int i = 0; i < 6; ++i)
        s[ParamIndex::filterType + i] = slotOf(std::string("filter.") + filterFields[i]);
    const char* characterFields[] = { "era", "tilt", "volume", "pan", "hq", "chorus.mix", "chorus.rate",
                                      "chorus.depth", "chorus.spread", "drift.amount" };
    for (int i = 0; i < 10; ++i)
        s[ParamIndex::characterEra + i] = slotOf(std::string("character.") + characterFields[i]);
    for (int n = 0; n < 16; ++n)
        s[ParamIndex::matrix + n] = slotOf("matrix." + std::to_string(n) + ".source");
    for (int n = 0; n < 8; ++n)
        s[ParamIndex::macros + n] = slotOf("macros." + std::to_string(n));
    for (int n = 0; n < 32; ++n)
        s[ParamIndex::macroMap + n] = slotOf("macroMap." + std::to_string(n) + ".macro");
}

} // namespace orvel::fm
