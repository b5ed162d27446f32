#pragma once

// Internals of the wavetable FFT.
//
// Every block of an FFT stage of size d starts its twiddle at (1, 0) and
// multiplies it by (cos a, sin a), a = sign * 2 pi / d, after each butterfly.
// The sequence is therefore the same for every block and every transform
// length; the tables below hold it exactly as the recurrence produces it, so
// reading them gives the very numbers the recurrence would.
//
// fftCore runs the transform on raw arrays and can skip work whose results
// nobody reads: the imaginary outputs of the last stage, or every output
// outside the lowest `keep` bins. The outputs it does compute are the same,
// bit for bit, as those of the full transform.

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

struct FftOptions {
    // Only outputs 0 .. keep - 1 are needed (keep >= n: all of them).
    size_t keep = static_cast<size_t>(-1);
    // Only the real outputs are needed.
    bool realOnly = false;
    // The input already stands in bit-reversed order (see bitReversal).
    bool inputPermuted = false;
};

// In-place transform of n (a power of two, at least 2) complex values.
void fftCore(double* re, double* im, size_t n, int sign, FftOptions options);

// The bit-reversed index of every position for transform length n (a power
// of two up to kFftTableMaxStage); nullptr for other lengths. Built on first
// use, then read-only.
const std::vector<unsigned>* bitReversal(size_t n);

} // namespace orvel::fm
