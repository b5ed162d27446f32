/*
 * Renders patches as held notes and chords and reduces the audio to numbers for the preset sound
 * tests: peak, K-weighted loudness, spectra and a nine-value feature vector. `spectrum` takes one
 * zero-padded Hann FFT over a span, while `averagedSpectrum` and `spectralFlux` step fixed frames
 * through `forEachFrame`. `features` combines a held C3, a held C6 and the four-note chord into
 * brightness, envelope, width, motion, noisiness and inharmonicity figures. `coordinates` rescales
 * these figures, and `distance` is the Euclidean norm between two such vectors. No state outlives
 * a call; the filter state is created afresh inside each loudness call.
 */
#include "processor/preset_measures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace preset_measures
{

using preset_render::kSampleRate;
using preset_render::NoteEvent;
using preset_render::fft;
using preset_render::forEachFrame;
using preset_render::kFrame;
using preset_render::hann;

namespace
{

// Every note starts at 0.01 s with the same velocity, and no note-off is sent within the 2.5 s
// render.
Stereo renderChord(const orvel::fm::Patch& patch, std::initializer_list<int> notes, double velocity, double rate)
{
    std::vector<NoteEvent> events;
    for (int note : notes)
        events.push_back({0.01, note, velocity});
    return preset_render::render(patch, events, 2.5, rate);
}

// A biquad in direct form I, for the K-weighting stages.
struct Biquad
{
    // The coefficients are already divided by a0, which is why a1 and a2 are subtracted in `step`.
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x)
    {
        // The history starts at zero, so the first output is simply b0 * x.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two K-weighting stages (a +4 dB shelf above about 1.7 kHz and a high-pass near 38 Hz),
// designed for the sample rate from their analogue prototypes.
std::vector<Biquad> kWeighting(double fs)
{
    std::vector<Biquad> stages;
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        // The shelf uses a = 10^(dB/40), about 1.58 for 4 dB. w0 is the corner in radians per
        // sample; for example, 1682 Hz at fs = 48000 gives about 0.22.
        const double a = std::pow(10.0, gainDb / 40.0);
        const double w0 = 2.0 * M_PI * f0 / fs;
        const double alpha = std::sin(w0) / (2.0 * q);
        const double c = std::cos(w0);
        const double sa = 2.0 * std::sqrt(a) * alpha;
        const double a0 = (a + 1) - (a - 1) * c + sa;
        stages.push_back({a * ((a + 1) + (a - 1) * c + sa) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
                          a * ((a + 1) + (a - 1) * c - sa) / a0, 2 * ((a - 1) - (a + 1) * c) / a0,
                          ((a + 1) - (a - 1) * c - sa) / a0});
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double w0 = 2.0 * M_PI * f0 / fs;
        const double alpha = std::sin(w0) / (2.0 * q);
        const double c = std::cos(w0);
        const double a0 = 1 + alpha;
        // This high-pass has zero gain at DC (b0 + b1 + b2 = 0) and unit gain at Nyquist.
        stages.push_back({(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0});
    }
    return stages;
}

double toDb(double power)
{
    // The 1e-20 floor turns silence into a finite -200 dB instead of -infinity.
    return power > 1e-20 ? 10.0 * std::log10(power) : -200.0;
}

} // namespace

Stereo renderFourNoteChord(const orvel::fm::Patch& patch, double rate)
{
    return renderChord(patch, {48, 55, 60, 64}, 100.0, rate);
}

Stereo renderSixNoteChordFull(const orvel::fm::Patch& patch, double rate)
{
    return renderChord(patch, {48, 52, 55, 60, 64, 67}, 127.0, rate);
}

Stereo renderHeldNote(const orvel::fm::Patch& patch, int note, double rate)
{
    // The 3.5 s render leaves about 1.5 s after the note-off for the release measurement.
    return preset_render::render(patch, {{kNoteOn, note, 100.0}, {kNoteOff, note, 0.0}}, 3.5, rate);
}

double peak(const Stereo& s)
{
    double p = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
        p = std::max({p, std::fabs(double(s.left[i])), std::fabs(double(s.right[i]))});
    return p;
}

double loudestKWeightedDb(const Stereo& s)
{
    // Each channel needs its own filter chain, because every `Biquad` keeps its own history.
    std::vector<Biquad> left = kWeighting(s.rate), right = kWeighting(s.rate);
    std::vector<double> squared(s.size());
    for (size_t i = 0; i < s.size(); ++i)
    {
        double l = s.left[i], r = s.right[i];
        for (size_t k = 0; k < left.size(); ++k)
        {
            l = left[k].step(l);
            r = right[k].step(r);
        }
        // The channels are summed as powers after weighting, not mixed to mono first.
        squared[i] = l * l + r * r;
    }
    // At 48 kHz the window is 19200 samples and the hop 4800. A render shorter than one window
    // leaves `loudest` at 0, which gives -200.
    const size_t window = static_cast<size_t>(0.4 * s.rate);
    const size_t hop = static_cast<size_t>(0.1 * s.rate);
    double loudest = 0.0;
    for (size_t start = 0; start + window <= squared.size(); start += hop)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i)
            sum += squared[i];
        loudest = std::max(loudest, sum / static_cast<double>(window));
    }
    return toDb(loudest);
}

double Spectrum::energyBetween(double lowHz, double highHz) const
{
    double sum = 0.0;
    for (size_t k = 0; k < power.size(); ++k)
    {
        // Bands are half-open, so adjacent bands never count the same bin twice.
        const double f = static_cast<double>(k) * binHz;
        if (f >= lowHz && f < highHz)
            sum += power[k];
    }
    return sum;
}

double Spectrum::strongestHz(double fromHz) const
{
    // `best == 0` also means "none found yet", so the first bin at or above `fromHz` is taken
    // outright. On a tie the lower bin wins. If no bin qualifies, the result is 0 Hz.
    size_t best = 0;
    for (size_t k = 0; k < power.size(); ++k)
        if (static_cast<double>(k) * binHz >= fromHz && (best == 0 || power[k] > power[best]))
            best = k;
    return static_cast<double>(best) * binHz;
}

double Spectrum::energyAround(double hz, double halfWidthHz) const
{
    return energyBetween(hz - halfWidthHz, hz + halfWidthHz);
}

Spectrum spectrum(const Stereo& s, size_t begin, size_t end)
{
    // `end` is clamped to the signal. A `begin` at or past `end` gives length 0, and the spectrum
    // comes out empty.
    end = std::min(end, s.size());
    const size_t length = end > begin ? end - begin : 0;
    size_t n = 1;
    // `n` is the next power of two at or above the length; for example, 48000 samples pad to
    // 65536, and the tail stays zero.
    while (n < length)
        n <<= 1;
    std::vector<std::complex<double>> x(n, 0.0);
    for (size_t i = 0; i < length; ++i)
        x[i] = s.mid(begin + i) * hann(i, length);
    fft(x);
    Spectrum sp;
    // The bin spacing follows the padded length, so padding gives finer bins without adding data.
    sp.binHz = s.rate / static_cast<double>(n);
    // Only the n / 2 bins below Nyquist are kept. For n = 1 this leaves none.
    sp.power.resize(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        sp.power[k] = std::norm(x[k]);
    return sp;
}

double noteHz(int note)
{
    // This is equal temperament with note 69 at 440 Hz; note 48 gives about 130.8 Hz.
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

double shareBelow(const Spectrum& sp, double hz)
{
    // Energy below 5 Hz is left out of both the part and the total. A silent spectrum gives 0.
    const double total = sp.energyBetween(5.0, kSampleRate / 2);
    return total > 0.0 ? sp.energyBetween(5.0, hz) / total : 0.0;
}

double partialDbBelowStrongest(const Spectrum& sp, double f0, int k, int maxK)
{
    double strongest = 0.0;
    // Only partials below Nyquist are counted, and each takes the energy within ±3 % of f0 around
    // it.
    for (int h = 1; h <= maxK && h * f0 < kSampleRate / 2; ++h)
        strongest = std::max(strongest, sp.energyAround(h * f0, 0.03 * f0));
    // If partial k holds a tenth of the strongest partial's energy, the result is -10 dB. A silent
    // spectrum gives -200 on both sides and therefore 0.
    return toDb(sp.energyAround(k * f0, 0.03 * f0)) - toDb(strongest);
}

double flatness(const Spectrum& sp, double lowHz, double highHz)
{
    double logSum = 0.0, sum = 0.0;
    size_t count = 0;
    for (size_t k = 0; k < sp.power.size(); ++k)
    {
        const double f = static_cast<double>(k) * sp.binHz;
        if (f < lowHz || f >= highHz)
            continue;
        // The tiny offset keeps the log finite for empty bins.
        const double p = sp.power[k] + 1e-24;
        logSum += std::log(p);
        sum += p;
        ++count;
    }
    if (count == 0 || sum <= 0.0)
        return 0.0;
    // The ratio of the geometric to the arithmetic mean is 1 for equal powers and near 0 when a
    // few bins hold the energy.
    return std::exp(logSum / static_cast<double>(count)) / (sum / static_cast<double>(count));
}

double inharmonicShare(const Spectrum& sp, double f0)
{
    // Harmonics of half the note, so that sub-octave layers (organ 16', octave-down carriers)
    // count as harmonic; each harmonic owns at most a quarter of the spacing on either side.
    const double g = 0.5 * f0;
    double total = 0.0, away = 0.0;
    for (size_t k = 0; k < sp.power.size(); ++k)
    {
        const double f = static_cast<double>(k) * sp.binHz;
        if (f < 60.0 || f >= 12000.0)
            continue;
        total += sp.power[k];
        const double nearest = std::max(1.0, std::round(f / g));
        // The tolerance is 3 % of the harmonic, capped at a quarter of g and never under two bins.
        // For C3, g is about 65.4 Hz, so harmonic 2 gets 3.9 Hz, and from harmonic 9 on the 16.35
        // Hz cap applies.
        const double tolerance = std::max(std::min(0.03 * nearest * g, 0.25 * g), 2.0 * sp.binHz);
        if (std::fabs(f - nearest * g) > tolerance)
            away += sp.power[k];
    }
    return total > 0.0 ? away / total : 0.0;
}

Spectrum averagedSpectrum(const Stereo& s, size_t begin, size_t end)
{
    Spectrum sp;
    // The bin spacing follows the fixed frame length, not the span.
    sp.binHz = kSampleRate / static_cast<double>(kFrame);
    sp.power.assign(kFrame / 2, 0.0);
    // Frames advance by half a frame. Their powers are summed rather than averaged, which leaves
    // ratios such as flatness unchanged.
    forEachFrame(s, begin, end, kFrame / 2, [&sp](const std::vector<std::complex<double>>& x) {
        for (size_t k = 0; k < kFrame / 2; ++k)
            sp.power[k] += std::norm(x[k]);
    });
    return sp;
}

double spectralFlux(const Stereo& s, size_t begin, size_t end)
{
    std::vector<double> previous;
    double sum = 0.0;
    int count = 0;
    forEachFrame(s, begin, end, kFrame, [&](const std::vector<std::complex<double>>& x) {
        std::vector<double> m(kFrame / 2);
        double total = 0.0;
        // The DC bin stays 0 and is left out of the total.
        for (size_t k = 1; k < kFrame / 2; ++k)
            total += (m[k] = std::abs(x[k]));
        // A near-silent frame is skipped without replacing `previous`, so the next frame is
        // compared across the gap.
        if (total <= 1e-12)
            return;
        for (double& v : m)
            v /= total;
        if (!previous.empty())
        {
            double d = 0.0;
            for (size_t k = 0; k < m.size(); ++k)
                d += std::fabs(m[k] - previous[k]);
            // Half the L1 distance of two unit-sum spectra lies in 0..1, and reaches 1 when they
            // share no bins.
            sum += d * 0.5;
            ++count;
        }
        previous = m;
    });
    // Fewer than two usable frames give 0.
    return count > 0 ? sum / count : 0.0;
}

double levelSwingDb(const Stereo& s, size_t begin, size_t end)
{
    const size_t window = static_cast<size_t>(0.02 * kSampleRate);
    double lo = 1e9, hi = -1e9;
    // The windows do not overlap. A span shorter than one window leaves lo above hi, which gives
    // 0.
    for (size_t start = begin; start + window <= std::min(end, s.size()); start += window)
    {
        const double db = toDb(preset_render::midEnergy(s, start, start + window));
        lo = std::min(lo, db);
        hi = std::max(hi, db);
    }
    return hi > lo ? hi - lo : 0.0;
}

Features features(const orvel::fm::Patch& patch)
{
    Features f;
    const Stereo c3 = renderHeldNote(patch, 48);
    const Stereo c6 = renderHeldNote(patch, 84);
    const Stereo chord = renderFourNoteChord(patch);
    // This converts seconds to sample indices at `kSampleRate`.
    const auto at = [](double seconds) { return static_cast<size_t>(seconds * kSampleRate); };

    f.centroidC3 = preset_render::spectralCentroid(c3, at(0.1), at(1.0));
    f.centroidC6 = preset_render::spectralCentroid(c6, at(0.1), at(1.0));
    f.attack = preset_render::riseTime(c3, 0.5, kNoteOn);

    const size_t window = at(0.01);
    const std::vector<double> env = preset_render::rmsEnvelope(c3, window);
    const double loudest = env.empty() ? 0.0 : *std::max_element(env.begin(), env.end());
    const double late = std::sqrt(preset_render::midEnergy(c3, at(1.5), at(2.0)));
    // Late RMS against the peak RMS, floored at -60 dB; for example, a tenth of the peak gives
    // -20. `late` is floored at 1e-9 so that silence reaches the floor instead of the log of 0.
    f.decayDb = loudest > 0.0 ? std::max(-60.0, 20.0 * std::log10(std::max(late, 1e-9) / loudest)) : -60.0;

    // This is the index of the 10 ms window at the note-off, and `atOff` is the window just before
    // it. A note-off beyond the envelope gives an `atOff` of 0.
    const size_t offWindow = at(kNoteOff) / window;
    const double atOff = offWindow > 0 && offWindow <= env.size() ? env[offWindow - 1] : 0.0;
    f.release = 0.0;
    // `release` counts 10 ms windows from the note-off until the RMS first drops below a tenth of
    // `atOff` (-20 dB). If it never drops that far, the count ends at the last window.
    for (size_t k = offWindow; k < env.size(); ++k)
    {
        f.release = static_cast<double>(k - offWindow + 1) * 0.01;
        if (env[k] < 0.1 * atOff)
            break;
    }

    const double mid = preset_render::midEnergy(chord, 0, chord.size());
    f.width = mid > 0.0 ? preset_render::sideEnergy(chord, 0, chord.size()) / mid : 0.0;
    f.motion = spectralFlux(c3, at(0.3), at(2.0));
    // The single-FFT spectrum feeds `inharmonicShare`, while flatness uses the frame-averaged
    // spectrum.
    const Spectrum sp = spectrum(c3, at(0.1), at(1.0));
    f.noisiness = flatness(averagedSpectrum(c3, at(0.1), at(1.0)), 200.0, 8000.0);
    f.inharmonic = inharmonicShare(sp, noteHz(48));
    return f;
}

std::array<double, 9> Features::coordinates() const
{
    // Attack gets 0.01 added and release 0.03 so that log2 stays finite at zero, and the square
    // roots spread out small values.
    return {
        std::log2(std::max(centroidC3, 20.0)),        // an octave of brightness
        std::log2(std::max(centroidC6, 20.0)),
        std::log2(attack + 0.01) / 2.0,                // four times the attack time
        decayDb / 12.0,                                // 12 dB of decay while held
        std::log2(release + 0.03) / 2.0,               // four times the release time
        std::sqrt(std::max(width, 0.0)) * 3.0,         // mono to wide
        std::sqrt(std::max(motion, 0.0)) * 4.0,        // a static to a moving spectrum
        std::sqrt(std::max(noisiness, 0.0)) * 4.0,     // tone to noise
        std::sqrt(std::max(inharmonic, 0.0)) * 3.0,    // harmonic to clangorous
    };
}

std::string Features::describe() const
{
    // `snprintf` truncates anything longer than the buffer.
    char text[320];
    std::snprintf(text, sizeof text,
                  "centroid C3 %.0f Hz C6 %.0f Hz, attack %.3f s, decay %.1f dB, release %.2f s, "
                  "width %.3f, motion %.3f, noisiness %.4f, inharmonic %.3f",
                  centroidC3, centroidC6, attack, decayDb, release, width, motion, noisiness, inharmonic);
    return text;
}

double distance(const Features& a, const Features& b)
{
    const auto x = a.coordinates();
    const auto y = b.coordinates();
    double sum = 0.0;
    // Every coordinate is weighted equally, so the scaling in `coordinates` alone sets how much
    // each feature counts.
    for (size_t i = 0; i < x.size(); ++i)
        sum += (x[i] - y[i]) * (x[i] - y[i]);
    return std::sqrt(sum);
}

} // namespace preset_measures
