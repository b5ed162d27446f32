#pragma once

// Measures of single-note and chord renders for the preset sound tests: peaks and headroom,
// K-weighted loudness, the frequency content of a held note (low-end share, strongest partial, harmonic
// levels) and a per-preset feature vector for telling presets apart. Test code only; any thread.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "fm/patch/patch.h"
#include "processor/preset_render.h"

namespace preset_measures
{

using preset_render::Stereo;

// The chords the headroom checks play: the loudness chord (C3 G3 C4 E4 at velocity 100) and a
// six-note chord (C3 E3 G3 C4 E4 G4) at velocity 127, both held for 2.5 s.
Stereo renderFourNoteChord(const orvel::fm::Patch& patch, double rate = preset_render::kSampleRate);
Stereo renderSixNoteChordFull(const orvel::fm::Patch& patch, double rate = preset_render::kSampleRate);

// One note at velocity 100, held from 0.01 s to 2.01 s, rendered for 3.5 s.
constexpr double kNoteOn = 0.01;
constexpr double kNoteOff = 2.01;
Stereo renderHeldNote(const orvel::fm::Patch& patch, int note, double rate = preset_render::kSampleRate);

// Largest sample magnitude of either channel.
double peak(const Stereo& s);

// Loudest K-weighted mean square over 400 ms windows (hop 100 ms) of the two channels summed,
// in dB (LUFS-like, without the -0.691 offset); -200 for silence.
double loudestKWeightedDb(const Stereo& s);

// Power spectrum of the mid signal over [begin, end) samples: one Hann-windowed FFT whose length
// is the next power of two (zero padded). Bin k lies at k * binHz.
struct Spectrum
{
    std::vector<double> power;
    double binHz = 0.0;
    double energyBetween(double lowHz, double highHz) const;
    // Frequency of the strongest bin above `fromHz`.
    double strongestHz(double fromHz = 10.0) const;
    // Energy within +-`halfWidthHz` of `hz`.
    double energyAround(double hz, double halfWidthHz) const;
};
Spectrum spectrum(const Stereo& s, size_t begin, size_t end);

double noteHz(int note);

// Share of the energy (above 5 Hz) that lies below `hz`.
double shareBelow(const Spectrum& sp, double hz);

// Level in dB of partial k of the note f0 relative to the strongest of partials 1..maxK.
double partialDbBelowStrongest(const Spectrum& sp, double f0, int k, int maxK = 16);

// The features by which presets are told apart, from a held C3, a held C6 and the loudness chord.
struct Features
{
    double centroidC3 = 0.0; // Hz, 0.1..1.0 s of the held C3
    double centroidC6 = 0.0; // Hz, same for C6
    double attack = 0.0;     // seconds to half of the loudest 10 ms RMS (C3)
    double decayDb = 0.0;    // RMS over 1.5..2.0 s against the loudest 10 ms RMS (C3), dB
    double release = 0.0;    // seconds after the note-off until the RMS falls by 20 dB (C3)
    double width = 0.0;      // side over mid energy of the loudness chord
    double motion = 0.0;     // mean spectral flux between 64 ms frames, 0.3..2.0 s (C3), 0..1
    double noisiness = 0.0;  // flatness of the averaged spectrum, 200 Hz..8 kHz, 0.1..1.0 s (C3)
    double inharmonic = 0.0; // share of the C3 energy away from the harmonics of the note

    // The coordinates used for distances (scaled so that one unit is a clearly audible step).
    std::array<double, 9> coordinates() const;
    std::string describe() const;
};
Features features(const orvel::fm::Patch& patch);
double distance(const Features& a, const Features& b);

// Two presets' features apart: indices into a feature list and their distance.
struct FeaturePair
{
    double d;
    size_t a, b;
};
// Every pair a < b of the list that `consider(a, b)` accepts, closest first.
template <typename Consider>
std::vector<FeaturePair> closestPairs(const std::vector<Features>& features, Consider consider)
{
    std::vector<FeaturePair> pairs;
    for (size_t a = 0; a < features.size(); ++a)
        for (size_t b = a + 1; b < features.size(); ++b)
            if (consider(a, b))
                pairs.push_back({distance(features[a], features[b]), a, b});
    std::sort(pairs.begin(), pairs.end(), [](const FeaturePair& x, const FeaturePair& y) { return x.d < y.d; });
    return pairs;
}

// Spectral flatness (geometric over arithmetic mean of the bin powers) between two frequencies.
double flatness(const Spectrum& sp, double lowHz, double highHz);
// Share of the energy between 60 Hz and 12 kHz that lies away from every harmonic of f0 / 2
// (more than 3 % of the harmonic's frequency, at most a quarter of the spacing).
double inharmonicShare(const Spectrum& sp, double f0);
// Power spectrum averaged over Hann-windowed 2048-sample frames (hop 1024) in [begin, end).
Spectrum averagedSpectrum(const Stereo& s, size_t begin, size_t end);
// Mean spectral flux (half the L1 distance of normalised magnitude spectra) between successive
// 2048-sample frames in [begin, end).
double spectralFlux(const Stereo& s, size_t begin, size_t end);
// Depth in dB of the slow level change: the spread (max - min) of the 20 ms mid RMS in dB over
// [begin, end).
double levelSwingDb(const Stereo& s, size_t begin, size_t end);

} // namespace preset_measures
