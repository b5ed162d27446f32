/*
 * Checks the process-wide ParamRegistry, a table of 498 parameters, each with a path, a kind, a
 * range, a default and a slot. Text entries number their slots apart from all other kinds, and
 * each sequence is dense and in table order. indexOf finds an entry by exact path, and ParamIndex
 * caches the slots of selected paths in an order of its own. Field constants such as OpField give
 * offsets from a group's first slot. clampValue and one-time construction under threads are
 * checked last.
 */
#include "fm/patch/param_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace orvel::fm;

namespace
{
// Every test reads the one object that get returns.
const ParamRegistry& reg()
{
    return ParamRegistry::get();
}

const ParamInfo& entry(const std::string& path)
{
    // An unknown path fails the EXPECT. at() then throws std::out_of_range on -1 converted to
    // size_t, so the test fails rather than reading some other entry.
    const int32_t i = reg().indexOf(path);
    EXPECT_GE(i, 0) << path;
    return reg().entries.at(static_cast<size_t>(i));
}
} // namespace

TEST(ParamRegistry, CountsAndDenseSlots)
{
    // The 498 entries split into 489 numeric slots and 9 text slots: name and the eight macro
    // names.
    EXPECT_EQ(reg().entries.size(), 498u);
    EXPECT_EQ(reg().numericSlotCount, 489);
    EXPECT_EQ(reg().textSlotCount, 9);
    EXPECT_EQ(ParamRegistry::numericCount(), 489);

    // Numeric and text slots are each dense and in registry order.
    int32_t nextNumeric = 0, nextText = 0;
    std::set<std::string> paths;
    for (const auto& e : reg().entries)
    {
        EXPECT_TRUE(paths.insert(e.path).second) << "duplicate path " << e.path;
        if (e.kind == ParamKind::Text)
            EXPECT_EQ(e.slot, nextText++) << e.path;
        else
            EXPECT_EQ(e.slot, nextNumeric++) << e.path;
        // Switches span 0 to 1, and every numeric default lies inside its range.
        if (e.kind == ParamKind::Switch)
        {
            EXPECT_EQ(e.minValue, 0.0);
            EXPECT_EQ(e.maxValue, 1.0);
        }
        if (e.kind != ParamKind::Text)
        {
            EXPECT_LE(e.minValue, e.defaultValue) << e.path;
            EXPECT_GE(e.maxValue, e.defaultValue) << e.path;
        }
    }
}

// indexOf gives the position in entries, or -1 when there is none. It matches whole paths with
// exact case, so a group prefix finds nothing. macros.n and macroNames.n alternate, hence 354 and
// 355.
TEST(ParamRegistry, IndexOf)
{
    const struct
    {
        const char* path;
        int32_t index;
    } cases[] = {
        { "name", 0 },
        { "voice.mode", 1 },
        { "macroMap.31.depth", 497 },
        { "ops.0.bank", 61 },
        { "pitchEnv.amount", 197 },
        { "macros.0", 354 },
        { "macroNames.0", 355 },
        { "macroNames.7", 369 },
        { "macroMap.0.macro", 370 },
        { "Voice.mode", -1 }, // letter case matters
        { "voice.", -1 },     // a group prefix is no entry
        { "voice", -1 },
        { "", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(reg().indexOf(c.path), c.index) << c.path;
}

TEST(ParamRegistry, SlotsOfKnownPaths)
{
    const struct
    {
        const char* path;
        int32_t slot;
    } cases[] = {
        { "voice.mode", 0 },          { "ops.1.bank", 94 },      { "ops.0.env.delay", 80 },
        { "pitchEnv.amount", 196 },   { "lfo2.wave", 220 },      { "macros.7", 360 },
        { "macroMap.31.depth", 488 }, { "name", 0 },             { "macroNames.7", 8 },
        { "macroNames.0", 1 },        { "matrix.0.source", 273 }, { "macroMap.0.macro", 361 },
        { "character.drift.amount", 272 }, { "filter.type", 257 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(entry(c.path).slot, c.slot) << c.path;
}

// ParamIndex::get returns ParamIndex::count slots, one per path below. The list rebuilt here has
// 142 positions, and each must hold the slot of its path.
TEST(ParamRegistry, ParamIndexMatchesThePathsItCaches)
{
    // Every position of the cached block, rebuilt here from the paths it stands for.
    std::vector<std::string> paths;
    for (const char* f : { "mode", "maxVoices", "glide", "slideTime", "transpose", "tune", "bendRange",
                           "accent", "unison.voices", "unison.detune", "unison.spread",
                           "unison.phaseRand", "chord.type", "chord.inversion", "chord.strum",
                           "humanize.detune", "humanize.drift" })
        paths.push_back(std::string("voice.") + f);
    paths.insert(paths.end(), { "routing.index", "routing.morph", "routing.morphOn" });
    for (int k = 0; k < 16; ++k)
        paths.push_back("routing.a.m." + std::to_string(k));
    for (int k = 0; k < 16; ++k)
        paths.push_back("routing.b.m." + std::to_string(k));
    for (int k = 0; k < 4; ++k)
        paths.push_back("routing.a.mix." + std::to_string(k));
    for (int k = 0; k < 4; ++k)
        paths.push_back("routing.b.mix." + std::to_string(k));
    for (int n = 0; n < 4; ++n)
        paths.push_back("ops." + std::to_string(n) + ".bank");
    paths.insert(paths.end(), { "pitchEnv.amount", "pitchEnv.delay", "lfo1.wave", "lfo2.wave",
                                "modEnv1.delay", "modEnv2.delay" });
    for (const char* f : { "type", "cutoff", "reso", "keytrack", "envAmount", "drive" })
        paths.push_back(std::string("filter.") + f);
    for (const char* f : { "era", "tilt", "volume", "pan", "hq", "chorus.mix", "chorus.rate",
                           "chorus.depth", "chorus.spread", "drift.amount" })
        paths.push_back(std::string("character.") + f);
    for (int n = 0; n < 16; ++n)
        paths.push_back("matrix." + std::to_string(n) + ".source");
    for (int n = 0; n < 8; ++n)
        paths.push_back("macros." + std::to_string(n));
    for (int n = 0; n < 32; ++n)
        paths.push_back("macroMap." + std::to_string(n) + ".macro");

    // The rebuilt list must match the table's length before any position is compared.
    ASSERT_EQ(paths.size(), static_cast<size_t>(ParamIndex::count));
    const int32_t* index = ParamIndex::get();
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(index[i], entry(paths[i]).slot) << "position " << i << " " << paths[i];

    // Positions follow the table, not the registry order.
    EXPECT_EQ(index[36], 40);
    EXPECT_EQ(index[52], 36);
    EXPECT_EQ(index[ParamIndex::opBank + 3], 162);
    EXPECT_EQ(index[ParamIndex::matrix + 15], 273 + 5 * 15);
    EXPECT_EQ(index[ParamIndex::macroMap + 31], 361 + 4 * 31);
}

// A group field's slot is the group's first slot from ParamIndex plus the field constant, so no
// path lookup is needed.
TEST(ParamRegistry, GroupFieldPositions)
{
    const int32_t* index = ParamIndex::get();
    const struct
    {
        int32_t slot;
        const char* path;
    } cases[] = {
        { index[ParamIndex::opBank + 2] + OpField::ratio, "ops.2.ratio" },
        { index[ParamIndex::opBank + 3] + OpField::syncMode, "ops.3.sync.mode" },
        { index[ParamIndex::opBank + 1] + OpField::pan, "ops.1.pan" },
        { index[ParamIndex::opBank + 1] + OpField::env + EnvField::retrigger, "ops.1.env.retrigger" },
        { index[ParamIndex::pitchEnv] + EnvField::l3, "pitchEnv.l3" },
        { index[ParamIndex::modEnv2] + EnvField::releaseCurve, "modEnv2.releaseCurve" },
        { index[ParamIndex::lfo2] + LfoField::unipolar, "lfo2.unipolar" },
        { index[ParamIndex::matrix + 7] + MatrixField::depth, "matrix.7.depth" },
        { index[ParamIndex::macroMap + 9] + MacroMapField::op, "macroMap.9.op" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.slot, entry(c.path).slot) << c.path;
    // An operator group is 20 own fields followed by one envelope group.
    EXPECT_EQ(OpField::count, 20 + EnvField::count);
}

// Spot checks across the groups. Text entries carry defaultText, and macroNames.4 holds "Macro 5"
// because names count from 1.
TEST(ParamRegistry, EntryDefinitions)
{
    const struct
    {
        const char* path;
        ParamKind kind;
        double minValue, maxValue, defaultValue;
    } cases[] = {
        { "voice.maxVoices", ParamKind::Integer, 1, 40, 12 },
        { "voice.chord.type", ParamKind::Integer, 0, 13, 0 },
        { "voice.unison.phaseRand", ParamKind::Switch, 0, 1, 1 },
        { "routing.a.m.4", ParamKind::Real, 0, 1, 0.45 },
        { "routing.a.m.5", ParamKind::Real, 0, 1, 0 },
        { "routing.a.mix.0", ParamKind::Real, 0, 1, 1 },
        { "ops.0.level", ParamKind::Real, 0, 1, 1 },
        { "ops.3.level", ParamKind::Real, 0, 1, 0.6 },
        { "ops.2.sync.source", ParamKind::Integer, -1, 3, -1 },
        { "ops.0.env.sustain", ParamKind::Real, 0, 1, 0.7 },
        { "pitchEnv.sustain", ParamKind::Real, -1, 1, 0 },
        { "pitchEnv.l0", ParamKind::Real, -1, 1, 1 },
        { "pitchEnv.decayCurve", ParamKind::Real, -8, 8, 3 },
        { "modEnv1.decay", ParamKind::Real, 0, 30, 0.4 },
        { "modEnv1.l1", ParamKind::Real, 0, 1, 1 },
        { "lfo1.rate", ParamKind::Real, 0.01, 50, 5 },
        { "lfo2.rate", ParamKind::Real, 0.01, 50, 0.3 },
        { "lfo1.division", ParamKind::Integer, 0, 15, 7 },
        { "matrix.3.source", ParamKind::Integer, 0, 25, 0 },
        { "matrix.3.dest", ParamKind::Integer, 0, 19, 0 },
        { "macroMap.3.macro", ParamKind::Integer, 0, 8, 0 },
        { "character.chorus.rate", ParamKind::Real, 0.02, 5, 0.5 },
        { "filter.cutoff", ParamKind::Real, 20, 20000, 6000 },
    };
    for (const auto& c : cases)
    {
        const auto& e = entry(c.path);
        EXPECT_EQ(e.kind, c.kind) << c.path;
        EXPECT_EQ(e.minValue, c.minValue) << c.path;
        EXPECT_EQ(e.maxValue, c.maxValue) << c.path;
        EXPECT_EQ(e.defaultValue, c.defaultValue) << c.path;
    }
    EXPECT_EQ(entry("name").defaultText, "Init");
    EXPECT_EQ(entry("macroNames.4").defaultText, "Macro 5");
}

// The whole registry, entry by entry in registry order: path, kind, range and
// default. Written out group by group from the parameter tables, so that a
// wrong cell anywhere (a range, a default, a flavour of an envelope group, a
// field order) shows up here.
TEST(ParamRegistry, EveryEntryInRegistryOrder)
{
    struct Expected
    {
        std::string path;
        ParamKind kind;
        double minValue, maxValue, defaultValue;
        std::string defaultText;
    };
    std::vector<Expected> expected;
    // Each helper appends one expected entry. Switches are fixed at 0 to 1, and text entries carry
    // a zero range and a zero default.
    const auto real = [&](const std::string& path, double lo, double hi, double def) {
        expected.push_back({ path, ParamKind::Real, lo, hi, def, "" });
    };
    const auto integer = [&](const std::string& path, double lo, double hi, double def) {
        expected.push_back({ path, ParamKind::Integer, lo, hi, def, "" });
    };
    const auto toggle = [&](const std::string& path, double def) {
        expected.push_back({ path, ParamKind::Switch, 0, 1, def, "" });
    };
    const auto text = [&](const std::string& path, const std::string& def) {
        expected.push_back({ path, ParamKind::Text, 0, 0, 0, def });
    };
    // Envelope group: defaults per flavour in the order operator, pitch, modulation.
    const auto envelope = [&](const std::string& p, int flavour) {
        // Flavour 0 is operator, 1 is pitch and 2 is modulation, used as the index into each
        // default array. Only pitch lets sustain and the levels go down to -1.
        const double low = flavour == 1 ? -1.0 : 0.0;
        const double attack[] = { 0.002, 0.05, 0.002 }, decay[] = { 0.8, 0.2, 0.4 };
        const double sustain[] = { 0.7, 0, 0 }, release[] = { 0.25, 0.1, 0.25 };
        const double l0[] = { 0, 1, 0 }, l1[] = { 1, 0, 1 }, curve[] = { 4, 3, 4 };
        real(p + "delay", 0, 10, 0);
        real(p + "attack", 0, 30, attack[flavour]);
        real(p + "hold", 0, 10, 0);
        real(p + "decay", 0, 30, decay[flavour]);
        real(p + "sustain", low, 1, sustain[flavour]);
        real(p + "release", 0, 30, release[flavour]);
        real(p + "l0", low, 1, l0[flavour]);
        real(p + "l1", low, 1, l1[flavour]);
        real(p + "l3", low, 1, 0);
        real(p + "attackCurve", -8, 8, 0);
        real(p + "decayCurve", -8, 8, curve[flavour]);
        real(p + "releaseCurve", -8, 8, curve[flavour]);
        toggle(p + "loop", 0);
        toggle(p + "retrigger", 0);
    };
    const auto lfo = [&](const std::string& p, double rate) {
        integer(p + "wave", 0, 6, 0);
        real(p + "rate", 0.01, 50, rate);
        toggle(p + "sync", 0);
        integer(p + "division", 0, 15, 7);
        real(p + "delay", 0, 10, 0);
        real(p + "fade", 0, 10, 0);
        toggle(p + "keySync", 0);
        real(p + "phase", 0, 1, 0);
        toggle(p + "unipolar", 0);
    };

    text("name", "Init");
    integer("voice.mode", 0, 2, 0);
    integer("voice.maxVoices", 1, 40, 12);
    real("voice.glide", 0, 5, 0);
    real("voice.slideTime", 0.001, 2, 0.06);
    integer("voice.transpose", -48, 48, 0);
    real("voice.tune", -100, 100, 0);
    real("voice.bendRange", 0, 24, 2);
    real("voice.accent", 0, 1, 0.35);
    integer("voice.unison.voices", 1, 3, 1);
    real("voice.unison.detune", 0, 100, 12);
    real("voice.unison.spread", 0, 1, 0.6);
    toggle("voice.unison.phaseRand", 1);
    integer("voice.chord.type", 0, 13, 0);
    integer("voice.chord.inversion", -3, 3, 0);
    real("voice.chord.strum", 0, 0.25, 0);
    real("voice.humanize.detune", 0, 50, 0);
    real("voice.humanize.drift", 0, 1, 0);
    real("routing.index", 0, 2, 1);
    real("routing.morph", 0, 1, 0);
    toggle("routing.morphOn", 0);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            real("routing.a.m." + std::to_string(4 * row + column), 0, 1, row == column + 1 ? 0.45 : 0.0);
    for (int k = 0; k < 4; ++k)
        real("routing.a.mix." + std::to_string(k), 0, 1, k == 0 ? 1.0 : 0.0);
    for (int k = 0; k < 16; ++k)
        real("routing.b.m." + std::to_string(k), 0, 1, 0);
    for (int k = 0; k < 4; ++k)
        real("routing.b.mix." + std::to_string(k), 0, 1, 0);
    for (int n = 0; n < 4; ++n)
    {
        const std::string p = "ops." + std::to_string(n) + ".";
        integer(p + "bank", 0, 19, 0);
        real(p + "wave", 0, 1, 0);
        integer(p + "warp.type", 0, 9, 0);
        real(p + "warp.amount", -1, 1, 0);
        toggle(p + "pmAfterWarp", 0);
        integer(p + "mode", 0, 2, 0);
        real(p + "ratio", 0.0625, 32, 1);
        toggle(p + "ratioSnap", 1);
        real(p + "fine", -100, 100, 0);
        real(p + "keytrack", 0, 1, 1);
        toggle(p + "fixed", 0);
        real(p + "fixedHz", 0.01, 20000, 440);
        toggle(p + "phaseReset", 1);
        real(p + "phase", 0, 1, 0);
        integer(p + "sync.source", -1, 3, -1);
        integer(p + "sync.mode", 0, 3, 0);
        // Operator 0 starts at full level, and the others start at 0.6.
        real(p + "level", 0, 1, n == 0 ? 1.0 : 0.6);
        real(p + "velSens", 0, 1, 0.5);
        real(p + "keyScale", -12, 12, 0);
        real(p + "pan", -1, 1, 0);
        // Each operator ends with its own envelope group.
        envelope(p + "env.", 0);
    }
    real("pitchEnv.amount", -48, 48, 0);
    envelope("pitchEnv.", 1);
    lfo("lfo1.", 5);
    // The two LFOs differ only in their default rate, 5 and 0.3.
    lfo("lfo2.", 0.3);
    // Both modulation envelopes share the flavour 2 defaults.
    envelope("modEnv1.", 2);
    envelope("modEnv2.", 2);
    integer("filter.type", 0, 5, 0);
    real("filter.cutoff", 20, 20000, 6000);
    real("filter.reso", 0, 1, 0.1);
    real("filter.keytrack", 0, 1, 0);
    real("filter.envAmount", -6, 6, 0);
    real("filter.drive", 0, 1, 0);
    real("character.era", 0, 1, 0);
    real("character.tilt", -1, 1, 0);
    real("character.volume", 0, 2, 1);
    real("character.pan", -1, 1, 0);
    toggle("character.hq", 0);
    real("character.chorus.mix", 0, 1, 0);
    real("character.chorus.rate", 0.02, 5, 0.5);
    real("character.chorus.depth", 0, 1, 0.5);
    real("character.chorus.spread", 0, 1, 0.7);
    real("character.drift.amount", 0, 1, 0);
    for (int n = 0; n < 16; ++n)
    {
        const std::string p = "matrix." + std::to_string(n) + ".";
        integer(p + "source", 0, 25, 0);
        integer(p + "via", 0, 25, 0);
        integer(p + "dest", 0, 19, 0);
        integer(p + "op", -1, 3, -1);
        real(p + "depth", -1, 1, 0);
    }
    for (int n = 0; n < 8; ++n)
    {
        real("macros." + std::to_string(n), 0, 1, 0);
        // Macros and their names alternate, so numeric and text slots interleave here.
        text("macroNames." + std::to_string(n), "Macro " + std::to_string(n + 1));
    }
    for (int n = 0; n < 32; ++n)
    {
        const std::string p = "macroMap." + std::to_string(n) + ".";
        integer(p + "macro", 0, 8, 0);
        integer(p + "dest", 0, 19, 0);
        integer(p + "op", -1, 3, -1);
        real(p + "depth", -1, 1, 0);
    }

    // Guards the expected list itself before the entry-by-entry comparison, whose trace names the
    // index and path.
    ASSERT_EQ(expected.size(), 498u);
    ASSERT_EQ(reg().entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const Expected& x = expected[i];
        const ParamInfo& e = reg().entries[i];
        SCOPED_TRACE("entry " + std::to_string(i) + " " + x.path);
        EXPECT_EQ(e.path, x.path);
        EXPECT_EQ(e.kind, x.kind);
        EXPECT_EQ(e.minValue, x.minValue);
        EXPECT_EQ(e.maxValue, x.maxValue);
        EXPECT_EQ(e.defaultValue, x.defaultValue);
        EXPECT_EQ(e.defaultText, x.defaultText);
    }
}

// Integer kinds clamp to their range and round halves upward: 12.5 gives 13, -2.5 gives -2 and
// -0.5 gives 0. Only exactly 1 makes a switch 1; 2, 0.999 and every non-finite input give 0. NaN
// and infinities reset integers and reals to their default rather than to an end of the range.
// Reals are clamped without rounding, so 5.5 becomes 5 and 33.25 stays.
TEST(ParamRegistry, ValueRule)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* path;
        double in, out;
    } cases[] = {
        { "voice.maxVoices", 100, 40 },
        { "voice.maxVoices", 0, 1 },
        { "voice.maxVoices", 12.5, 13 },
        { "voice.maxVoices", 12.49, 12 },
        { "voice.maxVoices", nan, 12 },
        { "voice.maxVoices", -inf, 12 },
        { "voice.maxVoices", inf, 12 },
        { "voice.chord.inversion", -2.5, -2 },
        { "voice.chord.inversion", -2.51, -3 },
        { "voice.chord.inversion", 2.5, 3 },
        { "voice.chord.inversion", 2.49, 2 },
        { "voice.chord.inversion", -0.5, 0 },
        { "voice.unison.phaseRand", 1.0, 1 },
        { "voice.unison.phaseRand", 0.999, 0 },
        { "voice.unison.phaseRand", 2.0, 0 },
        { "voice.unison.phaseRand", -1.0, 0 },
        { "voice.unison.phaseRand", 0.5, 0 },
        { "voice.unison.phaseRand", nan, 0 },
        { "voice.unison.phaseRand", inf, 0 },
        { "character.chorus.rate", 5.5, 5 },
        { "character.chorus.rate", 0, 0.02 },
        { "ops.0.fine", -1000, -100 },
        { "ops.0.fine", 33.25, 33.25 },
        { "filter.cutoff", nan, 6000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(entry(c.path).clampValue(c.in), c.out) << c.path << " " << c.in;
}

// Eight threads race to the first get. Every pointer they see must match the later one, and each
// must report the full 489 numeric slots.
TEST(ParamRegistryThreaded, ConcurrentFirstUseSeesOneRegistry)
{
    // Whichever thread comes first builds it; all see the same object and the same slots.
    const ParamRegistry* seen[8] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&seen, t] { seen[t] = &ParamRegistry::get(); });
    for (auto& t : threads)
        t.join();
    for (const auto* r : seen)
    {
        EXPECT_EQ(r, &ParamRegistry::get());
        EXPECT_EQ(r->numericSlotCount, 489);
    }
}
