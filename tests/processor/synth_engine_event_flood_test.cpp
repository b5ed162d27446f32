// More events at one position than an engine's event ring holds (a host's
// panic, releases gathered while the host bypasses): none is lost, so no note
// hangs, and taking them costs the audio thread no allocation.

#include <gtest/gtest.h>

#include <functional>

#include "synth_engine_test_support.h"
#include "tests/support/allocation_counter.h"

namespace
{

using namespace synth_test;

const int kChord[] = {48, 60, 64, 67};

void holdChord(SynthEngine& synth)
{
    for (int n : kChord)
        synth.noteOn(n, 100);
    renderBlocks(synth, 2);
}

// A host's panic: a note off for every key on each of 16 channels, note by
// note, so the chord's releases come after hundreds of others.
void panic(SynthEngine& synth)
{
    for (int key = 0; key < 128; ++key)
        for (int channel = 0; channel < 16; ++channel)
            synth.noteOff(key);
}

TEST(SynthEngineEventFlood, ReleasesAreNeverLost)
{
    struct Case
    {
        const char* what;
        float mix;
        bool pedal;  // the chord is held by the sustain pedal as well
        std::function<void(SynthEngine&)> flood;
    };
    const Case cases[] = {
        {"panic of 2048 note offs, layer A alone", 0.0f, false, panic},
        {"panic of 2048 note offs, both layers", 0.5f, false, panic},
        {"panic of 2048 note offs, layer B alone", 1.0f, false, panic},
        {"150 note on/off pairs, then the chord's note offs", 0.5f, false,
         [](SynthEngine& s) {
             for (int i = 0; i < 150; ++i)
             {
                 s.noteOn(70 + i % 40, 90);
                 s.noteOff(70 + i % 40);
             }
             for (int n : kChord)
                 s.noteOff(n);
         }},
        {"300 other releases (a bypass), then the chord's", 1.0f, false,
         [](SynthEngine& s) {
             for (int i = 0; i < 300; ++i)
                 s.noteOff(70 + i % 50);
             for (int n : kChord)
                 s.noteOff(n);
         }},
        {"the chord's note offs, 300 other releases, then pedal up", 0.5f, true,
         [](SynthEngine& s) {
             for (int n : kChord)
                 s.noteOff(n);
             for (int i = 0; i < 300; ++i)
                 s.noteOff(70 + i % 50);
             s.setSustain(false);
         }},
        {"300 other releases, then all notes off", 1.0f, false,
         [](SynthEngine& s) {
             for (int i = 0; i < 300; ++i)
                 s.noteOff(70 + i % 50);
             s.allNotesOff();
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SynthEngine synth;
        prepareWith(synth, soundValues({{"mix", c.mix}}));
        renderBlocks(synth, 1);
        if (c.pedal)
            synth.setSustain(true);
        holdChord(synth);
        ASSERT_GT(heldVoices(*synth.engineA()), 0);
        if (c.mix > 0.0f)
        {
            ASSERT_GT(heldVoices(*synth.engineB()), 0);
        }

        // All at one position: nothing renders in between.
        const long allocations = orvel::test::countAllocations([&] { c.flood(synth); });
        if (orvel::test::allocationsCounted())
        {
            EXPECT_EQ(allocations, 0);
        }
        for (int key = 0; key < 128; ++key)
            EXPECT_EQ(synth.mappedNote(key), -1) << "key " << key;

        renderBlocks(synth, 1);
        EXPECT_EQ(heldVoices(*synth.engineA()), 0);
        EXPECT_EQ(heldVoices(*synth.engineB()), 0);
        EXPECT_FALSE(synth.engineA()->sustain);
        EXPECT_FALSE(synth.engineB()->sustain);
        // The releases die away: nothing is left sounding.
        renderBlocks(synth, static_cast<int>(8.0 * kRate / kBlock));
        EXPECT_EQ(activeVoices(*synth.engineA()), 0);
        EXPECT_EQ(activeVoices(*synth.engineB()), 0);
    }
}

TEST(SynthEngineEventFlood, NotesOfAFloodStillPlayInOrder)
{
    // 300 note ons at one position: the last notes, which arrive after the
    // ring has filled, still start, and a note map entry is kept for each.
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 1.0f}}));
    renderBlocks(synth, 1);
    for (int i = 0; i < 300; ++i)
    {
        synth.noteOn(i % 128, 100);
        synth.noteOff(i % 128);
    }
    synth.noteOn(72, 100);
    EXPECT_EQ(synth.mappedNote(72), 72);
    renderBlocks(synth, 1);
    EXPECT_GT(heldVoices(*synth.engineA(), 72), 0);
    EXPECT_GT(heldVoices(*synth.engineB(), 72), 0);
    EXPECT_EQ(heldVoices(*synth.engineA()), heldVoices(*synth.engineA(), 72));
    EXPECT_EQ(heldVoices(*synth.engineB()), heldVoices(*synth.engineB(), 72));
}

} // namespace
