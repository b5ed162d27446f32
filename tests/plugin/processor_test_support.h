#pragma once

// Helpers for the StringsProcessor tests: a prepared processor, blocks with
// MIDI at given positions, parameter writes by id and views of engine A.
//
// Threads: the test's threads; runBlock and installPatchWork from one thread
// at a time (it plays the host's audio thread), setParameter from any.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fm/engine.h"
#include "processor/plugin/patch_feeder.h"
#include "processor/plugin/strings_processor.h"
#include "tests/support/engine_voices.h"
#include "tests/support/ran_out_wait.h"

#include <chrono>
#include <string>
#include <thread>

namespace plugin_test
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct TimedMessage
{
    juce::MidiMessage message;
    int position = 0;
};

// The longest installPatchWork waits: the first preset's level measurement
// (after the wavetable banks, the first time in a process) takes seconds at
// most in a sanitized build on a busy machine.
constexpr std::chrono::seconds kPatchWorkBound{120};

// Waits, without rendering, until the layer B worker and the feeder have
// handed over what they had to do (the first preset, the patches of the last
// prepare) and installs it, so tests start from a quiet processor. A wait
// that runs out is a test failure, and ends the waiting of the test's later
// waits (ran_out_wait.h): a test that makes many processors fails within one
// bound when the patch work never ends.
inline void installPatchWork(StringsProcessor& p)
{
    const char* const what = "the layer B worker and the feeder to hand over their patch work";
    if (ran_out_wait::earlierRanOut())
    {
        p.syncToEngine();
        if (p.patchWorkUnderWay())
            ADD_FAILURE() << ran_out_wait::notWaited(what) << ": it was still under way";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kPatchWorkBound;
    auto passesDone = [&p](int64_t passes) { return p.getFeeder().passes.load() >= passes; };
    for (;;)
    {
        while (p.patchWorkUnderWay() && std::chrono::steady_clock::now() < deadline)
        {
            p.syncToEngine();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int64_t passes = p.getFeeder().passes.load() + 2;
        while (!passesDone(passes) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        p.syncToEngine();
        if (!p.patchWorkUnderWay())
            return;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ran_out_wait::noteRanOut(std::string(what) + " (" + std::to_string(kPatchWorkBound.count()) + " s)");
            ADD_FAILURE() << "the layer B worker and the feeder still had patch work under way after "
                          << kPatchWorkBound.count() << " s";
            return;
        }
    }
}

inline std::unique_ptr<StringsProcessor> preparedProcessor(int blockSize = kBlock, double rate = kRate)
{
    auto p = std::make_unique<StringsProcessor>();
    p->setRateAndBufferSizeDetails(rate, blockSize);
    p->prepareToPlay(rate, blockSize);
    installPatchWork(*p);
    return p;
}

// Sets a parameter's normalised value as a host would.
inline void setParameter(StringsProcessor& p, const char* id, float value)
{
    p.getParameterState().getParameter(id)->setValueNotifyingHost(value);
}

// One block through processBlock with the given messages; returns the buffer.
inline juce::AudioBuffer<float> runBlock(StringsProcessor& p, const std::vector<TimedMessage>& messages = {},
                                         int numSamples = kBlock, int channels = 2)
{
    juce::AudioBuffer<float> buffer(channels, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const auto& m : messages)
        midi.addEvent(m.message, m.position);
    p.processBlock(buffer, midi);
    return buffer;
}

inline juce::AudioBuffer<float> runBypassedBlock(StringsProcessor& p, const std::vector<TimedMessage>& messages = {},
                                                 int numSamples = kBlock)
{
    juce::AudioBuffer<float> buffer(2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(c, i, 0.5f);
    juce::MidiBuffer midi;
    for (const auto& m : messages)
        midi.addEvent(m.message, m.position);
    p.processBlockBypassed(buffer, midi);
    return buffer;
}

inline const orvel::fm::Engine& engineA(StringsProcessor& p)
{
    return *p.getSynthEngine().engineA();
}

// Voices of engine A still held by a key (any key when key < 0).
inline int heldVoicesA(StringsProcessor& p, int key = -1)
{
    return engine_voices::count(engineA(p), key, true);
}

inline float peak(const juce::AudioBuffer<float>& b, int channel, int from = 0, int to = -1)
{
    if (to < 0)
        to = b.getNumSamples();
    float m = 0.0f;
    for (int i = from; i < to; ++i)
        m = std::max(m, std::fabs(b.getSample(channel, i)));
    return m;
}

inline bool allFinite(const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite(b.getSample(c, i)))
                return false;
    return true;
}

inline bool sameAudio(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}

} // namespace plugin_test
