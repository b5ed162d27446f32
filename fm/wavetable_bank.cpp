/*
 * Names the twenty banks in a fixed order. The other members return empty or neutral results:
 * descriptors is an empty list, create gives nullptr for every index, all caches the empty list
 * from buildAll, and renderTable, peakLevel and fft write nothing and return zero.
 */
#include "fm/wavetable_bank.h"

namespace orvel::fm {

const std::array<const char*, Bank::kBankCount>& Bank::names()
{
    static const std::array<const char*, kBankCount> kNames = {
        "Sine", "Morph", "Harmonic Sweep", "Saw Build", "Square Build",
        "Drawbars", "Vowels", "Formant Sweep", "Reed", "Bowed",
        "Sparse", "PWM", "Chip", "Crush", "Fold",
        "Sync Sweep", "Reso Sweep", "Rectify", "Organic", "Noise"};
    return kNames;
}

const std::vector<BankRecipe>& Bank::descriptors()
{
    static const std::vector<BankRecipe> kRows;
    return kRows;
}

BankPtr Bank::create(int) { return nullptr; }

BankList Bank::buildAll() { return {}; }

const BankList& Bank::all()
{
    static const BankList kBanks = buildAll();
    return kBanks;
}

void Spectrum::renderTable(int, int, float*, double) const {}
double Spectrum::peakLevel() const { return 0.0; }
void fft(std::vector<double>&, std::vector<double>&, int) {}

} // namespace orvel::fm
