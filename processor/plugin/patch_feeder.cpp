/*
 * The feeder thread's body: each pass copies the sound parameters into `values`, lets the builder
 * fold those values, the newest mailbox patch, any rebuild request and the MIDI tuning into one
 * pending hand-over, and pushes it to the owner's ring. `pending` lives across passes, so an entry
 * the full ring refused gains later changes before it is retried. The bits of each value read are
 * kept for `hasSeenValuesOf`.
 */
#include "processor/plugin/patch_feeder.h"

#include "processor/plugin/thread_stop.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr uint32_t kNothingSeen = 0xffffffffu;

// Bits are compared rather than floats, so a NaN matches itself and -0 differs from +0.
uint32_t bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

StringsProcessor::Feeder::Feeder(StringsProcessor& o)
    : juce::Thread("Orvel Strings patches"),
      owner(o),
      wake(false),
      seenBits(new std::atomic<uint32_t>[o.getSoundParameters().size()]),
      seenCount(o.getSoundParameters().size())
{
    for (size_t i = 0; i < seenCount; ++i)
        seenBits[i].store(kNothingSeen);
}

bool StringsProcessor::Feeder::hasSeenValuesOf(const std::vector<juce::RangedAudioParameter*>& parameters) const
{
    if (parameters.size() != seenCount)
        return false;
    for (size_t i = 0; i < seenCount; ++i)
        if (seenBits[i].load() != bitsOf(parameters[i]->getValue()))
            return false;
    return true;
}

StringsProcessor::Feeder::~Feeder()
{
    // `pending` may still hold an entry the ring refused.
    stop(2000);
    pending.clear();
}

void StringsProcessor::Feeder::requestRebuild()
{
    // Set before the signal, so the pass it wakes sees the request.
    rebuildRequest.exchange(true);
    wake.signal();
}

bool StringsProcessor::Feeder::stop(int timeoutMs)
{
    signalThreadShouldExit();
    wake.signal();
    return waitForThreadWithoutKilling(*this, timeoutMs);
}

void StringsProcessor::Feeder::run()
{
    values.resize(owner.getSoundParameters().size(), 0.0f);
    while (!threadShouldExit())
    {
        pass();
        wake.wait(5);
    }
    // A held entry is dropped on exit, so nothing stays held.
    pending.clear();
    holdingEntry.store(false);
}

void StringsProcessor::Feeder::pass()
{
    inPass.store(true);
    const auto& parameters = owner.getSoundParameters();
    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i] = parameters[i]->getValue();
        if (i < seenCount)
            seenBits[i].store(bitsOf(values[i]));
    }
    builder.update(values, pending);

    if (auto record = mailbox.take())
        builder.loadPatch(record->patch, record->levelGain, pending);

    if (rebuildRequest.exchange(false))
        builder.rebuildAll(pending);

    auto& midi = owner.getMidiControl();
    const int bend = midi.bendRange.load();
    const float hz = midi.tune.load();
    // A tuning that is not a frequency reads as 440 Hz.
    const double cents = std::isfinite(hz) && hz > 0.0f ? std::log2(double(hz) / 440.0) * 1200.0 : 0.0;
    builder.setTuning(bend, cents, pending);

    if (pending.isPending())
    {
        // Counted only when the push succeeds.
        const bool a = pending.layerA != nullptr;
        const bool b = pending.layerB != nullptr;
        const bool g = pending.layerBGain >= 0.0;
        if (owner.getHandoverRing().push(pending))
        {
            layerAPushed.fetch_add(a ? 1 : 0);
            layerBPushed.fetch_add(b ? 1 : 0);
            gainsPushed.fetch_add(g ? 1 : 0);
            entriesPushed.fetch_add(1);
            holdingEntry.store(false);
        }
        else
            holdingEntry.store(true);
    }

    inPass.store(false);
    // Garbage is collected after `inPass` is cleared, so the offline wait does not see it as
    // pending work.
    owner.getSynthEngine().collectGarbage();
    passes.fetch_add(1);
}
