#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvel::fm
{

enum class ParamKind : int32_t
{
    Real = 0,    // any real within min..max
    Integer = 1, // a whole number within min..max, kept in the double
    Switch = 2,  // 0.0 or 1.0
    Text = 3,    // a text with its own text slot, not in the value list
};

// One registry entry.
struct ParamInfo
{
    std::string path;
    ParamKind kind = ParamKind::Real;
    double minValue = 0.0;
    double maxValue = 0.0;
    double defaultValue = 0.0;
    std::string defaultText;
    int32_t slot = -1; // numeric slot for kinds Real/Integer/Switch, text slot for Text

    // The value rule: switches are exactly 0 or 1, non-finite values become the default,
    // integers round half up, and everything is clamped to min..max. For numeric kinds.
    double clampValue(double x) const;
};

// Field positions inside the groups of the registry. A field's slot is the group's first
// slot (from ParamIndex) plus its position.
namespace OpField
{
enum : int32_t
{
    bank = 0, wave, warpType, warpAmount, pmAfterWarp, mode, ratio, ratioSnap, fine, keytrack,
    fixed, fixedHz, phaseReset, phase, syncSource, syncMode, level, velSens, keyScale, pan,
    env, // first slot of the operator's envelope group
    count = 34
};
}

namespace EnvField
{
enum : int32_t
{
    delay = 0, attack, hold, decay, sustain, release, l0, l1, l3, attackCurve, decayCurve,
    releaseCurve, loop, retrigger,
    count
};
}

namespace LfoField
{
enum : int32_t
{
    wave = 0, rate, sync, division, delay, fade, keySync, phase, unipolar,
    count
};
}

namespace MatrixField
{
enum : int32_t
{
    source = 0, via, dest, op, depth,
    count
};
}

namespace MacroMapField
{
enum : int32_t
{
    macro = 0, dest, op, depth,
    count
};
}

// The cached numeric slots of fixed paths, filled once when the registry is built. The signal
// code reads slots only through this block.
struct ParamIndex
{
    // Positions in the block.
    enum Position : int32_t
    {
        voiceMode = 0, voiceMaxVoices, voiceGlide, voiceSlideTime, voiceTranspose, voiceTune,
        voiceBendRange, voiceAccent, voiceUnisonVoices, voiceUnisonDetune, voiceUnisonSpread,
        voiceUnisonPhaseRand, voiceChordType, voiceChordInversion, voiceChordStrum,
        voiceHumanizeDetune, voiceHumanizeDrift,
        routingIndex = 17, routingMorph, routingMorphOn,
        routingAM = 20,    // routing.a.m.K at 20 + K, K = 0..15
        routingBM = 36,    // routing.b.m.K at 36 + K
        routingAMix = 52,  // routing.a.mix.K at 52 + K, K = 0..3
        routingBMix = 56,  // routing.b.mix.K at 56 + K
        opBank = 60,       // ops.N.bank (first slot of operator N's block) at 60 + N
        pitchEnvAmount = 64,
        pitchEnv = 65,     // first slot of the pitch envelope group
        lfo1 = 66, lfo2 = 67,
        modEnv1 = 68, modEnv2 = 69,
        filterType = 70, filterCutoff, filterReso, filterKeytrack, filterEnvAmount, filterDrive,
        characterEra = 76, characterTilt, characterVolume, characterPan, characterHq,
        characterChorusMix, characterChorusRate, characterChorusDepth, characterChorusSpread,
        characterDriftAmount,
        matrix = 86,       // first slot of matrix row N at 86 + N, N = 0..15
        macros = 102,      // macros.N at 102 + N, N = 0..7
        macroMap = 110,    // first slot of macro mapping row N at 110 + N, N = 0..31
        count = 142
    };

    int32_t slots[count] = {};

    // The cached slots of the process-wide registry. Safe on the audio thread once the
    // registry exists: plain reads, no lock, no allocation.
    static const int32_t* get();
};

// The process-wide table of patch parameters.
class ParamRegistry
{
public:
    std::vector<ParamInfo> entries;
    std::unordered_map<std::string, int32_t> pathIndex;
    int32_t numericSlotCount = 0;
    int32_t textSlotCount = 0;
    ParamIndex index;

    // Built on the first call from any thread, unchanged afterwards.
    static const ParamRegistry& get();

    // numericSlotCount of the process-wide registry.
    static int32_t numericCount();

    // Entry index of the path, -1 when no entry has exactly this path.
    int32_t indexOf(const std::string& path) const;

    // The entry with this path, or null.
    const ParamInfo* find(const std::string& path) const;

    ParamRegistry(const ParamRegistry&) = delete;
    ParamRegistry& operator=(const ParamRegistry&) = delete;

private:
    ParamRegistry();

    void addSwitch(const std::string& path, double defaultValue);
    void addReal(const std::string& path, double minValue, double maxValue, double defaultValue);
    void addInteger(const std::string& path, double minValue, double maxValue, double defaultValue);
    void addText(const std::string& path, const std::string& defaultText);
    void addEnvelope(const std::string& prefix, const std::string& flavour);
    void addLfo(const std::string& prefix, double defaultRate);
    int32_t slotOf(const std::string& path) const;
};

} // namespace orvel::fm
