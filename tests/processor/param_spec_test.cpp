/*
 * Checks ParamSpec's parameter table and the lookups built on it. The table must hold twenty rows
 * in a fixed order, with their ids, names, defaults, choice lists and tooltip texts, and getTable
 * must return the same object on every call. indexOf matches ids exactly. valueFrom clamps stored
 * values to 0..1, reads the row default for non-finite values, and reads 0 for missing entries or
 * ids. modeFrom turns slot 19 into a choice index and falls back to Poly.
 */
#include "processor/core/param_spec.h"

#include "processor/param_values_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

using processor_test::defaults;

TEST(ParamSpec, RowsInOrderWithDefaultsAndChoices)
{
    // One expected row per table index; a choices count of 0 marks a continuous parameter with no
    // choice texts.
    struct Row { const char* id; const char* name; float def; size_t choices; };
    const Row rows[] = {
        {"register", "Register", 0.7f, 0}, {"bow", "Bow", 0.2f, 0},
        {"glass", "Glass", 0.0f, 0},       {"tone", "Tone", 0.45f, 0},
        {"ensemble", "Ensemble", 0.7f, 0}, {"swell", "Attack", 0.15f, 0},
        {"decay", "Decay", 0.3f, 0},       {"sustain", "Sustain", 1.0f, 0},
        {"release", "Release", 0.4f, 0},   {"motion", "Motion", 0.2f, 0},
        {"space", "Space", 0.35f, 0},      {"volume", "Volume", 0.7f, 0},
        {"mix", "Mix", 0.0f, 0},           {"b_attack", "B Attack", 0.5f, 0},
        {"b_decay", "B Decay", 0.5f, 0},   {"b_sustain", "B Sustain", 0.5f, 0},
        {"b_release", "B Release", 0.5f, 0}, {"b_pitch", "B Pitch", 0.5f, 5},
        {"octave", "Octave", 0.5f, 3},     {"mode", "Mode", 1.0f, 3},
    };
    const auto& table = ParamSpec::getTable();
    ASSERT_EQ(table.size(), 20u);
    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_STREQ(table[i].id, rows[i].id);
        EXPECT_STREQ(table[i].name, rows[i].name);
        EXPECT_EQ(table[i].defaultValue, rows[i].def);
        EXPECT_EQ(table[i].choices.size(), rows[i].choices);
        EXPECT_GT(std::string(table[i].description).size(), 5u);
        // Each id must map back to its own row position, so ids are unique and the lookup agrees
        // with the table order.
        EXPECT_EQ(ParamSpec::indexOf(rows[i].id), static_cast<int>(i));
    }
    // The table is a single shared object, not a fresh copy built on each call.
    EXPECT_EQ(&table, &ParamSpec::getTable());
}

TEST(ParamSpec, ChoiceTextsAndDefaultIndices)
{
    const auto& table = ParamSpec::getTable();
    const auto& pitch = table[static_cast<size_t>(ParamSpec::indexOf("b_pitch"))];
    const auto& octave = table[static_cast<size_t>(ParamSpec::indexOf("octave"))];
    const auto& mode = table[static_cast<size_t>(ParamSpec::indexOf("mode"))];
    EXPECT_EQ(pitch.choices, (std::vector<std::string>{"-24", "-12", "0", "+7", "+12"}));
    EXPECT_EQ(octave.choices, (std::vector<std::string>{"-1", "0", "+1"}));
    EXPECT_EQ(mode.choices, (std::vector<std::string>{"Mono", "Uni", "Poly"}));
    // A normalised default picks a choice by scaling it over the last index and rounding. Mode's
    // 1.0 × 2 gives 2 (Poly), octave's 0.5 × 2 gives 1 ("0"), and b_pitch's 0.5 × 4 gives 2 ("0").
    auto defaultIndex = [](const ParamSpec& r) {
        return static_cast<int>(std::lround(static_cast<float>(r.choices.size() - 1) * r.defaultValue));
    };
    EXPECT_EQ(defaultIndex(pitch), 2);
    EXPECT_EQ(defaultIndex(octave), 1);
    EXPECT_EQ(defaultIndex(mode), 2);
}

TEST(ParamSpec, DescriptionsAsShownInTooltips)
{
    const auto& table = ParamSpec::getTable();
    // These rows are addressed by fixed position, so reordering the table breaks these checks as
    // well as the order test.
    EXPECT_STREQ(table[11].description, "Volume.");
    EXPECT_STREQ(table[0].description,
                 "Register: left is full 8' (the key's pitch), right is brighter 4' (an octave up), in the middle both at once.");
    EXPECT_STREQ(table[10].description, "Space: reverb, from a small room to a large cathedral.");
}

TEST(ParamSpec, IndexOfIsExact)
{
    struct Case { std::string id; int index; };
    // Matching is case-sensitive and covers the whole string. A trailing space, an embedded NUL
    // followed by more characters, or a near id such as attack for swell all give -1.
    const Case cases[] = {
        {"Register", -1}, {"mode", 19}, {"layer_b", -1}, {"b_amount", -1}, {"", -1},
        {"mode ", -1},    {std::string("mode\0x", 6), -1}, {"swell", 5}, {"attack", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParamSpec::indexOf(c.id), c.index) << c.id;
}

TEST(ParamSpec, ValueFromClampsAndFallsBack)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* id; float stored; double expected; };
    // Finite values are clamped to 0..1. NaN and both infinities read the row's default (0.45 for
    // tone) rather than a clamped bound. Results compare exactly, so valueFrom returns the float
    // widened to double.
    const Case cases[] = {
        {"tone", 0.3f, 0.3f},  {"tone", 1.5f, 1.0},   {"tone", -0.5f, 0.0},
        {"tone", nan, 0.45f},  {"tone", inf, 0.45f},  {"tone", -inf, 0.45f},
        {"sustain", nan, 1.0}, {"glass", nan, 0.0},   {"mix", 1.0f, 1.0},
    };
    for (const auto& c : cases)
    {
        auto v = defaults();
        v[static_cast<size_t>(ParamSpec::indexOf(c.id))] = c.stored;
        EXPECT_EQ(ParamSpec::valueFrom(v, c.id), c.expected) << c.id << " " << c.stored;
    }
}

TEST(ParamSpec, ValueFromMissingReadsZero)
{
    // Any id whose index lies past the end of the vector reads 0. Glass at index 2 is still inside
    // the three-entry vector, so it reads its stored 0.9.
    const std::vector<float> empty;
    EXPECT_EQ(ParamSpec::valueFrom(empty, "tone"), 0.0);
    const std::vector<float> shortVector(3, 0.9f);
    EXPECT_FLOAT_EQ(static_cast<float>(ParamSpec::valueFrom(shortVector, "glass")), 0.9f);
    EXPECT_EQ(ParamSpec::valueFrom(shortVector, "tone"), 0.0); // index 3 is past the end
    EXPECT_EQ(ParamSpec::valueFrom(defaults(), "layer_b"), 0.0);
    EXPECT_EQ(ParamSpec::valueFrom(defaults(), nullptr), 0.0);
}

TEST(ParamSpec, ModeFrom)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float stored; int mode; };
    // The cases follow rounding 2 × value after clamping to 0..1. So 0.25 gives 0.5, which rounds
    // up to 1, and 0.75 gives 1.5, which rounds to 2. NaN reads the default 1.0 and therefore
    // Poly.
    const Case cases[] = {
        {0.0f, 0}, {0.5f, 1}, {1.0f, 2}, {0.24f, 0}, {0.25f, 1}, // 0.5 rounds away from zero
        {0.74f, 1}, {0.75f, 2}, {-3.0f, 0}, {7.0f, 2}, {nan, 2},
    };
    for (const auto& c : cases)
    {
        auto v = defaults();
        v[19] = c.stored;
        EXPECT_EQ(ParamSpec::modeFrom(v), c.mode) << c.stored;
    }
    // A missing slot 19 yields Poly (2), not the 0 that valueFrom would read, which would select
    // Mono.
    EXPECT_EQ(ParamSpec::modeFrom({}), 2);
    EXPECT_EQ(ParamSpec::modeFrom(std::vector<float>(19, 0.0f)), 2);
}

} // namespace
