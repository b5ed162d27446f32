#pragma once

// The engine's output chain: 2x decimation, era hold and quantisation, tilt,
// stereo chorus, volume smoothing, DC blocker, non-finite guard, soft clip.
// Runs at the output rate on the engine's rendering thread.

#include <cstdint>
#include <vector>

namespace orvel::fm {

// The 31 taps of the 2x decimation filter (Blackman-windowed sinc, cutoff at
// 0.45 of the output rate, normalised to sum 1). Built once per process.
const double* decimationTaps();

// Linear read `delay` samples behind writeIndex in a circular line.
double readDelayLinear(const double* line, int32_t writeIndex, int32_t length, double delay);

// The output chain settings of one block (character.* of the patch).
struct OutputSettings {
    double era = 0.0;
    double tilt = 0.0;
    double volume = 1.0;
    double chorusMix = 0.0;
    double chorusRate = 0.5;
    double chorusDepth = 0.5;
    double chorusSpread = 0.7;
};

class OutputChain {
public:
    static constexpr int kTaps = 31;

    // Sets the rate and clears every memory; before the first run.
    void prepare(double sampleRate);

    // Clears both decimation histories (a change of oversampling).
    void clearDecimation();

    // Turns numSamples output samples' worth of internal-rate mix into the
    // output. Returns true when the guard fired at least once (the caller
    // stops its voices); peak receives the largest written magnitude.
    bool run(const float* mixLeft, const float* mixRight, int32_t oversampling, int32_t numSamples,
             const OutputSettings& s, float* left, float* right, float& peak);

    // The idle path's chorus clock: silence written into the lines.
    void runChorusClock(int32_t numSamples, const OutputSettings& s);

    int32_t chorusLength() const { return chorusLen; }

    // ---- State (read by tests). ----
    double historyLeft[2 * kTaps] = {};
    double historyRight[2 * kTaps] = {};
    int32_t historyPosition = 0;
    double eraCounter = 0.0;
    double heldLeft = 0.0;
    double heldRight = 0.0;
    double tiltLowLeft = 0.0;
    double tiltLowRight = 0.0;
    double dcState[4] = {}; // left input, left output, right input, right output
    double dcCoefficient = 0.0;
    double smoothedVolume = 0.0; // not-a-number until first use (prepare)
    std::vector<double> chorusLeft;
    std::vector<double> chorusRight;
    int32_t chorusWrite = 0;
    double chorusPhase = 0.0;

private:
    // Output samples decimated and run through the stages at a time.
    static constexpr int32_t kChunk = 32;

    void decimate(const float* mixLeft, const float* mixRight, int32_t n, double* out);
    void guardReset();
    void clearChorus();

    double sampleRate = 48000.0;
    double tiltCoefficient = 0.0;   // of the sample rate (prepare)
    double volumeCoefficient = 0.0; // of the sample rate (prepare)
    int32_t chorusLen = 1;
    bool chorusHoldsAudio = false; // the lines hold signal written while the chorus ran
};

} // namespace orvel::fm
