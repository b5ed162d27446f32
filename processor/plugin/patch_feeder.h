#pragma once

// The patch feeder: every 5 ms (and at once when the worker publishes a new
// layer B patch) it reads the 20 sound parameters, takes the newest layer B
// patch from its mailbox, reads the MIDI bend range and tuning, rebuilds
// what changed (PatchBuilder) and pushes it as one entry into the
// processor's hand-over ring; it also frees the patches the engines retired.
// When the ring is full it keeps its entry for the next pass.
//
// Threads: run is the feeder thread. The mailbox is published to by the layer
// B worker, which then calls wakeUp; requestRebuild comes from prepareToPlay
// (message thread); stop from the thread that owns the processor. The
// counters are atomics for any reader; hasSeenValuesOf is lock-free (the
// audio thread, offline).

#include "processor/plugin/strings_processor.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "processor/core/patch_builder.h"
#include "processor/core/patch_handover.h"

class StringsProcessor::Feeder : public juce::Thread
{
public:
    explicit Feeder(StringsProcessor& owner);
    ~Feeder() override;

    void run() override;

    // Both patches are rebuilt on the next pass, which starts at once.
    void requestRebuild();

    // The next pass starts at once (the worker, after publishing a record).
    void wakeUp() { wake.signal(); }

    // Asks the thread to end and waits for it; false when that took longer
    // than `timeoutMs`. The thread is never killed.
    bool stop(int timeoutMs);

    // The worker's new layer B patches; the newest wins.
    PatchMailbox mailbox;

    // Passes completed, and whether an entry is waiting for room in the ring.
    std::atomic<int64_t> passes{0};
    std::atomic<bool> holdingEntry{false};
    // True while a pass runs (from before it reads anything until after it
    // pushed or kept its entry).
    std::atomic<bool> inPass{false};
    // Hand-over entries pushed, and those among them that carried a new layer
    // A patch, a new layer B patch, a gain.
    std::atomic<int64_t> entriesPushed{0};
    std::atomic<int64_t> layerAPushed{0};
    std::atomic<int64_t> layerBPushed{0};
    std::atomic<int64_t> gainsPushed{0};

    // Whether the last pass read these values (the owner's sound
    // parameters, compared bit for bit). Lock-free, for the audio thread.
    bool hasSeenValuesOf(const std::vector<juce::RangedAudioParameter*>& parameters) const;

    // Whether a rebuild is requested and not yet done.
    bool rebuildRequested() const { return rebuildRequest.load(); }

private:
    StringsProcessor& owner;
    juce::WaitableEvent wake;
    std::atomic<bool> rebuildRequest{false};
    PatchBuilder builder;
    PatchHandover pending;
    std::vector<float> values;
    // The values the last pass read, as float bits (none read yet: an
    // impossible pattern).
    std::unique_ptr<std::atomic<uint32_t>[]> seenBits;
    size_t seenCount = 0;

    void pass();

    JUCE_DECLARE_NON_COPYABLE(Feeder)
};
