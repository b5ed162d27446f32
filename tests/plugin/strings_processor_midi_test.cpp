// MIDI dispatch inside processBlock: sample positions, the channel filter, the
// messages that reach the synth engine and the controller FIFO.

#include <gtest/gtest.h>

#include "plugin/processor_test_support.h"

using namespace plugin_test;
using juce::MidiMessage;

namespace
{

// Index of the first sample of the block that is not exactly zero, or -1.
int firstSound(const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (b.getSample(0, i) != 0.0f || b.getSample(1, i) != 0.0f)
            return i;
    return -1;
}

} // namespace

TEST(StringsProcessorMidi, EventPositionsAreClampedToTheBlock)
{
    // Negative positions play at 0; positions beyond the block at its end.
    auto reference = preparedProcessor();
    const auto atZero = runBlock(*reference, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), 0}});

    auto early = preparedProcessor();
    const auto negative = runBlock(*early, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), -40}});
    EXPECT_TRUE(sameAudio(atZero, negative));
    EXPECT_GE(firstSound(negative), 0);

    auto late = preparedProcessor();
    const auto beyond = runBlock(*late, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), kBlock + 500}});
    EXPECT_EQ(firstSound(beyond), -1) << "the note came after the block's audio";
    EXPECT_EQ(heldVoicesA(*late, 60), 0) << "not yet taken by the engine";

    // The next block sounds as if the note came at its start.
    auto next = preparedProcessor();
    runBlock(*next);
    const auto nextStart = runBlock(*next, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), 0}});
    EXPECT_TRUE(sameAudio(runBlock(*late), nextStart));
}

TEST(StringsProcessorMidi, AudioBeforeAnEventIsRenderedFirst)
{
    // A note on in mid-block: silence up to it, sound from it on (a position
    // taken as is, not rounded to a slice).
    for (int position : {1, 37, 128, 200})
    {
        auto p = preparedProcessor();
        const auto b = runBlock(*p, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), position}});
        const int first = firstSound(b);
        EXPECT_GE(first, position) << position;
        EXPECT_NE(first, -1) << position;

        // Same result as two blocks split at the event.
        auto split = preparedProcessor();
        const auto head = runBlock(*split, {}, position);
        const auto tail = runBlock(*split, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), 0}}, kBlock - position);
        bool same = true;
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < position; ++i)
                same = same && head.getSample(c, i) == b.getSample(c, i);
            for (int i = position; i < kBlock; ++i)
                same = same && tail.getSample(c, i - position) == b.getSample(c, i);
        }
        EXPECT_TRUE(same) << position;
    }
}

TEST(StringsProcessorMidi, EventsAtOnePositionFollowBufferOrder)
{
    // Off then on at the same position: the note is held; on then off: not.
    auto onLast = preparedProcessor();
    runBlock(*onLast, {{MidiMessage::noteOff(1, 64), 50}, {MidiMessage::noteOn(1, 64, (juce::uint8)90), 50}});
    runBlock(*onLast);
    EXPECT_GT(heldVoicesA(*onLast, 64), 0);

    auto offLast = preparedProcessor();
    runBlock(*offLast, {{MidiMessage::noteOn(1, 64, (juce::uint8)90), 50}, {MidiMessage::noteOff(1, 64), 50}});
    runBlock(*offLast);
    EXPECT_EQ(heldVoicesA(*offLast, 64), 0);
}

TEST(StringsProcessorMidi, ChannelFilter)
{
    struct Case
    {
        int chosen;       // 0 = all
        int noteChannel;
        bool played;
    };
    const Case cases[] = {{0, 1, true}, {0, 16, true}, {5, 5, true}, {5, 3, false}, {16, 16, true}, {1, 2, false}};
    for (const auto& c : cases)
    {
        auto p = preparedProcessor();
        p->getMidiControl().channel = c.chosen;
        const auto b = runBlock(*p, {{MidiMessage::noteOn(c.noteChannel, 62, (juce::uint8)100), 100}});
        runBlock(*p);
        EXPECT_EQ(heldVoicesA(*p, 62) > 0, c.played) << "chosen " << c.chosen << ", note on channel " << c.noteChannel;
    }

    // A filtered event still splits the render: the result equals a block
    // split at the same position by a message that does nothing.
    auto filtered = preparedProcessor();
    filtered->getMidiControl().channel = 5;
    auto plain = preparedProcessor();
    plain->getMidiControl().channel = 5;
    runBlock(*filtered, {{MidiMessage::noteOn(5, 60, (juce::uint8)100), 0}});
    runBlock(*plain, {{MidiMessage::noteOn(5, 60, (juce::uint8)100), 0}});
    EXPECT_TRUE(sameAudio(runBlock(*filtered, {{MidiMessage::noteOn(3, 67, (juce::uint8)100), 120}}),
                          runBlock(*plain, {{MidiMessage::midiClock(), 120}})));

    // A system message has no channel: it passes the filter and does nothing.
    auto system = preparedProcessor();
    system->getMidiControl().channel = 5;
    auto reference = preparedProcessor();
    reference->getMidiControl().channel = 5;
    const auto withClock = runBlock(*system, {{MidiMessage::midiClock(), 10}, {MidiMessage::noteOn(5, 60, (juce::uint8)100), 20}});
    const auto without = runBlock(*reference, {{MidiMessage::noteOn(5, 60, (juce::uint8)100), 20}});
    EXPECT_TRUE(sameAudio(withClock, without));
    EXPECT_EQ(system->getMidiControl().controllersWaiting(), 0);
}

TEST(StringsProcessorMidi, NoteOnWithVelocityZeroIsANoteOff)
{
    auto p = preparedProcessor();
    runBlock(*p, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), 0}});
    runBlock(*p);
    ASSERT_GT(heldVoicesA(*p, 60), 0);
    runBlock(*p, {{MidiMessage::noteOn(1, 60, (juce::uint8)0), 10}});
    runBlock(*p);
    EXPECT_EQ(heldVoicesA(*p, 60), 0);
}

TEST(StringsProcessorMidi, PitchWheelValues)
{
    struct Case
    {
        int wheel;
        double bend;
    };
    const Case cases[] = {{0, -1.0}, {8192, 0.0}, {16383, 8191.0 / 8192.0}, {4096, -0.5}, {12288, 0.5}};
    for (const auto& c : cases)
    {
        auto p = preparedProcessor();
        runBlock(*p, {{MidiMessage::pitchWheel(1, c.wheel), 3}});
        runBlock(*p);
        EXPECT_DOUBLE_EQ(engineA(*p).bend, c.bend) << c.wheel;
    }
}

TEST(StringsProcessorMidi, PedalAndAllNotesOff)
{
    auto p = preparedProcessor();
    runBlock(*p, {{MidiMessage::controllerEvent(1, 64, 127), 0}, {MidiMessage::noteOn(1, 60, (juce::uint8)100), 1}});
    runBlock(*p, {{MidiMessage::noteOff(1, 60), 0}});
    EXPECT_TRUE(engineA(*p).sustain);
    runBlock(*p, {{MidiMessage::controllerEvent(1, 64, 10), 0}});
    runBlock(*p);
    EXPECT_FALSE(engineA(*p).sustain);

    for (const auto& off : {MidiMessage::allNotesOff(1), MidiMessage::allSoundOff(1)})
    {
        runBlock(*p, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), 0}, {MidiMessage::noteOn(1, 67, (juce::uint8)100), 0}});
        runBlock(*p);
        ASSERT_GT(heldVoicesA(*p), 0);
        runBlock(*p, {{off, 5}});
        runBlock(*p);
        EXPECT_EQ(heldVoicesA(*p), 0) << off.getDescription();
    }
    // None of these went to the controller FIFO.
    EXPECT_EQ(p->getMidiControl().controllersWaiting(), 0);
}

TEST(StringsProcessorMidi, OtherControllersGoToTheFifoUntilItIsFull)
{
    auto p = preparedProcessor();
    auto& control = p->getMidiControl();

    std::vector<TimedMessage> burst;
    for (int i = 0; i < 1100; ++i)
        burst.push_back({MidiMessage::controllerEvent(1, 1 + i % 60, i % 128), i * kBlock / 1100});
    runBlock(*p, burst);
    // 1024 slots keep one free: 1023 wait, the rest were dropped.
    EXPECT_EQ(control.controllersWaiting(), MidiControl::kFifoSlots - 1);

    int read = 0;
    bool inOrder = true;
    control.readControllers([&](const MidiControl::ControllerMessage& m) {
        inOrder = inOrder && m.controller == 1 + read % 60 && m.value == read % 128;
        ++read;
    });
    EXPECT_EQ(read, 1023);
    EXPECT_TRUE(inOrder);

    // Once drained, the next controller is taken again.
    runBlock(*p, {{MidiMessage::controllerEvent(2, 7, 99), 0}});
    ASSERT_EQ(control.controllersWaiting(), 1);
    control.readControllers([](const MidiControl::ControllerMessage& m) {
        EXPECT_EQ(m.controller, 7);
        EXPECT_EQ(m.value, 99);
    });
}

TEST(StringsProcessorMidi, OnScreenKeyboardNotesAreMerged)
{
    auto p = preparedProcessor();
    p->getKeyboardState().noteOn(1, 62, 0.8f);
    runBlock(*p);
    runBlock(*p);
    EXPECT_GT(heldVoicesA(*p, 62), 0);

    // Released while the host bypasses: still released.
    p->getKeyboardState().noteOff(1, 62, 0.0f);
    runBypassedBlock(*p);
    runBlock(*p);
    EXPECT_EQ(heldVoicesA(*p, 62), 0);
}
