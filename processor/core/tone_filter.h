#pragma once

// The string machine's body filter on layer A: a fixed high-pass at 269 Hz,
// a presence peak at 670 Hz and a "tone" low-pass whose corner follows the
// Tone knob with a 20 ms glide. Stereo, in place, state in double.
class ToneFilter
{
public:
    // One biquad section in transposed direct form II, coefficients
    // normalised by a0.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;
    };

    // Sets the rate, snaps the tone to its target, clears the filter states
    // and computes all coefficients.
    void prepare(double sampleRate);

    // tone 0..1 (clamped); peakGainDb is the presence peak's gain.
    void setParameters(double tone, double peakGainDb);

    void process(float* left, float* right, int n);

    // High-pass and peak of both channels, then the low-pass.
    void updateCoefficients();
    // The low-pass of both channels from the smoothed tone.
    void updateLowPass();

    // Low-pass corner in Hz for a tone value at a sample rate.
    static double lowPassCorner(double tone, double sampleRate);

    double getSmoothedTone() const { return smoothedTone; }
    double getToneTarget() const { return toneTarget; }
    double getPeakGain() const { return peakGain; }
    // section 0 high-pass, 1 peak, 2 low-pass
    const Section& getSection(int channel, int index) const { return sections[channel][index]; }

private:
    double sampleRate = 48000.0;
    double smoothedTone = 0.45;
    double toneTarget = 0.45;
    double peakGain = 4.0;
    double coefficient = 0.1;
    bool snap = true;
    Section sections[2][3];
};
