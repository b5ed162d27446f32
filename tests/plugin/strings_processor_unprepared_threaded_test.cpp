// Blocks that a host sends before its first prepare, while a knob moves: the
// feeder's hand-overs wait for the engines instead of being dropped with
// their patches, and the first prepare plays the knob where it ended.

#include <gtest/gtest.h>

#include "plugin/patch_threads_test_support.h"

#include "processor/core/patch_builder.h"

#include <chrono>
#include <thread>

using namespace plugin_test;

TEST(StringsProcessorUnpreparedThreaded, HandOversWaitForTheFirstPrepare)
{
    for (const bool offline : {false, true})
    {
        SCOPED_TRACE(offline ? "offline" : "live");
        StringsProcessor p;
        p.setNonRealtime(offline);
        // At least 600 blocks, and on until the feeder has seen the knob move
        // on many passes (its first pass may take a while) and holds an entry
        // that the full ring could not take (a pass may find the knob where
        // the one before left it, and push nothing).
        const int64_t passesBefore = p.getFeeder().passes.load();
        const auto filledUp = [&] {
            return p.getFeeder().passes.load() >= passesBefore + 40 && p.getFeeder().holdingEntry.load();
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int block = 0; block < 600 || (!filledUp() && std::chrono::steady_clock::now() < deadline); ++block)
        {
            setParameter(p, "swell", (block / 4) % 2 == 0 ? 0.25f : 0.75f);
            runBlock(p, {}, 64);
            if (block % 4 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(filledUp()) << "in 60 s the feeder made " << p.getFeeder().passes.load() - passesBefore
                                << " passes (40 wanted) and holds " << (p.getFeeder().holdingEntry.load() ? "an" : "no")
                                << " entry";
        setParameter(p, "swell", 0.6f);

        // The ring filled up and kept what it was given: every entry still
        // owns its patches (a layer A patch for a knob move, a layer B patch
        // when the first preset came with it).
        PatchHandover entry;
        int waiting = 0;
        while (p.getHandoverRing().pop(entry))
        {
            ++waiting;
            EXPECT_TRUE(entry.layerA != nullptr || entry.layerB != nullptr) << "entry " << waiting;
            entry.clear();
        }
        EXPECT_EQ(waiting, HandoverRing::kSlots - 1) << p.getFeeder().entriesPushed.load() << " pushed in " << p.getFeeder().passes.load() - passesBefore << " passes";

        p.setRateAndBufferSizeDetails(kRate, kBlock);
        p.prepareToPlay(kRate, kBlock);
        ASSERT_TRUE(settle(p));
        EXPECT_TRUE(currentJson(p.getSynthEngine().engineA())
                    == [&] {
                           auto patch = PatchBuilder::buildLayerA(soundValues(p));
                           patch.sanitise();
                           return orvel::fm::Patch::toJson(patch);
                       }());
    }
}
