#pragma once

// Band-limited wavetable banks of the FM engine.
//
// Twenty banks, each a row of single-cycle waves stored at ten mip levels.
// Level k holds at most harmonic 512 >> k, so an operator playing at
// fundamental f from level k produces nothing above f * (512 >> k).
//
// Table layout inside a level (the operator render relies on it): wave j
// starts at element j * (length + 3) of `data` and holds length + 3 samples.
// Element 1 + t is cycle sample t (t = 0 .. length - 1); element 0 repeats
// sample length - 1; elements length + 1 and length + 2 repeat samples 0 and
// 1. A cubic read at integer position i (0 .. length - 1) takes elements
// i .. i + 3 of the wave's table (cycle samples i - 1 .. i + 2) without
// wrapping an index.
//
// Levels 1 to 9 also hold each row's cubic terms (CubicRow, 32 bytes a
// row: about 75 MB over all banks), which the vector render reads instead
// of the samples; level 0, the longest, serves only the lowest notes and
// keeps to its samples.
//
// The banks are built once per process on the first call of Bank::all() and
// are read-only afterwards, so any thread may read them without locks.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fm/wavetable/cubic_row.h"

namespace orvel::fm {

// Harmonic content of one wave: harmonic n contributes
// sine[n] * sin(2 pi n t) + cosine[n] * cos(2 pi n t) over a cycle t in [0, 1).
// Harmonic 0 is never rendered; harmonics 1 .. 512 count.
struct Spectrum {
    static constexpr int kHarmonics = 512;

    std::vector<double> sine = std::vector<double>(kHarmonics + 1, 0.0);
    std::vector<double> cosine = std::vector<double>(kHarmonics + 1, 0.0);

    // Writes one wave's table of length + 3 samples (layout above), holding
    // harmonics 1 .. maxHarmonic (and below length / 2), scaled by gain.
    // length must be a power of two.
    void renderTable(int maxHarmonic, int length, float* out, double gain) const;

    // Largest absolute sample of this harmonic content rendered with 512 harmonics
    // into 2048 samples at gain 1.
    double peakLevel() const;
};

// In-place complex FFT of a power-of-two length (re.size() == im.size()).
// sign -1 transforms forward, +1 backward; no scaling either way.
void fft(std::vector<double>& re, std::vector<double>& im, int sign);

// One row of the recipe table: the wave count and the recipe that makes the
// spectrum of wave `wave` at `position` = wave / (waveCount - 1) (0 for a
// single-wave bank).
struct BankRecipe {
    int32_t waveCount = 0;
    std::function<Spectrum(double position, int wave)> make;
};

class Bank;
using BankPtr = std::shared_ptr<const Bank>;
using BankList = std::vector<BankPtr>;

class Bank {
public:
    static constexpr int kBankCount = 20;
    static constexpr int kLevelCount = 10;
    static constexpr int kMaxHarmonic = 512;
    static constexpr int kGuardSamples = 3;   // one before the cycle, two after
    static constexpr int kTotalWaves = 705;   // over all twenty banks
    static constexpr int kFirstCubicRowLevel = 1; // levels from here on hold cubic terms

    struct Level {
        int32_t harmonics = 0;   // highest harmonic held: 512 >> k
        int32_t length = 0;      // samples per cycle: max(4 * harmonics, 256)
        std::vector<float> data; // waveCount * (length + 3) samples
        // The cubic terms: waveCount * length rows, wave j's row i at
        // j * length + i (empty below kFirstCubicRowLevel).
        std::vector<CubicRow> rows;

        // Start of wave `wave`'s table (length + 3 samples).
        const float* table(int wave) const { return data.data() + static_cast<size_t>(wave) * stride(); }
        // Distance in samples between the starts of neighbouring waves.
        int32_t stride() const { return length + kGuardSamples; }
        // Row 0 of wave `wave`'s cubic terms (length rows); nullptr where
        // the level holds none.
        const CubicRow* cubicRows(int wave) const
        {
            return rows.empty() ? nullptr : rows.data() + static_cast<size_t>(wave) * static_cast<size_t>(length);
        }
    };

    std::string name;
    int32_t waveCount = 0;
    std::array<Level, kLevelCount> levels;

    // Start of wave `wave`'s table at mip level `level`.
    const float* table(int level, int wave) const { return levels[static_cast<size_t>(level)].table(wave); }

    // The twenty banks in index order, built on the first call (thread-safe)
    // and shared by every later caller.
    static const BankList& all();

    // Builds all twenty banks afresh (create(0) .. create(19)).
    static BankList buildAll();

    // Builds bank n (0 .. 19); an index outside that range gives nullptr.
    static BankPtr create(int n);

    // The twenty recipe rows in bank index order (built on first use).
    static const std::vector<BankRecipe>& descriptors();

    // The bank names in index order.
    static const std::array<const char*, kBankCount>& names();

    // Samples per cycle and highest harmonic of level k.
    static constexpr int32_t levelHarmonics(int k) { return kMaxHarmonic >> k; }
    static constexpr int32_t levelLength(int k)
    {
        return 4 * levelHarmonics(k) > 256 ? 4 * levelHarmonics(k) : 256;
    }
};

} // namespace orvel::fm
