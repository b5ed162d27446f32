// processBlock allocates nothing after its first block: not with MIDI, not
// with parameter changes, not while hand-overs are installed.

#include <gtest/gtest.h>

#include "plugin/processor_test_support.h"
#include "support/allocation_counter.h"

using namespace plugin_test;
using juce::MidiMessage;

TEST(StringsProcessorAllocations, NoneAfterTheFirstBlock)
{
    if (!orvel::test::allocationsCounted())
        GTEST_SKIP() << "allocations are not counted in this build";

    auto p = preparedProcessor();
    setParameter(*p, "mix", 0.5f);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::AudioBuffer<float> mono(1, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    // Reserving room once keeps the MidiBuffer's storage from growing as the loop refills it;
    // together with this first uncounted block, it keeps set-up out of the counted calls.
    p->processBlock(buffer, midi);  // the first block may set things up

    // Everything a busy session sends, prepared outside the counted calls.
    const orvel::fm::Patch patchA = engineA(*p).currentPatch();
    const orvel::fm::Patch patchB = p->getSynthEngine().engineB()->currentPatch();
    long allocations = 0;
    for (int block = 0; block < 400; ++block)
    {
        midi.clear();
        // Keys run from 48 to 83 in steps of 7 modulo 36; block 5, for example, gives 48 + 35 =
        // 83.
        const int note = 48 + (block * 7) % 36;
        midi.addEvent(MidiMessage::noteOn(1, note, (juce::uint8)(40 + block % 80)), block % kBlock);
        if (block % 3 == 0)
            midi.addEvent(MidiMessage::noteOff(1, 48 + ((block - 9) * 7 % 36 + 36) % 36), (block * 5) % kBlock);
        // Walks the wheel over its whole 0 to 16383 range.
        midi.addEvent(MidiMessage::pitchWheel(1, (block * 611) % 16384), 17);
        // Sustain pedal down for 20 blocks, then up for 20.
        midi.addEvent(MidiMessage::controllerEvent(1, 64, block % 40 < 20 ? 127 : 0), 33);
        midi.addEvent(MidiMessage::controllerEvent(1, 1, block % 128), 90);
        // All notes off at blocks 50, 147, 244 and 341.
        if (block % 97 == 50)
            midi.addEvent(MidiMessage::allNotesOff(1), 200);

        // Knobs move, the mix crosses 0 and back, layer B changes pitch.
        setParameter(*p, "tone", float(block % 50) / 50.0f);
        // Each 120 blocks: mix 0.5 for 60, then 0 for 30, then 1 for 30.
        setParameter(*p, "mix", block % 120 < 60 ? 0.5f : (block % 120 < 90 ? 0.0f : 1.0f));
        setParameter(*p, "b_pitch", float(block % 5) / 4.0f);
        setParameter(*p, "volume", 0.5f + float(block % 10) / 40.0f);
        if (block % 25 == 0)
        {
            PatchHandover entry;
            // The patches are allocated here, outside the counted call.
            entry.layerA = new orvel::fm::Patch(patchA);
            entry.layerB = new orvel::fm::Patch(patchB);
            // Blocks 0, 50, 100 and so on push a gain of 1.5; blocks 25, 75 and so on push -1.0.
            entry.layerBGain = block % 50 == 0 ? 1.5 : -1.0;
            p->getHandoverRing().push(entry);
            // The feeder's garbage collection, outside the audio thread.
            p->getSynthEngine().collectGarbage();
        }
        if (block == 200)
            p->getMidiControl().panicRequest = true;
        if (block % 200 == 100)
            p->getMidiControl().readControllers([](const MidiControl::ControllerMessage&) {});

        // Every tenth block (9, 19, ...) uses the one-channel buffer, so a change of channel count
        // must not allocate either.
        auto& target = block % 10 == 9 ? mono : buffer;
        // Only processBlock itself is counted.
        allocations += orvel::test::countAllocations([&] { p->processBlock(target, midi); });
    }
    EXPECT_EQ(allocations, 0);
}

TEST(StringsProcessorAllocations, NoneWhileBypassed)
{
    if (!orvel::test::allocationsCounted())
        GTEST_SKIP() << "allocations are not counted in this build";
    auto p = preparedProcessor();
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    p->processBlock(buffer, midi);
    long allocations = 0;
    for (int block = 0; block < 50; ++block)
    {
        midi.clear();
        midi.addEvent(MidiMessage::noteOff(1, 60 + block % 12), 5);
        midi.addEvent(MidiMessage::controllerEvent(1, 64, 0), 6);
        allocations += orvel::test::countAllocations([&] { p->processBlockBypassed(buffer, midi); });
    }
    EXPECT_EQ(allocations, 0);
}
