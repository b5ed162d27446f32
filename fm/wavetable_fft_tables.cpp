/*
 * Holds the twiddle tables of the fourteen stage sizes 2 .. 16384 for both signs. They are built
 * together in one function-local static on the first fftTwiddles call and are only read after
 * that. Any other size gets nullptr, and the caller then runs twiddleRecurrence itself. Tables and
 * fallback come from the same recurrence, so they agree value for value.
 */
#include "fm/wavetable_fft_tables.h"

#include <array>
#include <cmath>

namespace orvel::fm {

namespace {

constexpr double kPi = 3.14159265358979323846;
// This must match kFftTableMaxStage, since 2^14 = 16384; the size check in fftTwiddles keeps k
// below 14.
constexpr int kStageCount = 14; // d = 2^1 .. 2^14

struct TwiddleSet {
    std::array<FftTwiddles, kStageCount> forward;
    std::array<FftTwiddles, kStageCount> backward;
};

FftTwiddles makeStage(int sign, size_t d)
{
    std::vector<double> both = twiddleRecurrence(sign, d);
    const size_t half = d / 2;
    FftTwiddles t;
    t.re.assign(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(half));
    t.im.assign(both.begin() + static_cast<std::ptrdiff_t>(half), both.end());
    return t;
}

const TwiddleSet& twiddleSet()
{
    static const TwiddleSet kSet = [] {
        TwiddleSet s;
        for (int k = 0; k < kStageCount; ++k) {
            // k = 0 gives d = 2 and k = 13 gives d = 16384.
            const size_t d = size_t{2} << k;
            s.forward[static_cast<size_t>(k)] = makeStage(-1, d);
            s.backward[static_cast<size_t>(k)] = makeStage(+1, d);
        }
        return s;
    }();
    return kSet;
}

} // namespace

std::vector<double> twiddleRecurrence(int sign, size_t d)
{
    const size_t half = d / 2;
    std::vector<double> out(d, 0.0);
    // cos and sin are taken once and the twiddle is rotated by complex multiplication, so rounding
    // builds up along the table. Example: d = 4 with sign -1 gives a = -pi/2 and entries (1, 0)
    // and about (0, -1).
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
    int k = 0;
    // The size check above has already made d a power of two in range, so this loop ends. Example:
    // d = 8 gives k = 2.
    while ((size_t{2} << k) != d)
        ++k;
    const TwiddleSet& s = twiddleSet();
    // Sign -1 is taken as the forward table.
    return sign < 0 ? &s.forward[static_cast<size_t>(k)] : &s.backward[static_cast<size_t>(k)];
}

} // namespace orvel::fm
