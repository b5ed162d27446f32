// Offline rendering (a bounce): the audio thread may wait for the patch
// threads, so that two bounces of one project sound the same from their first
// sample. Real-time playback never comes here.

#include "processor/plugin/strings_processor.h"

#include "processor/plugin/layer_b_worker.h"
#include "processor/plugin/patch_feeder.h"

namespace
{

// The longest a block (or an offline prepare) waits: a MUTATE or a level
// measurement usually ends well within, even on a heavily loaded machine. It
// only keeps a stuck thread from hanging the host.
constexpr double kMaxWaitMs = 30000.0;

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
    // Sound parameters the feeder has not read yet; checked before inPass, as
    // a pass that read them stays inPass until its entry is pushed or held.
    if (!feeder->hasSeenValuesOf(soundParameters))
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
