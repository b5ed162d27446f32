#pragma once

// Rendering a Spectrum into one cycle, in two steps so that one synthesis can
// serve both the peak measurement and the richest level of a wave.

#include "fm/wavetable/wavetable_bank.h"

#include <string>
#include <vector>

namespace orvel::fm {

// Inverse FFT of harmonics 1 .. maxHarmonic (below length / 2) into
// re[0 .. length - 1], unscaled. re and im are resized to length; im is
// scratch afterwards.
void synthesiseCycle(const Spectrum& spectrum, int maxHarmonic, int length, std::vector<double>& re,
                     std::vector<double>& im);

// out[1 + t] = float(re[t] / length * gain) plus the three guard samples.
void writeTable(const std::vector<double>& re, int length, float* out, double gain);

// Largest absolute value among out[1 .. length] as a double.
double tablePeak(const float* out, int length);

// Builds one bank from a recipe row (what Bank::create does for the twenty
// fixed rows): each wave normalised to a level-0 peak of 1, or left silent
// when its peak is 1e-9 or below. nullptr for a row without waves or recipe.
BankPtr buildBank(const std::string& name, const BankRecipe& recipe);

} // namespace orvel::fm
