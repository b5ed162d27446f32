#pragma once

// Twiddle factors of the wavetable FFT, one table per stage.
//
// Every block of an FFT stage of size d starts its twiddle at (1, 0) and
// multiplies it by (cos a, sin a), a = sign * 2 pi / d, after each butterfly.
// The sequence is therefore the same for every block and every transform
// length, and these tables hold it exactly as the recurrence produces it.

#include <cstddef>
#include <vector>

namespace orvel::fm {

struct FftTwiddles {
    std::vector<double> re; // d / 2 entries
    std::vector<double> im;
};

// Largest stage size kept in the shared tables.
constexpr size_t kFftTableMaxStage = 16384;

// Tables for stage size d (2 .. kFftTableMaxStage, a power of two) and sign
// -1 or +1; nullptr for anything else. Built on first use, then read-only.
const FftTwiddles* fftTwiddles(int sign, size_t d);

// The recurrence itself for any stage size: d / 2 real parts followed by
// d / 2 imaginary parts.
std::vector<double> twiddleRecurrence(int sign, size_t d);

} // namespace orvel::fm
