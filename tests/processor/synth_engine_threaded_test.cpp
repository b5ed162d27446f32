// SynthEngine with the feeder thread's garbage collection running beside the
// audio thread, as in the plug-in: the retired patches of both engines are
// freed on the other thread while hand-overs keep replacing patches.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "synth_engine_test_support.h"

namespace
{

using namespace synth_test;

// Layer A receives the same "A" patch with every hand-over, while layer B gets a new patch each
// time, named "B0" to "B299". Every third hand-over sets the layer B gain to 1.0 and the rest to
// -1.0.
TEST(SynthEngineThreaded, GarbageCollectionBesideTheAudioThread)
{
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 0.5f}}));

    constexpr int kHandovers = 300;
    std::vector<PatchHandover> handovers(kHandovers);
    for (int i = 0; i < kHandovers; ++i)
    {
        handovers[static_cast<size_t>(i)].layerA = namedPatch("A");
        handovers[static_cast<size_t>(i)].layerB = namedPatch("B" + std::to_string(i));
        handovers[static_cast<size_t>(i)].layerBGain = i % 3 == 0 ? 1.0 : -1.0;
    }
    const std::vector<float> mixes[3] = {soundValues({{"mix", 0.5f}}), soundValues({{"mix", 0.0f}}),
                                         soundValues({{"mix", 1.0f}})};

    std::atomic<bool> done{false};
    // The feeder calls collectGarbage and yields until done is set. It then collects once more
    // after the audio loop has ended, so patches retired by the last hand-overs are also freed
    // before the checks run.
    std::thread feeder([&] {
        while (!done.load())
        {
            synth.collectGarbage();
            std::this_thread::yield();
        }
        synth.collectGarbage();
    });

    {
        orvel::fm::ScopedFlushToZero flushToZero;
        std::vector<float> left(kBlock), right(kBlock);
        for (int i = 0; i < kHandovers; ++i)
        {
            synth.installHandover(handovers[static_cast<size_t>(i)]);
            // Every 40th block the mix cycles through the three values. For example, i=0 gives
            // 0.5, i=40 gives 0.0, i=80 gives 1.0 and i=120 gives 0.5 again.
            if (i % 40 == 0)
                synth.setParameters(mixes[(i / 40) % 3]);
            synth.noteOn(48 + i % 24, 100);
            synth.render(left.data(), right.data(), kBlock);
            synth.noteOff(48 + i % 24);
        }
        // Forty more blocks render with no new hand-over while the feeder is still collecting.
        synth.setParameters(mixes[0]);
        for (int i = 0; i < 40; ++i)
            synth.render(left.data(), right.data(), kBlock);
    }
    done.store(true);
    feeder.join();

    // After all 300 hand-overs, layer A still holds "A" and layer B holds the last one, "B299",
    // and no hand-over may still be pending.
    EXPECT_EQ(synth.engineA()->currentPatch().name, "A");
    EXPECT_EQ(synth.engineB()->currentPatch().name, "B" + std::to_string(kHandovers - 1));
    for (const auto& h : handovers)
        EXPECT_FALSE(h.isPending());
}

} // namespace
