#pragma once

#include <cstdint>
#include <vector>

// The "Space" reverb on the sum of both layers: a predelay and an eight-line
// feedback delay network with Householder mixing and a one-pole low-pass in
// each loop. In place on two channels, state in double. Passes the audio
// untouched while off.
class SpaceReverb
{
public:
    static constexpr int kLines = 8;

    // Sizes and clears the lines and the predelay for the rate, snaps the
    // mix smoother and computes the gains. Allocates.
    void prepare(double sampleRate);

    // mix and size 0..1 (clamped).
    void setParameters(double mix, double size);

    void process(float* left, float* right, int n);

    // Line feedback gains and the damping coefficient from size and rate.
    void updateGains();

    int getLineLength(int k) const { return lineLengths[k]; }
    int getLineBufferSize(int k) const { return static_cast<int>(lines[k].size()); }
    int getPredelaySize() const { return static_cast<int>(predelay.size()); }
    double getLineGain(int k) const { return lineGains[k]; }
    double getDampingCoefficient() const { return dampingCoefficient; }
    double getSmoothedMix() const { return smoothedMix; }
    double getMixTarget() const { return mixTarget; }
    double getSize() const { return size; }
    bool areLinesCleared() const { return linesCleared; }
    // True when every line sample is zero.
    bool linesAreSilent() const;

private:
    double sampleRate = 48000.0;
    double smoothedMix = 0.0;
    double mixTarget = 0.0;
    double coefficient = 0.001;
    double size = 0.5;
    double dampingCoefficient = 0.5;
    double lineGains[kLines] = {};
    std::vector<float> lines[kLines];
    int32_t lineLengths[kLines] = {};
    int32_t lineWrite[kLines] = {};
    double dampingStates[kLines] = {};
    std::vector<float> predelay;
    int32_t predelayIndex = 0;
    bool linesCleared = true;
    bool snap = true;
};
