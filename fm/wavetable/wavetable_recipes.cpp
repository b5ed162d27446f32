/*
 * Builds the harmonic content of every bank's waves. Some recipes write spectra directly. Others
 * blend keyframe spectra, draw random spectra from mulberry32, or sample a cycle shape and analyse
 * it with fftCore through analyseShape. Keyframe and shape tables live in function-local statics
 * built on first use. makeBankRecipes ties each bank index to its wave count and its maker.
 */
#include "fm/wavetable/wavetable_recipes.h"

#include "fm/wavetable/wavetable_fft.h"

#include <algorithm>
#include <cmath>

namespace orvel::fm {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kH = Spectrum::kHarmonics;

inline size_t at(int n) { return static_cast<size_t>(n); }

// ceil(v), lowered by one when v lies below ceil(v) - 0.5: 2.5 -> 3, -2.5 -> -2.
double halfUp(double v)
{
    // Ties round up. 2.4 has ceiling 3 and lies below 2.5, so it gives 2, while 2.5 stays at 3.
    double r = std::ceil(v);
    if (v < r - 0.5)
        r -= 1.0;
    return r;
}

double frac(double v) { return v - std::floor(v); }

// sin(2 pi x). The sampled shapes call it at x = i / 16384 for every wave,
// so those values come from a table filled with the very same expression.
double sinCycle(double x)
{
    static const std::vector<double> kTable = [] {
        std::vector<double> t(at(kCycleSamples));
        for (int i = 0; i < kCycleSamples; ++i)
            t[at(i)] = std::sin(2.0 * kPi * (static_cast<double>(i) / kCycleSamples));
        return t;
    }();
    // Dividing i by 16384 and multiplying back is exact, so sampled points land on integer
    // positions and read the table. Other x, such as 0.3 (position 4915.2) or anything outside [0,
    // 1), calls std::sin.
    const double position = x * kCycleSamples;
    if (position >= 0.0 && position < kCycleSamples) {
        const int i = static_cast<int>(position);
        if (static_cast<double>(i) == position)
            return kTable[at(i)];
    }
    return std::sin(2.0 * kPi * x);
}

// gain / (((f - centre) / (width / 2))^2 + 1): one resonance evaluated at f.
double resonance(double f, double centre, double width, double gain)
{
    // At f = centre the result is gain; at centre ± width / 2 it falls to gain / 2.
    const double v = (f - centre) / (width / 2);
    return gain / (v * v + 1);
}

// Zero asks for the full 512 harmonics, as does any count above 512.
int clampCount(int count) { return (count == 0 || count > kH) ? kH : count; }

} // namespace

double mulberry32(uint32_t& state)
{
    // state advances in place, so one seed yields one fixed sequence. t is at most 2^32 - 1, so
    // the result lies in [0, 1).
    state += 0x6D2B79F5u;
    uint32_t t = (state ^ (state >> 15)) * (state | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return static_cast<double>(t ^ (t >> 14)) * (1.0 / 4294967296.0);
}

Spectrum sawSpectrum(int count)
{
    Spectrum s;
    // A negative count gives the all-zero spectrum.
    if (count < 0)
        return s;
    count = clampCount(count);
    for (int n = 1; n <= count; ++n)
        s.sine[at(n)] = (n % 2 == 1) ? (2 / kPi) / n : -(2 / kPi) / n;
    return s;
}

Spectrum squareSpectrum(int count)
{
    Spectrum s;
    if (count < 0)
        return s;
    count = clampCount(count);
    for (int n = 1; n <= count; n += 2)
        s.sine[at(n)] = 4 / (kPi * n);
    return s;
}

Spectrum pulseSpectrum(double width)
{
    Spectrum s;
    for (int n = 1; n <= kH; ++n)
        s.cosine[at(n)] = 2 * std::sin(kPi * n * width) / (kPi * n);
    return s;
}

Spectrum lerpSpectrum(const Spectrum& a, const Spectrum& b, double t)
{
    Spectrum s;
    for (int n = 1; n <= kH; ++n) {
        s.sine[at(n)] = a.sine[at(n)] + (b.sine[at(n)] - a.sine[at(n)]) * t;
        s.cosine[at(n)] = a.cosine[at(n)] + (b.cosine[at(n)] - a.cosine[at(n)]) * t;
    }
    return s;
}

Spectrum blendKeyframes(const std::vector<Spectrum>& keys, double position)
{
    const int c = static_cast<int>(keys.size());
    if (c < 2)
        return c == 1 ? keys[0] : Spectrum{};
    const double x = position * (c - 1);
    // The segment index stops at c - 2, so position 1 lands on the last pair at f = 1. With five
    // keys, position 0.6 gives x = 2.4, pair 2-3, f = 0.4 and smoothstep weight (3 - 0.8) * 0.16 =
    // 0.352.
    double kd = std::min(std::floor(x), static_cast<double>(c - 2));
    if (!(kd >= 0.0))
        kd = 0.0; // positions below 0 (or not a number) extrapolate from the first pair
    const int k = static_cast<int>(kd);
    const double f = x - k;
    return lerpSpectrum(keys[at(k)], keys[at(k + 1)], (3 - 2 * f) * f * f);
}

Spectrum randomSpectrum(uint32_t& state, double minSlope, double maxSlope)
{
    Spectrum s;
    // The draw order (slope, then gain and phase for each harmonic) fixes which numbers each
    // harmonic gets, so reordering it changes every random wave.
    const double slope = minSlope + mulberry32(state) * (maxSlope - minSlope);
    for (int n = 1; n <= kH; ++n) {
        const double g = mulberry32(state);
        const double phi = 2 * kPi * mulberry32(state);
        // Amplitudes run from 0.35 to 1 times n^-slope. Setting sine = a cos(phi) and cosine = a
        // sin(phi) gives harmonic n amplitude a at phase phi.
        const double amplitude = (0.35 + 0.65 * g) / std::pow(static_cast<double>(n), slope);
        s.sine[at(n)] = amplitude * std::cos(phi);
        s.cosine[at(n)] = amplitude * std::sin(phi);
    }
    return s;
}

namespace {

// shape(i / 16384) for i = 0 .. 16383 and the mean of those values, summed
// in index order.
double sampleShape(const std::function<double(double)>& shape, std::vector<double>& v)
{
    v.resize(at(kCycleSamples));
    double sum = 0.0;
    for (int i = 0; i < kCycleSamples; ++i) {
        v[at(i)] = shape(static_cast<double>(i) / kCycleSamples);
        sum += v[at(i)];
    }
    return sum / kCycleSamples;
}

// Harmonics 1 .. 512 from the forward transform of re (im zeros); only bins
// 0 .. 512 are read, so the transform may skip the others.
Spectrum analyse(std::vector<double>& re, std::vector<double>& im, bool permuted)
{
    Spectrum s;
    const size_t count = re.size();
    const double nd = static_cast<double>(count);
    FftOptions options;
    options.keep = at(kH) + 1;
    options.inputPermuted = permuted;
    fftCore(re.data(), im.data(), count, -1, options);
    for (int n = 1; n <= kH; ++n) {
        // A forward transform of sin(2 pi t) over N samples puts -N / 2 into im[1], so sine[1] =
        // -2 * (-N / 2) / N = 1.
        s.cosine[at(n)] = 2 * re[at(n)] / nd;
        s.sine[at(n)] = -2 * im[at(n)] / nd;
    }
    return s;
}

// Harmonic content of a sampled and analysed shape: the same numbers as
// spectrumFromCycle(sampleCycle(shape)), with the mean removed while the
// samples are put into the transform's bit-reversed order.
Spectrum analyseShape(const std::function<double(double)>& shape)
{
    std::vector<double> v;
    const double mean = sampleShape(shape, v);
    // 16384 is within the table range, so bitReversal returns a table here. The permutation is its
    // own inverse, so gathering v[rev[i]] gives the order the in-place swaps would produce.
    const unsigned* rev = bitReversal(at(kCycleSamples))->data();
    std::vector<double> re(at(kCycleSamples));
    for (size_t i = 0; i < re.size(); ++i)
        re[i] = v[rev[i]] - mean;
    std::vector<double> im(re.size(), 0.0);
    return analyse(re, im, true);
}

} // namespace

std::vector<double> sampleCycle(const std::function<double(double)>& shape)
{
    std::vector<double> v;
    const double mean = sampleShape(shape, v);
    for (double& x : v)
        x -= mean;
    return v;
}

Spectrum spectrumFromCycle(std::vector<double> samples)
{
    const size_t count = samples.size();
    // Only a power of two of at least 1026 samples, so 2048 or more, holds bins 1 .. 512. Any
    // other length gives an all-zero spectrum.
    if (count < 2 * at(kH) + 2 || (count & (count - 1)) != 0)
        return Spectrum{};
    std::vector<double> im(count, 0.0);
    // Lengths that have a table are gathered into bit-reversed order. Longer ones are transformed
    // in place, which touches only this function's own copy of the samples.
    if (const std::vector<unsigned>* table = bitReversal(count)) {
        std::vector<double> re(count);
        for (size_t i = 0; i < count; ++i)
            re[i] = samples[(*table)[i]];
        return analyse(re, im, true);
    }
    return analyse(samples, im, false);
}

double chipQuantise(double x, int bits)
{
    const double levels = std::ldexp(1.0, bits) - 1; // 2^bits exactly
    // Maps [-1, 1] onto 0 .. levels, rounds with halfUp and maps back. With 2 bits, levels = 3: x
    // = 0 gives 1.5, which rounds to 2, so the result is 2 / 3 * 2 - 1 = 1 / 3.
    return halfUp((x / 2 + 0.5) * levels) / levels * 2 - 1;
}

const std::map<char, std::array<Formant, 3>>& vowelFormants()
{
    static const std::map<char, std::array<Formant, 3>> kFormants = {
        {'a', {{{730, 90, 1.0}, {1090, 110, 0.5}, {2440, 160, 0.25}}}},
        {'e', {{{530, 70, 1.0}, {1840, 100, 0.45}, {2480, 150, 0.3}}}},
        {'i', {{{270, 60, 1.0}, {2290, 100, 0.35}, {3010, 150, 0.3}}}},
        {'o', {{{570, 80, 1.0}, {840, 90, 0.6}, {2410, 150, 0.15}}}},
        {'u', {{{300, 60, 1.0}, {870, 90, 0.4}, {2240, 150, 0.1}}}},
    };
    return kFormants;
}

const std::vector<Spectrum>& morphKeyframes()
{
    static const std::vector<Spectrum> kKeys = [] {
        std::vector<Spectrum> keys(5);
        // Five keys: harmonic 1 alone; odd harmonics of alternating sign falling as 8 / (pi^2
        // n^2); sawSpectrum(512); odd harmonics 4 / (pi n) through 511; and the cosine terms of a
        // width-0.2 pulse.
        keys[0].sine[1] = 1;
        for (int n = 1; n <= kH; n += 2) {
            const double s = (n % 4 == 1) ? 1.0 : -1.0;
            keys[1].sine[at(n)] = s * 8 / (kPi * kPi * static_cast<double>(n * n));
        }
        keys[2] = sawSpectrum(512);
        for (int n = 1; n <= 511; n += 2)
            keys[3].sine[at(n)] = 4 / (kPi * n);
        for (int n = 1; n <= kH; ++n)
            keys[4].cosine[at(n)] = 2 * std::sin(0.2 * kPi * n) / (kPi * n);
        return keys;
    }();
    return kKeys;
}

const std::vector<Spectrum>& sparseKeyframes()
{
    static const std::vector<Spectrum> kKeys = [] {
        std::vector<Spectrum> keys(8);
        uint32_t state = 5902798u;
        for (Spectrum& key : keys) {
            key.sine[1] = 0.6;
            // Each key gets 3 to 6 partials (floor(4u) + 3) at harmonics 2 to 31 (floor(30u) + 2).
            // Draws that hit the same harmonic add up, and the fixed seed gives the same keys in
            // every run.
            const int partials = static_cast<int>(std::floor(4 * mulberry32(state))) + 3;
            for (int i = 0; i < partials; ++i) {
                const int h = static_cast<int>(std::floor(30 * mulberry32(state))) + 2;
                key.sine[at(h)] += 0.3 + 0.7 * mulberry32(state);
            }
        }
        return keys;
    }();
    return kKeys;
}

const std::vector<Spectrum>& organicKeyframes()
{
    static const std::vector<Spectrum> kKeys = [] {
        std::vector<Spectrum> keys;
        keys.reserve(9);
        // All nine keys draw from one state, so each key continues the sequence where the previous
        // one stopped.
        uint32_t state = 10921756u;
        for (int i = 0; i < 9; ++i)
            keys.push_back(randomSpectrum(state, 0.8, 2.0));
        return keys;
    }();
    return kKeys;
}

// --- chip shapes -----------------------------------------------------------

double chipShapePulse12(double x) { return x < 0.125 ? 1.0 : -1.0; }
double chipShapePulse25(double x) { return x < 0.25 ? 1.0 : -1.0; }
double chipShapeSquare(double x) { return x < 0.5 ? 1.0 : -1.0; }
double chipShapeTriangle4Bit(double x) { return chipQuantise(1 - 4 * std::fabs(x - 0.5), 4); }
double chipShapeTriangle3Bit(double x) { return chipQuantise(1 - 4 * std::fabs(x - 0.5), 3); }
double chipShapeSaw4Bit(double x) { return chipQuantise(2 * x - 1, 4); }
double chipShapeSaw3Bit(double x) { return chipQuantise(2 * x - 1, 3); }
double chipShapeSine4Bit(double x) { return chipQuantise(sinCycle(x), 4); }
double chipShapeSine2Bit(double x) { return chipQuantise(sinCycle(x), 2); }
double chipShapeSquarePulse(double x)
{
    // A square of amplitude 0.6 plus a 0.4 pulse repeating twice per cycle. At x = 0.1 the sum is
    // 0.4 + 0.6 = 1.
    return (frac(2 * x) < 0.25 ? 0.4 : -0.4) + (x < 0.5 ? 0.6 : -0.6);
}
double chipShapeSineThird3Bit(double x)
{
    return chipQuantise(sinCycle(x) + 0.5 * std::sin(6 * kPi * x), 3);
}
double chipShapePulse6(double x) { return x < 0.0625 ? 1.0 : -1.0; }
double chipShapeSawOctave3Bit(double x) { return chipQuantise(2 * frac(2 * x) - 1, 3); }
double chipShapeRectSine3Bit(double x) { return chipQuantise(2 * std::fabs(sinCycle(x)) - 1, 3); }
double chipShapeTripleSquare(double x)
{
    return (x < 0.5 ? 1.0 : 0.5) * (frac(3 * x) < 0.5 ? 1.0 : -1.0);
}
double chipShapeRingSine3Bit(double x)
{
    return chipQuantise(2 * std::sin(4 * kPi * x) * sinCycle(x), 3);
}

const std::array<std::function<double(double)>, 16>& chipShapes()
{
    // The array index is recipeChip's wave index. Wave 0 is the 1/8 pulse and wave 15 is the 3-bit
    // product 2 sin(4 pi x) sin(2 pi x).
    static const std::array<std::function<double(double)>, 16> kShapes = {
        chipShapePulse12,       chipShapePulse25,       chipShapeSquare,        chipShapeTriangle4Bit,
        chipShapeTriangle3Bit,  chipShapeSaw4Bit,       chipShapeSaw3Bit,       chipShapeSine4Bit,
        chipShapeSine2Bit,      chipShapeSquarePulse,   chipShapeSineThird3Bit, chipShapePulse6,
        chipShapeSawOctave3Bit, chipShapeRectSine3Bit,  chipShapeTripleSquare,  chipShapeRingSine3Bit,
    };
    return kShapes;
}

// --- recipes ---------------------------------------------------------------

Spectrum recipeSine(double)
{
    Spectrum s;
    s.sine[1] = 1;
    return s;
}

Spectrum recipeMorph(double p) { return blendKeyframes(morphKeyframes(), p); }

Spectrum recipeHarmonicSweep(double p)
{
    Spectrum s;
    // The bump centre c = 40^p moves from harmonic 1 to harmonic 40, and at p = 0.5 it sits near
    // 6.32. Each of harmonics 1 .. 64 adds a Gaussian of width 1.4 around c.
    const double c = std::pow(40.0, p);
    s.sine[1] = 0.5;
    for (int n = 1; n <= 64; ++n) {
        const double v = (n - c) / 1.4;
        s.sine[at(n)] += std::exp(-0.5 * (v * v));
    }
    return s;
}

// p = 0 gives 64^0 = 1 harmonic and p = 1 gives 64, so the count never reaches 0, which would mean
// all 512.
Spectrum recipeSawBuild(double p) { return sawSpectrum(static_cast<int>(halfUp(std::pow(64.0, p)))); }

Spectrum recipeSquareBuild(double p) { return squareSpectrum(static_cast<int>(halfUp(std::pow(63.0, p)))); }

Spectrum recipeDrawbars(int w)
{
    Spectrum s;
    // Only waves 0 .. 15 have drawbar rows; any other index gives a silent wave.
    if (w < 0 || w >= 16)
        return s;
    for (int c = 0; c < 7; ++c)
        s.sine[at(drawbarHarmonics[c])] = drawbarLevels[w][c];
    return s;
}

Spectrum recipeVowels(double p)
{
    static const char kSequence[6] = {'a', 'e', 'i', 'o', 'u', 'a'};
    const auto& table = vowelFormants();
    const double x = 5 * p;
    // x = 5p spans five vowel pairs. The index stops at 4, so p = 1 ends on the pair u -> a at t =
    // 1, which is a again.
    double kd = std::min(std::floor(x), 4.0);
    if (!(kd >= 0.0))
        kd = 0.0;
    const int k = static_cast<int>(kd);
    const double t = x - k;
    const auto& from = table.at(kSequence[k]);
    const auto& to = table.at(kSequence[k + 1]);
    std::array<Formant, 3> formants{};
    for (size_t f = 0; f < 3; ++f) {
        formants[f].frequency = from[f].frequency + (to[f].frequency - from[f].frequency) * t;
        formants[f].width = from[f].width + (to[f].width - from[f].width) * t;
        formants[f].gain = from[f].gain + (to[f].gain - from[f].gain) * t;
    }
    Spectrum s;
    // Harmonics of 120 Hz up to 12000 Hz, n = 1 .. 100. Each is the sum of the three resonances
    // divided by n^0.35.
    for (int n = 1; 120 * n <= 12000; ++n) {
        double sum = 0.0;
        for (const Formant& f : formants)
            sum += resonance(120.0 * n, f.frequency, f.width, f.gain);
        s.sine[at(n)] = sum / std::pow(static_cast<double>(n), 0.35);
    }
    return s;
}

Spectrum recipeFormantSweep(double p)
{
    Spectrum s;
    // centre runs from 180 at p = 0 to 4500 at p = 1, with width a quarter of it. Harmonics of 110
    // Hz stop at n = 136, since 110 * 137 exceeds 15000.
    const double centre = 180 * std::pow(25.0, p);
    const double width = centre / 4;
    for (int n = 1; 110 * n <= 15000; ++n)
        s.sine[at(n)] = (resonance(110.0 * n, centre, width, 3.0) + 0.25) / n;
    return s;
}

Spectrum recipeReed(double p)
{
    Spectrum s;
    const double a = 1.6 - 1.1 * p;
    const double b = 0.12 + 0.1 * p;
    for (int n = 1; n <= kH; ++n) {
        const double fall = std::pow(static_cast<double>(n), a);
        s.sine[at(n)] = (n % 2 == 1) ? 1 / fall : b / fall;
    }
    return s;
}

Spectrum recipeBowed(double p)
{
    static const Formant kBody[4] = {{280, 120, 1.2}, {470, 150, 0.9}, {1150, 350, 0.7}, {2700, 800, 0.5}};
    Spectrum s;
    const double a = 1.3 - 0.6 * p;
    // Harmonics of 196 Hz up to 16000 Hz, n = 1 .. 81, with signs alternating by harmonic.
    for (int n = 1; 196 * n <= 16000; ++n) {
        double body = 0.0;
        for (const Formant& r : kBody)
            body += resonance(196.0 * n, r.frequency, r.width, r.gain);
        const double v = (body + 0.3) / std::pow(static_cast<double>(n), a);
        s.sine[at(n)] = (n % 2 == 1) ? v : -v;
    }
    return s;
}

Spectrum recipeSparse(double p) { return blendKeyframes(sparseKeyframes(), p); }

Spectrum recipePwm(double p) { return pulseSpectrum(0.5 - 0.48 * p); }

Spectrum recipeChip(int w)
{
    if (w < 0 || w >= 16)
        return Spectrum{};
    return analyseShape(chipShapes()[at(w)]);
}

std::function<double(double)> crushShape(double p)
{
    // levels = 2^(7 - 5.5 p) goes from 128 at p = 0 to about 2.83 at p = 1. It need not be an
    // integer, and it sets the rounding step 1 / levels.
    const double levels = std::pow(2.0, 7 - 5.5 * p);
    return [levels](double x) { return halfUp(levels * sinCycle(x)) / levels; };
}

std::function<double(double)> foldShape(double p)
{
    const double g = 1 + 9 * p * p;
    return [g](double x) {
        // At g = 1, a lies in [0, 0.5] and the result is s itself. A larger g pushes a past 0.5,
        // and the triangle folds the peaks back inside [-1, 1].
        const double a = (g * sinCycle(x) + 1) / 4;
        const double t = 4 * frac(a);
        return t < 2 ? t - 1 : 3 - t;
    };
}

std::function<double(double)> syncSweepShape(double p)
{
    // r runs from 1 to 8 saw cycles; a non-integer r leaves a jump at the cycle end.
    const double r = 1 + 7 * p;
    return [r](double x) { return 2 * frac(r * x) - 1; };
}

std::function<double(double)> resoSweepShape(double p)
{
    const double r = 1 + 15 * p * p;
    return [r](double x) { return std::cos(2 * kPi * r * x) * (1 - x); };
}

std::function<double(double)> rectifyShape(double p)
{
    return [p](double x) {
        const double s = sinCycle(x);
        const double h = std::max(s, 0.0);
        // p moves in thirds: sine to half-wave, half-wave to full-wave, then 2|s| scaled by up to
        // 1 + 18 / 3 = 7 and clipped to [-1, 1].
        if (p < 1.0 / 3.0)
            return (1 - 3 * p) * s + 3 * p * h;
        if (p < 2.0 / 3.0) {
            const double q = 3 * (p - 1.0 / 3.0);
            return (1 - q) * h + q * std::fabs(s);
        }
        const double v = 2 * std::fabs(s) * (1 + 18 * (p - 2.0 / 3.0)) - 1;
        return std::min(1.0, std::max(-1.0, v));
    };
}

Spectrum recipeCrush(double p) { return analyseShape(crushShape(p)); }
Spectrum recipeFold(double p) { return analyseShape(foldShape(p)); }
Spectrum recipeSyncSweep(double p) { return analyseShape(syncSweepShape(p)); }
Spectrum recipeResoSweep(double p) { return analyseShape(resoSweepShape(p)); }
Spectrum recipeRectify(double p) { return analyseShape(rectifyShape(p)); }

Spectrum recipeOrganic(double p) { return blendKeyframes(organicKeyframes(), p); }

Spectrum recipeNoise(int w)
{
    // Each wave index gives its own seed, so the waves differ from each other yet repeat across
    // runs.
    uint32_t state = static_cast<uint32_t>(w) * 7919u + 721234u;
    return randomSpectrum(state, 0.15, 0.6);
}

std::vector<BankRecipe> makeBankRecipes()
{
    using Make = std::function<Spectrum(double, int)>;
    // byPosition and byWave adapt makers that take only a position, or only a wave index, to the
    // two-argument form that BankRecipe holds.
    auto byPosition = [](Spectrum (*f)(double)) { return Make([f](double p, int) { return f(p); }); };
    auto byWave = [](Spectrum (*f)(int)) { return Make([f](double, int w) { return f(w); }); };
    // These rows must stay in the order of Bank::names(). The wave counts add up to 705
    // (kTotalWaves), and the drawbar and chip rows have the 16 waves their makers accept.
    return {
        {1, byPosition(recipeSine)},
        {64, byPosition(recipeMorph)},
        {48, byPosition(recipeHarmonicSweep)},
        {32, byPosition(recipeSawBuild)},
        {32, byPosition(recipeSquareBuild)},
        {16, byWave(recipeDrawbars)},
        {32, byPosition(recipeVowels)},
        {48, byPosition(recipeFormantSweep)},
        {16, byPosition(recipeReed)},
        {16, byPosition(recipeBowed)},
        {32, byPosition(recipeSparse)},
        {64, byPosition(recipePwm)},
        {16, byWave(recipeChip)},
        {32, byPosition(recipeCrush)},
        {48, byPosition(recipeFold)},
        {64, byPosition(recipeSyncSweep)},
        {48, byPosition(recipeResoSweep)},
        {16, byPosition(recipeRectify)},
        {64, byPosition(recipeOrganic)},
        {16, byWave(recipeNoise)},
    };
}

} // namespace orvel::fm
