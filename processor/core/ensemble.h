#pragma once

#include <cstdint>
#include <vector>

// The string machine's ensemble chorus on layer A: three delayed voices read
// from one mono line, swept by a slow (0.63 Hz) and a fast (6.9 Hz) LFO, the
// right channel 60 degrees apart with the fast sweep inverted. In place on
// two channels, state in double. Passes the audio untouched while off.
class Ensemble
{
public:
    // Sizes and clears the line for the rate, snaps the smoothers to their
    // targets and resets the LFO phases. Allocates.
    void prepare(double sampleRate);

    // Mix 0..1 and depth (the sweep width factor). While the snap flag is set
    // (after prepare, until the first process) the smoothed values jump to
    // the new targets.
    void setTargets(double mix, double depth);

    void process(float* left, float* right, int n);

    // A read position (write index minus delay) folded into 0..len.
    static double wrapReadPosition(double position, int len);
    // 4-point cubic Hermite read of a circular line at a position inside 0..len.
    static double readHermite(const float* line, int len, double position);

    double getMixTarget() const { return mixTarget; }
    double getDepthTarget() const { return depthTarget; }
    double getSmoothedMix() const { return smoothedMix; }
    double getSmoothedDepth() const { return smoothedDepth; }
    int getLineLength() const { return lineLength; }

private:
    double sampleRate = 48000.0;
    double smoothedMix = 0.0, smoothedDepth = 1.0;
    double mixTarget = 0.0, depthTarget = 1.0;
    double coefficient = 0.001;
    double slowPhase = 0.0, fastPhase = 0.0;
    // sin and cos of both phases, exact every kLfoSyncInterval samples and
    // advanced by rotation in between
    static constexpr int kLfoSyncInterval = 16;
    double slowSin = 0.0, slowCos = 1.0, fastSin = 0.0, fastCos = 1.0;
    int lfoSinceSync = kLfoSyncInterval;
    std::vector<float> buffer; // the line plus three guard samples
    int32_t lineLength = 0;
    int32_t writeIndex = 0;
    bool snap = true;
};
