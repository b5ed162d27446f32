// The audio path of StringsProcessor: sample-accurate MIDI dispatch into the
// synth engine, the fade gate, and what happens while the host bypasses.

#include "processor/plugin/strings_processor.h"

#include <algorithm>

bool StringsProcessor::passesChannelFilter(const juce::MidiMessage& message) const
{
    const int chosen = midiControl.channel.load(std::memory_order_relaxed);
    const int channel = message.getChannel();
    return chosen == 0 || channel < 1 || channel == chosen;
}

void StringsProcessor::dispatch(const juce::MidiMessage& m)
{
    if (m.isNoteOn(false))
    {
        fadeGate.noteOnSeen();
        synth.noteOn(m.getNoteNumber(), m.getVelocity());
    }
    else if (m.isNoteOff(true))
    {
        synth.noteOff(m.getNoteNumber());
    }
    else if (m.isPitchWheel())
    {
        synth.pitchBend((m.getPitchWheelValue() - 8192) * (1.0 / 8192.0));
    }
    else if (m.isSustainPedalOn())
    {
        synth.setSustain(true);
    }
    else if (m.isSustainPedalOff())
    {
        synth.setSustain(false);
    }
    else if (m.isAllNotesOff() || m.isAllSoundOff())
    {
        synth.allNotesOff();
    }
    else if (m.isController())
    {
        // Dropped when the FIFO is full.
        midiControl.pushController(m.getControllerNumber(), m.getControllerValue());
    }
}

void StringsProcessor::renderSlice(float* left, float* right, int from, int to)
{
    if (to > from)
        synth.render(left + from, right + from, to - from);
}

void StringsProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Before the first prepare nothing installs the patch work, so nothing
    // is waited for.
    if (isNonRealtime() && synth.engineA() != nullptr)
        waitForPatchWork();
    syncToEngine();
    if (offlineStartPending)
    {
        synth.startAtTargets();
        offlineStartPending = false;
    }

    const int numSamples = buffer.getNumSamples();
    keyboardState.processNextMidiBuffer(midi, 0, numSamples, true);

    // Hosts do send buffers without channels: nothing to read or write, but
    // the block's MIDI is still played.
    if (buffer.getNumChannels() == 0)
    {
        for (const auto event : midi)
        {
            const auto message = event.getMessage();
            if (passesChannelFilter(message))
                dispatch(message);
        }
        return;
    }

    float* left = buffer.getWritePointer(0);
    float* right = nullptr;
    if (buffer.getNumChannels() >= 2)
    {
        right = buffer.getWritePointer(1);
    }
    else
    {
        // Grows here only when the host exceeds the prepared block size.
        if (scratch.size() < static_cast<size_t>(numSamples))
            scratch.resize(static_cast<size_t>(numSamples));
        right = scratch.data();
    }

    int rendered = 0;
    for (const auto event : midi)
    {
        const int position = juce::jlimit(0, numSamples, event.samplePosition);
        if (position > rendered)
        {
            renderSlice(left, right, rendered, position);
            rendered = position;
        }
        const auto message = event.getMessage();
        if (passesChannelFilter(message))
            dispatch(message);
    }
    renderSlice(left, right, rendered, numSamples);

    fadeGate.process(left, right, numSamples);

    for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
        buffer.clear(channel, 0, numSamples);
}

void StringsProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    keyboardState.processNextMidiBuffer(midi, 0, buffer.getNumSamples(), true);

    // No sound and no new notes; only what ends notes.
    for (const auto event : midi)
    {
        const auto m = event.getMessage();
        if (!passesChannelFilter(m))
            continue;
        if (m.isNoteOff(true))
            synth.noteOff(m.getNoteNumber());
        else if (m.isSustainPedalOff())
            synth.setSustain(false);
        else if (m.isAllNotesOff() || m.isAllSoundOff())
            synth.allNotesOff();
    }

    buffer.clear();
}
