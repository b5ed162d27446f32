#pragma once

// One instance of the built plug-in, loaded from its VST3 bundle through
// JUCE's VST3 hosting, and offline renders of timed MIDI through it.
//
// Threads: the main thread only, after a juce::ScopedJuceInitialiser_GUI.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace test_host
{

struct NoteEvent
{
    double seconds = 0.0;  // time from the start of the render
    int note = 60;
    int velocity = 100;    // 0 = note off
};

struct StereoAudio
{
    std::vector<float> left;
    std::vector<float> right;
};

class PluginSession
{
public:
    // Loads the first plug-in of the bundle. error() tells why when loaded()
    // is false. `offline` prepares it for non-realtime rendering (a bounce).
    PluginSession(const juce::String& bundlePath, double sampleRate, int blockSize, bool offline = false);

    bool loaded() const { return instance != nullptr; }
    const juce::String& error() const { return errorText; }
    juce::AudioPluginInstance& plugin() { return *instance; }

    // The hosted parameter whose VST3 id belongs to the plug-in's parameter id.
    juce::AudioProcessorParameter* findParameter(const juce::String& id);
    // Sets a parameter's normalised value; false when it does not exist.
    bool setParameter(const juce::String& id, float normalisedValue);

    // Renders `seconds` of audio in blocks, with the events at their sample
    // positions. `beforeBlock`, when given, is called with each block's start
    // time before the block is processed (to move parameters).
    StereoAudio render(const std::vector<NoteEvent>& events, double seconds,
                       const std::function<void(double)>& beforeBlock = {});

    // Renders `seconds` of audio in blocks; `blockMidi` (start sample, length,
    // buffer) fills each block's MIDI, at positions within the block, and may
    // move parameters before the block is processed.
    StereoAudio renderMidi(double seconds, const std::function<void(int, int, juce::MidiBuffer&)>& blockMidi);

    // The VST3 parameter id the plug-in wrapper gives a parameter id.
    static juce::String vst3IdFor(const juce::String& id);

private:
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String errorText;
    double sampleRate;
    int blockSize;
};

} // namespace test_host
