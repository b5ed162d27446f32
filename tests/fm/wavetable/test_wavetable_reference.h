#pragma once

// The straightforward computation of the wavetables, written independently of
// the library: the FFT with its twiddle recurrence run in every block, the
// bit reversal done by swapping, every table rendered by its own inverse FFT,
// and the peak measured by a separate render. The library's build takes
// shortcuts (twiddle tables, pruned transforms, one synthesis for the peak and
// level 0); the tests require it to give these very numbers, bit for bit.

#include "fm/wavetable/wavetable_bank.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace wavetable_reference {

using orvel::fm::Spectrum;

constexpr double kPi = 3.14159265358979323846;

inline void fft(std::vector<double>& re, std::vector<double>& im, int sign)
{
    const size_t n = re.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (size_t d = 2; d <= n; d <<= 1) {
        const double a = sign * 2.0 * kPi / static_cast<double>(d);
        const double cr = std::cos(a);
        const double ci = std::sin(a);
        for (size_t b = 0; b < n; b += d) {
            double wr = 1.0;
            double wi = 0.0;
            for (size_t i = 0; i < d / 2; ++i) {
                const size_t p = b + i;
                const size_t q = p + d / 2;
                const double ur = wr * re[q] - wi * im[q];
                const double ui = wr * im[q] + wi * re[q];
                re[q] = re[p] - ur;
                im[q] = im[p] - ui;
                re[p] = re[p] + ur;
                im[p] = im[p] + ui;
                const double nr = wr * cr - wi * ci;
                const double ni = wr * ci + wi * cr;
                wr = nr;
                wi = ni;
            }
        }
    }
}

inline void renderTable(const Spectrum& s, int maxHarmonic, int n, float* out, double gain)
{
    std::vector<double> re(static_cast<size_t>(n), 0.0);
    std::vector<double> im(static_cast<size_t>(n), 0.0);
    for (int i = 1; i <= maxHarmonic && i < n / 2; ++i) {
        re[static_cast<size_t>(i)] = n * s.cosine[static_cast<size_t>(i)] / 2;
        im[static_cast<size_t>(i)] = -n * s.sine[static_cast<size_t>(i)] / 2;
        re[static_cast<size_t>(n - i)] = n * s.cosine[static_cast<size_t>(i)] / 2;
        im[static_cast<size_t>(n - i)] = n * s.sine[static_cast<size_t>(i)] / 2;
    }
    fft(re, im, +1);
    for (int t = 0; t < n; ++t)
        out[1 + t] = static_cast<float>(re[static_cast<size_t>(t)] / n * gain);
    out[0] = out[n];
    out[n + 1] = out[1];
    out[n + 2] = out[2];
}

inline double peakLevel(const Spectrum& s)
{
    std::vector<float> buffer(2051);
    renderTable(s, 512, 2048, buffer.data(), 1.0);
    double peak = 0.0;
    for (int t = 1; t <= 2048; ++t)
        peak = std::max(peak, static_cast<double>(std::fabs(buffer[static_cast<size_t>(t)])));
    return peak;
}

inline std::vector<double> sampleCycle(const std::function<double(double)>& shape)
{
    std::vector<double> v(16384);
    for (int i = 0; i < 16384; ++i)
        v[static_cast<size_t>(i)] = shape(i / 16384.0);
    double sum = 0.0;
    for (double x : v)
        sum += x;
    const double mean = sum / 16384;
    for (double& x : v)
        x -= mean;
    return v;
}

inline Spectrum spectrumFromCycle(const std::vector<double>& v)
{
    std::vector<double> re = v;
    std::vector<double> im(v.size(), 0.0);
    fft(re, im, -1);
    Spectrum s;
    const double n = static_cast<double>(v.size());
    for (size_t k = 1; k <= 512; ++k) {
        s.cosine[k] = 2 * re[k] / n;
        s.sine[k] = -2 * im[k] / n;
    }
    return s;
}

// The table of one wave at one level, as the straightforward build makes it.
inline std::vector<float> waveTable(const Spectrum& s, int level)
{
    const int harmonics = 512 >> level;
    const int length = std::max(4 * harmonics, 256);
    const double peak = peakLevel(s);
    const double gain = peak > 1e-9 ? 1.0 / peak : 0.0;
    std::vector<float> out(static_cast<size_t>(length + 3));
    renderTable(s, harmonics, length, out.data(), gain);
    return out;
}

inline bool sameBits(const float* a, const float* b, size_t count)
{
    return count == 0 || std::memcmp(a, b, count * sizeof(float)) == 0;
}

// Direct DFT of cycles of `length` samples: coefficients (cosine, sine) of
// harmonic m, so that x(t) = c cos(2 pi m t / L) + s sin(2 pi m t / L) + ...
class Dft {
public:
    explicit Dft(int length) : length_(length), cos_(static_cast<size_t>(length)), sin_(static_cast<size_t>(length))
    {
        for (int t = 0; t < length; ++t) {
            cos_[static_cast<size_t>(t)] = std::cos(2.0 * kPi * t / length);
            sin_[static_cast<size_t>(t)] = std::sin(2.0 * kPi * t / length);
        }
    }

    std::pair<double, double> harmonic(const float* cycle, int m) const
    {
        double c = 0.0;
        double s = 0.0;
        size_t index = 0;
        const auto step = static_cast<size_t>(m % length_);
        for (int t = 0; t < length_; ++t) {
            c += cycle[t] * cos_[index];
            s += cycle[t] * sin_[index];
            index += step;
            if (index >= static_cast<size_t>(length_))
                index -= static_cast<size_t>(length_);
        }
        const double scale = (m == 0 || 2 * m == length_) ? 1.0 / length_ : 2.0 / length_;
        return {c * scale, s * scale};
    }

private:
    int length_;
    std::vector<double> cos_;
    std::vector<double> sin_;
};

inline double peakOf(const float* cycle, int length)
{
    double peak = 0.0;
    for (int t = 0; t < length; ++t)
        peak = std::max(peak, static_cast<double>(std::fabs(cycle[t])));
    return peak;
}

inline double amplitude(const std::pair<double, double>& h) { return std::hypot(h.first, h.second); }

} // namespace wavetable_reference
