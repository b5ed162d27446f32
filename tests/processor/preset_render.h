#pragma once

// Offline renders of a patch for the preset sound tests, and the measures taken from them.

#include <complex>
#include <vector>

#include "fm/patch/patch.h"

namespace preset_render
{

constexpr double kSampleRate = 32000.0;

struct NoteEvent
{
    double time;     // seconds
    int note;
    double velocity; // 0..127; 0 releases the note
};

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
    double rate = kSampleRate; // samples per second

    size_t size() const { return left.size(); }
    double mid(size_t i) const { return (double(left[i]) + double(right[i])) * 0.5; }
    double side(size_t i) const { return (double(left[i]) - double(right[i])) * 0.5; }
};

// Renders a sanitised copy of the patch on a private engine (at 32000 Hz unless `rate` says
// otherwise) in blocks of 128 samples, with the note events queued as timed events; the
// retired-patch ring is drained after every block.
Stereo render(const orvel::fm::Patch& patch, const std::vector<NoteEvent>& events, double seconds,
              double rate = kSampleRate);

// The chord that the loudness measurement plays: notes 48, 55, 60 and 64 at velocity 100 from
// 0.01 s, held for 2.5 s.
Stereo renderLevelChord(const orvel::fm::Patch& patch);

// The loudest RMS of the mid signal over contiguous windows of `window` samples; non-finite
// samples count as 0.
double loudestWindowRms(const Stereo& s, size_t window = 3200);

// RMS of the mid signal per contiguous window of `window` samples.
std::vector<double> rmsEnvelope(const Stereo& s, size_t window);

// Seconds from `from` until the mid RMS envelope (10 ms windows) first reaches `fraction` of its
// maximum.
double riseTime(const Stereo& s, double fraction, double from = 0.01);

// Mean-square of the mid and of the side signal over a range of samples.
double midEnergy(const Stereo& s, size_t begin, size_t end);
double sideEnergy(const Stereo& s, size_t begin, size_t end);

// Spectral centroid (Hz) of the mid signal over a range of samples: the magnitude-weighted mean
// frequency of Hann-windowed 2048-point frames.
double spectralCentroid(const Stereo& s, size_t begin, size_t end);

// In-place forward FFT of a power-of-two length, no scaling: the transform the sound analysis
// of the variation search uses. Other lengths are left unchanged.
void fft(std::vector<std::complex<double>>& x);

// Value i of the periodic Hann window of length n.
double hann(size_t i, size_t n);

// Calls use(x) with the FFT x of every Hann-windowed kFrame-sample frame of the mid signal that
// lies within [begin, end), the frames `hop` samples apart.
constexpr size_t kFrame = 2048;
template <typename Use>
void forEachFrame(const Stereo& s, size_t begin, size_t end, size_t hop, Use use)
{
    end = end < s.size() ? end : s.size();
    std::vector<std::complex<double>> x(kFrame);
    for (size_t start = begin; start + kFrame <= end; start += hop)
    {
        for (size_t i = 0; i < kFrame; ++i)
            x[i] = s.mid(start + i) * hann(i, kFrame);
        fft(x);
        use(x);
    }
}

bool allFinite(const Stereo& s);

// The share of samples whose magnitude lies in the soft clip's range (above 0.9).
double clippedShare(const Stereo& s);

} // namespace preset_render
