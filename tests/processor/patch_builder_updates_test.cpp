// The feeder's rebuild record: what each knob rebuilds, how a new layer B
// base arrives with its gain, and how the MIDI bend range and tuning finish
// every patch; and the loudness measurement behind the level gain.

#include "processor/core/patch_builder.h"

#include "fm/patch/patch.h"
#include "processor/core/param_spec.h"
#include "processor/param_values_test_support.h"
#include "processor/core/preset_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

using orvel::fm::Patch;
using processor_test::defaults;
using processor_test::with;

// A builder after its first pass, with that pass's entry freed.
struct Built
{
    PatchBuilder builder;
    PatchHandover entry;
    std::vector<float> values = defaults();

    Built()
    {
        builder.update(values, entry);
        entry.clear();
    }
    ~Built() { entry.clear(); }
};

} // namespace

// The first update builds both layers from scratch and carries no gain, since -1 is the value
// `isPending` reads as no gain.
TEST(PatchBuilderUpdates, FirstPassBuildsBothLayersWithoutGain)
{
    PatchBuilder builder;
    PatchHandover entry;
    builder.update(defaults(), entry);
    ASSERT_NE(entry.layerA, nullptr);
    ASSERT_NE(entry.layerB, nullptr);
    EXPECT_EQ(entry.layerBGain, -1.0);
    // Comparing the JSON forms checks that the handed-over layer A equals a direct static build
    // from the same knob values.
    EXPECT_TRUE(Patch::toJson(*entry.layerA) == Patch::toJson(PatchBuilder::buildLayerA(defaults())));
    entry.clear();

    // An unchanged pass builds nothing.
    builder.update(defaults(), entry);
    EXPECT_FALSE(entry.isPending());
}

// Each case sets one knob away from its default, and the flags say which layers must come back
// built. `mode` touches both layers, while `tone`, `ensemble`, `space`, `volume`, `mix` and
// `b_pitch` rebuild neither.
TEST(PatchBuilderUpdates, EachKnobRebuildsOnlyItsLayer)
{
    struct Case
    {
        const char* id;
        float value;
        bool layerA;
        bool layerB;
    };
    const Case cases[] = {
        {"register", 0.1f, true, false}, {"bow", 0.9f, true, false},     {"glass", 0.6f, true, false},
        {"swell", 0.8f, true, false},    {"decay", 0.9f, true, false},   {"sustain", 0.2f, true, false},
        {"release", 0.1f, true, false},  {"motion", 0.7f, true, false},  {"octave", 0.0f, true, false},
        {"mode", 0.0f, true, true},      {"b_attack", 0.9f, false, true}, {"b_decay", 0.1f, false, true},
        {"b_sustain", 0.8f, false, true}, {"b_release", 0.3f, false, true}, {"tone", 0.1f, false, false},
        {"ensemble", 0.0f, false, false}, {"space", 1.0f, false, false}, {"volume", 0.2f, false, false},
        {"mix", 1.0f, false, false},     {"b_pitch", 1.0f, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // A fresh `Built` per case means each change is judged against the defaults, not against
        // the previous case's knob.
        Built b;
        b.builder.update(with(b.values, c.id, c.value), b.entry);
        EXPECT_EQ(b.entry.layerA != nullptr, c.layerA);
        EXPECT_EQ(b.entry.layerB != nullptr, c.layerB);
        // Envelope and mode changes are installed at once, without a gain.
        EXPECT_EQ(b.entry.layerBGain, -1.0);
    }
}

TEST(PatchBuilderUpdates, NanKnobRebuildsEveryPassWithoutCrashing)
{
    Built b;
    // A quiet NaN never compares equal to itself, so the test demands a rebuild on every pass and
    // a finite attack value in the result each time.
    const auto values = with(b.values, "swell", std::numeric_limits<float>::quiet_NaN());
    for (int pass = 0; pass < 3; ++pass)
    {
        b.builder.update(values, b.entry);
        ASSERT_NE(b.entry.layerA, nullptr);
        EXPECT_TRUE(std::isfinite(b.entry.layerA->getValue("ops.0.env.attack")));
    }
}

TEST(PatchBuilderUpdates, NewBaseCarriesItsGainAndKeepsTheControls)
{
    Built b;
    // `b_attack` and `mode` are moved first so the test can check that `loadPatch` builds the new
    // base with the controls already in force.
    b.values = with(with(b.values, "b_attack", 0.8f), "mode", 0.0f);
    b.builder.update(b.values, b.entry);
    b.entry.clear();

    const Patch preset = PresetList::current().at(3).patch;
    // Loading a new base only replaces layer B, so the entry carries layer B and the gain 2.5 but
    // no layer A.
    b.builder.loadPatch(preset, 2.5, b.entry);
    EXPECT_EQ(b.entry.layerA, nullptr);
    ASSERT_NE(b.entry.layerB, nullptr);
    EXPECT_EQ(b.entry.layerBGain, 2.5);
    // The builder receives `b_attack` as the float 0.8, so the expected value is `double(0.8f)`,
    // not 0.8. The other three envelope values are 0.5, and mode 0 is passed as the last argument
    // of `buildLayerB`.
    const double envelope[4] = {double(0.8f), 0.5, 0.5, 0.5};
    EXPECT_TRUE(Patch::toJson(*b.entry.layerB) == Patch::toJson(PatchBuilder::buildLayerB(preset, envelope, 0)));
    // The loaded gain is remembered, and `rebuildAll` later reuses it.
    EXPECT_EQ(b.builder.levelGain(), 2.5);

    // A later envelope change rebuilds from the new base, still without gain.
    b.entry.clear();
    b.builder.update(with(b.values, "b_release", 0.9f), b.entry);
    ASSERT_NE(b.entry.layerB, nullptr);
    EXPECT_EQ(b.entry.layerBGain, -1.0);
    // The rebuilt layer B still bears the loaded preset's name, which shows it was built from the
    // new base and not from the old one.
    EXPECT_EQ(b.entry.layerB->name, preset.name);
}

TEST(PatchBuilderUpdates, RebuildAllGivesBothLayersWithTheGain)
{
    PatchBuilder fresh;
    PatchHandover entry;
    // Before any update the builder holds no knob values, so it has nothing to rebuild.
    fresh.rebuildAll(entry);
    EXPECT_FALSE(entry.isPending()) << "nothing before the first pass";

    Built b;
    b.builder.loadPatch(PresetList::current().at(0).patch, 0.75, b.entry);
    b.entry.clear();
    // `rebuildAll` sends both layers again together with the gain last given to `loadPatch`, here
    // 0.75.
    b.builder.rebuildAll(b.entry);
    ASSERT_NE(b.entry.layerA, nullptr);
    ASSERT_NE(b.entry.layerB, nullptr);
    EXPECT_EQ(b.entry.layerBGain, 0.75);
    EXPECT_TRUE(Patch::toJson(*b.entry.layerA) == Patch::toJson(PatchBuilder::buildLayerA(b.values)));
}

TEST(PatchBuilderUpdates, TuningAndBendRange)
{
    const double cents450 = std::log2(450.0 / 440.0) * 1200.0;  // about +38.9
    struct Case
    {
        int bend;
        double cents;
        double baseTune;      // "voice.tune" of the layer B base
        bool rebuilds;
        double expectBend;    // -1: the patch's own
        double expectTuneB;
    };
    // Layer B's tune is the base tune plus the cents, clamped to ±100. For example, 80 + 38.9 =
    // 118.9 becomes 100, and -20 - 1200 becomes -100. Layer A gets the clamped cents alone. A bend
    // of 0 keeps each patch's own range: 7 for this base and 2 for layer A.
    const Case cases[] = {
        {0, 0.0, 10.0, false, -1.0, 10.0},          // 440 Hz, bend as the sound: nothing changes
        {12, 0.0, 10.0, true, 12.0, 10.0},
        {0, cents450, 0.0, true, -1.0, cents450},
        {2, cents450, 80.0, true, 2.0, 100.0},      // clamped
        {0, -1200.0, -20.0, true, -1.0, -100.0},
        {0, 1e-12, 0.0, false, -1.0, 0.0},          // below the change threshold
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bend " << c.bend << " cents " << c.cents);
        Built b;
        Patch base = Patch::makeDefault();
        // The base range of 7 differs from layer A's 2, so the assertions can tell which range
        // each layer kept.
        base.setValue("voice.bendRange", 7.0);
        base.setValue("voice.tune", c.baseTune);
        b.builder.loadPatch(base, 1.0, b.entry);
        b.entry.clear();

        // Both layers are rebuilt only when the bend or the cents differ from the last applied
        // values. The first and last cases equal the starting state.
        b.builder.setTuning(c.bend, c.cents, b.entry);
        EXPECT_EQ(b.entry.isPending(), c.rebuilds);
        if (!c.rebuilds)
            continue;
        ASSERT_NE(b.entry.layerA, nullptr);
        ASSERT_NE(b.entry.layerB, nullptr);
        EXPECT_EQ(b.entry.layerBGain, 1.0) << "a tuning change fades with the gain";
        EXPECT_EQ(b.entry.layerB->getValue("voice.bendRange"), c.expectBend < 0 ? 7.0 : c.expectBend);
        EXPECT_EQ(b.entry.layerA->getValue("voice.bendRange"), c.expectBend < 0 ? 2.0 : c.expectBend);
        EXPECT_NEAR(b.entry.layerB->getValue("voice.tune"), c.expectTuneB, 1e-9);
        EXPECT_NEAR(b.entry.layerA->getValue("voice.tune"), std::clamp(c.cents, -100.0, 100.0), 1e-9);

        // The same settings again: nothing.
        b.entry.clear();
        b.builder.setTuning(c.bend, c.cents, b.entry);
        EXPECT_FALSE(b.entry.isPending());
    }
}

TEST(PatchBuilderUpdates, NonFiniteTuningReadsAsNone)
{
    Built b;
    b.builder.setTuning(0, std::numeric_limits<double>::quiet_NaN(), b.entry);
    EXPECT_FALSE(b.entry.isPending());
    // A NaN cents value is stored as no offset, so `tuneCents` reports 0 and nothing is rebuilt.
    EXPECT_EQ(b.builder.tuneCents(), 0.0);
}

TEST(PatchLevelGain, GainForLevel)
{
    // Each pair is an RMS level and its expected gain, which behaves as 0.3 / rms clamped to
    // 0.25..8. For example, 0.6 gives 0.5, 0.03 would give 10 and is clamped to 8, and 5.0 is
    // clamped to 0.25. Zero, tiny and NaN levels get the neutral gain 1.
    const std::pair<double, double> cases[] = {
        {0.0, 1.0}, {1e-7, 1.0}, {0.03, 8.0}, {0.0375, 8.0}, {0.3, 1.0}, {0.6, 0.5}, {1.2, 0.25}, {5.0, 0.25},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},
    };
    for (const auto& [rms, gain] : cases)
        EXPECT_DOUBLE_EQ(PatchBuilder::gainForLevel(rms), gain) << "rms " << rms;
}

TEST(PatchLevelGain, SilentPatchGetsTheNeutralGain)
{
    Patch silent = Patch::makeDefault();
    // With every operator's mix at zero on both routings, nothing reaches the output. The measured
    // level is 0, and the levelled copy falls back to gain 1.
    for (int op = 0; op < 4; ++op)
    {
        silent.setValue("routing.a.mix." + std::to_string(op), 0.0);
        silent.setValue("routing.b.mix." + std::to_string(op), 0.0);
    }
    EXPECT_EQ(PatchBuilder::measureLevelGain(silent), 0.0);
    const LevelledPatch r = PatchBuilder::makeLevelledCopy(silent);
    EXPECT_EQ(r.levelGain, 1.0);
}

TEST(PatchLevelGain, PresetsAreMeasuredRepeatablyWithinTheGainRange)
{
    const auto& list = PresetList::current();
    ASSERT_GT(list.size(), 20u);
    // The test samples the first preset, two from the middle and the last. The size check above
    // guarantees that index 20 exists.
    for (size_t i : {size_t(0), size_t(7), size_t(20), list.size() - 1})
    {
        SCOPED_TRACE(list[i].name);
        const double rms = PatchBuilder::measureLevelGain(list[i].patch);
        EXPECT_GT(rms, 1e-4);
        EXPECT_EQ(PatchBuilder::measureLevelGain(list[i].patch), rms) << "deterministic";
        const LevelledPatch r = PatchBuilder::makeLevelledCopy(list[i].patch);
        EXPECT_GE(r.levelGain, 0.25);
        EXPECT_LE(r.levelGain, 8.0);
        EXPECT_DOUBLE_EQ(r.levelGain, PatchBuilder::gainForLevel(rms));
    }
}

TEST(PatchLevelGain, CancelledMeasurementStopsAtOnce)
{
    std::atomic<bool> cancel{true};
    // The cancel flag is already set before the call, so the measurement returns 0 instead of a
    // level.
    EXPECT_EQ(PatchBuilder::measureLevelGain(PresetList::current().at(0).patch, &cancel), 0.0);
}
