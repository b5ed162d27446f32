// SynthEngine on the audio thread allocates nothing once the first block has
// been rendered: notes, pedal, bend, parameter changes (the mix going to 0
// and back included) and patch hand-overs.

#include <gtest/gtest.h>

#include <vector>

#include "support/allocation_counter.h"
#include "synth_engine_test_support.h"

namespace
{

using namespace synth_test;

TEST(SynthEngineAllocations, BusySessionAllocatesNothingAfterTheFirstBlock)
{
    // Without replaceable allocation functions, the count would mean nothing.
    if (!orvel::test::allocationsCounted())
        GTEST_SKIP() << "allocation functions cannot be replaced in this build";

    // Everything the feeder would make is made before counting starts.
    constexpr int kHandovers = 40;
    // All handovers are built before counting. Every third one also carries layer A. Even ones get
    // layer-B gain 1.0 + i * 0.01 (1.2 for i = 20) and odd ones -1.0.
    std::vector<PatchHandover> handovers(kHandovers);
    for (int i = 0; i < kHandovers; ++i)
    {
        if (i % 3 == 0)
            handovers[static_cast<size_t>(i)].layerA = namedPatch("A");
        handovers[static_cast<size_t>(i)].layerB = namedPatch("B");
        handovers[static_cast<size_t>(i)].layerBGain = i % 2 == 0 ? 1.0 + i * 0.01 : -1.0;
    }
    // Twelve settings vectors (four mixes times three pitches). They include mix 0, so the mix
    // goes to zero and back inside the counted loop.
    std::vector<std::vector<float>> settings;
    for (float mix : {0.5f, 0.0f, 0.3f, 1.0f})
        for (float pitch : {0.0f, 0.5f, 1.0f})
            settings.push_back(soundValues({{"mix", mix}, {"b_pitch", pitch}, {"tone", pitch},
                                            {"ensemble", mix}, {"space", 1.0f - mix}, {"volume", 0.6f}}));

    SynthEngine synth;
    prepareWith(synth, settings[0]);
    orvel::fm::ScopedFlushToZero flushToZero;
    std::vector<float> left(kBlock), right(kBlock);
    // The first block renders outside the count, since only later blocks must not allocate.
    synth.render(left.data(), right.data(), kBlock);

    const long count = orvel::test::countAllocations([&] {
        for (int step = 0; step < 400; ++step)
        {
            // Keys run from 36 to 83 in steps of 7 modulo 48. Odd steps release the previous
            // step's key, so step 3 releases 50.
            const int key = 36 + (step * 7) % 48;
            synth.noteOn(key, 40 + step % 80);
            if (step % 2 == 1)
                synth.noteOff(36 + ((step - 1) * 7) % 48);
            // The pedal goes down at steps 0, 22, 44… and up at 11, 33….
            if (step % 11 == 0)
                synth.setSustain(step % 22 == 0);
            // Bend cycles through -1, -0.5, 0 and 0.5.
            if (step % 5 == 0)
                synth.pitchBend((step % 20) / 10.0 - 1.0);
            if (step % 37 == 0)
                synth.allNotesOff();
            if (step % 13 == 0)
                synth.setParameters(settings[static_cast<size_t>(step / 13) % settings.size()]);
            // Steps 0, 9 … 351 install each of the 40 handovers once.
            if (step % 9 == 0 && step / 9 < kHandovers)
                synth.installHandover(handovers[static_cast<size_t>(step / 9)]);
            synth.render(left.data(), right.data(), kBlock);
            if (step % 4 == 0)
                synth.collectGarbage();
        }
    });
    EXPECT_EQ(count, 0);
    for (auto& h : handovers)
    {
        // Every handover must have been taken. Clearing happens after counting, so its frees do
        // not count.
        EXPECT_FALSE(h.isPending());
        h.clear();
    }
}

} // namespace
