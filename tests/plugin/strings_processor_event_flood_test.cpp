// Hosts that send more MIDI at one position than the engines' event rings
// hold: a panic of a note off for every key on every channel, and the
// releases of a long bypass. No release is lost, at any mix.

#include <gtest/gtest.h>

#include "plugin/processor_test_support.h"

using namespace plugin_test;
using juce::MidiMessage;

namespace
{

const int kChord[] = {48, 60, 64, 67};

int heldVoicesB(StringsProcessor& p)
{
    return engine_voices::count(*p.getSynthEngine().engineB(), -1, true);
}

std::unique_ptr<StringsProcessor> holdingChord(float mix)
{
    auto p = preparedProcessor();
    setParameter(*p, "mix", mix);
    runBlock(*p);
    std::vector<TimedMessage> on;
    for (int n : kChord)
        on.push_back({MidiMessage::noteOn(1, n, (juce::uint8)100), 0});
    runBlock(*p, on);
    runBlock(*p);
    return p;
}

// Every key's note off on each of 16 channels, all at one sample, note by
// note: the chord's releases come after hundreds of others.
std::vector<TimedMessage> panic(int position)
{
    std::vector<TimedMessage> messages;
    for (int key = 0; key < 128; ++key)
        for (int channel = 1; channel <= 16; ++channel)
            messages.push_back({MidiMessage::noteOff(channel, key), position});
    return messages;
}

} // namespace

TEST(StringsProcessorEventFlood, PanicAtOneSampleReleasesEverything)
{
    for (const float mix : {0.0f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(mix);
        auto p = holdingChord(mix);
        ASSERT_GT(heldVoicesA(*p), 0);
        if (mix > 0.0f)
        {
            ASSERT_GT(heldVoicesB(*p), 0);
        }
        runBlock(*p, panic(17));
        EXPECT_EQ(heldVoicesA(*p), 0);
        EXPECT_EQ(heldVoicesB(*p), 0);
        for (int key = 0; key < 128; ++key)
            EXPECT_EQ(p->getSynthEngine().mappedNote(key), -1) << key;
    }
}

TEST(StringsProcessorEventFlood, ManyNotesAtOnePositionEndWithTheirNoteOffs)
{
    auto p = holdingChord(0.5f);
    std::vector<TimedMessage> messages;
    for (int i = 0; i < 150; ++i)
    {
        messages.push_back({MidiMessage::noteOn(1, 70 + i % 40, (juce::uint8)90), 5});
        messages.push_back({MidiMessage::noteOff(1, 70 + i % 40), 5});
    }
    for (int n : kChord)
        messages.push_back({MidiMessage::noteOff(1, n), 5});
    runBlock(*p, messages);
    EXPECT_EQ(heldVoicesA(*p), 0);
    EXPECT_EQ(heldVoicesB(*p), 0);
}

TEST(StringsProcessorEventFlood, ReleasesAfterAFloodDuringBypassEndTheChord)
{
    struct Case
    {
        const char* what;
        bool pedal;
        std::vector<TimedMessage> last;  // after 300 releases of other notes
    };
    const Case cases[] = {
        {"note offs", false, {{MidiMessage::noteOff(1, 48), 0}, {MidiMessage::noteOff(1, 60), 0},
                              {MidiMessage::noteOff(1, 64), 0}, {MidiMessage::noteOff(1, 67), 0}}},
        {"all notes off", false, {{MidiMessage::allNotesOff(1), 0}}},
        {"pedal up", true, {{MidiMessage::noteOff(1, 48), 0}, {MidiMessage::noteOff(1, 60), 0},
                            {MidiMessage::noteOff(1, 64), 0}, {MidiMessage::noteOff(1, 67), 0},
                            {MidiMessage::controllerEvent(1, 64, 0), 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto p = preparedProcessor();
        setParameter(*p, "mix", 0.5f);
        runBlock(*p);
        std::vector<TimedMessage> on;
        if (c.pedal)
            on.push_back({MidiMessage::controllerEvent(1, 64, 127), 0});
        for (int n : kChord)
            on.push_back({MidiMessage::noteOn(1, n, (juce::uint8)100), 0});
        runBlock(*p, on);
        runBlock(*p);

        // A bypass of many blocks while other notes are played and released.
        for (int block = 0; block < 10; ++block)
        {
            std::vector<TimedMessage> others;
            for (int i = 0; i < 30; ++i)
                others.push_back({MidiMessage::noteOff(1, 80 + i), i});
            runBypassedBlock(*p, others);
        }
        runBypassedBlock(*p, c.last);
        runBlock(*p);  // bypass ends
        EXPECT_EQ(heldVoicesA(*p), 0);
        EXPECT_EQ(heldVoicesB(*p), 0);
        EXPECT_FALSE(engineA(*p).sustain);
        EXPECT_FALSE(p->getSynthEngine().engineB()->sustain);
    }
}
