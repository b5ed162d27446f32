/*
 * Pins down the fixed lookup tables for chord types, modulation destinations, modulation sources
 * and LFO tempo divisions. Each test first asserts the table size, then spot-checks chosen rows by
 * index and name, and checks the name-to-index lookups, including names that must give -1.
 */
#include "fm/vocabulary.h"

#include <gtest/gtest.h>

using namespace orvel::fm;

TEST(Vocabulary, ChordTypes)
{
    const auto& t = chordTypes();
    // The size assertion stops the test before the case rows below could index past the end of the
    // table.
    ASSERT_EQ(t.size(), 14u);
    const struct
    {
        size_t row;
        const char* name;
        std::vector<int32_t> intervals;
    } cases[] = {
        { 0, "Off", { 0 } },
        { 1, "Octave", { 0, 12 } },
        { 3, "Sus2", { 0, 2, 7 } },
        { 8, "Min7", { 0, 3, 7, 10 } },
        { 11, "Min9", { 0, 3, 7, 10, 14 } },
        { 12, "Quartal", { 0, 5, 10, 15 } },
        { 13, "Power", { 0, 7, 12, 19 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(t[c.row].name, c.name);
        EXPECT_EQ(t[c.row].intervals, c.intervals) << c.name;
    }
    // Every row, the ones not listed in the cases included, must start its interval list at 0.
    for (const auto& row : t)
        EXPECT_EQ(row.intervals.front(), 0) << row.name;
}

TEST(Vocabulary, Destinations)
{
    const auto& t = modDestinations();
    ASSERT_EQ(t.size(), 20u);
    // A destination is flagged per-operator exactly when its name begins with "op.". Calling rfind
    // at position 0 only tests that prefix.
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ(t[i].perOperator, t[i].name.rfind("op.", 0) == 0) << t[i].name;
    const struct
    {
        const char* name;
        int32_t index;
        double scale;
    } cases[] = {
        { "none", 0, 0 },     { "index", 1, 1 },        { "pitch", 3, 24 },  { "cutoff", 4, 48 },
        { "lfo1Rate", 9, 4 }, { "lfo2Rate", 10, 4 },    { "op.level", 11, 1 }, { "op.pitch", 12, 24 },
        { "op.modDepth", 19, 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(modDestinationIndex(c.name), c.index) << c.name;
        EXPECT_EQ(t[static_cast<size_t>(c.index)].scale, c.scale) << c.name;
    }
    // Lookups are exact and case-sensitive. "lfo1" is a source name, not a destination, and
    // "Op.level" differs from "op.level" only in case.
    EXPECT_EQ(modDestinationIndex("lfo1"), -1);
    EXPECT_EQ(modDestinationIndex("Op.level"), -1);
}

TEST(Vocabulary, Sources)
{
    ASSERT_EQ(modSources().size(), 26u);
    const struct
    {
        const char* name;
        int32_t index;
    } cases[] = { { "none", 0 }, { "lfo1", 1 }, { "velocity", 6 }, { "chord", 16 },
                  { "macro1", 17 }, { "macro8", 24 }, { "one", 25 }, { "lfo1Rate", -1 },
                  { "Macro1", -1 }, { "", -1 } };
    // An empty name, a destination name and a wrongly cased name all give -1.
    for (const auto& c : cases)
        EXPECT_EQ(modSourceIndex(c.name), c.index) << c.name;
}

TEST(Vocabulary, TempoDivisions)
{
    const auto& t = lfoDivisions();
    ASSERT_EQ(t.size(), 16u);
    const struct
    {
        size_t row;
        const char* name;
        double beats;
    } cases[] = { { 0, "8 bars", 32 }, { 3, "1 bar", 4 },   { 5, "1/2T", 4.0 / 3.0 },
                  { 7, "1/4", 1 },     { 8, "1/4T", 2.0 / 3.0 }, { 11, "1/8T", 1.0 / 3.0 },
                  { 12, "1/16.", 0.375 }, { 14, "1/16T", 1.0 / 6.0 }, { 15, "1/32", 0.125 } };
    // Triplet rows are compared exactly against the same quotients. For example, 1/2T is 4.0 / 3.0
    // beats, two thirds of the 2 beats a half note spans when 1/4 is 1.
    for (const auto& c : cases)
    {
        EXPECT_EQ(t[c.row].name, c.name);
        EXPECT_EQ(t[c.row].beats, c.beats) << c.name;
    }
}
