#pragma once

// The output gate that runs after the synth engine on every block: a panic
// closes it (to silence within 10 ms), and it opens again (over 5 ms) at the
// next note on, after 50 ms of quiet at gain 0, or 5 s after the panic,
// whichever comes first.
//
// Threads: process runs on the audio thread only. requestMute and noteOnSeen
// are one-shot flags that any thread may raise; process takes each once.

#include <atomic>
#include <cstdint>

class FadeGate
{
public:
    // Raise the one-shot flags (atomic exchange to true).
    void requestMute() { muteRequest.exchange(true); }
    void noteOnSeen() { noteOnFlag.exchange(true); }

    // A rate that is not positive (or NaN) gives 44100 Hz.
    void setSampleRate(double rate);
    double getSampleRate() const { return sampleRate; }

    // Applies the gate in place. `right` may be null: then only the left
    // channel is processed and measured.
    void process(float* left, float* right, int numSamples);

    bool isMuting() const { return muting; }
    float getGain() const { return gain; }

private:
    std::atomic<bool> muteRequest{false};
    std::atomic<bool> noteOnFlag{false};
    double sampleRate = 44100.0;
    bool muting = false;
    float gain = 1.0f;
    int32_t silentSamples = 0;
    int32_t elapsedSamples = 0;
};
