/*
 * Turns one render's mid signal into a SoundFeatures record and adds stereo width from mid and
 * side. analyse checks the rate and the length, measures level from the 0.05 s note start to the
 * end, and builds an RMS envelope in 64-sample blocks. Attack, length, sustain, decay and
 * transient come from that envelope. The raw signal then goes to measureFrames, measureRoughness
 * and measureDensity, and the envelope to measureWobble, and their outputs are blended into noise
 * and motion. Every early exit returns the default record, marked invalid.
 */
#include "mutate/sound_features.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "mutate/safe_convert.h"

using MutateSearch::nanClamp;
using MutateSearch::nanMax;
using MutateSearch::nanMin;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kBlock = 64;

// Rounds half up to a sample index; the sample rate is checked before.
int64_t roundIndex(double x)
{
    // E.g. 0.05 s at 32000 Hz gives 1600, and 2.5 gives 3.
    return static_cast<int64_t>(std::floor(x + 0.5));
}

int64_t floorIndex64(double x)
{
    return static_cast<int64_t>(std::floor(x));
}

bool usableRate(double sr)
{
    // analyse and measureStereo reject rates outside 1 kHz..1 MHz before deriving any sample
    // index.
    return sr >= 1000.0 && sr <= 1000000.0;
}

// Centroid and flatness are averages weighted by frame energy; flux is the mean change of band
// shares between frames.
struct SpectralResult
{
    double frameCount = 0.0;
    double centroid = 0.0;
    double flatness = 0.0;
    double flux = 0.0;
};

SpectralResult measureFrames(const std::vector<float>& x, int64_t start, int64_t noteOffEnd, double attack, double sr)
{
    constexpr int64_t size = 1024;
    constexpr int bins = 512;
    int band[bins];
    const double bandScale = std::log(0.5 * sr / 50.0);
    for (int k = 0; k < bins; ++k)
    {
        band[k] = -1;
        const double f = k * sr / 1024.0;
        // Bin k lies at k*sr/1024 Hz and is mapped to one of 24 log-spaced bands from 50 Hz to
        // Nyquist. At 32000 Hz bin 1 (31.25 Hz) gets -1, bin 2 (62.5 Hz) gets band 0, and bin 511
        // gets 23 through the cap.
        if (k >= 1 && f >= 50.0)
            band[k] = static_cast<int>(std::min(23.0, std::floor(24.0 * std::log(f / 50.0) / bandScale)));
    }

    SpectralResult r;
    const std::vector<float>& window = SoundFeatures::hannWindow(static_cast<int32_t>(size));
    std::vector<double> re(size), im(size);
    double prev[24] = {};
    double centroidSum = 0.0, flatnessSum = 0.0, weightSum = 0.0, fluxSum = 0.0, fluxCount = 0.0;

    // The first frame starts 512 samples after the attack ends, but never before start and, where
    // it fits, no later than noteOffEnd - 1024. At 32000 Hz with a 0.01 s attack it starts at
    // 2432, then hops by 512 while a frame fits before 24000: 41 frames.
    int64_t pos = std::max(start, std::min(noteOffEnd - size, start + roundIndex(attack * sr) + 512));
    for (; pos + size <= noteOffEnd; pos += 512)
    {
        for (int64_t i = 0; i < size; ++i)
        {
            re[static_cast<size_t>(i)] = static_cast<double>(x[static_cast<size_t>(pos + i)]) * window[static_cast<size_t>(i)];
            im[static_cast<size_t>(i)] = 0.0;
        }
        SoundFeatures::fft(re, im);
        double S1 = 0.0, S2 = 0.0, SF = 0.0, SL = 0.0;
        double e[24] = {};
        // Bins 1..511 skip DC.
        for (int k = 1; k < bins; ++k)
        {
            const double mag = std::sqrt(re[k] * re[k] + im[k] * im[k]);
            const double f = k * sr / 1024.0;
            S1 += mag;
            S2 += mag * mag;
            SF += f * mag;
            SL += std::log(mag + 1e-12);
            if (band[k] >= 0)
                e[band[k]] += mag;
        }
        // A near-silent frame adds no weight, is not counted and does not become the previous
        // frame for flux.
        if (S1 <= 1e-7)
            continue;
        const double E = std::sqrt(S2);
        centroidSum += (SF / S1) * E;
        // Flatness is the geometric over the arithmetic mean of the 511 magnitudes, near 1 for a
        // flat spectrum. The 1e-12 keeps the log finite on zero bins.
        flatnessSum += (std::exp(SL / 511.0) / (S1 / 511.0)) * E;
        weightSum += E;
        double total = 0.0;
        for (double v : e)
            total += v;
        // Flux is the L1 distance between this frame's band shares (summing to 1) and the last
        // stored ones, so it lies in 0..2.
        if (r.frameCount > 0.0 && total > 1e-9)
        {
            double change = 0.0;
            for (int b = 0; b < 24; ++b)
                change += std::fabs(e[b] / total - prev[b]);
            fluxSum += change;
            fluxCount += 1.0;
        }
        if (total > 1e-9)
            for (int b = 0; b < 24; ++b)
                prev[b] = e[b] / total;
        r.frameCount += 1.0;
    }
    // With no qualifying frame all three stay 0.
    r.centroid = weightSum != 0.0 ? centroidSum / weightSum : 0.0;
    r.flatness = weightSum != 0.0 ? flatnessSum / weightSum : 0.0;
    r.flux = fluxCount != 0.0 ? fluxSum / fluxCount : 0.0;
    return r;
}

double measureWobble(const std::vector<float>& env, float envMax, int64_t sb, double sr)
{
    const auto blocks = static_cast<int64_t>(env.size());
    // Levels are measured from 0.08 s after the note start up to the note-off block, over at least
    // 8 blocks. At 32000 Hz that is blocks 40..350.
    const int64_t wStart = std::min(blocks - 1, floorIndex64(0.08 * sr / 64.0));
    const int64_t wEnd = std::max(sb, wStart + 8);
    double levelSum = 0.0;
    int64_t levelCount = 0;
    for (int64_t b = wStart; b < wEnd && b < blocks; ++b)
    {
        levelSum += env[static_cast<size_t>(b)];
        ++levelCount;
    }
    // Fewer than 3 blocks or a near-zero mean level gives no wobble.
    if (levelCount < 3 || !(levelSum / static_cast<double>(levelCount) > 1e-7))
        return 0.0;

    std::vector<double> lenv(env.size());
    // The floor at 0.1 % of the maximum keeps the log finite in silent blocks.
    for (size_t b = 0; b < env.size(); ++b)
        lenv[b] = std::log(env[b] + 0.001 * envMax);
    const int64_t shortSpan = roundIndex(0.01 * sr / 64.0);
    const int64_t longSpan = roundIndex(0.1 * sr / 64.0);
    auto meanAround = [&](int64_t b, int64_t span) {
        const int64_t lo = std::max<int64_t>(0, b - span);
        const int64_t hi = std::min(blocks - 1, b + span);
        double sum = 0.0;
        for (int64_t i = lo; i <= hi; ++i)
            sum += lenv[static_cast<size_t>(i)];
        return sum / static_cast<double>(hi - lo + 1);
    };
    double acc = 0.0;
    double count = 0.0;
    for (int64_t b = wStart; b < std::min(wEnd, blocks); ++b)
    {
        if (!(env[static_cast<size_t>(b)] >= 0.01 * envMax))
            continue;
        // The gap between the 10 ms and 100 ms moving means of the log envelope (5 and 50 blocks
        // at 32000 Hz) keeps level movement between those time scales. Its RMS is taken over
        // blocks at least 1 % of the maximum.
        const double d = meanAround(b, shortSpan) - meanAround(b, longSpan);
        acc += d * d;
        count += 1.0;
    }
    return count > 0.0 ? std::sqrt(acc / count) : 0.0;
}

double measureRoughness(const std::vector<float>& x, int64_t start, double sr)
{
    constexpr int64_t size = 16384;
    // One 16384-sample segment starts 0.08 s after the note start. At 32000 Hz it covers
    // 4160..20544, so shorter signals give 0.
    const int64_t seg = start + roundIndex(0.08 * sr);
    if (static_cast<int64_t>(x.size()) < seg + size)
        return 0.0;
    std::vector<double> re(size), im(size, 0.0);
    for (int64_t i = 0; i < size; ++i)
        re[static_cast<size_t>(i)] = x[static_cast<size_t>(seg + i)];
    SoundFeatures::fft(re, im);
    double total = 0.0;
    for (int64_t k = 1; k < size / 2; ++k)
        total += re[k] * re[k] + im[k] * im[k];
    if (!(total > 1e-12))
        return 0.0;

    const double bands[4][2] = { { 80, 400 }, { 400, 1200 }, { 1200, 3500 }, { 3500, 10000 } };
    const std::vector<float>& window = SoundFeatures::hannWindow(1024);
    std::vector<double> zr(size), zi(size), dr(1024), di(1024);
    double benv[1024];
    double roughness = 0.0;
    for (const auto& band : bands)
    {
        double bandEnergy = 0.0;
        std::fill(zr.begin(), zr.end(), 0.0);
        std::fill(zi.begin(), zi.end(), 0.0);
        for (int64_t k = 0; k < size / 2; ++k)
        {
            const double f = k * sr / 16384.0;
            if (f < band[0] || f >= band[1])
                continue;
            zr[k] = 2.0 * re[k];
            // Doubling the in-band positive bins builds the band's analytic signal. Negating im
            // and running the forward FFT yields 16384 times its conjugate, so the magnitude
            // divided by 16384 is the band envelope.
            zi[k] = -2.0 * im[k];
            bandEnergy += re[k] * re[k] + im[k] * im[k];
        }
        // Bands holding under 0.01 % of the energy are skipped.
        if (bandEnergy < 0.0001 * total)
            continue;
        SoundFeatures::fft(zr, zi);
        double mean = 0.0;
        for (int j = 0; j < 1024; ++j)
        {
            double sum = 0.0;
            for (int t = 16 * j; t < 16 * j + 16; ++t)
                sum += std::sqrt(zr[t] * zr[t] + zi[t] * zi[t]) / 16384.0;
            // Averaging groups of 16 reduces the envelope to 1024 points at sr/16, so bin k below
            // lies at k*sr/16384 Hz.
            benv[j] = sum / 16.0;
            mean += benv[j];
        }
        mean /= 1024.0;
        if (mean < 1e-9)
            continue;
        for (int j = 0; j < 1024; ++j)
        {
            dr[j] = (benv[j] - mean) * window[static_cast<size_t>(j)];
            di[j] = 0.0;
        }
        SoundFeatures::fft(dr, di);
        double weighted = 0.0;
        for (int k = 1; k < 512; ++k)
        {
            const double octave = std::log2(k * (sr / 16384.0) / 70.0);
            // A Gaussian in octaves centred on 70 Hz weights the envelope's modulation spectrum: 1
            // at 70 Hz and about 0.61 one octave away.
            weighted += std::exp(-0.5 * octave * octave) * (dr[k] * dr[k] + di[k] * di[k]);
        }
        // 393216 is 1024 times 384, where 384 is the sum of the squared 1024-point Hann window, so
        // this is the RMS of the windowed modulation.
        const double modRms = std::sqrt(2.0 * weighted / 393216.0);
        // Modulation depth relative to the band's mean envelope, weighted by the band's share of
        // the energy.
        roughness += modRms * (bandEnergy / total) / mean;
    }
    return roughness;
}

double measureDensity(const std::vector<float>& x, int64_t start)
{
    const auto n = static_cast<int64_t>(x.size());
    std::vector<float> mags(static_cast<size_t>(n - start));
    for (int64_t i = start; i < n; ++i)
        mags[static_cast<size_t>(i - start)] = std::fabs(x[static_cast<size_t>(i)]);
    // Index of about the 99.9th percentile. For 40000 samples it is floor(39999 * 0.999) = 39959.
    const auto k = static_cast<size_t>(std::floor(static_cast<double>(n - start - 1) * 0.999));
    std::vector<float> sorted = mags;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
    const double p = sorted[k];
    double active = 0.0, hot = 0.0;
    for (float m : mags)
    {
        if (m > 0.05 * p)
        {
            active += 1.0;
            if (m > 0.89 * p)
                hot += 1.0;
        }
    }
    // Among samples above 5 % of that level, the share above 89 % of it; it is high when the wave
    // stays near its peak.
    return active > 0.0 ? hot / active : 0.0;
}

} // namespace

SoundFeatures SoundFeatures::analyse(const std::vector<float>& x, double sr)
{
    if (!usableRate(sr))
        return defaultRecord();
    const auto n = static_cast<int64_t>(x.size());
    const int64_t start = roundIndex(0.05 * sr);
    // At 32000 Hz start is 1600 and noteOffEnd 24000. Level also covers the release tail up to the
    // end.
    const int64_t noteOffEnd = std::min(n, roundIndex(0.75 * sr));
    if (n <= start + 16)
        return defaultRecord();

    // Level.
    double peak = 0.0, energy = 0.0, clipCount = 0.0;
    for (int64_t i = start; i < n; ++i)
    {
        const double v = x[static_cast<size_t>(i)];
        const double a = std::fabs(v);
        if (a > peak)
            peak = a;
        if (a > 0.89)
            clipCount += 1.0;
        energy += v * v;
    }
    const double span = static_cast<double>(n - start);
    const double rms = std::sqrt(energy / span);
    if (!(peak > 0.0) || !std::isfinite(rms))
        return defaultRecord();

    // Envelope in 64-sample blocks.
    const int64_t blocks = (n - start) / kBlock;
    if (blocks < 4)
        return defaultRecord();
    std::vector<float> env(static_cast<size_t>(blocks));
    float envMax = 0.0f;
    for (int64_t b = 0; b < blocks; ++b)
    {
        double sum = 0.0;
        for (int64_t i = 0; i < kBlock; ++i)
        {
            const double v = x[static_cast<size_t>(start + kBlock * b + i)];
            sum += v * v;
        }
        env[static_cast<size_t>(b)] = static_cast<float>(std::sqrt(sum / 64.0));
        envMax = std::max(envMax, env[static_cast<size_t>(b)]);
    }
    if (!(envMax > 0.0f))
        return defaultRecord();
    auto E = [&env](int64_t b) { return static_cast<double>(env[static_cast<size_t>(b)]); };

    SoundFeatures r;
    r.invalid = false;
    r.peak = peak;
    r.rms = rms;
    r.clipFraction = clipCount / span;

    // Attack.
    int64_t i10 = 0;
    for (int64_t b = 0; b < blocks; ++b)
        if (E(b) >= 0.1 * envMax)
        {
            i10 = b;
            break;
        }
    int64_t i90 = 0;
    for (int64_t b = i10; b < blocks; ++b)
        if (E(b) >= 0.9 * envMax)
        {
            i90 = b;
            break;
        }
    // i10 is the first block reaching 10 % of the maximum, and i90 the first one from there
    // reaching 90 %. E.g. blocks 0 and 5 at 32000 Hz give 0.01 s; 0.5 ms is the floor.
    r.attack = nanMax(0.0005, static_cast<double>(i90 - i10) * 64.0 / sr);

    // Length.
    int64_t last = 0;
    for (int64_t b = blocks - 1; b >= 0; --b)
        if (E(b) > 0.01 * envMax)
        {
            last = b;
            break;
        }
    // Counted from the note start, with a 2 ms floor.
    r.length = nanMax(0.002, static_cast<double>(last + 1) * 64.0 / sr);

    // Sustain and decay.
    const int64_t sb = std::min(blocks - 1, std::max<int64_t>(0, (noteOffEnd - start) / kBlock));
    // sb is the note-off block (350 at 32000 Hz), and rb the block 0.3 s later (500), held to the
    // last block. The 1e-9 terms keep both ratios finite in silence.
    const int64_t rb = std::min(blocks - 1, sb + floorIndex64(0.3 * sr / 64.0));
    r.decayDb = nanClamp(20.0 * std::log10((E(sb) + 1e-9) / (E(rb) + 1e-9)), 0.0, 90.0);
    r.sustainRatio = nanClamp((E(sb) + 1e-9) / (envMax + 1e-9), 0.0, 1.0);

    // Transient.
    const int64_t tEnd = std::min(blocks, i10 + static_cast<int64_t>(std::ceil(0.04 * sr / 64.0)));
    int64_t from = i10 + floorIndex64(0.08 * sr / 64.0);
    int64_t to = std::min(sb, i10 + floorIndex64(0.25 * sr / 64.0));
    if (to - from < 4)
    {
        to = std::min(blocks, std::max(sb, tEnd + 4));
        from = std::max(tEnd, to - 16);
    }
    double early = 0.0;
    for (int64_t b = i10; b < tEnd; ++b)
        early = nanMax(early, E(b));
    double laterSum = 0.0, laterCount = 0.0;
    for (int64_t b = from; b < to && b < blocks; ++b)
    {
        laterSum += E(b);
        laterCount += 1.0;
    }
    const double later = laterCount > 0.0 ? laterSum / laterCount : 0.0;
    r.transientDb = nanClamp(20.0 * std::log10((early + 1e-9) / (later + 1e-9)), -12.0, 36.0);

    // Spectrum of the held part, slow level movement, roughness, density.
    const SpectralResult spectral = measureFrames(x, start, noteOffEnd, r.attack, sr);
    r.frameCount = spectral.frameCount;
    r.centroidHz = spectral.centroid;
    const double wobble = measureWobble(env, envMax, sb, sr);
    const double roughness = measureRoughness(x, start, sr);
    const double density = measureDensity(x, start);

    // The weights sum to 1. Flatness maps through log10 so 0.001 gives about 0 and 1 gives 1;
    // roughness and density saturate at 0.5.
    r.noise = 0.55 * nanClamp(std::log10(spectral.flatness + 1e-6) / 3.0 + 1.0, 0.0, 1.0)
              + 0.3 * nanClamp(2.0 * roughness, 0.0, 1.0) + 0.15 * nanClamp(2.0 * density, 0.0, 1.0);
    // The flux term is scaled by 1.19 and not clamped; the wobble term saturates at 0.4.
    r.motion = spectral.flux * 0.7 * 1.7 + 0.3 * nanClamp(2.5 * wobble, 0.0, 1.0);
    // Stereo fields stay unset here; measureStereo fills them separately.
    r.stereoValid = false;
    r.sideDb = 0.0;
    return r;
}

void SoundFeatures::measureStereo(SoundFeatures& record, const std::vector<float>& mid, const std::vector<float>& side,
                                  double sr)
{
    if (!usableRate(sr))
        return;
    const int64_t from = roundIndex(0.08 * sr);
    const int64_t to = std::min({ static_cast<int64_t>(mid.size()), static_cast<int64_t>(side.size()),
                                  roundIndex(0.75 * sr) });
    double M = 0.0, S = 0.0;
    for (int64_t i = from; i < to; ++i)
    {
        const double m = mid[static_cast<size_t>(i)];
        const double s = side[static_cast<size_t>(i)];
        M += m * m;
        S += s * s;
    }
    if (S + M < 1e-12)
        return;
    record.stereoValid = true;
    // Equals 0 dB for mono; equal side and mid energy give about 3 dB.
    record.sideDb = 10.0 * std::log10((S + M) / (M + 1e-12));
}

const std::vector<float>& SoundFeatures::hannWindow(int32_t size)
{
    static std::mutex lock;
    // Entries are never erased and map nodes do not move, so returned references stay valid after
    // the lock is released.
    static std::map<int32_t, std::vector<float>> cache;
    const int32_t n = std::max<int32_t>(0, size);
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache.find(n);
    if (found != cache.end())
        return found->second;
    std::vector<float> w(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        w[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * i / n));
    return cache.emplace(n, std::move(w)).first->second;
}

void SoundFeatures::fft(std::vector<double>& re, std::vector<double>& im)
{
    const size_t n = re.size();
    if (n != im.size() || n < 2 || (n & (n - 1)) != 0)
        return;
    // Bit-reversal reorder, then radix-2 butterflies. The twiddle advances by complex
    // multiplication rather than new cos and sin calls, and the -2π angle makes the transform
    // forward.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (size_t span = 2; span <= n; span <<= 1)
    {
        const double angle = -2.0 * kPi / static_cast<double>(span);
        const double wr = std::cos(angle);
        const double wi = std::sin(angle);
        const size_t half = span / 2;
        for (size_t i = 0; i < n; i += span)
        {
            double cr = 1.0, ci = 0.0;
            for (size_t j = 0; j < half; ++j)
            {
                const size_t a = i + j;
                const size_t b = a + half;
                const double tr = re[b] * cr - im[b] * ci;
                const double ti = re[b] * ci + im[b] * cr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
                const double next = cr * wr - ci * wi;
                ci = cr * wi + ci * wr;
                cr = next;
            }
        }
    }
}
