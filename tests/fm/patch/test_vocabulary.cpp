/*
 * Pins the contents of four lookup tables: chord types, modulation destinations, modulation
 * sources and LFO tempo divisions. Some tests check table sizes and chosen rows, and one lists
 * every row in order. The name lookups are checked to return row positions, and to return -1 for
 * names a table does not hold, with letter case significant.
 */
#include "fm/patch/vocabulary.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace orvel::fm;

TEST(Vocabulary, ChordTypes)
{
    const auto& t = chordTypes();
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
    // This loop covers all 14 rows, including those the cases above skip.
    for (const auto& row : t)
        EXPECT_EQ(row.intervals.front(), 0) << row.name;
}

TEST(Vocabulary, Destinations)
{
    const auto& t = modDestinations();
    ASSERT_EQ(t.size(), 20u);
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
    // "lfo1" is a source name rather than a destination, and "Op.level" differs from "op.level"
    // only in case, so both must miss.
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
    // Indexes 17 to 24 hold macro1 to macro8 in order. "lfo1Rate" is a destination name and
    // "Macro1" differs only in case, so both, like the empty name, give -1.
    for (const auto& c : cases)
        EXPECT_EQ(modSourceIndex(c.name), c.index) << c.name;
}

// Every row of the four tables, in order.
TEST(Vocabulary, EveryRowInOrder)
{
    // Each entry's position in these lists is the row index it is compared against.
    const std::vector<std::pair<const char*, std::vector<int32_t>>> chords = {
        { "Off", { 0 } },          { "Octave", { 0, 12 } },       { "Fifth", { 0, 7 } },
        { "Sus2", { 0, 2, 7 } },   { "Sus4", { 0, 5, 7 } },       { "Major", { 0, 4, 7 } },
        { "Minor", { 0, 3, 7 } },  { "Maj7", { 0, 4, 7, 11 } },   { "Min7", { 0, 3, 7, 10 } },
        { "Dom7", { 0, 4, 7, 10 } }, { "Add9", { 0, 4, 7, 14 } }, { "Min9", { 0, 3, 7, 10, 14 } },
        { "Quartal", { 0, 5, 10, 15 } }, { "Power", { 0, 7, 12, 19 } },
    };
    ASSERT_EQ(chordTypes().size(), chords.size());
    for (size_t i = 0; i < chords.size(); ++i)
    {
        EXPECT_EQ(chordTypes()[i].name, chords[i].first) << i;
        EXPECT_EQ(chordTypes()[i].intervals, chords[i].second) << chords[i].first;
    }

    const struct
    {
        const char* name;
        bool perOperator;
        double scale;
    } destinations[] = {
        { "none", false, 0 },       { "index", false, 1 },      { "morph", false, 1 },
        { "pitch", false, 24 },     { "cutoff", false, 48 },    { "reso", false, 1 },
        { "drive", false, 1 },      { "pan", false, 1 },        { "amp", false, 1 },
        { "lfo1Rate", false, 4 },   { "lfo2Rate", false, 4 },   { "op.level", true, 1 },
        { "op.pitch", true, 24 },   { "op.warp", true, 1 },     { "op.wave", true, 1 },
        { "op.feedback", true, 1 }, { "op.mix", true, 1 },      { "op.pan", true, 1 },
        { "op.phase", true, 1 },    { "op.modDepth", true, 1 },
    };
    ASSERT_EQ(modDestinations().size(), std::size(destinations));
    for (size_t i = 0; i < std::size(destinations); ++i)
    {
        const auto& row = modDestinations()[i];
        EXPECT_EQ(row.name, destinations[i].name) << i;
        EXPECT_EQ(row.perOperator, destinations[i].perOperator) << row.name;
        EXPECT_EQ(row.scale, destinations[i].scale) << row.name;
    }

    const std::vector<std::string> sources = { "none",   "lfo1",   "lfo2",     "env1",   "env2",   "pitchEnv",
                                               "velocity", "keytrack", "random", "gate",   "accent", "slide",
                                               "step",   "bar",    "beat",     "unison", "chord",  "macro1",
                                               "macro2", "macro3", "macro4",   "macro5", "macro6", "macro7",
                                               "macro8", "one" };
    EXPECT_EQ(modSources(), sources);

    const struct
    {
        const char* name;
        double beats;
    } divisions[] = {
        { "8 bars", 32 },     { "4 bars", 16 },  { "2 bars", 8 },        { "1 bar", 4 },
        { "1/2", 2 },         { "1/2T", 4.0 / 3 }, { "1/4.", 1.5 },      { "1/4", 1 },
        { "1/4T", 2.0 / 3 },  { "1/8.", 0.75 },  { "1/8", 0.5 },         { "1/8T", 1.0 / 3 },
        { "1/16.", 0.375 },   { "1/16", 0.25 },  { "1/16T", 1.0 / 6 },   { "1/32", 0.125 },
    };
    // Beats are counted in quarter notes, with "1 bar" at 4. A dot multiplies by 1.5 and T by 2/3,
    // so "1/8." is 0.75 and "1/8T" is 0.5 * 2/3 = 1/3.
    ASSERT_EQ(lfoDivisions().size(), std::size(divisions));
    for (size_t i = 0; i < std::size(divisions); ++i)
    {
        EXPECT_EQ(lfoDivisions()[i].name, divisions[i].name) << i;
        // EXPECT_EQ compares doubles exactly, so each triplet row must hold the same double that
        // 4.0 / 3 or 1.0 / 6 produces here.
        EXPECT_EQ(lfoDivisions()[i].beats, divisions[i].beats) << divisions[i].name;
    }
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
    for (const auto& c : cases)
    {
        EXPECT_EQ(t[c.row].name, c.name);
        // Rows 5, 8, 11 and 14 are triplets, and row 12 is the only dotted value sampled.
        EXPECT_EQ(t[c.row].beats, c.beats) << c.name;
    }
}
