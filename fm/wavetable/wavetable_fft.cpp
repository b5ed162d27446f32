/*
 * Radix-2 FFT over raw arrays, backed by shared twiddle and bit-reversal tables for stage sizes 2
 * to 16384. twiddleSet builds every table once on first use, and fftTwiddles and bitReversal hand
 * out pointers into it. fftCore permutes the input into bit-reversed order unless the caller
 * already did. It then runs stages d = 2, 4, ..., n, pairing offsets i and i + d / 2 of each block
 * with twiddle i. Larger stages fall back to twiddleRecurrence and the inline reversal.
 */
#include "fm/wavetable/wavetable_fft.h"

#include <array>
#include <cmath>
#include <utility>

namespace orvel::fm {

namespace {

constexpr double kPi = 3.14159265358979323846;
// 2 << 13 = 16384, so the tables reach exactly kFftTableMaxStage.
constexpr int kStageCount = 14; // d = 2^1 .. 2^14

struct TwiddleSet {
    std::array<FftTwiddles, kStageCount> forward;
    std::array<FftTwiddles, kStageCount> backward;
    std::array<std::vector<unsigned>, kStageCount> reversal; // n = 2^(k + 1)
};

// Callers pass only powers of two they have already checked. For d = 16 the loop stops at k = 3,
// since 2 << 3 = 16.
int stageIndex(size_t d)
{
    int k = 0;
    while ((size_t{2} << k) != d)
        ++k;
    return k;
}

FftTwiddles makeStage(int sign, size_t d)
{
    std::vector<double> both = twiddleRecurrence(sign, d);
    const auto half = static_cast<std::ptrdiff_t>(d / 2);
    FftTwiddles t;
    t.re.assign(both.begin(), both.begin() + half);
    t.im.assign(both.begin() + half, both.end());
    return t;
}

const TwiddleSet& twiddleSet()
{
    static const TwiddleSet kSet = [] {
        TwiddleSet s;
        for (int k = 0; k < kStageCount; ++k) {
            const size_t d = size_t{2} << k;
            s.forward[static_cast<size_t>(k)] = makeStage(-1, d);
            s.backward[static_cast<size_t>(k)] = makeStage(+1, d);
            std::vector<unsigned>& rev = s.reversal[static_cast<size_t>(k)];
            rev.assign(d, 0u);
            // j is a bit-reversed counter: each step adds one at the top bit and carries downward.
            // For d = 8, i = 1 gives 4, i = 2 gives 2 and i = 3 gives 6.
            for (size_t i = 1, j = 0; i < d; ++i) {
                size_t bit = d >> 1;
                for (; j & bit; bit >>= 1)
                    j ^= bit;
                j ^= bit;
                rev[i] = static_cast<unsigned>(j);
            }
        }
        return s;
    }();
    return kSet;
}

void bitReverse(double* x, double* y, size_t n)
{
    // Lengths without a table compute the same counter inline. Swapping only when i < j exchanges
    // each pair once; a second swap would undo it.
    if (const std::vector<unsigned>* table = bitReversal(n)) {
        const unsigned* rev = table->data();
        for (size_t i = 1; i < n; ++i) {
            const size_t j = rev[i];
            if (i < j) {
                std::swap(x[i], x[j]);
                std::swap(y[i], y[j]);
            }
        }
        return;
    }
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(x[i], x[j]);
            std::swap(y[i], y[j]);
        }
    }
}

// Full butterflies i = 0 .. count - 1 of one block.
inline void butterflies(double* __restrict xp, double* __restrict yp, double* __restrict xq,
                        double* __restrict yq, const double* __restrict wr, const double* __restrict wi,
                        size_t count)
{
    // (ur, ui) is the twiddle times the upper input. The upper output is written first because it
    // needs the old xp. The restrict ranges do not overlap in fftCore, since count never exceeds
    // half.
    for (size_t i = 0; i < count; ++i) {
        const double ur = wr[i] * xq[i] - wi[i] * yq[i];
        const double ui = wr[i] * yq[i] + wi[i] * xq[i];
        xq[i] = xp[i] - ur;
        yq[i] = yp[i] - ui;
        xp[i] = xp[i] + ur;
        yp[i] = yp[i] + ui;
    }
}

// Only the lower outputs xp, yp of butterflies i = 0 .. count - 1.
inline void lowerHalves(double* __restrict xp, double* __restrict yp, const double* __restrict xq,
                        const double* __restrict yq, const double* __restrict wr,
                        const double* __restrict wi, size_t count)
{
    // The upper outputs xq and yq are left stale, which is correct only when no later stage reads
    // them.
    for (size_t i = 0; i < count; ++i) {
        const double ur = wr[i] * xq[i] - wi[i] * yq[i];
        const double ui = wr[i] * yq[i] + wi[i] * xq[i];
        xp[i] = xp[i] + ur;
        yp[i] = yp[i] + ui;
    }
}

// Only the real outputs of butterflies i = 0 .. count - 1.
inline void realHalves(double* __restrict xp, double* __restrict xq, const double* __restrict yq,
                       const double* __restrict wr, const double* __restrict wi, size_t count)
{
    // The imaginary outputs are not written and yp is not read, because the lower imaginary input
    // feeds only imaginary results.
    for (size_t i = 0; i < count; ++i) {
        const double ur = wr[i] * xq[i] - wi[i] * yq[i];
        xq[i] = xp[i] - ur;
        xp[i] = xp[i] + ur;
    }
}

} // namespace

std::vector<double> twiddleRecurrence(int sign, size_t d)
{
    const size_t half = d / 2;
    std::vector<double> out(d, 0.0);
    // Each entry is the previous one times (cos a, sin a), so rounding builds up along the
    // sequence, and the tables copy these exact values. For d = 4 and sign -1, a = -pi / 2 and the
    // entries are (1, 0) and then about (6e-17, -1).
    const double a = sign * 2.0 * kPi / static_cast<double>(d);
    const double stepRe = std::cos(a);
    const double stepIm = std::sin(a);
    double wr = 1.0;
    double wi = 0.0;
    for (size_t i = 0; i < half; ++i) {
        out[i] = wr;
        out[half + i] = wi;
        const double nr = wr * stepRe - wi * stepIm;
        const double ni = wr * stepIm + wi * stepRe;
        wr = nr;
        wi = ni;
    }
    return out;
}

const FftTwiddles* fftTwiddles(int sign, size_t d)
{
    if ((sign != 1 && sign != -1) || d < 2 || d > kFftTableMaxStage || (d & (d - 1)) != 0)
        return nullptr;
    const auto k = static_cast<size_t>(stageIndex(d));
    const TwiddleSet& s = twiddleSet();
    return sign < 0 ? &s.forward[k] : &s.backward[k];
}

const std::vector<unsigned>* bitReversal(size_t n)
{
    if (n < 2 || n > kFftTableMaxStage || (n & (n - 1)) != 0)
        return nullptr;
    return &twiddleSet().reversal[static_cast<size_t>(stageIndex(n))];
}

void fftCore(double* re, double* im, size_t n, int sign, FftOptions outputs)
{
    if (!outputs.inputPermuted)
        bitReverse(re, im, n);

    // local holds the recurrence for stages above the table size and is refilled at each such
    // stage.
    std::vector<double> local;
    for (size_t d = 2; d <= n; d <<= 1) {
        const size_t half = d / 2;
        const double* wr;
        const double* wi;
        if (const FftTwiddles* tw = fftTwiddles(sign, d)) {
            wr = tw->re.data();
            wi = tw->im.data();
        } else {
            local = twiddleRecurrence(sign, d);
            wr = local.data();
            wi = local.data() + half;
        }

        // keep defaults to the largest size_t, so without a limit this branch never runs. Once
        // keep <= half, it holds for every larger d. For example, keep 513 with n = 16384 runs
        // full butterflies up to d = 1024 (half 512) and keeps only 513 lower outputs per block
        // from d = 2048 on.
        if (outputs.keep <= half) {
            // Every output still needed lies at offsets below `keep` in each
            // block, i.e. in the lower halves of the butterflies.
            for (size_t b = 0; b < n; b += d)
                lowerHalves(re + b, im + b, re + b + half, im + b + half, wr, wi, outputs.keep);
        } else if (outputs.realOnly && d == n) {
            // This applies to the last stage only, and keep is checked first, so a limit on bins
            // takes precedence over realOnly.
            realHalves(re, re + half, im + half, wr, wi, half);
        } else if (d == 2) {
            // These are the same butterflies as the general branch, with half = 1 and half = 2.
            for (size_t b = 0; b < n; b += 2)
                butterflies(re + b, im + b, re + b + 1, im + b + 1, wr, wi, 1);
        } else if (d == 4) {
            for (size_t b = 0; b < n; b += 4)
                butterflies(re + b, im + b, re + b + 2, im + b + 2, wr, wi, 2);
        } else {
            for (size_t b = 0; b < n; b += d)
                butterflies(re + b, im + b, re + b + half, im + b + half, wr, wi, half);
        }
    }
}

} // namespace orvel::fm
