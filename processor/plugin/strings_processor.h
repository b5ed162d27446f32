#pragma once

// The plug-in's audio processor: the object JUCE's VST3 client creates for each
// instance and drives from the host. It owns the parameter state, the synth
// engine, the MIDI settings and controller FIFO, the output fade gate and the
// patch hand-over ring; it answers the host's fixed questions and runs the
// audio path (sync step, sample-accurate MIDI dispatch, synth engine, gate).
//
// Threads: construction, destruction, the state calls and the editor on the
// message thread; prepareToPlay from the host's activation (never while a
// block is processed); processBlock, processBlockBypassed and syncToEngine on
// the audio thread. The hand-over ring is written by the patch feeder and read
// here without a lock.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "processor/core/fade_gate.h"
#include "processor/core/patch_handover.h"
#include "processor/core/synth_engine.h"
#include "processor/plugin/midi_control.h"

class StringsProcessor : public juce::AudioProcessor
{
public:
    StringsProcessor();
    ~StringsProcessor() override;

    // ---- Host answers ----
    const juce::String getName() const override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override;
    void changeProgramName(int, const juce::String&) override {}
    double getTailLengthSeconds() const override { return 20.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    // The scaled strings panel (built with the editor).
    juce::AudioProcessorEditor* createEditor() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void releaseResources() override {}

    // ---- Audio ----
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // While the host bypasses the plug-in: silence, but the releases in the
    // block (note offs, pedal up, all notes off) still reach the engines, so no
    // note hangs when the bypass ends.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    // Start of every block and end of prepareToPlay: takes a panic request,
    // sends the sound parameters to the engine when any changed, and installs
    // the waiting patch hand-overs.
    void syncToEngine();

    // ---- State ----
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // ---- Parameters ----
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    // Value texts: a whole percent without unit (the table's continuous rows),
    // and with " %" (the mutate amount). Halves round up.
    static juce::String percentValueText(float value, int maximumLength);
    static juce::String amountValueText(float value, int maximumLength);

    // ---- What the rest of the plug-in reaches ----
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }
    SynthEngine& getSynthEngine() { return synth; }
    juce::AudioProcessorValueTreeState& getParameterState() { return parameters; }
    // The parameters of the sound table's rows, in table order.
    const std::vector<juce::RangedAudioParameter*>& getSoundParameters() const { return soundParameters; }
    juce::RangedAudioParameter* getLayerBParameter() const { return layerBParameter; }
    MidiControl& getMidiControl() { return midiControl; }
    FadeGate& getFadeGate() { return fadeGate; }
    HandoverRing& getHandoverRing() { return handoverRing; }

    // For tests and diagnostics: the values last sent to the synth engine
    // (-1 = nothing sent since the last prepare) and how often they were sent.
    const std::vector<float>& getLastSentValues() const { return lastSent; }
    int64_t getParameterSendCount() const { return parameterSends; }

    // ---- Patch threads ----
    // The feeder (patches to the audio thread) and the layer B worker (the
    // layer B patch: presets, MUTATE, undo, restore), both running from the
    // end of construction to the start of destruction.
    class Feeder;
    class BWorker;
    Feeder& getFeeder() { return *feeder; }
    BWorker& getWorker() { return *worker; }

    // Loads a user preset's layer B part: its patch text, or the preset that
    // "layer_b" names when the text is empty.
    void restoreLayerB(const juce::String& patchText);

    // Whether layer B or feeder work is under way that the next blocks should
    // play: a worker command or a "layer_b" change not yet handled, a sound
    // parameter value the feeder has not read yet, a patch in the feeder's
    // mailbox, a rebuild requested, a pass in progress or an entry held.
    bool patchWorkUnderWay() const;

    // State type of the parameter state and root tag of the saved state.
    static constexpr const char* kStateType = "ORVEL_STRINGS";

private:
    bool passesChannelFilter(const juce::MidiMessage& message) const;
    void dispatch(const juce::MidiMessage& message);
    void renderSlice(float* left, float* right, int from, int to);
    // Offline rendering only (blocks and prepare): waits (bounded) for the
    // patch work under way and installs its hand-overs, so a bounce plays the
    // sound it was set up with from its first sample.
    void waitForPatchWork();
    // Offline: installs every waiting hand-over as one (the newest patches and
    // gain; the ones they replace are freed here), so the engines take the
    // same installs however the feeder's passes fell between blocks.
    void installHandoversMerged();

    juce::MidiKeyboardState keyboardState;
    SynthEngine synth;
    juce::AudioProcessorValueTreeState parameters;
    std::vector<juce::RangedAudioParameter*> soundParameters;
    std::vector<float> lastSent;
    std::vector<float> scratch;
    juce::RangedAudioParameter* layerBParameter = nullptr;
    MidiControl midiControl;
    FadeGate fadeGate;
    HandoverRing handoverRing;
    int64_t parameterSends = 0;
    // Set by an offline prepare until the first block has started the
    // engine at its targets.
    bool offlineStartPending = false;
    // Started in this order's reverse (worker, then feeder) and stopped
    // worker first, by the destructor.
    std::unique_ptr<Feeder> feeder;
    std::unique_ptr<BWorker> worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StringsProcessor)
};
