// Spectrum rendering and the complex FFT behind every wavetable.

#include "fm/wavetable/wavetable_bank.h"
#include "fm/wavetable/wavetable_fft.h"
#include "fm/wavetable/wavetable_render.h"

#include <algorithm>
#include <cmath>

namespace orvel::fm {

// Invalid input returns at once and leaves both vectors as they were: a length below 2, an
// imaginary part of another length, or a length that is not a power of two. Otherwise the
// transform runs in place through fftCore with default options.
void fft(std::vector<double>& re, std::vector<double>& im, int sign)
{
    const size_t n = re.size();
    if (n < 2 || im.size() != n || (n & (n - 1)) != 0)
        return;
    fftCore(re.data(), im.data(), n, sign, FftOptions{});
}

void synthesiseCycle(const Spectrum& spectrum, int maxHarmonic, int length, std::vector<double>& re,
                     std::vector<double>& im)
{
    const auto n = static_cast<size_t>(length);
    re.assign(n, 0.0);
    im.assign(n, 0.0);
    const double nd = static_cast<double>(length);
    // A spectrum whose vectors were shortened renders the harmonics it has.
    const int held = static_cast<int>(std::min(spectrum.sine.size(), spectrum.cosine.size())) - 1;
    // The highest harmonic rendered is the smallest of four bounds, and the harmonic at length / 2
    // is always excluded. Example: maxHarmonic 100 and length 128 give 63; vectors of 513 entries
    // allow 512.
    const int top = std::min({maxHarmonic, length / 2 - 1, Spectrum::kHarmonics, held});
    // The coefficients go straight to their bit-reversed places when the
    // permutation table exists, which spares the transform its reordering.
    const std::vector<unsigned>* table = bitReversal(n);
    // Each harmonic k is written at bin k and at its mirror n - k with opposite imaginary parts,
    // so the inverse transform is real. The length / 2 scale makes each harmonic come out, after
    // writeTable divides by length, as cosine[k] * cos + sine[k] * sin of its phase.
    for (int i = 1; i <= top; ++i) {
        const auto k = static_cast<size_t>(i);
        const size_t lo = table != nullptr ? (*table)[k] : k;
        const size_t hi = table != nullptr ? (*table)[n - k] : n - k;
        re[lo] = nd * spectrum.cosine[k] / 2;
        im[lo] = -nd * spectrum.sine[k] / 2;
        re[hi] = nd * spectrum.cosine[k] / 2;
        im[hi] = nd * spectrum.sine[k] / 2;
    }
    FftOptions options;
    options.realOnly = true;
    options.inputPermuted = table != nullptr;
    fftCore(re.data(), im.data(), n, +1, options);
}

void writeTable(const std::vector<double>& re, int length, float* out, double gain)
{
    const double nd = static_cast<double>(length);
    for (int t = 0; t < length; ++t)
        out[1 + t] = static_cast<float>(re[static_cast<size_t>(t)] / nd * gain);
    // The guard samples wrap the cycle: out[0] holds the last sample and out[length + 1 .. length
    // + 2] the first two. out must therefore hold length + 3 floats.
    out[0] = out[length];
    out[length + 1] = out[1];
    out[length + 2] = out[2];
}

double tablePeak(const float* out, int length)
{
    double peak = 0.0;
    for (int t = 1; t <= length; ++t)
        peak = std::max(peak, static_cast<double>(std::fabs(out[t])));
    return peak;
}

void Spectrum::renderTable(int maxHarmonic, int length, float* out, double gain) const
{
    // The length is checked here rather than in synthesiseCycle; a bad length writes nothing to
    // out.
    if (length < 2 || (length & (length - 1)) != 0)
        return;
    std::vector<double> re;
    std::vector<double> im;
    synthesiseCycle(*this, maxHarmonic, length, re, im);
    writeTable(re, length, out, gain);
}

double Spectrum::peakLevel() const
{
    // 2048 samples plus three guard samples; at gain 1 the peak is that of the spectrum as given.
    std::vector<float> buffer(2051, 0.0f);
    renderTable(kHarmonics, 2048, buffer.data(), 1.0);
    return tablePeak(buffer.data(), 2048);
}

} // namespace orvel::fm
