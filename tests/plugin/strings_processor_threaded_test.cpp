// The processor driven as a host and the patch feeder drive it: blocks on one
// thread while another moves parameters, raises panics and hands patches over.

#include <gtest/gtest.h>

#include "plugin/processor_test_support.h"

#include <atomic>
#include <thread>

using namespace plugin_test;
using juce::MidiMessage;

// A feeder thread moves mix and tone, raises a panic on every 20th pass and pushes patch
// hand-overs, while this thread renders 600 blocks with notes, and every block must stay finite.
TEST(StringsProcessorThreaded, BlocksWhileParametersAndHandoversArrive)
{
    auto p = preparedProcessor();
    const orvel::fm::Patch patchA = engineA(*p).currentPatch();
    const orvel::fm::Patch patchB = p->getSynthEngine().engineB()->currentPatch();
    std::atomic<bool> done{false};
    std::atomic<int> pushed{0};

    std::thread feeder([&] {
        int pass = 0;
        // One entry is kept across passes: new patches are allocated only once the last entry has
        // been taken, so a push the ring rejects is retried on the next pass.
        PatchHandover pending;
        while (!done.load())
        {
            setParameter(*p, "mix", (pass % 3) * 0.5f);
            setParameter(*p, "tone", float(pass % 10) / 10.0f);
            if (pass % 20 == 19)
                p->getMidiControl().panicRequest.exchange(true);
            if (!pending.isPending())
            {
                pending.layerA = new orvel::fm::Patch(patchA);
                pending.layerB = new orvel::fm::Patch(patchB);
                // The layer B gain alternates between 1.0 and -1.0 from one pass to the next.
                pending.layerBGain = pass % 2 == 0 ? 1.0 : -1.0;
            }
            if (p->getHandoverRing().push(pending))
                ++pushed;
            // collectGarbage runs on the feeder thread, away from the audio blocks.
            p->getSynthEngine().collectGarbage();
            ++pass;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The entry still pending when the loop stops is cleared here.
        pending.clear();
    });

    bool finite = true;
    for (int block = 0; block < 600; ++block)
    {
        std::vector<TimedMessage> messages;
        if (block % 8 == 0)
            messages.push_back({MidiMessage::noteOn(1, 48 + block % 24, (juce::uint8)100), 0});
        // Each note-off comes five blocks after its note-on and has the same pitch, since (block -
        // 5) % 24 equals the earlier block % 24.
        if (block % 8 == 5)
            messages.push_back({MidiMessage::noteOff(1, 48 + (block - 5) % 24), 10});
        finite = finite && allFinite(runBlock(*p, messages));
    }
    done = true;
    feeder.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(pushed.load(), 0);
}

// A host thread saves the state on every pass and alternates between restoring an earlier blob and
// moving tone, while this thread renders 400 blocks.
TEST(StringsProcessorThreaded, StateSavedAndRestoredWhileBlocksRender)
{
    // Hosts save and restore projects on their message thread while audio runs.
    auto p = preparedProcessor();
    juce::MemoryBlock saved;
    setParameter(*p, "tone", 0.2f);
    // The blob saved here holds tone at 0.2, the value checked at the end.
    p->getStateInformation(saved);
    std::atomic<bool> done{false};

    std::thread host([&] {
        int pass = 0;
        while (!done.load())
        {
            juce::MemoryBlock blob;
            p->getStateInformation(blob);
            if (pass % 2 == 0)
                p->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
            else
                setParameter(*p, "tone", 0.9f);
            ++pass;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    bool finite = true;
    for (int block = 0; block < 400; ++block)
    {
        std::vector<TimedMessage> messages;
        if (block % 10 == 0)
            messages.push_back({MidiMessage::noteOn(1, 60 + block % 12, (juce::uint8)100), 0});
        if (block % 10 == 7)
            messages.push_back({MidiMessage::noteOff(1, 60 + (block - 7) % 12), 0});
        finite = finite && allFinite(runBlock(*p, messages));
    }
    done = true;
    host.join();
    EXPECT_TRUE(finite);

    // Once the host thread has joined, restoring the blob must bring tone back to 0.2 within 1e-6,
    // whatever the passes left it at.
    p->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_NEAR(p->getParameterState().getParameter("tone")->getValue(), 0.2f, 1e-6f);
}
