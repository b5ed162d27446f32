/*
 * Builds the twenty wavetable banks from the recipe table. create(n) pairs names()[n] with
 * descriptors()[n] and calls buildBank. buildBank sizes every mip level, renders each wave into
 * all ten levels at one shared gain, and then derives the cubic rows from the finished samples.
 * all() builds the list once and hands the same list to every caller.
 */
#include "fm/wavetable/wavetable_bank.h"

#include "fm/wavetable/wavetable_recipes.h"
#include "fm/wavetable/wavetable_render.h"

namespace orvel::fm {

const std::array<const char*, Bank::kBankCount>& Bank::names()
{
    // This order must follow makeBankRecipes, since create(n) indexes both lists with the same n.
    static const std::array<const char*, kBankCount> kNames = {
        "Sine", "Morph", "Harmonic Sweep", "Saw Build", "Square Build",
        "Drawbars", "Vowels", "Formant Sweep", "Reed", "Bowed",
        "Sparse", "PWM", "Chip", "Crush", "Fold",
        "Sync Sweep", "Reso Sweep", "Rectify", "Organic", "Noise"};
    return kNames;
}

const std::vector<BankRecipe>& Bank::descriptors()
{
    static const std::vector<BankRecipe> kRows = makeBankRecipes();
    return kRows;
}

BankPtr Bank::create(int n)
{
    if (n < 0 || n >= kBankCount)
        return nullptr;
    return buildBank(names()[static_cast<size_t>(n)], descriptors()[static_cast<size_t>(n)]);
}

BankPtr buildBank(const std::string& name, const BankRecipe& recipe)
{
    using Level = Bank::Level;
    constexpr int kLevelCount = Bank::kLevelCount;
    if (recipe.waveCount < 1 || !recipe.make)
        return nullptr;
    auto bank = std::make_shared<Bank>();
    bank->name = name;
    bank->waveCount = recipe.waveCount;
    for (int k = 0; k < kLevelCount; ++k) {
        Level& level = bank->levels[static_cast<size_t>(k)];
        level.harmonics = Bank::levelHarmonics(k);
        level.length = Bank::levelLength(k);
        // Each wave takes length + 3 floats. Level 0 has 512 harmonics in 2048 samples (stride
        // 2051). Level 9 has 1 harmonic but length max(4, 256) = 256 (stride 259).
        level.data.assign(static_cast<size_t>(recipe.waveCount) * static_cast<size_t>(level.stride()), 0.0f);
    }
    // Level 0 renders the same 512 harmonics into the same 2048 samples as
    // Spectrum::peakLevel, so one synthesis serves both: its peak at gain 1
    // sets the wave's gain, and the same samples at that gain are level 0.
    std::vector<double> re;
    // re and im are scratch buffers reused for every wave and level. unit receives level 0 at gain
    // 1 only so that its peak can be measured.
    std::vector<double> im;
    std::vector<float> unit(static_cast<size_t>(Bank::levelLength(0) + Bank::kGuardSamples));
    for (int j = 0; j < recipe.waveCount; ++j) {
        double gain = 0.0;
        // Waves spread evenly over [0, 1]. With 64 waves, wave 63 sits at 1 and wave 32 at 32 / 63
        // ≈ 0.508. A single-wave bank uses 0, which avoids a division by zero.
        const double position = recipe.waveCount > 1 ? static_cast<double>(j) / (recipe.waveCount - 1) : 0.0;
        const Spectrum spectrum = recipe.make(position, j);
        for (int k = 0; k < kLevelCount; ++k) {
            Level& level = bank->levels[static_cast<size_t>(k)];
            float* out = level.data.data() + static_cast<size_t>(j) * static_cast<size_t>(level.stride());
            synthesiseCycle(spectrum, level.harmonics, level.length, re, im);
            if (k == 0) {
                writeTable(re, level.length, unit.data(), 1.0);
                const double peak = tablePeak(unit.data(), level.length);
                // Level 0 runs first in this loop, so the gain is set before any level of the wave
                // is written, and every level of the wave shares it. A peak at or below 1e-9 gives
                // gain 0 rather than a huge scale.
                gain = peak > 1e-9 ? 1.0 / peak : 0.0;
            }
            writeTable(re, level.length, out, gain);
        }
    }
    // Rows are taken only after all samples are written, because row i reads elements i .. i + 3.
    // For i = length - 1 that reaches element length + 2, the last guard sample.
    for (int k = Bank::kFirstCubicRowLevel; k < kLevelCount; ++k) {
        Level& level = bank->levels[static_cast<size_t>(k)];
        level.rows.resize(static_cast<size_t>(recipe.waveCount) * static_cast<size_t>(level.length));
        for (int j = 0; j < recipe.waveCount; ++j) {
            const float* table = level.table(j);
            CubicRow* row = level.rows.data() + static_cast<size_t>(j) * static_cast<size_t>(level.length);
            for (int i = 0; i < level.length; ++i)
                row[i] = CubicRow::of(table + i);
        }
    }
    return bank;
}

BankList Bank::buildAll()
{
    BankList banks;
    banks.reserve(kBankCount);
    for (int n = 0; n < kBankCount; ++n)
        banks.push_back(create(n));
    return banks;
}

const BankList& Bank::all()
{
    static const BankList kBanks = buildAll();
    return kBanks;
}

} // namespace orvel::fm
