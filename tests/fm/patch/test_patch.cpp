/*
 * Tests for the Patch value container and the rules it takes from ParamRegistry. A plainly built
 * Patch has an empty value list and is incomplete. makeDefault fills every non-text slot with its
 * entry's default. sanitise sizes the list to the registry and repairs each value through the
 * entry's clamp rule. setValue and getValue look a dotted path up in the registry. The valueAt
 * helper turns a path into a slot and reads it, so each test checks values by path rather than by
 * raw index.
 */
#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvel::fm;

namespace
{
// Goes from path to registry index to the entry's slot. An unknown path is reported by EXPECT_GE.
// The read uses at(), so a slot beyond the value list throws instead of reading past it.
double valueAt(const Patch& p, const std::string& path)
{
    const auto& reg = ParamRegistry::get();
    const int32_t i = reg.indexOf(path);
    EXPECT_GE(i, 0) << path;
    return p.values.at(static_cast<size_t>(reg.entries[static_cast<size_t>(i)].slot));
}
} // namespace

TEST(Patch, PlainConstructorIsIncomplete)
{
    const Patch p;
    EXPECT_EQ(p.name, "Init");
    for (const auto& m : p.macroNames)
        EXPECT_TRUE(m.empty());
    EXPECT_TRUE(p.values.empty());
    // Incomplete because values is empty; the later setValue and getValue tests rely on this
    // state.
    EXPECT_FALSE(p.isComplete());
}

TEST(Patch, MakeDefault)
{
    const Patch p = Patch::makeDefault();
    ASSERT_TRUE(p.isComplete());
    EXPECT_EQ(p.name, "Init");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p.macroNames[static_cast<size_t>(i)], "Macro " + std::to_string(i + 1));

    // Spot checks by path that pin concrete numbers. The loop after them checks every non-text
    // entry against its defaultValue.
    const struct
    {
        const char* path;
        double value;
    } cases[] = {
        { "routing.a.m.4", 0.45 }, { "routing.a.m.9", 0.45 }, { "routing.a.m.14", 0.45 },
        { "routing.a.m.0", 0.0 },  { "routing.a.m.1", 0.0 },  { "routing.a.mix.0", 1.0 },
        { "routing.a.mix.1", 0.0 }, { "ops.0.level", 1.0 },   { "ops.1.level", 0.6 },
        { "pitchEnv.l0", 1.0 },    { "lfo2.rate", 0.3 },      { "lfo1.rate", 5.0 },
        { "voice.maxVoices", 12 }, { "ops.3.fixedHz", 440 },  { "ops.2.sync.source", -1 },
        { "matrix.15.op", -1 },    { "voice.unison.phaseRand", 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueAt(p, c.path), c.value) << c.path;

    // Every value is its entry's default.
    for (const auto& e : ParamRegistry::get().entries)
    {
        // Text entries are left out of the value comparison.
        if (e.kind != ParamKind::Text)
        {
            EXPECT_EQ(p.values[static_cast<size_t>(e.slot)], e.defaultValue) << e.path;
        }
    }
}

TEST(Patch, SanitiseFillsWithZeroThroughTheValueRule)
{
    Patch p;
    p.macroNames[2] = "keep me";
    // The empty list grows to the registry size, and each slot gets 0 passed through its entry's
    // rule. For example, voice.maxVoices 0 rises to its minimum 1, and filter.cutoff 0 rises to
    // 20.
    p.sanitise();
    ASSERT_EQ(p.values.size(), 489u);
    const struct
    {
        const char* path;
        double value;
    } cases[] = {
        { "voice.maxVoices", 1 },        { "voice.unison.voices", 1 }, { "ops.0.ratio", 0.0625 },
        { "ops.0.sync.source", 0 },      { "voice.unison.phaseRand", 0 }, { "filter.cutoff", 20 },
        { "voice.slideTime", 0.001 },    { "ops.1.fixedHz", 0.01 },    { "lfo1.rate", 0.01 },
        { "lfo2.rate", 0.01 },           { "character.chorus.rate", 0.02 }, { "matrix.0.op", 0 },
        { "voice.chord.type", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueAt(p, c.path), c.value) << c.path;
    // sanitise works on values only. The name and the macro names, empty or not, keep what they
    // held.
    EXPECT_EQ(p.name, "Init");
    EXPECT_EQ(p.macroNames[0], "");
    EXPECT_EQ(p.macroNames[2], "keep me");

    // A second sanitise must change nothing, so the repair is stable on its own output.
    const Patch once = p;
    p.sanitise();
    EXPECT_EQ(p.values, once.values);
}

TEST(Patch, SanitiseDropsSurplusAndRepairsEveryValue)
{
    Patch p = Patch::makeDefault();
    // Eleven surplus slots of 7.0 beyond the asserted size, which sanitise must drop.
    p.values.resize(500, 7.0);
    const auto& reg = ParamRegistry::get();
    // 100 is above the range and clamps to 40.
    p.values[static_cast<size_t>(reg.find("voice.maxVoices")->slot)] = 100.0;
    // A switch at 0.5 is neither 0 nor 1 and becomes 0.
    p.values[static_cast<size_t>(reg.find("voice.unison.phaseRand")->slot)] = 0.5;
    // NaN is replaced by 6000, the value the text reader also gives an unusable cutoff.
    p.values[static_cast<size_t>(reg.find("filter.cutoff")->slot)] = std::numeric_limits<double>::quiet_NaN();
    // 3.5 rounds to 4 for this integer-valued entry.
    p.values[static_cast<size_t>(reg.find("voice.transpose")->slot)] = 3.5;
    p.sanitise();
    ASSERT_EQ(p.values.size(), 489u);
    EXPECT_EQ(valueAt(p, "voice.maxVoices"), 40);
    EXPECT_EQ(valueAt(p, "voice.unison.phaseRand"), 0);
    EXPECT_EQ(valueAt(p, "filter.cutoff"), 6000);
    EXPECT_EQ(valueAt(p, "voice.transpose"), 4);
    for (const auto& e : reg.entries)
    {
        if (e.kind != ParamKind::Text)
        {
            // Each kept value must be a fixed point of clampValue, which means it is already
            // repaired.
            EXPECT_EQ(p.values[static_cast<size_t>(e.slot)], e.clampValue(p.values[static_cast<size_t>(e.slot)]));
        }
    }
}

TEST(Patch, SetValue)
{
    const struct
    {
        const char* path;
        double in;
        bool accepted;
        double stored;
    } cases[] = {
        { "voice.maxVoices", 100, true, 40 },
        { "voice.maxVoices", 5.5, true, 6 },
        { "routing.morphOn", 1, true, 1 },
        { "routing.morphOn", 0.7, true, 0 },
        { "ops.3.env.attack", 1.25, true, 1.25 },
    };
    // Each case starts from a fresh default patch. The stored value is the input after the entry's
    // rule: 5.5 rounds to 6, and a switch given 0.7 stores 0 because only exactly 1 counts as on.
    for (const auto& c : cases)
    {
        Patch p = Patch::makeDefault();
        EXPECT_EQ(p.setValue(c.path, c.in), c.accepted) << c.path;
        EXPECT_EQ(valueAt(p, c.path), c.stored) << c.path;
    }

    // Text entries and unknown paths are refused and leave the patch alone.
    for (const char* path : { "macroNames.0", "name", "voice", "", "voice.maxvoices" })
    {
        Patch p = Patch::makeDefault();
        const Patch before = p;
        // The refused paths are a text entry, a text field name, a container path, the empty path
        // and a path differing only in case. Lookup is exact.
        EXPECT_FALSE(p.setValue(path, 3.0)) << path;
        EXPECT_EQ(p.values, before.values);
        EXPECT_EQ(p.name, before.name);
        EXPECT_EQ(p.macroNames, before.macroNames);
    }
}

TEST(Patch, SetValueOnIncompletePatchIsRefused)
{
    Patch p;
    // An incomplete patch has no slot to write, so setValue refuses rather than growing values.
    EXPECT_FALSE(p.setValue("voice.maxVoices", 4));
    EXPECT_TRUE(p.values.empty());
}

TEST(Patch, GetValue)
{
    const Patch p = Patch::makeDefault();
    EXPECT_EQ(p.getValue("lfo2.rate"), 0.3);
    // The second argument is returned for text entries, for unknown paths and, on the last line,
    // for a patch with no values.
    EXPECT_EQ(p.getValue("name", -5), -5);
    EXPECT_EQ(p.getValue("nope", -6), -6);
    EXPECT_EQ(Patch().getValue("lfo2.rate", -7), -7);
}
