// The harmonic recipes of the wavetable banks and the tools they share.

#include "fm/wavetable/wavetable_bank.h"
#include "fm/wavetable/wavetable_recipes.h"
#include "test_wavetable_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace orvel::fm;
namespace ref = wavetable_reference;
constexpr double kPi = ref::kPi;

// Harmonics n >= 1 with a non-zero sine or cosine coefficient.
std::vector<int> activeHarmonics(const Spectrum& s)
{
    std::vector<int> out;
    for (int n = 1; n <= 512; ++n)
        if (s.sine[static_cast<size_t>(n)] != 0.0 || s.cosine[static_cast<size_t>(n)] != 0.0)
            out.push_back(n);
    return out;
}

std::vector<int> range(int first, int last, int step = 1)
{
    std::vector<int> out;
    for (int n = first; n <= last; n += step)
        out.push_back(n);
    return out;
}

void expectSpectraNear(const Spectrum& a, const Spectrum& b, double tolerance)
{
    for (size_t n = 1; n <= 512; ++n) {
        ASSERT_NEAR(a.sine[n], b.sine[n], tolerance) << "sine " << n;
        ASSERT_NEAR(a.cosine[n], b.cosine[n], tolerance) << "cosine " << n;
    }
}

void expectSpectraEqual(const Spectrum& a, const Spectrum& b)
{
    for (size_t n = 0; n <= 512; ++n) {
        ASSERT_EQ(a.sine[n], b.sine[n]) << "sine " << n;
        ASSERT_EQ(a.cosine[n], b.cosine[n]) << "cosine " << n;
    }
}

TEST(WavetableRecipes, NewSpectrumHoldsZerosForHarmonicsZeroTo512)
{
    const Spectrum s;
    ASSERT_EQ(s.sine.size(), 513u);
    ASSERT_EQ(s.cosine.size(), 513u);
    EXPECT_TRUE(activeHarmonics(s).empty());
    EXPECT_EQ(s.sine[0], 0.0);
    EXPECT_EQ(s.peakLevel(), 0.0);
}

TEST(WavetableRecipes, Mulberry32FirstDrawFromStateZero)
{
    uint32_t state = 0;
    EXPECT_EQ(mulberry32(state), 0.26642920868471265);
    EXPECT_EQ(state, 0x6D2B79F5u);
    // The state wraps modulo 2^32 and draws stay inside [0, 1).
    state = 0xFFFFFFFFu;
    for (int i = 0; i < 1000; ++i) {
        const double u = mulberry32(state);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(WavetableRecipes, SawSquareAndPulseSpectra)
{
    const Spectrum saw = sawSpectrum(3);
    EXPECT_EQ(activeHarmonics(saw), range(1, 3));
    EXPECT_DOUBLE_EQ(saw.sine[1], 2 / kPi);
    EXPECT_DOUBLE_EQ(saw.sine[2], -1 / kPi);
    EXPECT_DOUBLE_EQ(saw.sine[3], 2 / (3 * kPi));

    struct CountCase {
        int count;
        int sawTop; // highest harmonic, 0 for none
    };
    for (const CountCase& c : {CountCase{0, 512}, CountCase{512, 512}, CountCase{513, 512}, CountCase{-1, 0},
                               CountCase{1, 1}, CountCase{64, 64}}) {
        SCOPED_TRACE(c.count);
        const auto sawActive = activeHarmonics(sawSpectrum(c.count));
        EXPECT_EQ(sawActive, c.sawTop == 0 ? std::vector<int>{} : range(1, c.sawTop));
        const auto squareActive = activeHarmonics(squareSpectrum(c.count));
        EXPECT_EQ(squareActive, c.sawTop == 0 ? std::vector<int>{} : range(1, c.sawTop, 2));
    }
    const Spectrum square = squareSpectrum(5);
    EXPECT_DOUBLE_EQ(square.sine[5], 4 / (5 * kPi));

    const Spectrum pulse = pulseSpectrum(0.25);
    EXPECT_TRUE(std::all_of(pulse.sine.begin(), pulse.sine.end(), [](double v) { return v == 0.0; }));
    EXPECT_DOUBLE_EQ(pulse.cosine[1], 2 * std::sin(kPi * 0.25) / kPi);
    EXPECT_NEAR(pulse.cosine[4], 0.0, 1e-16);
}

TEST(WavetableRecipes, ChipQuantiseTable)
{
    struct Case {
        double x;
        int bits;
        double expected;
    };
    const Case cases[] = {
        {0.0, 2, 1.0 / 3.0},   // level 1.5 of 3 rounds up to 2
        {-1.0, 4, -1.0},       // the ends are exact
        {1.0, 4, 1.0},
        {0.0, 1, 1.0},         // 0.5 of 1 rounds up
        {-0.5, 1, -1.0},
        {0.0, 3, 1.0 / 7.0},   // 3.5 of 7 rounds up to 4
        {0.0, 4, 1.0 / 15.0},
        {2.0, 2, 7.0 / 3.0},   // not clamped: level 4.5 rounds to 5
        {-6.0, 1, -5.0},       // level -2.5 rounds up to -2, not down to -3
        {0.2, 8, 0.2},         // level 153 of 255
    };
    for (const Case& c : cases)
        EXPECT_NEAR(chipQuantise(c.x, c.bits), c.expected, 1e-15) << c.x << " at " << c.bits << " bits";
}

TEST(WavetableRecipes, BlendKeyframesIsASmoothstepBetweenNeighbours)
{
    std::vector<Spectrum> keys(3);
    keys[0].sine[1] = 0.0;
    keys[1].sine[1] = 1.0;
    keys[2].sine[1] = 3.0;
    keys[2].cosine[7] = -2.0;
    struct Case {
        double position;
        double sine1;
        double cosine7;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0},
        {0.1, 0.104, 0.0},  // x = 0.2: weight (3 - 0.4) * 0.04
        {0.25, 0.5, 0.0},   // halfway: weight 0.5
        {0.5, 1.0, 0.0},    // exactly on the middle keyframe
        {0.75, 2.0, -1.0},
        {1.0, 3.0, -2.0},   // the last pair at full weight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const Spectrum s = blendKeyframes(keys, c.position);
        EXPECT_NEAR(s.sine[1], c.sine1, 1e-15);
        EXPECT_NEAR(s.cosine[7], c.cosine7, 1e-15);
    }

    // Over the five Morph keyframes: 0.125 mixes the first two half and half,
    // 0.5 gives the third unchanged, the ends give the sine and the pulse.
    const auto& morph = morphKeyframes();
    ASSERT_EQ(morph.size(), 5u);
    expectSpectraNear(blendKeyframes(morph, 0.125), lerpSpectrum(morph[0], morph[1], 0.5), 0.0);
    expectSpectraEqual(blendKeyframes(morph, 0.5), morph[2]);
    expectSpectraEqual(blendKeyframes(morph, 0.0), morph[0]);
    expectSpectraNear(blendKeyframes(morph, 1.0), morph[4], 1e-15);
}

TEST(WavetableRecipes, MorphKeyframesAndEnds)
{
    const auto& k = morphKeyframes();
    EXPECT_EQ(activeHarmonics(k[0]), std::vector<int>{1});
    EXPECT_EQ(activeHarmonics(k[1]), range(1, 511, 2));
    EXPECT_DOUBLE_EQ(k[1].sine[1], 8 / (kPi * kPi));
    EXPECT_DOUBLE_EQ(k[1].sine[3], -8 / (kPi * kPi * 9));
    EXPECT_DOUBLE_EQ(k[1].sine[5], 8 / (kPi * kPi * 25));
    expectSpectraEqual(k[2], sawSpectrum(512));
    EXPECT_EQ(activeHarmonics(k[3]), range(1, 511, 2));
    EXPECT_DOUBLE_EQ(k[3].sine[511], 4 / (kPi * 511));
    EXPECT_DOUBLE_EQ(k[4].cosine[1], 2 * std::sin(0.2 * kPi) / kPi);
    EXPECT_NEAR(k[4].cosine[5], 0.0, 1e-16); // a 20 % pulse has no fifth harmonic

    expectSpectraEqual(recipeMorph(0.0), k[0]);
    expectSpectraNear(recipeMorph(1.0), k[4], 1e-15);
}

TEST(WavetableRecipes, SparseKeyframesFromTheirFixedSeed)
{
    const auto& keys = sparseKeyframes();
    ASSERT_EQ(keys.size(), 8u);
    const Spectrum& first = keys[0];
    EXPECT_EQ(activeHarmonics(first), (std::vector<int>{1, 13, 14, 22}));
    EXPECT_EQ(first.sine[1], 0.6);
    EXPECT_NEAR(first.sine[13], 0.7322, 5e-5);
    EXPECT_NEAR(first.sine[22], 0.4608, 5e-5);
    EXPECT_NEAR(first.sine[14], 0.4413, 5e-5);
    // The second keyframe draws harmonic 26 twice; the two amounts add up.
    EXPECT_EQ(activeHarmonics(keys[1]), (std::vector<int>{1, 26, 29}));
    EXPECT_NEAR(keys[1].sine[26], 0.96576 + 0.67152, 5e-5);
    for (const Spectrum& key : keys) {
        EXPECT_EQ(key.sine[1], 0.6);
        const auto active = activeHarmonics(key);
        EXPECT_GE(active.size(), 2u);
        EXPECT_LE(active.size(), 7u);
        EXPECT_GE(active.back(), 2);
        EXPECT_LE(active.back(), 31);
    }
}

TEST(WavetableRecipes, RandomSpectraAndTheNoiseSeeds)
{
    // Noise wave 0 starts from state 721234: the first draw sets its slope.
    uint32_t state = 721234u;
    const double slope = 0.15 + mulberry32(state) * (0.6 - 0.15);
    EXPECT_NEAR(slope, 0.2363, 5e-5);

    state = 721234u;
    const Spectrum noise0 = randomSpectrum(state, 0.15, 0.6);
    uint32_t counted = 721234u;
    for (int i = 0; i < 1025; ++i)
        mulberry32(counted);
    EXPECT_EQ(state, counted); // 1025 draws per call
    expectSpectraEqual(recipeNoise(0), noise0);

    // Each harmonic's amplitude lies within (0.35 .. 1) / n^slope.
    for (int n = 1; n <= 512; ++n) {
        const double a = std::hypot(noise0.sine[static_cast<size_t>(n)], noise0.cosine[static_cast<size_t>(n)]);
        const double fall = std::pow(n, slope);
        ASSERT_GE(a * fall, 0.35 - 1e-12) << n;
        ASSERT_LE(a * fall, 1.0 + 1e-12) << n;
    }

    // Wave 1 starts from 729153 and waves do not depend on the order made.
    const Spectrum late = recipeNoise(15);
    uint32_t s1 = 729153u;
    expectSpectraEqual(recipeNoise(1), randomSpectrum(s1, 0.15, 0.6));
    expectSpectraEqual(recipeNoise(15), late);

    // Organic: nine calls on one state starting at 10921756.
    const auto& organic = organicKeyframes();
    ASSERT_EQ(organic.size(), 9u);
    uint32_t s2 = 10921756u;
    for (const Spectrum& key : organic)
        expectSpectraEqual(key, randomSpectrum(s2, 0.8, 2.0));
}

TEST(WavetableRecipes, BuildBanksGrowTheirHarmonicCounts)
{
    struct Case {
        const char* name;
        Spectrum (*recipe)(double);
        int wave;
        std::vector<int> harmonics;
    };
    const Case cases[] = {
        {"saw first", recipeSawBuild, 0, {1}},
        {"saw 16", recipeSawBuild, 16, range(1, 9)},
        {"saw last", recipeSawBuild, 31, range(1, 64)},
        {"square first", recipeSquareBuild, 0, {1}},
        {"square last", recipeSquareBuild, 31, range(1, 63, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(activeHarmonics(c.recipe(c.wave / 31.0)), c.harmonics);
    }
    const Spectrum s16 = recipeSawBuild(16 / 31.0);
    for (int n = 1; n <= 9; ++n)
        EXPECT_DOUBLE_EQ(s16.sine[static_cast<size_t>(n)], (n % 2 == 1 ? 2 / kPi : -2 / kPi) / n);
}

TEST(WavetableRecipes, FormulaBanksAtChosenPositions)
{
    // Harmonic Sweep at p = 0: a bump centred on harmonic 1 over a 0.5 base.
    const Spectrum sweep = recipeHarmonicSweep(0.0);
    EXPECT_DOUBLE_EQ(sweep.sine[1], 1.5);
    EXPECT_DOUBLE_EQ(sweep.sine[2], std::exp(-0.5 * (1 / 1.4) * (1 / 1.4)));
    EXPECT_LE(activeHarmonics(sweep).back(), 64);
    const Spectrum sweepEnd = recipeHarmonicSweep(1.0); // centred on 40
    EXPECT_EQ(activeHarmonics(sweepEnd), range(1, 64));
    EXPECT_DOUBLE_EQ(sweepEnd.sine[40], 1.0);
    EXPECT_GT(sweepEnd.sine[40], sweepEnd.sine[39]);

    // Drawbars: row 6 sets harmonics 1..6 and 8; harmonic 7 stays silent.
    const Spectrum bars = recipeDrawbars(6);
    const double row6[7] = {1.0, 0.5, 0.8, 0.3, 0.3, 0.5, 0.4};
    const int columns[7] = {1, 2, 3, 4, 5, 6, 8};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(bars.sine[static_cast<size_t>(columns[c])], row6[c]);
    EXPECT_EQ(bars.sine[7], 0.0);
    EXPECT_EQ(activeHarmonics(recipeDrawbars(0)), std::vector<int>{1});
    EXPECT_EQ(activeHarmonics(recipeDrawbars(15)), (std::vector<int>{1, 2, 3, 4, 5, 6, 8}));
    EXPECT_EQ(drawbarLevels[13][4], 0.7);

    // Formant Sweep: 136 harmonics; at p = 0 the formant sits at 180 Hz.
    const Spectrum formant = recipeFormantSweep(0.0);
    EXPECT_EQ(activeHarmonics(formant), range(1, 136));
    const double v = (110.0 * 2 - 180) / (45.0 / 2);
    EXPECT_DOUBLE_EQ(formant.sine[2], (3 / (v * v + 1) + 0.25) / 2);

    // Reed: odd harmonics 1 / n^a, even ones b / n^a.
    const Spectrum reed = recipeReed(0.0);
    EXPECT_DOUBLE_EQ(reed.sine[3], 1 / std::pow(3.0, 1.6));
    EXPECT_DOUBLE_EQ(reed.sine[4], 0.12 / std::pow(4.0, 1.6));
    EXPECT_EQ(activeHarmonics(reed).size(), 512u);

    // Bowed: 81 harmonics of alternating sign.
    const Spectrum bowed = recipeBowed(1.0);
    EXPECT_EQ(activeHarmonics(bowed), range(1, 81));
    EXPECT_GT(bowed.sine[1], 0.0);
    EXPECT_LT(bowed.sine[2], 0.0);

    // PWM wave 0 is a square: cosine[1] = 2 / pi, cosine[3] = -2 / (3 pi).
    const Spectrum pwm = recipePwm(0.0);
    EXPECT_DOUBLE_EQ(pwm.cosine[1], 2 / kPi);
    EXPECT_DOUBLE_EQ(pwm.cosine[3], -2 / (3 * kPi));
    EXPECT_NEAR(pwm.cosine[2], 0.0, 1e-15);
    EXPECT_NEAR(recipePwm(1.0).cosine[1], 2 * std::sin(kPi * 0.02) / kPi, 1e-15); // a 2 % pulse
}

TEST(WavetableRecipes, VowelsStartAndEndOnTheVowelA)
{
    const auto& formants = vowelFormants();
    ASSERT_EQ(formants.size(), 5u);
    EXPECT_EQ(formants.at('i')[1].frequency, 2290.0);
    EXPECT_EQ(formants.at('u')[2].gain, 0.1);

    const Spectrum a = recipeVowels(0.0);
    EXPECT_EQ(activeHarmonics(a), range(1, 100));
    // Harmonic 6 (720 Hz) against the three formants of a.
    const double f1 = (720.0 - 730) / 45;
    const double f2 = (720.0 - 1090) / 55;
    const double f3 = (720.0 - 2440) / 80;
    const double expected = (1.0 / (f1 * f1 + 1) + 0.5 / (f2 * f2 + 1) + 0.25 / (f3 * f3 + 1)) / std::pow(6.0, 0.35);
    EXPECT_DOUBLE_EQ(a.sine[6], expected);

    expectSpectraNear(recipeVowels(1.0), a, 1e-12); // wave 31: u -> a at t = 1
    // Wave at p = 0.2 is the vowel e exactly.
    const Spectrum e = recipeVowels(0.2);
    const double g1 = (120.0 - 530) / 35;
    const double g2 = (120.0 - 1840) / 50;
    const double g3 = (120.0 - 2480) / 75;
    EXPECT_NEAR(e.sine[1], 1.0 / (g1 * g1 + 1) + 0.45 / (g2 * g2 + 1) + 0.3 / (g3 * g3 + 1), 1e-12);
}

// The drawbar and vowel tables in full: each drawbar wave holds exactly its
// row, and each vowel point of the "Vowels" bank (p = 0, 0.2, .. 0.8) holds
// the resonances of that vowel's three formants.
TEST(WavetableRecipes, DrawbarAndVowelTablesInFull)
{
    const double bars[16][7] = {
        {1.0, 0, 0, 0, 0, 0, 0},           {1.0, 0.6, 0, 0, 0, 0, 0},         {1.0, 0.8, 0.6, 0, 0, 0, 0},
        {1.0, 0, 0.7, 0, 0.5, 0, 0},       {1.0, 0.7, 0.7, 0.5, 0, 0, 0},     {0.8, 1.0, 0.5, 0.7, 0, 0.4, 0},
        {1.0, 0.5, 0.8, 0.3, 0.3, 0.5, 0.4}, {1.0, 1.0, 1.0, 0, 0, 0, 0},     {0.6, 1.0, 0, 0.8, 0, 0, 0.6},
        {1.0, 0.3, 0.3, 0.8, 0.2, 0.2, 0.8}, {1.0, 0.8, 0.8, 0.8, 0.6, 0.6, 0.6}, {0.5, 0.5, 1.0, 0.5, 0, 0.8, 0},
        {1.0, 0, 0, 0.9, 0, 0, 0.9},       {0.7, 0.9, 0.4, 0.6, 0.7, 0.3, 0.5}, {1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4},
        {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
    };
    const int columns[7] = {1, 2, 3, 4, 5, 6, 8};
    for (int w = 0; w < 16; ++w) {
        SCOPED_TRACE(::testing::Message() << "drawbar wave " << w);
        Spectrum expected;
        for (int c = 0; c < 7; ++c)
            expected.sine[static_cast<size_t>(columns[c])] = bars[w][c];
        expectSpectraEqual(recipeDrawbars(w), expected);
    }

    struct Vowel {
        char letter;
        double formants[3][3]; // frequency, width, gain
    };
    const Vowel vowels[5] = {
        {'a', {{730, 90, 1.0}, {1090, 110, 0.5}, {2440, 160, 0.25}}},
        {'e', {{530, 70, 1.0}, {1840, 100, 0.45}, {2480, 150, 0.3}}},
        {'i', {{270, 60, 1.0}, {2290, 100, 0.35}, {3010, 150, 0.3}}},
        {'o', {{570, 80, 1.0}, {840, 90, 0.6}, {2410, 150, 0.15}}},
        {'u', {{300, 60, 1.0}, {870, 90, 0.4}, {2240, 150, 0.1}}},
    };
    const auto& table = vowelFormants();
    ASSERT_EQ(table.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        const Vowel& v = vowels[k];
        SCOPED_TRACE(::testing::Message() << "vowel " << v.letter);
        ASSERT_EQ(table.count(v.letter), 1u);
        const auto& formants = table.at(v.letter);
        for (size_t f = 0; f < 3; ++f) {
            EXPECT_EQ(formants[f].frequency, v.formants[f][0]) << "formant " << f + 1;
            EXPECT_EQ(formants[f].width, v.formants[f][1]) << "formant " << f + 1;
            EXPECT_EQ(formants[f].gain, v.formants[f][2]) << "formant " << f + 1;
        }
        // The vowel sequence a, e, i, o, u puts vowel k at p = k / 5.
        const Spectrum s = recipeVowels(k / 5.0);
        for (int n = 1; n <= 100; ++n) {
            double sum = 0.0;
            for (const auto& f : v.formants) {
                const double d = (120.0 * n - f[0]) / (f[1] / 2);
                sum += f[2] / (d * d + 1);
            }
            ASSERT_NEAR(s.sine[static_cast<size_t>(n)], sum / std::pow(n, 0.35), 1e-12) << "harmonic " << n;
        }
        EXPECT_EQ(activeHarmonics(s), range(1, 100));
    }
}

TEST(WavetableRecipes, ChipShapesTable)
{
    struct Case {
        int wave;
        double x;
        double expected;
    };
    const Case cases[] = {
        {0, 0.1, 1.0},          {0, 0.125, -1.0},       {1, 0.2, 1.0},           {1, 0.25, -1.0},
        {2, 0.49, 1.0},         {2, 0.5, -1.0},         {3, 0.5, 1.0},           {3, 0.0, -1.0},
        {4, 0.375, 3.0 / 7.0},  {5, 0.0, -1.0},         {5, 0.5, 1.0 / 15.0},    {6, 0.75, 3.0 / 7.0},
        {7, 0.25, 1.0},         {8, 0.0, 1.0 / 3.0},    {9, 0.1, 1.0},           {9, 0.3, 0.2},
        {9, 0.6, -0.2},         {9, 0.8, -1.0},         {10, 0.0, 1.0 / 7.0},    {11, 0.06, 1.0},
        {11, 0.0625, -1.0},     {12, 0.5, -1.0},        {13, 0.25, 1.0},         {13, 0.0, -1.0},
        {14, 0.1, 1.0},         {14, 0.2, -1.0},        {14, 0.6, -0.5},          {14, 0.7, 0.5},
        {15, 0.125, 9.0 / 7.0},       {15, 0.0, 1.0 / 7.0},
        // Points at which a wrong bit depth, a missing abs or a wrong
        // overtone would give another level.
        {3, 0.375, 7.0 / 15.0},  {7, 1.0 / 12.0, 7.0 / 15.0}, {10, 0.25, 3.0 / 7.0}, {12, 0.125, -3.0 / 7.0},
        {13, 0.125, 3.0 / 7.0},  {13, 0.75, 1.0},             {15, 0.0625, 3.0 / 7.0},
    };
    const auto& shapes = chipShapes();
    for (const Case& c : cases)
        EXPECT_NEAR(shapes[static_cast<size_t>(c.wave)](c.x), c.expected, 1e-12) << "wave " << c.wave << " x " << c.x;
    EXPECT_EQ(shapes[3](0.3), chipShapeTriangle4Bit(0.3));
}

TEST(WavetableRecipes, SampledRecipesAnalyseTheirShapes)
{
    // A sine shape analyses to sine[1] = 1 and nothing else.
    const Spectrum sine = spectrumFromCycle(sampleCycle([](double x) { return std::sin(2 * kPi * x); }));
    EXPECT_NEAR(sine.sine[1], 1.0, 1e-12);
    for (int n = 2; n <= 512; ++n)
        ASSERT_NEAR(std::hypot(sine.sine[static_cast<size_t>(n)], sine.cosine[static_cast<size_t>(n)]), 0.0, 1e-12);
    // A cosine at harmonic 5 with an offset: the offset goes with the mean.
    const std::vector<double> cosCycle = sampleCycle([](double x) { return 0.25 + 0.5 * std::cos(10 * kPi * x); });
    double mean = 0.0;
    for (double v : cosCycle)
        mean += v;
    EXPECT_NEAR(mean / 16384, 0.0, 1e-15);
    EXPECT_NEAR(spectrumFromCycle(cosCycle).cosine[5], 0.5, 1e-12);
    // A constant shape leaves only rounding residue: silent in its bank.
    EXPECT_LE(spectrumFromCycle(sampleCycle([](double) { return 0.3; })).peakLevel(), 1e-9);

    // The library's sampled recipes give the straightforward numbers.
    struct Case {
        const char* name;
        std::function<double(double)> shape;
        Spectrum made;
    };
    const Case cases[] = {
        {"chip 7", chipShapes()[7], recipeChip(7)},
        {"chip 15", chipShapes()[15], recipeChip(15)},
        {"crush 0.3", crushShape(0.3), recipeCrush(0.3)},
        {"fold 1", foldShape(1.0), recipeFold(1.0)},
        {"sync 0.5", syncSweepShape(0.5), recipeSyncSweep(0.5)},
        {"reso 0.7", resoSweepShape(0.7), recipeResoSweep(0.7)},
        {"rectify 0.9", rectifyShape(0.9), recipeRectify(0.9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSpectraEqual(c.made, ref::spectrumFromCycle(ref::sampleCycle(c.shape)));
        expectSpectraEqual(spectrumFromCycle(sampleCycle(c.shape)), c.made);
    }
}

TEST(WavetableRecipes, SampledShapeFormulas)
{
    // Crush at p = 1: 2^1.5 levels; sin(2 pi 0.25) = 1 gives halfUp(2.83) / 2.83.
    const double levels = std::pow(2.0, 1.5);
    EXPECT_DOUBLE_EQ(crushShape(1.0)(0.25), 3 / levels);
    EXPECT_DOUBLE_EQ(crushShape(0.0)(0.25), 1.0);
    // Fold at p = 0 is the plain sine, folded shapes stay within -1 .. 1.
    EXPECT_NEAR(foldShape(0.0)(0.25), 1.0, 1e-15);
    EXPECT_NEAR(foldShape(0.0)(0.1), std::sin(2 * kPi * 0.1), 1e-15);
    for (double x = 0; x < 1; x += 1.0 / 64)
        ASSERT_LE(std::fabs(foldShape(1.0)(x)), 1.0);
    // Sync Sweep restarts its saw r times per cycle.
    EXPECT_DOUBLE_EQ(syncSweepShape(1.0)(0.0625), 0.0);
    EXPECT_DOUBLE_EQ(syncSweepShape(0.0)(0.25), -0.5);
    // Reso Sweep decays linearly over the cycle.
    EXPECT_DOUBLE_EQ(resoSweepShape(0.0)(0.0), 1.0);
    EXPECT_NEAR(resoSweepShape(0.0)(0.5), -0.5, 1e-15);
    // Rectify: sine, half-wave, full-wave, then driven and limited.
    EXPECT_NEAR(rectifyShape(0.0)(0.75), -1.0, 1e-15);
    EXPECT_NEAR(rectifyShape(1.0 / 3.0)(0.75), 0.0, 1e-15);
    EXPECT_NEAR(rectifyShape(1.0 / 3.0)(0.25), 1.0, 1e-15);
    EXPECT_NEAR(rectifyShape(0.5)(0.75), 0.5, 1e-15);
    EXPECT_NEAR(rectifyShape(2.0 / 3.0)(0.75), 1.0, 1e-15);
    EXPECT_NEAR(rectifyShape(2.0 / 3.0)(0.0), -1.0, 1e-15);
    EXPECT_EQ(rectifyShape(1.0)(0.25), 1.0);  // 2 * 1 * 7 - 1, limited
    EXPECT_EQ(rectifyShape(1.0)(0.5 - 1e-6) >= -1.0, true);
}

TEST(WavetableRecipes, DescriptorsWrapTheRecipes)
{
    const auto& rows = Bank::descriptors();
    ASSERT_EQ(rows.size(), 20u);
    expectSpectraEqual(rows[0].make(0.0, 0), recipeSine(0.0));
    expectSpectraEqual(rows[3].make(16 / 31.0, 16), recipeSawBuild(16 / 31.0));
    expectSpectraEqual(rows[5].make(0.4, 6), recipeDrawbars(6));
    expectSpectraEqual(rows[19].make(0.2, 3), recipeNoise(3));
    expectSpectraEqual(rows[12].make(0.0, 2), recipeChip(2));
    expectSpectraEqual(rows[17].make(0.5, 8), recipeRectify(0.5));
    EXPECT_EQ(&rows, &Bank::descriptors());
}

} // namespace
