/*
 * Loads a VST3 bundle as a JUCE plug-in instance with one stereo output and renders it block by
 * block. On any construction failure instance stays null and errorText says why; findParameter,
 * setParameter and render use instance without checking it. Parameters are looked up by the
 * wrapper's hashed VST3 id, and render turns timed note events into per-block MIDI for renderMidi,
 * which owns the block loop.
 */
#include "plugin_session.h"

#include <algorithm>
#include <cmath>

namespace test_host
{

PluginSession::PluginSession(const juce::String& bundlePath, double rate, int block, bool offline)
    : sampleRate(rate), blockSize(block)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> types;
    for (int i = 0; i < formats.getNumFormats(); ++i)
        formats.getFormat(i)->findAllTypesForFile(types, bundlePath);
    if (types.isEmpty())
    {
        errorText = "no VST3 plug-in found in " + bundlePath;
        return;
    }
    // On failure the format manager writes its reason into errorText and returns null.
    instance = formats.createPluginInstance(*types[0], sampleRate, blockSize, errorText);
    if (instance == nullptr)
        return;

    // Only an output bus is listed, so the layout asks for no audio input at all.
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!instance->setBusesLayout(layout))
    {
        errorText = "the plug-in refuses a stereo output";
        // Dropping the instance on a refused layout leaves the session unloaded rather than half
        // set up.
        instance.reset();
        return;
    }
    // Rate, realtime flag, then prepareToPlay: the offline mode is in place before the plug-in
    // prepares.
    instance->setRateAndBufferSizeDetails(sampleRate, blockSize);
    instance->setNonRealtime(offline);
    instance->prepareToPlay(sampleRate, blockSize);
}

juce::String PluginSession::vst3IdFor(const juce::String& id)
{
    // The wrapper hashes the parameter id and clears the sign bit.
    const auto hash = static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu;
    return juce::String(hash);
}

juce::AudioProcessorParameter* PluginSession::findParameter(const juce::String& id)
{
    const juce::String wanted = vst3IdFor(id);
    // The first parameter whose id matches wins; null when none does.
    for (auto* p : instance->getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            if (withId->getParameterID() == wanted)
                return p;
    return nullptr;
}

bool PluginSession::setParameter(const juce::String& id, float value)
{
    auto* p = findParameter(id);
    if (p == nullptr)
        return false;
    p->setValueNotifyingHost(value);
    return true;
}

StereoAudio PluginSession::render(const std::vector<NoteEvent>& events, double seconds,
                                  const std::function<void(double)>& beforeBlock)
{
    // A stable sort keeps events with equal times in the caller's order, so a note off listed
    // after its note on at the same instant stays after it.
    std::vector<NoteEvent> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.seconds < b.seconds; });
    size_t next = 0;
    return renderMidi(seconds, [&](int start, int n, juce::MidiBuffer& midi) {
        while (next < sorted.size())
        {
            // Example: 0.7 s at 48000 Hz is sample 33600; the block starting at 33536 takes it at
            // offset 64.
            const auto position = static_cast<int>(std::lround(sorted[next].seconds * sampleRate));
            if (position >= start + n)
                break;
            const auto& e = sorted[next];
            const auto message = e.velocity > 0
                                     ? juce::MidiMessage::noteOn(1, e.note, static_cast<juce::uint8>(e.velocity))
                                     : juce::MidiMessage::noteOff(1, e.note);
            // The clamp puts an event timed before the first block at offset 0.
            midi.addEvent(message, std::max(0, position - start));
            ++next;
        }
        // Called after this block's MIDI is gathered and before processBlock, with the block's
        // start in seconds.
        if (beforeBlock)
            beforeBlock(double(start) / sampleRate);
    });
}

StereoAudio PluginSession::renderMidi(double seconds, const std::function<void(int, int, juce::MidiBuffer&)>& blockMidi)
{
    // Example: 2.5 s at 48000 Hz gives 120000 samples; with blocks of 256 the last block holds
    // 192.
    const int total = static_cast<int>(std::lround(seconds * sampleRate));
    StereoAudio out;
    out.left.assign(static_cast<size_t>(total), 0.0f);
    out.right.assign(static_cast<size_t>(total), 0.0f);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min(blockSize, total - start);
        buffer.setSize(2, n, false, false, true);
        // The buffer is reused, so clearing it keeps the previous block's output from being fed
        // back in as input.
        buffer.clear();
        midi.clear();
        blockMidi(start, n, midi);
        instance->processBlock(buffer, midi);
        std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + n, out.left.begin() + start);
        std::copy(buffer.getReadPointer(1), buffer.getReadPointer(1) + n, out.right.begin() + start);
    }
    return out;
}

} // namespace test_host
