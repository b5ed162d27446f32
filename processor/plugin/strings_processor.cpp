#include "processor/plugin/strings_processor.h"

#include "processor/core/param_spec.h"
#include "processor/plugin/layer_b_worker.h"
#include "processor/plugin/patch_feeder.h"

#include <algorithm>
#include <cmath>

StringsProcessor::StringsProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, juce::Identifier(kStateType), createParameterLayout()),
      midiControl(*this, "BRELL AUDIO", "Orvel Strings", juce::File())
{
    const auto& table = ParamSpec::getTable();
    soundParameters.reserve(table.size());
    for (const auto& row : table)
        soundParameters.push_back(parameters.getParameter(row.id));
    lastSent.assign(soundParameters.size(), -1.0f);
    layerBParameter = parameters.getParameter("layer_b");

    feeder = std::make_unique<Feeder>(*this);
    worker = std::make_unique<BWorker>(*this);
    worker->startThread(juce::Thread::Priority::low);
    feeder->startThread(juce::Thread::Priority::normal);
    worker->post({BWorker::select, juce::roundToInt(layerBParameter->convertFrom0to1(layerBParameter->getValue())), {}});
}

StringsProcessor::~StringsProcessor()
{
    // The worker first: it publishes into the feeder's mailbox.
    worker->stop(8000);
    feeder->stop(2000);
    feeder->mailbox.take();
    // Entries the audio thread never took still own their patches.
    handoverRing.clearAll();
}

void StringsProcessor::restoreLayerB(const juce::String& patchText)
{
    const int index = juce::roundToInt(layerBParameter->convertFrom0to1(layerBParameter->getValue()));
    if (patchText.isNotEmpty())
        worker->post({BWorker::restore, index, patchText.toStdString()});
    else
        worker->post({BWorker::select, index, {}});
}

const juce::String StringsProcessor::getName() const
{
    return "Orvel Strings";
}

const juce::String StringsProcessor::getProgramName(int)
{
    return "Init";
}

bool StringsProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // A layout without an output bus compares an empty set and is refused.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void StringsProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate that is not positive and finite cannot be rendered at: the engines
    // run at 44100 Hz then, as the fade gate does.
    const double renderRate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    synth.prepare(renderRate, std::max(32, maximumExpectedSamplesPerBlock));
    fadeGate.setSampleRate(sampleRate);
    if (maximumExpectedSamplesPerBlock > 0 && scratch.size() < static_cast<size_t>(maximumExpectedSamplesPerBlock))
        scratch.resize(static_cast<size_t>(maximumExpectedSamplesPerBlock));
    std::fill(lastSent.begin(), lastSent.end(), -1.0f);
    // The new engines get both patches again through the hand-over ring.
    feeder->requestRebuild();
    // Offline, the engines start from every patch and gain the threads have
    // in hand, so that what a bounce plays does not depend on how far the
    // worker and the feeder had got when the host prepared.
    if (isNonRealtime())
        waitForPatchWork();
    syncToEngine();
    // A bounce starts with the sound it was set up with, whatever played
    // before: the layer B patch and its gain go in at once, here and again
    // before the first block (settings may still change in between).
    offlineStartPending = isNonRealtime();
    if (offlineStartPending)
        synth.startAtTargets();
}

void StringsProcessor::syncToEngine()
{
    if (midiControl.panicRequest.exchange(false))
    {
        synth.allNotesOff();
        synth.setSustain(false);
        fadeGate.requestMute();
    }

    if (!soundParameters.empty())
    {
        bool changed = false;
        for (size_t i = 0; i < soundParameters.size(); ++i)
        {
            const float v = soundParameters[i]->getValue();
            if (v != lastSent[i] || std::isnan(v) || std::isnan(lastSent[i]))
            {
                lastSent[i] = v;
                changed = true;
            }
        }
        if (changed)
        {
            synth.setParameters(lastSent);
            ++parameterSends;
        }
    }

    // Before the first prepare there are no engines to take the patches:
    // they wait in the ring (the feeder keeps only its newest beyond that).
    if (synth.engineA() == nullptr)
        return;
    if (isNonRealtime())
        installHandoversMerged();
    else
        handoverRing.drain([this](PatchHandover& entry) { synth.installHandover(entry); });
}
