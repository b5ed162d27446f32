#pragma once

// Helpers for the MidiControl tests: a MidiControl on a processor's parameters
// with its own settings file in a temporary folder, MIDI learn, settings
// documents, and a listener that counts host change gestures per parameter.

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "processor/plugin/midi_control.h"
#include "processor/plugin/strings_processor.h"
#include "support/temporary_folder.h"

namespace midi_test
{

struct MidiFixture
{
    juce::TemporaryFile folder;
    StringsProcessor processor;
    std::unique_ptr<MidiControl> midi;

    MidiFixture() { folder.getFile().createDirectory(); }

    juce::File settingsFile() const { return folder.getFile().getChildFile("Settings.xml"); }

    // Builds the MidiControl under test; it reads the settings file as it is.
    MidiControl& make()
    {
        midi = std::make_unique<MidiControl>(processor, "", "", settingsFile());
        return *midi;
    }

    ~MidiFixture() { test_support::removeAll(folder.getFile()); }

    juce::RangedAudioParameter& param(const char* id) { return *processor.getParameterState().getParameter(id); }
};

// MIDI learn as a user does it: armed for `id`, then controller `cc` moves.
inline void learn(MidiControl& midi, int cc, const juce::String& id)
{
    midi.armLearn(id);
    midi.handleCC({cc, 64}, 1000.0);
}

// The IDs of every host parameter, in the processor's order.
inline std::vector<juce::String> parameterIds(const juce::AudioProcessor& processor)
{
    std::vector<juce::String> ids;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(p))
            ids.push_back(ranged->getParameterID());
    return ids;
}

// Learning at speed, as two instances at once do in the tests: round after
// round, at new controllers each round, an instance learns every parameter
// at its parity position (`role` 0 or 1), each learn a save of the file.
constexpr int kLearnRounds = 3;
constexpr int kControllersPerRound = 40;

inline int roundController(int round, size_t parameter)
{
    return round * kControllersPerRound + static_cast<int>(parameter);
}

inline void learnEveryOtherParameter(MidiControl& midi, const std::vector<juce::String>& ids, int role)
{
    for (int round = 0; round < kLearnRounds; ++round)
        for (size_t i = static_cast<size_t>(role); i < ids.size(); i += 2)
            learn(midi, roundController(round, i), ids[i]);
}

// What the file holds once both roles have learnt: every parameter at its
// controller of the last round.
inline std::map<int, juce::String> lastRoundMap(const std::vector<juce::String>& ids)
{
    std::map<int, juce::String> map;
    for (size_t i = 0; i < ids.size(); ++i)
        map[roundController(kLearnRounds - 1, i)] = ids[i];
    return map;
}

inline std::unique_ptr<juce::XmlElement> settingsXml(const juce::String& attributes, const juce::String& children = {})
{
    return juce::parseXML("<MIDI_SETTINGS " + attributes + ">" + children + "</MIDI_SETTINGS>");
}

// Counts beginChangeGesture / endChangeGesture per parameter index.
struct GestureLog : juce::AudioProcessorListener
{
    std::mutex lock;
    std::map<int, int> begins;
    std::map<int, int> ends;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++begins[index];
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++ends[index];
    }
    int beginsOf(const juce::RangedAudioParameter& p)
    {
        std::lock_guard<std::mutex> guard(lock);
        return begins[p.getParameterIndex()];
    }
    int endsOf(const juce::RangedAudioParameter& p)
    {
        std::lock_guard<std::mutex> guard(lock);
        return ends[p.getParameterIndex()];
    }
};

} // namespace midi_test
