/*
 * Renders a patch offline and measures the result for the preset sound tests. A sanitised copy of
 * the patch plays the note events on its own engine in 128-sample blocks. The measures mostly work
 * on the mid signal. rmsEnvelope is built from midEnergy, and riseTime searches that envelope.
 * spectralCentroid sums bin magnitudes over the overlapping Hann-windowed frames that forEachFrame
 * transforms through fft.
 */
#include "processor/preset_render.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include "fm/engine.h"
#include "fm/timed_note.h"
#include "mutate/sound_features.h"

namespace preset_render
{

Stereo render(const orvel::fm::Patch& patch, const std::vector<NoteEvent>& events, double seconds, double rate)
{
    // The engine gets a sanitised copy, so the caller's patch is left unchanged.
    orvel::fm::Patch copy = patch;
    copy.sanitise();
    auto engine = std::make_unique<orvel::fm::Engine>(rate, copy);
    for (const NoteEvent& n : events)
        engine->addTimedEvent(orvel::fm::timedNote(n.time, n.note, n.velocity));

    constexpr int kBlock = 128;
    // Rounds up to whole blocks: 2.5 s at 32000 Hz is 80000 samples, exactly 625 blocks. Any
    // remainder adds one more block, so the output can be slightly longer than `seconds`.
    const size_t blocks = static_cast<size_t>(std::ceil(seconds * rate / kBlock));
    Stereo out;
    out.rate = rate;
    out.left.resize(blocks * kBlock);
    out.right.resize(blocks * kBlock);
    for (size_t k = 0; k < blocks; ++k)
    {
        // The last argument is the block's start time in seconds. For block 10 that is 1280 /
        // 32000 = 0.04 s.
        engine->process(out.left.data() + k * kBlock, out.right.data() + k * kBlock, kBlock,
                        static_cast<double>(k) * kBlock / rate);
        // Patches the engine hands back are deleted here, once per block.
        while (orvel::fm::Patch* retired = engine->takeRetiredPatch())
            delete retired;
    }
    return out;
}

Stereo renderLevelChord(const orvel::fm::Patch& patch)
{
    std::vector<NoteEvent> events;
    for (int note : {48, 55, 60, 64})
        events.push_back({0.01, note, 100.0});
    return render(patch, events, 2.5);
}

double loudestWindowRms(const Stereo& s, size_t window)
{
    double loudest = 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double m = s.mid(i);
        if (std::isfinite(m))
            sum += m * m;
        // Only complete windows are scored, and a trailing partial window is dropped. Skipped
        // non-finite samples still count in the divisor.
        if ((i + 1) % window == 0)
        {
            loudest = std::max(loudest, std::sqrt(sum / static_cast<double>(window)));
            sum = 0.0;
        }
    }
    return loudest;
}

std::vector<double> rmsEnvelope(const Stereo& s, size_t window)
{
    std::vector<double> env;
    // A trailing partial window gets no entry.
    for (size_t start = 0; start + window <= s.size(); start += window)
        env.push_back(std::sqrt(midEnergy(s, start, start + window)));
    return env;
}

double riseTime(const Stereo& s, double fraction, double from)
{
    // 320 samples, which is 10 ms at 32000 Hz.
    const size_t window = static_cast<size_t>(kSampleRate / 100);
    const std::vector<double> env = rmsEnvelope(s, window);
    const double peak = env.empty() ? 0.0 : *std::max_element(env.begin(), env.end());
    for (size_t k = 0; k < env.size(); ++k)
        if (env[k] >= fraction * peak)
            return std::max(0.0, static_cast<double>(k + 1) * window / kSampleRate - from);
    // Reached when no window qualifies, as when the signal is shorter than one window. The result
    // is then the full length.
    return static_cast<double>(s.size()) / kSampleRate;
}

namespace
{
// Mean square of one projection of the stereo signal (mid or side) over [begin, end).
template <typename Projection>
double meanSquare(const Stereo& s, size_t begin, size_t end, Projection project)
{
    end = std::min(end, s.size());
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
    {
        const double x = project(i);
        sum += x * x;
    }
    // An empty or inverted range gives 0 instead of dividing by zero.
    return end > begin ? sum / static_cast<double>(end - begin) : 0.0;
}
} // namespace

double midEnergy(const Stereo& s, size_t begin, size_t end)
{
    return meanSquare(s, begin, end, [&s](size_t i) { return s.mid(i); });
}

double sideEnergy(const Stereo& s, size_t begin, size_t end)
{
    return meanSquare(s, begin, end, [&s](size_t i) { return s.side(i); });
}

void fft(std::vector<std::complex<double>>& x)
{
    std::vector<double> re(x.size()), im(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        re[i] = x[i].real();
        im[i] = x[i].imag();
    }
    // The analysis transform takes separate real and imaginary arrays, so the values are copied
    // out and back.
    SoundFeatures::fft(re, im);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = {re[i], im[i]};
}

double hann(size_t i, size_t n)
{
    // Divides by n rather than n - 1, so hann(0) is 0 and hann(n / 2) is 1.
    return 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
}

double spectralCentroid(const Stereo& s, size_t begin, size_t end)
{
    std::vector<double> magnitude(kFrame / 2, 0.0);
    // A hop of 1024 gives half-overlapping frames. Bin 0 (DC) is left out.
    forEachFrame(s, begin, end, kFrame / 2, [&magnitude](const std::vector<std::complex<double>>& x) {
        for (size_t k = 1; k < kFrame / 2; ++k)
            magnitude[k] += std::abs(x[k]);
    });
    double weighted = 0.0;
    double total = 0.0;
    for (size_t k = 1; k < kFrame / 2; ++k)
    {
        // Each bin is 32000 / 2048 = 15.625 Hz wide, so bin 64 weighs in at 1000 Hz.
        weighted += magnitude[k] * static_cast<double>(k) * kSampleRate / kFrame;
        total += magnitude[k];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

bool allFinite(const Stereo& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

double clippedShare(const Stereo& s)
{
    size_t clipped = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s.left[i]) > 0.9f || std::fabs(s.right[i]) > 0.9f)
            ++clipped;
    return s.size() ? static_cast<double>(clipped) / static_cast<double>(s.size()) : 0.0;
}

} // namespace preset_render
