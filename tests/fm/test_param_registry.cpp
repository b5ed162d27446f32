/*
 * Tests the process-wide parameter registry, a table of entries keyed by dotted path. Text entries
 * and numeric entries each get their own dense slot numbering in table order. It checks path
 * lookup, known slots, the fixed ParamIndex table of group base slots with the field offsets added
 * to them, and each entry's kind, range and default. It also checks clampValue's rounding and
 * fallback rules, and that concurrent first calls to get() all return one instance. The expected
 * numbers pin the present layout, so adding or moving a parameter changes several of them.
 */
#include "fm/param_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

using namespace orvel::fm;

namespace
{
const ParamRegistry& reg()
{
    return ParamRegistry::get();
}

const ParamInfo& entry(const std::string& path)
{
    const int32_t i = reg().indexOf(path);
    // EXPECT_GE only records the failure; at() then throws for an index of -1 turned into a huge
    // size_t, so a missing path aborts the test instead of reading out of range.
    EXPECT_GE(i, 0) << path;
    return reg().entries.at(static_cast<size_t>(i));
}
} // namespace

TEST(ParamRegistry, CountsAndDenseSlots)
{
    // 498 entries split into 489 numeric and 9 text slots: the name and eight macro names.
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
        // Separate counters, so text "name" and numeric "voice.mode" both take slot 0.
        if (e.kind == ParamKind::Text)
            EXPECT_EQ(e.slot, nextText++) << e.path;
        else
            EXPECT_EQ(e.slot, nextNumeric++) << e.path;
        // Switch entries are 0/1 values, with no other range allowed.
        if (e.kind == ParamKind::Switch)
        {
            EXPECT_EQ(e.minValue, 0.0);
            EXPECT_EQ(e.maxValue, 1.0);
        }
        // Text entries carry no numeric range, so only numeric kinds get the default-in-range
        // check.
        if (e.kind != ParamKind::Text)
        {
            EXPECT_LE(e.minValue, e.defaultValue) << e.path;
            EXPECT_GE(e.maxValue, e.defaultValue) << e.path;
        }
    }
}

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
    // Routing matrices list their 16 cells by k; the mix entries have 4.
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

    // Paths are pushed in ParamIndex's own order, so the vector length must equal its count.
    ASSERT_EQ(paths.size(), static_cast<size_t>(ParamIndex::count));
    const int32_t* index = ParamIndex::get();
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(index[i], entry(paths[i]).slot) << "position " << i << " " << paths[i];

    // Positions follow the table, not the registry order.
    EXPECT_EQ(index[36], 40);
    EXPECT_EQ(index[52], 36);
    // Operator blocks are 34 slots apart: ops.0.bank at 60 plus 3 * 34 gives 162.
    EXPECT_EQ(index[ParamIndex::opBank + 3], 162);
    // Matrix rows take 5 slots each and macro mappings 4, so the last mapping starts at 485 and
    // its depth at 488.
    EXPECT_EQ(index[ParamIndex::matrix + 15], 273 + 5 * 15);
    EXPECT_EQ(index[ParamIndex::macroMap + 31], 361 + 4 * 31);
}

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
    // Each operator block is 20 own fields followed by a nested envelope; ops.0.env.delay at 80 =
    // 60 + 20 places the envelope after them.
    EXPECT_EQ(OpField::count, 20 + EnvField::count);
}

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
    // Macro names count from 1, so macroNames.4 defaults to "Macro 5".
    EXPECT_EQ(entry("macroNames.4").defaultText, "Macro 5");
}

TEST(ParamRegistry, ValueRule)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Integers are clamped and rounded half up (-2.5 gives -2, 2.5 gives 3). Non-finite input
    // falls back to the default. Switches give 1 only for exactly 1.0 and 0 otherwise, NaN and 2.0
    // included. Reals are clamped but not rounded.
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
