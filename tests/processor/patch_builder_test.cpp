/*
 * Checks PatchBuilder's two recipes against exact patch values. buildLayerA reads ten layer A
 * knobs from a twenty-entry list and writes a four-operator patch; every other cell is fixed. The
 * expectations here repeat its formulas: a cubic attack, a quadratic decay, a power-2.5 release
 * and a constant-power register crossfade. buildLayerB takes a preset, four envelope controls and
 * a mode. It rescales the envelopes of loud enough carriers, resets carrier levels and release
 * curves, sets the voicing for the mode, and returns a sanitised copy. Small helpers build knob
 * lists and presets and compare paths within a tolerance.
 */
#include "processor/core/patch_builder.h"

#include "fm/patch/param_registry.h"
#include "fm/patch/vocabulary.h"
#include "processor/core/param_spec.h"
#include "processor/param_values_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using orvel::fm::Patch;
using processor_test::defaults;
using processor_test::with;

constexpr double kPi = 3.14159265358979323846;

// Twenty zeros with only the mode slot (index 19) set; the default 1.0 selects Poly.
std::vector<float> allZero(float mode = 1.0f)
{
    std::vector<float> v(20, 0.0f);
    v[19] = mode;
    return v;
}

struct Expect
{
    const char* path;
    double value;
};

// Uses -999 as the fallback, so a path the patch lacks fails the check instead of passing as 0.
void expectValues(const Patch& p, std::initializer_list<Expect> list, double tolerance = 1e-6)
{
    for (const auto& e : list)
        EXPECT_NEAR(p.getValue(e.path, -999.0), e.value, tolerance) << e.path;
}

TEST(PatchBuilderLayerA, FromTableDefaults)
{
    const Patch p = PatchBuilder::buildLayerA(defaults());
    ASSERT_TRUE(p.isComplete());
    EXPECT_EQ(p.name, "Init");

    // These doubles are initialised from float literals so they carry the same rounding as the
    // table defaults. Worked through: A = 8·0.15³ + 0.004 = 0.031, D = 6·0.3² + 0.02 = 0.56, and R
    // = 12·0.4^2.5 + 0.05 ≈ 1.264315.
    const double r = 0.7f, w = 0.15f, rl = 0.4f, d = 0.3f, b = 0.2f;
    const double A = 8 * w * w * w + 0.004, D = 6 * d * d + 0.02, R = 12 * std::pow(rl, 2.5) + 0.05;
    // Above half register, the 8' weight is c = cos((r − 0.5)π) and the 4' weight is 1, and n
    // normalises the pair. At r = 0.7, c ≈ 0.809 and n ≈ 0.777, so mix.0 ≈ 0.503 and mix.2 ≈
    // 0.622.
    const double c = std::cos((r - 0.5) * kPi), n = 1 / std::sqrt(c * c + 1);
    EXPECT_NEAR(A, 0.031, 1e-6);
    EXPECT_NEAR(D, 0.56, 1e-6);
    EXPECT_NEAR(R, 1.264315, 1e-6);
    expectValues(p, {
        {"voice.mode", 0}, {"voice.maxVoices", 12}, {"voice.bendRange", 2}, {"voice.unison.voices", 1},
        {"voice.unison.detune", 12}, {"voice.transpose", 0}, {"voice.humanize.detune", 1.6},
        {"voice.humanize.drift", 0.12}, {"routing.index", 1}, {"routing.morphOn", 0},
        {"routing.a.m.0", 0}, {"routing.a.m.4", b * 0.55 + 0.12}, {"routing.a.m.6", b * 0.45 + 0.1},
        {"routing.a.m.9", 0}, {"routing.a.m.14", 0},
        {"routing.a.mix.0", c * 0.8 * n}, {"routing.a.mix.1", 0}, {"routing.a.mix.2", 0.8 * n},
        {"routing.a.mix.3", 0},
        {"ops.0.env.attack", A}, {"ops.0.env.decay", D}, {"ops.0.env.sustain", 1}, {"ops.0.env.release", R},
        {"ops.2.env.attack", A}, {"ops.2.env.release", R},
        {"ops.1.env.attack", A * 0.5 + 0.002}, {"ops.1.env.decay", 0.11}, {"ops.1.env.sustain", 0.004},
        {"ops.3.env.attack", A * 0.3 + 0.003}, {"ops.3.env.decay", 1.5}, {"ops.3.env.release", R * 1.4},
        {"matrix.0.depth", 0.00075}, {"character.drift.amount", 0.06},
    });
    // Absolute numbers pin the formula itself, so the recipe and the expected formula cannot drift
    // together unnoticed.
    EXPECT_NEAR(p.getValue("routing.a.mix.0"), 0.503168, 1e-6);
    EXPECT_NEAR(p.getValue("routing.a.mix.2"), 0.621950, 1e-6);
}

// The recipe's fixed cells, whatever the knobs.
TEST(PatchBuilderLayerA, OperatorAndCharacterCells)
{
    // Non-zero bow and glass give the cells that depend on them real values. For example, ops.1
    // sustain is 0.1·0.4² = 0.016 and ops.3 decay is 3·0.6 + 1.5 = 3.3.
    const Patch p = PatchBuilder::buildLayerA(with(with(defaults(), "bow", 0.4f), "glass", 0.6f));
    for (int op = 0; op < 4; ++op)
    {
        SCOPED_TRACE(op);
        const std::string o = "ops." + std::to_string(op) + ".";
        struct Cell { const char* key; double value; };
        const Cell common[] = {
            {"mode", 0}, {"ratioSnap", 0}, {"keytrack", 1}, {"fixed", 0}, {"phaseReset", 0},
            {"warp.type", 0}, {"sync.source", -1}, {"level", 1}, {"keyScale", 0}, {"pan", 0},
            {"env.delay", 0}, {"env.hold", 0}, {"env.l0", 0}, {"env.l1", 1}, {"env.l3", 0},
            {"env.loop", 0}, {"env.retrigger", 0},
        };
        for (const auto& cell : common)
            EXPECT_EQ(p.getValue(o + cell.key, -999), cell.value) << cell.key;
    }
    const double g = 0.6f, b = 0.4f;
    expectValues(p, {
        {"ops.0.bank", 3}, {"ops.0.wave", 1}, {"ops.0.ratio", 1}, {"ops.0.fine", 0}, {"ops.0.velSens", 0.15},
        {"ops.0.env.attackCurve", 0}, {"ops.0.env.decayCurve", 0}, {"ops.0.env.releaseCurve", 0},
        {"ops.1.bank", 0}, {"ops.1.wave", 0}, {"ops.1.ratio", 2}, {"ops.1.fine", 0}, {"ops.1.velSens", 0.6},
        {"ops.1.env.decay", b * 0.25 + 0.06}, {"ops.1.env.sustain", 0.1 * b * b}, {"ops.1.env.release", 0.1},
        {"ops.1.env.attackCurve", 0}, {"ops.1.env.decayCurve", 4}, {"ops.1.env.releaseCurve", 4},
        {"ops.2.bank", 3}, {"ops.2.wave", 1}, {"ops.2.ratio", 2}, {"ops.2.fine", 2.5}, {"ops.2.velSens", 0.15},
        {"ops.2.env.attackCurve", 0}, {"ops.2.env.decayCurve", 0}, {"ops.2.env.releaseCurve", 0},
        {"ops.3.bank", 0}, {"ops.3.wave", 0}, {"ops.3.ratio", 4}, {"ops.3.fine", -4}, {"ops.3.velSens", 0.4},
        {"ops.3.env.decay", g * 3 + 1.5}, {"ops.3.env.sustain", 0.3},
        {"ops.3.env.attackCurve", 0}, {"ops.3.env.decayCurve", 3}, {"ops.3.env.releaseCurve", 0},
        {"routing.a.mix.3", g * 0.45},
        {"lfo1.wave", 0}, {"lfo1.rate", 5.3}, {"lfo1.delay", 0.4}, {"lfo1.fade", 1}, {"lfo1.keySync", 0},
        {"matrix.0.source", double(orvel::fm::modSourceIndex("lfo1"))}, {"matrix.0.via", 0},
        {"matrix.0.dest", double(orvel::fm::modDestinationIndex("pitch"))}, {"matrix.0.op", -1},
        {"filter.type", 0}, {"character.era", 0}, {"character.tilt", 0}, {"character.volume", 1},
        {"character.pan", 0}, {"character.chorus.mix", 0}, {"character.hq", 1},
    });
    // Pins the lfo1 source index itself, not only the lookup used above.
    EXPECT_EQ(p.getValue("matrix.0.source"), 1.0);
    // Paths the recipe leaves alone keep their registry defaults.
    const Patch def = Patch::makeDefault();
    // Matching Patch::makeDefault shows the recipe starts from registry defaults and leaves these
    // paths unwritten.
    for (const char* path : {"voice.glide", "voice.unison.spread", "filter.cutoff", "lfo2.rate",
                             "matrix.1.depth", "pitchEnv.amount", "voice.chord.type", "ops.1.env.attackCurve"})
        EXPECT_EQ(p.getValue(path), def.getValue(path)) << path;
}

TEST(PatchBuilderLayerA, AllKnobsAtZero)
{
    // With every knob at 0 the formulas reduce to their constant terms. Octave 0 transposes down
    // 12, and register 0 puts the whole 0.8 on mix.0.
    const Patch p = PatchBuilder::buildLayerA(allZero());
    expectValues(p, {
        {"routing.a.mix.0", 0.8}, {"routing.a.mix.2", 0}, {"routing.a.mix.3", 0},
        {"ops.0.env.attack", 0.004}, {"ops.0.env.decay", 0.02}, {"ops.0.env.sustain", 0},
        {"ops.0.env.release", 0.05}, {"matrix.0.depth", 0}, {"voice.humanize.detune", 0},
        {"voice.humanize.drift", 0}, {"character.drift.amount", 0}, {"voice.transpose", -12},
        {"voice.mode", 0},
    }, 1e-12);
}

TEST(PatchBuilderLayerA, MissingKnobsReadZeroAndPoly)
{
    // An empty list must equal all zeros with mode 1.0. Missing knobs read 0, except mode, which
    // falls back to Poly (voice.mode 0).
    const Patch empty = PatchBuilder::buildLayerA({});
    const Patch zero = PatchBuilder::buildLayerA(allZero());
    EXPECT_EQ(empty.values, zero.values);
    EXPECT_EQ(empty.getValue("voice.mode"), 0.0);
}

TEST(PatchBuilderLayerA, RegisterWeights)
{
    struct Case { float reg; double mix0, mix2; };
    // Below half register, mix.0 has weight 1 and mix.2 has sin(rπ), both normalised. At 0.25,
    // sin(π/4)² = 0.5, so the divisor is √1.5. At 0.5 both weights are 1, which gives 0.8/√2 each.
    const double half = 0.8 / std::sqrt(2.0);
    const Case cases[] = {
        {0.0f, 0.8, 0.0}, {0.5f, half, half}, {1.0f, std::cos(kPi / 2) * 0.8, 0.8},
        {0.25f, 0.8 / std::sqrt(1.5), 0.8 * std::sin(0.25 * kPi) / std::sqrt(1.5)},
    };
    for (const auto& c : cases)
    {
        const Patch p = PatchBuilder::buildLayerA(with(defaults(), "register", c.reg));
        EXPECT_NEAR(p.getValue("routing.a.mix.0"), c.mix0, 1e-12) << c.reg;
        EXPECT_NEAR(p.getValue("routing.a.mix.2"), c.mix2, 1e-12) << c.reg;
        const double a = p.getValue("routing.a.mix.0"), b = p.getValue("routing.a.mix.2");
        // The normalisation keeps the summed power at 0.8² for every register value.
        EXPECT_NEAR(a * a + b * b, 0.64, 1e-12) << "constant power at " << c.reg;
    }
}

TEST(PatchBuilderLayerA, OctaveTranspose)
{
    struct Case { float octave; double transpose; };
    // Values below 0.25 give -12, values above 0.75 give +12, and 0.25 to 0.75 inclusive give 0.
    // Unlike modeFrom, 0.75 here still selects the middle choice.
    const Case cases[] = {{0.0f, -12}, {0.24f, -12}, {0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {0.76f, 12}, {1.0f, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(PatchBuilder::buildLayerA(with(defaults(), "octave", c.octave)).getValue("voice.transpose"),
                  c.transpose) << c.octave;
}

TEST(PatchBuilderLayerA, ModeChoices)
{
    struct Case { float mode; double voiceMode, voices, detune, spread; };
    // Mono and Uni share voice.mode 2. Uni also sets three unison voices with detune 15, while
    // Poly uses voice.mode 0 with a single voice.
    const Case cases[] = {
        {0.0f, 2, 1, 12, 0.6}, // Mono: legato, unison untouched
        {0.5f, 2, 3, 15, 0.6}, // Uni
        {1.0f, 0, 1, 12, 0.6}, // Poly
    };
    for (const auto& c : cases)
    {
        const Patch p = PatchBuilder::buildLayerA(with(defaults(), "mode", c.mode));
        SCOPED_TRACE(c.mode);
        expectValues(p, {{"voice.mode", c.voiceMode}, {"voice.unison.voices", c.voices},
                         {"voice.unison.detune", c.detune}, {"voice.unison.spread", c.spread}}, 0.0);
    }
}

TEST(PatchBuilderLayerA, ReleaseAndSwellAtFull)
{
    // At full, release is 12 + 0.05 = 12.05 on ops 0 and 2, and ×1.4 = 16.87 on ops 3. Attack is 8
    // + 0.004 = 8.004; ops 1 takes half plus 0.002, and ops 3 takes 0.3× plus 0.003 = 2.4042.
    auto v = with(with(defaults(), "release", 1.0f), "swell", 1.0f);
    const Patch p = PatchBuilder::buildLayerA(v);
    expectValues(p, {{"ops.0.env.release", 12.05}, {"ops.2.env.release", 12.05}, {"ops.3.env.release", 16.87},
                     {"ops.0.env.attack", 8.004}, {"ops.1.env.attack", 4.004}, {"ops.3.env.attack", 2.4042}},
                 1e-9);
}

// Only the ten layer A controls are read: anything else in the vector,
// even NaN, out-of-range or surplus entries, leaves the patch bit-identical.
TEST(PatchBuilderLayerA, OtherControlsLeaveItBitIdentical)
{
    const char* const others[] = {"tone", "ensemble", "space", "volume", "mix",
                                  "b_attack", "b_decay", "b_sustain", "b_release", "b_pitch"};
    // A fixed seed keeps the forty trials repeatable.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> knob(0.0f, 1.0f);
    std::uniform_real_distribution<float> wild(-5.0f, 5.0f);
    for (int trial = 0; trial < 40; ++trial)
    {
        std::vector<float> v(20);
        for (auto& x : v)
            x = knob(rng);
        const Patch reference = PatchBuilder::buildLayerA(v);
        auto changed = v;
        for (const char* id : others)
        {
            float& x = changed[static_cast<size_t>(ParamSpec::indexOf(id))];
            // Each other control gets, at random, a new knob value, an out-of-range value, NaN or
            // infinity.
            switch (rng() % 4)
            {
            case 0: x = knob(rng); break;
            case 1: x = wild(rng); break;
            case 2: x = std::numeric_limits<float>::quiet_NaN(); break;
            default: x = std::numeric_limits<float>::infinity(); break;
            }
        }
        // Odd trials also append a 21st entry, showing that surplus entries are ignored.
        if (trial % 2)
            changed.push_back(knob(rng));
        EXPECT_EQ(PatchBuilder::buildLayerA(changed).values, reference.values) << trial;
    }
}

TEST(PatchBuilderLayerA, NonFiniteKnobReadsItsDefault)
{
    auto v = defaults();
    const Patch reference = PatchBuilder::buildLayerA(v);
    // Each non-finite knob must read as its default, so the result equals the default patch
    // exactly.
    v[static_cast<size_t>(ParamSpec::indexOf("release"))] = std::numeric_limits<float>::quiet_NaN();
    v[static_cast<size_t>(ParamSpec::indexOf("mode"))] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(PatchBuilder::buildLayerA(v).values, reference.values);
}

// ---- layer B ----

const double kCentre[4] = {0.5, 0.5, 0.5, 0.5};

// Starts from the registry default patch and overrides only the listed paths.
Patch presetWith(std::initializer_list<Expect> settings)
{
    Patch p = Patch::makeDefault();
    for (const auto& s : settings)
        p.setValue(s.path, s.value);
    return p;
}

TEST(PatchBuilderLayerB, PolyVoicesAndGlide)
{
    struct Case { double unison; double maxVoices; };
    // Poly sets maxVoices to 12 per unison voice, forces glide and voice.mode to 0, and keeps the
    // preset's unison count.
    const Case cases[] = {{1, 12}, {2, 24}, {3, 36}};
    for (const auto& c : cases)
    {
        const Patch base = presetWith({{"voice.unison.voices", c.unison}, {"voice.glide", 0.5}, {"voice.mode", 2}});
        const Patch p = PatchBuilder::buildLayerB(base, kCentre, 2);
        SCOPED_TRACE(c.unison);
        expectValues(p, {{"voice.mode", 0}, {"voice.maxVoices", c.maxVoices}, {"voice.glide", 0},
                         {"voice.unison.voices", c.unison}}, 0.0);
    }
}

TEST(PatchBuilderLayerB, MonoAndUni)
{
    struct Case { int mode; double detuneIn, voicesOut, detuneOut; };
    // Mono forces one voice and keeps the detune. Uni forces three voices, keeps a detune of 40
    // and raises 5 to 15. Both modes keep glide and maxVoices.
    const Case cases[] = {{0, 40, 1, 40}, {0, 5, 1, 5}, {1, 40, 3, 40}, {1, 5, 3, 15}};
    for (const auto& c : cases)
    {
        const Patch base = presetWith({{"voice.unison.detune", c.detuneIn}, {"voice.glide", 0.5},
                                       {"voice.maxVoices", 7}});
        const Patch p = PatchBuilder::buildLayerB(base, kCentre, c.mode);
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.detuneIn);
        expectValues(p, {{"voice.mode", 2}, {"voice.unison.voices", c.voicesOut},
                         {"voice.unison.detune", c.detuneOut}, {"voice.glide", 0.5}, {"voice.maxVoices", 7}}, 0.0);
    }
}

TEST(PatchBuilderLayerB, EnvelopeScalingOfAMixCarriers)
{
    // Default routing: operator 0 is the only carrier (A mix 1).
    const Patch base = presetWith({{"ops.0.env.attack", 0.1}, {"ops.0.env.decay", 0.8},
                                   {"ops.0.env.release", 0.25}, {"ops.0.env.sustain", 0.7},
                                   {"ops.1.env.attack", 0.1}});
    struct Case { double e[4]; double attack, decay, sustain, release; };
    // Attack, decay and release scale by 8^(2e − 1): e = 1 gives ×8, e = 0 gives ÷8, and e = 0.75
    // gives 8^0.5 = 2^1.5. Sustain s moves linearly: 2e·s below the centre and s + (1 − s)(2e − 1)
    // above it, so 0.7 becomes 0.35 and 0.85. Operator 1 is not a carrier, so its attack stays
    // 0.1.
    const Case cases[] = {
        {{0.5, 0.5, 0.5, 0.5}, 0.1, 0.8, 0.7, 0.25},
        {{1.0, 0.5, 0.5, 0.5}, 0.8, 0.8, 0.7, 0.25},
        {{0.0, 0.5, 0.5, 0.5}, 0.0125, 0.8, 0.7, 0.25},
        {{0.5, 1.0, 0.5, 0.0}, 0.1, 6.4, 0.7, 0.03125},
        {{0.5, 0.0, 0.5, 1.0}, 0.1, 0.1, 0.7, 2.0},
        {{0.5, 0.5, 0.0, 0.5}, 0.1, 0.8, 0.0, 0.25},
        {{0.5, 0.5, 0.25, 0.5}, 0.1, 0.8, 0.35, 0.25},
        {{0.5, 0.5, 0.75, 0.5}, 0.1, 0.8, 0.85, 0.25},
        {{0.5, 0.5, 1.0, 0.5}, 0.1, 0.8, 1.0, 0.25},
        {{0.75, 0.5, 0.5, 0.5}, 0.1 * std::pow(2.0, 1.5), 0.8, 0.7, 0.25},
    };
    for (const auto& c : cases)
    {
        const Patch p = PatchBuilder::buildLayerB(base, c.e, 2);
        SCOPED_TRACE(testing::Message() << c.e[0] << " " << c.e[1] << " " << c.e[2] << " " << c.e[3]);
        expectValues(p, {{"ops.0.env.attack", c.attack}, {"ops.0.env.decay", c.decay},
                         {"ops.0.env.sustain", c.sustain}, {"ops.0.env.release", c.release},
                         {"ops.1.env.attack", 0.1}}, 1e-12);
    }
}

TEST(PatchBuilderLayerB, CentreLeavesTimesBitIdentical)
{
    // Uneven values and exact comparison show the centre applies a factor of exactly 1, with no
    // floating change.
    const Patch base = presetWith({{"ops.0.env.attack", 0.123}, {"ops.0.env.sustain", 0.456},
                                   {"ops.0.env.release", 1.789}, {"ops.0.env.decay", 0.321}});
    const Patch p = PatchBuilder::buildLayerB(base, kCentre, 2);
    for (const char* path : {"ops.0.env.attack", "ops.0.env.decay", "ops.0.env.sustain", "ops.0.env.release"})
        EXPECT_EQ(p.getValue(path), base.getValue(path)) << path;
}

TEST(PatchBuilderLayerB, CarrierLevelsAndReleaseCurveFloor)
{
    // log(1000) ≈ 6.91 is the lowest release curve a carrier keeps, so a carrier's curve of 2 is
    // raised to it.
    const double floor = std::log(1000.0);
    struct Case
    {
        double amix, bmix, morphOn;
        bool carrier, scaled;
    };
    const Case cases[] = {
        {0.5, 0.0, 0, true, true},    // A mix carrier
        {0.04, 0.0, 0, true, false},  // carrier, but too quiet for the envelope controls
        {0.0, 0.5, 1, true, false},   // reached only through its B mix while morphing
        {0.0, 0.5, 0, false, false},  // B mix without morph does not count
        {0.0, 0.0, 1, false, false},  // not a carrier at all
    };
    // With all controls at 0, scaled attack, decay and release are divided by 8 (0.05, 0.1 and
    // 0.1) and sustain drops to 0.
    const double fast[4] = {0.0, 0.0, 0.0, 0.0};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.amix << " " << c.bmix << " " << c.morphOn);
        // Operator 0 is taken out of the A mix, leaving operator 1 as the only possible carrier.
        // Carriers get l0 and l3 zeroed and the release curve floor.
        const Patch base = presetWith({
            {"routing.a.mix.0", 0}, {"routing.a.mix.1", c.amix}, {"routing.b.mix.1", c.bmix},
            {"routing.morphOn", c.morphOn}, {"ops.1.env.l0", 0.5}, {"ops.1.env.l3", 0.3},
            {"ops.1.env.releaseCurve", 2}, {"ops.1.env.attack", 0.4}, {"ops.1.env.decay", 0.8},
            {"ops.1.env.sustain", 0.6}, {"ops.1.env.release", 0.8},
        });
        const Patch p = PatchBuilder::buildLayerB(base, fast, 2);
        expectValues(p, {
            {"ops.1.env.l0", c.carrier ? 0.0 : 0.5}, {"ops.1.env.l3", c.carrier ? 0.0 : 0.3},
            {"ops.1.env.releaseCurve", c.carrier ? floor : 2.0},
            {"ops.1.env.attack", c.scaled ? 0.05 : 0.4}, {"ops.1.env.decay", c.scaled ? 0.1 : 0.8},
            {"ops.1.env.sustain", c.scaled ? 0.0 : 0.6}, {"ops.1.env.release", c.scaled ? 0.1 : 0.8},
        }, 1e-12);
    }
    // A release curve above the floor is kept.
    const Patch steep = presetWith({{"ops.0.env.releaseCurve", 8}});
    // A curve of 8 lies above log(1000) and passes through unchanged.
    EXPECT_EQ(PatchBuilder::buildLayerB(steep, kCentre, 2).getValue("ops.0.env.releaseCurve"), 8.0);
}

TEST(PatchBuilderLayerB, ResultIsSanitisedAndBaseUntouched)
{
    const Patch base = presetWith({{"ops.0.env.attack", 20.0}});
    const double slow[4] = {1.0, 0.5, 0.5, 0.5};
    // The slow attack control multiplies 20 by 8. The clamp on the result and the unchanged base
    // show buildLayerB sanitises a copy and does not modify the preset it reads.
    const Patch p = PatchBuilder::buildLayerB(base, slow, 2);
    EXPECT_TRUE(p.isComplete());
    EXPECT_EQ(p.getValue("ops.0.env.attack"), 30.0); // 160 s clamped to the range
    EXPECT_EQ(base.getValue("ops.0.env.attack"), 20.0);
}

} // namespace
