// Offline rendering (a bounce): the audio thread may wait for the patch
// threads, so that two bounces of one project sound the same from their first
// sample. Real-time playback never comes here.

#include "processor/plugin/strings_processor.h"

#include "processor/plugin/layer_b_worker.h"
#include "processor/plugin/patch_feeder.h"

namespace
{

// The longest a block waits; a MUTATE in progress usually ends well within.
constexpr double kMaxWaitMs = 10000.0;
constexpr double kMaxFirstPassWaitMs = 2000.0;

void replace(orvel::fm::Patch*& slot, orvel::fm::Patch*& incoming)
{
    if (incoming == nullptr)
        return;
    delete slot;
    slot = incoming;
    incoming = nullptr;
}

} // namespace

bool StringsProcessor::patchWorkUnderWay() const
{
    // Read in the order the work flows: the worker clears busy only after it
    // published its patch, and a feeder pass that took the patch stays
    // inPass until the patch is in the ring or held.
    if (worker->busy.load())
        return true;
    const int index = juce::roundToInt(layerBParameter->convertFrom0to1(layerBParameter->getValue()));
    if (worker->currentPresetIndex.load() != index)
        return true;
    return feeder->mailbox.holdsRecord() || feeder->rebuildRequested() || feeder->inPass.load()
           || feeder->holdingEntry.load();
}

void StringsProcessor::waitForPatchWork()
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    while (patchWorkUnderWay() && juce::Time::getMillisecondCounterHiRes() - start < kMaxWaitMs)
    {
        // A full ring waits for this thread.
        if (feeder->holdingEntry.load())
            installHandoversMerged();
        juce::Thread::sleep(1);
    }
}

void StringsProcessor::installHandoversMerged()
{
    PatchHandover merged;
    handoverRing.drain([&merged](PatchHandover& entry) {
        replace(merged.layerA, entry.layerA);
        replace(merged.layerB, entry.layerB);
        if (entry.layerBGain >= 0.0)
            merged.layerBGain = entry.layerBGain;
    });
    if (merged.isPending())
        synth.installHandover(merged);
    merged.clear();
}

void StringsProcessor::waitForFirstFeederPass()
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    while (feeder->passes.load() < 1 && juce::Time::getMillisecondCounterHiRes() - start < kMaxFirstPassWaitMs)
        juce::Thread::sleep(1);
}
