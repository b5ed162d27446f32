// The twenty wavetable banks: names, sizes, table layout, normalisation,
// band limits, and equality with the straightforward computation.

#include "fm/wavetable/wavetable_bank.h"
#include "fm/wavetable/wavetable_recipes.h"
#include "fm/wavetable/wavetable_render.h"
#include "test_wavetable_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using orvel::fm::Bank;
using orvel::fm::BankPtr;
using orvel::fm::BankRecipe;
using orvel::fm::Spectrum;
namespace ref = wavetable_reference;

// Every test reads the banks of the one process-wide build.
const Bank& bank(int n) { return *Bank::all().at(static_cast<size_t>(n)); }

// Steps past the leading guard so that index 0 is the first sample of the cycle. Each stored wave
// is laid out as one guard that copies the last cycle sample, then `length` cycle samples, then
// two guards that copy the first two. That makes `length + 3` floats per wave.
const float* cycle(const Bank& b, int level, int wave) { return b.table(level, wave) + 1; }

// First, middle and last wave of every bank: the sample on which the costly
// checks (direct DFTs, the straightforward rebuild) run.
std::vector<std::pair<int, int>> sampledWaves()
{
    // The pairs come out ordered by bank, then by wave.
    std::vector<std::pair<int, int>> out;
    for (int n = 0; n < Bank::kBankCount; ++n) {
        const int count = bank(n).waveCount;
        // The set removes repeated indices. The one-wave Sine bank yields only {0}, a two-wave
        // bank would yield {0, 1}, and Morph with 64 waves yields 0, 32 and 63.
        std::set<int> waves = {0, count / 2, count - 1};
        for (int w : waves)
            out.emplace_back(n, w);
    }
    return out;
}

// Checks that index order, names and wave counts all match one fixed table. The counts sum to 705:
// 177 for the first row, 128 for the second, 192 for the third and 208 for the fourth.
TEST(WavetableBanks, NamesAndWaveCountsInIndexOrder)
{
    struct Row {
        const char* name;
        int waves;
    };
    const Row rows[] = {
        {"Sine", 1},       {"Morph", 64},     {"Harmonic Sweep", 48}, {"Saw Build", 32},  {"Square Build", 32},
        {"Drawbars", 16},  {"Vowels", 32},    {"Formant Sweep", 48},  {"Reed", 16},       {"Bowed", 16},
        {"Sparse", 32},    {"PWM", 64},       {"Chip", 16},           {"Crush", 32},      {"Fold", 48},
        {"Sync Sweep", 64}, {"Reso Sweep", 48}, {"Rectify", 16},      {"Organic", 64},    {"Noise", 16},
    };
    const auto& banks = Bank::all();
    ASSERT_EQ(banks.size(), 20u);
    ASSERT_EQ(Bank::descriptors().size(), 20u);
    int total = 0;
    for (int n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        ASSERT_NE(banks[static_cast<size_t>(n)], nullptr);
        EXPECT_EQ(banks[static_cast<size_t>(n)]->name, rows[n].name);
        EXPECT_EQ(banks[static_cast<size_t>(n)]->waveCount, rows[n].waves);
        EXPECT_EQ(Bank::descriptors()[static_cast<size_t>(n)].waveCount, rows[n].waves);
        total += banks[static_cast<size_t>(n)]->waveCount;
    }
    EXPECT_EQ(total, 705);
    EXPECT_EQ(total, Bank::kTotalWaves);
}

// `all()` must hand back the same container holding the same bank pointers on every call. The
// other tests rely on this when they read it repeatedly.
TEST(WavetableBanks, SecondCallReturnsTheSameList)
{
    const auto& first = Bank::all();
    const auto& second = Bank::all();
    EXPECT_EQ(&first, &second);
    for (size_t n = 0; n < first.size(); ++n)
        EXPECT_EQ(first[n].get(), second[n].get());
}

// Only 0 to 19 are valid indices. `create` builds a new bank each time rather than returning the
// one cached by `all()`.
TEST(WavetableBanks, CreateRejectsIndicesOutsideTheTable)
{
    EXPECT_EQ(Bank::create(-1), nullptr);
    EXPECT_EQ(Bank::create(20), nullptr);
    const BankPtr sine = Bank::create(0);
    ASSERT_NE(sine, nullptr);
    EXPECT_EQ(sine->name, "Sine");
    EXPECT_NE(sine.get(), Bank::all()[0].get()); // a fresh build, not the shared one
}

TEST(WavetableBanks, LevelHarmonicsLengthsAndDataSizes)
{
    // The harmonic limit halves from level to level. The length halves from 2048 down to a floor
    // of 256, and 256 samples still carry up to harmonic 128, so levels 4 to 9 fit in 256.
    const int harmonics[10] = {512, 256, 128, 64, 32, 16, 8, 4, 2, 1};
    const int lengths[10] = {2048, 1024, 512, 256, 256, 256, 256, 256, 256, 256};
    size_t floats = 0;
    for (const auto& b : Bank::all()) {
        SCOPED_TRACE(b->name);
        for (int k = 0; k < 10; ++k) {
            const Bank::Level& level = b->levels[static_cast<size_t>(k)];
            EXPECT_EQ(level.harmonics, harmonics[k]);
            EXPECT_EQ(level.length, lengths[k]);
            EXPECT_EQ(level.stride(), lengths[k] + 3);
            EXPECT_EQ(level.data.size(), static_cast<size_t>(b->waveCount) * static_cast<size_t>(lengths[k] + 3));
            // `1 % waveCount` is 0 for the single-wave Sine bank. There the offset check becomes 0
            // == 0 instead of naming a second wave. For other banks it checks that wave 1 starts
            // exactly one stride after wave 0.
            EXPECT_EQ(b->table(k, 1 % b->waveCount) - b->table(k, 0), (1 % b->waveCount) * (lengths[k] + 3));
            floats += level.data.size();
        }
    }
    // The per-wave strides sum to 5406: 2051 + 1027 + 515 + 7 × 259. So 705 waves hold 3,811,230
    // floats, about 15 MB at 4 bytes each.
    EXPECT_EQ(floats, 705u * 5406u); // about 15 MB of tables
}

// Cheap checks over every wave of every bank and level.
TEST(WavetableBanks, EveryWaveHasExactGuardsFiniteSamplesAndLevelZeroPeakOne)
{
    for (const auto& b : Bank::all()) {
        SCOPED_TRACE(b->name);
        for (int w = 0; w < b->waveCount; ++w) {
            for (int k = 0; k < 10; ++k) {
                const int length = b->levels[static_cast<size_t>(k)].length;
                const float* t = b->table(k, w);
                // The guards are compared bit for bit rather than by value, so they must be exact
                // copies of the wrapped samples.
                ASSERT_TRUE(ref::sameBits(&t[0], &t[length], 1)) << "wave " << w << " level " << k;
                ASSERT_TRUE(ref::sameBits(&t[length + 1], &t[1], 1)) << "wave " << w << " level " << k;
                ASSERT_TRUE(ref::sameBits(&t[length + 2], &t[2], 1)) << "wave " << w << " level " << k;
                for (int i = 0; i < length + 3; ++i)
                    ASSERT_TRUE(std::isfinite(t[i])) << "wave " << w << " level " << k;
            }
            // Only level 0 is checked for a peak of 1. The other levels drop harmonics, so their
            // peaks may differ.
            const double peak = ref::peakOf(cycle(*b, 0, w), 2048);
            // No wave of the twenty banks is silent, so each peaks at 1.
            EXPECT_NEAR(peak, 1.0, 1e-6) << "wave " << w;
        }
    }
}

TEST(WavetableBanks, LevelNineOfEveryWaveIsAPureFundamental)
{
    // Every level 9 table is 256 samples long. Harmonics 0 (the mean) through 128 (Nyquist) are
    // checked, and every one except the fundamental must vanish.
    const ref::Dft dft(256);
    for (const auto& b : Bank::all()) {
        SCOPED_TRACE(b->name);
        for (int w = 0; w < b->waveCount; ++w) {
            const float* t = cycle(*b, 9, w);
            for (int m = 0; m <= 128; ++m) {
                if (m == 1)
                    continue;
                ASSERT_LT(ref::amplitude(dft.harmonic(t, m)), 1e-6) << "wave " << w << " harmonic " << m;
            }
        }
    }
}

TEST(WavetableBanks, NoLevelHoldsHarmonicsAboveItsLimitAndLowerOnesMatchLevelZero)
{
    // One DFT is built per level, sized to that level's length.
    std::vector<ref::Dft> dfts;
    for (int k = 0; k < 10; ++k)
        dfts.emplace_back(Bank::levelLength(k));
    for (const auto& [n, w] : sampledWaves()) {
        const Bank& b = bank(n);
        SCOPED_TRACE(b.name + " wave " + std::to_string(w));
        // Harmonic content of level 0 up to 512, the reference for the others.
        std::vector<std::pair<double, double>> full(513);
        for (int m = 1; m <= 512; ++m)
            full[static_cast<size_t>(m)] = dfts[0].harmonic(cycle(b, 0, w), m);
        for (int k = 0; k < 10; ++k) {
            const Bank::Level& level = b.levels[static_cast<size_t>(k)];
            const float* t = cycle(b, k, w);
            // Every level must have a zero mean.
            EXPECT_LT(std::fabs(dfts[static_cast<size_t>(k)].harmonic(t, 0).first), 1e-6) << "level " << k;
            // Each level is scanned up to its Nyquist harmonic. For example, level 3 (length 256,
            // limit 64) must be empty from 65 to 128. Its harmonics 1 to 64 must equal level 0's,
            // which shows that all levels share one gain.
            for (int m = 1; m <= level.length / 2; ++m) {
                const auto h = dfts[static_cast<size_t>(k)].harmonic(t, m);
                if (m > level.harmonics) {
                    ASSERT_LT(ref::amplitude(h), 1e-6) << "level " << k << " harmonic " << m;
                } else {
                    ASSERT_NEAR(h.first, full[static_cast<size_t>(m)].first, 2e-6) << "level " << k << " harmonic " << m;
                    ASSERT_NEAR(h.second, full[static_cast<size_t>(m)].second, 2e-6) << "level " << k << " harmonic " << m;
                }
            }
        }
    }
}

TEST(WavetableBanks, TablesAreTheStraightforwardComputationBitForBit)
{
    for (const auto& [n, w] : sampledWaves()) {
        const Bank& b = bank(n);
        SCOPED_TRACE(b.name + " wave " + std::to_string(w));
        const BankRecipe& recipe = Bank::descriptors()[static_cast<size_t>(n)];
        // Waves sit at `w / (count - 1)`, so the last wave is at position 1. The one-wave case
        // takes position 0 rather than dividing by zero.
        const double position = b.waveCount > 1 ? static_cast<double>(w) / (b.waveCount - 1) : 0.0;
        const Spectrum spectrum = recipe.make(position, w);
        for (int k = 0; k < 10; ++k) {
            const std::vector<float> expected = ref::waveTable(spectrum, k);
            // The reference rebuild covers the whole stride, guards included. That is why the
            // comparison starts at `table(k, w)` and not at `cycle()`.
            ASSERT_TRUE(ref::sameBits(b.table(k, w), expected.data(), expected.size())) << "level " << k;
        }
    }
}

TEST(WavetableBanks, SineBankIsTheSineAtEveryLevel)
{
    const Bank& sine = bank(0);
    ASSERT_EQ(sine.waveCount, 1);
    for (int k = 0; k < 10; ++k) {
        const int length = sine.levels[static_cast<size_t>(k)].length;
        const float* t = sine.table(k, 0);
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR(t[1 + i], std::sin(2.0 * ref::kPi * i / length), 2e-7) << "level " << k << " sample " << i;
        EXPECT_FLOAT_EQ(t[0], t[length]);
        // The leading guard holds the sample one step before phase 0, which is the last cycle
        // sample.
        EXPECT_NEAR(t[0], std::sin(2.0 * ref::kPi * (length - 1) / length), 2e-7);
    }
    EXPECT_NEAR(ref::peakOf(cycle(sine, 0, 0), 2048), 1.0, 1e-7);
    // Index 512 of 2048 is phase 1/4, where sin reaches 1.
    EXPECT_NEAR(sine.table(0, 0)[1 + 512], 1.0f, 1e-7); // the quarter cycle
}

TEST(WavetableBanks, SawBuildWaveSixteenHoldsExactlyHarmonicsOneToNine)
{
    // Bank 3 is Saw Build. Its wave 16 sits at position 16/31, which the recipe turns into
    // harmonics 1 to 9.
    const Bank& saw = bank(3);
    const ref::Dft dft(2048);
    const float* t = cycle(saw, 0, 16);
    const double first = dft.harmonic(t, 1).second;
    // Requiring a clearly positive fundamental keeps the relative checks below from passing
    // trivially on a silent wave.
    EXPECT_GT(first, 0.1);
    for (int m = 1; m <= 24; ++m) {
        const auto h = dft.harmonic(t, m);
        if (m <= 9) {
            // Saw coefficients: +-(2 / pi) / m, relative to the fundamental.
            const double expected = (m % 2 == 1 ? 1.0 : -1.0) * first / m;
            EXPECT_NEAR(h.second, expected, 1e-6) << m;
            // The first member of the pair (cosine) must stay at zero; the series lives entirely
            // in the second member.
            EXPECT_NEAR(h.first, 0.0, 1e-6) << m;
        } else {
            EXPECT_LT(ref::amplitude(h), 1e-6) << m;
        }
    }
    // First and last waves: the fundamental alone, and 64 harmonics.
    const float* lone = cycle(saw, 0, 0);
    EXPECT_LT(ref::amplitude(dft.harmonic(lone, 2)), 1e-6);
    const float* rich = cycle(saw, 0, 31);
    EXPECT_GT(ref::amplitude(dft.harmonic(rich, 64)), 1e-3);
    EXPECT_LT(ref::amplitude(dft.harmonic(rich, 65)), 1e-6);
}

// A probe recipe records every `(position, wave)` call that `buildBank` makes.
TEST(WavetableBanks, WavesAreMadeAtEvenlySpacedPositionsEndingAtOne)
{
    std::vector<std::pair<double, int>> calls;
    BankRecipe recipe;
    recipe.waveCount = 7;
    recipe.make = [&calls](double p, int w) {
        calls.emplace_back(p, w);
        Spectrum s;
        s.sine[1] = 1.0 + p;
        return s;
    };
    ASSERT_NE(orvel::fm::buildBank("Probe", recipe), nullptr);
    ASSERT_EQ(calls.size(), 7u);
    for (int j = 0; j < 7; ++j) {
        EXPECT_EQ(calls[static_cast<size_t>(j)].second, j);
        // 7 waves are spaced by 1/6, and each position must equal `j / 6.0` exactly.
        EXPECT_EQ(calls[static_cast<size_t>(j)].first, j / 6.0);
    }
    EXPECT_EQ(calls.back().first, 1.0);

    calls.clear();
    recipe.waveCount = 1;
    // A single wave is made at position 0.
    ASSERT_NE(orvel::fm::buildBank("Single", recipe), nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 0.0);

    recipe.waveCount = 0;
    // Zero waves give no bank at all.
    EXPECT_EQ(orvel::fm::buildBank("Empty", recipe), nullptr);
}

// Waves whose peak falls at or below 1e-9 are stored as zeros at every level, guards included.
// Louder waves, however small, are scaled up to a peak of 1.
TEST(WavetableBanks, WaveWithNegligiblePeakIsStoredSilentAtEveryLevel)
{
    BankRecipe recipe;
    recipe.waveCount = 3;
    recipe.make = [](double p, int w) {
        Spectrum s;
        if (w == 0) // a constant shape: only rounding residue after the mean is removed
            return orvel::fm::spectrumFromCycle(orvel::fm::sampleCycle([](double) { return 0.7; }));
        if (w == 1) { // peak just below the threshold
            s.sine[3] = 0.9e-9;
            return s;
        }
        s.sine[2] = 1e-3 * (1 + p); // small but audible: still normalised to 1
        return s;
    };
    const BankPtr b = orvel::fm::buildBank("Quiet", recipe);
    ASSERT_NE(b, nullptr);
    // The constant shape's leftover rounding must already sit under the threshold, or wave 0 would
    // not count as silent.
    EXPECT_LE(recipe.make(0.0, 0).peakLevel(), 1e-9);
    for (int w = 0; w < 2; ++w)
        for (int k = 0; k < 10; ++k) {
            const float* t = b->table(k, w);
            for (int i = 0; i < b->levels[static_cast<size_t>(k)].length + 3; ++i)
                ASSERT_EQ(t[i], 0.0f) << "wave " << w << " level " << k;
        }
    // Wave 2 peaks near 0.002 before scaling, yet it still comes out at peak 1.
    EXPECT_NEAR(ref::peakOf(cycle(*b, 0, 2), 2048), 1.0, 1e-6);
    // Harmonic 2 lies above level 9, which stays silent.
    for (int i = 0; i < 259; ++i)
        ASSERT_NEAR(b->table(9, 2)[i], 0.0f, 1e-7);
}

} // namespace
