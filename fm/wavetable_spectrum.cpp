// Spectrum rendering and the complex FFT behind every wavetable.

#include "fm/wavetable_bank.h"
#include "fm/wavetable_fft_tables.h"

#include <algorithm>
#include <cmath>

namespace orvel::fm {

// Iterative radix-2 transform in place, unscaled. The twiddles rotate by sign * 2 pi / d, so sign
// -1 is the forward direction and +1 the inverse. Invalid sizes return with the vectors unchanged.
void fft(std::vector<double>& re, std::vector<double>& im, int sign)
{
    const size_t n = re.size();
    if (n < 2 || im.size() != n || (n & (n - 1)) != 0)
        return;

    double* x = re.data();
    double* y = im.data();

    // Bit-reversal permutation of both vectors together.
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

    // Each stage of size d joins pairs of half-size transforms; d runs 2, 4, ... up to n.
    for (size_t d = 2; d <= n; d <<= 1) {
        const size_t half = d / 2;
        // The twiddles of a stage are the same in every block, so they come
        // from a table filled by the very recurrence a block would run.
        const FftTwiddles* tw = fftTwiddles(sign, d);
        std::vector<double> local;
        const double* wr;
        const double* wi;
        // Stages above 16384 compute their twiddles into local, which lives until the end of the
        // stage.
        if (tw != nullptr) {
            wr = tw->re.data();
            wi = tw->im.data();
        } else {
            local = twiddleRecurrence(sign, d);
            wr = local.data();
            wi = local.data() + half;
        }
        for (size_t b = 0; b < n; b += d) {
            double* xp = x + b;
            double* yp = y + b;
            double* xq = xp + half;
            double* yq = yp + half;
            for (size_t i = 0; i < half; ++i) {
                // u is the twiddle times the upper half; the butterfly writes p - u above and p +
                // u below.
                const double ur = wr[i] * xq[i] - wi[i] * yq[i];
                const double ui = wr[i] * yq[i] + wi[i] * xq[i];
                xq[i] = xp[i] - ur;
                yq[i] = yp[i] - ui;
                xp[i] = xp[i] + ur;
                yp[i] = yp[i] + ui;
            }
        }
    }
}

void Spectrum::renderTable(int maxHarmonic, int length, float* out, double gain) const
{
    const int n = length;
    std::vector<double> re(static_cast<size_t>(n), 0.0);
    std::vector<double> im(static_cast<size_t>(n), 0.0);
    const double nd = static_cast<double>(n);
    // The loop stops at the first bound reached: maxHarmonic, below n / 2, or kHarmonics.
    for (int i = 1; i <= maxHarmonic && i < n / 2 && i <= kHarmonics; ++i) {
        re[static_cast<size_t>(i)] = nd * cosine[static_cast<size_t>(i)] / 2;
        im[static_cast<size_t>(i)] = -nd * sine[static_cast<size_t>(i)] / 2;
        re[static_cast<size_t>(n - i)] = nd * cosine[static_cast<size_t>(i)] / 2;
        im[static_cast<size_t>(n - i)] = nd * sine[static_cast<size_t>(i)] / 2;
    }
    fft(re, im, +1);
    for (int t = 0; t < n; ++t)
        out[1 + t] = static_cast<float>(re[static_cast<size_t>(t)] / nd * gain);
    // Guard samples wrap the cycle, so out needs n + 3 floats.
    out[0] = out[n];
    out[n + 1] = out[1];
    out[n + 2] = out[2];
}

double Spectrum::peakLevel() const
{
    // 2048 samples plus three guard samples; at gain 1 the peak is that of the spectrum itself.
    std::vector<float> buffer(2051, 0.0f);
    renderTable(kHarmonics, 2048, buffer.data(), 1.0);
    double peak = 0.0;
    for (int t = 1; t <= 2048; ++t)
        peak = std::max(peak, static_cast<double>(std::fabs(buffer[static_cast<size_t>(t)])));
    return peak;
}

} // namespace orvel::fm
