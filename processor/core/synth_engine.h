#pragma once

// The instrument's sound core: engine A (the string machine, its patch built
// from the layer A knobs) through the tone filter and the ensemble, engine B
// (the layer B preset) added by the Mix control with an equal-power law and a
// cross-fade whenever layer B changes patch, then the Space reverb and a soft
// output drive on the sum.
//
// Threads: prepare on the message thread while nothing renders; render, the
// note/pedal/bend operations, setParameters and installHandover on the audio
// thread only (they take no lock besides the engines' event-ring mutex);
// collectGarbage on the feeder thread, under the object's mutex. The audio
// thread is expected to run with flush-to-zero on (the processor sets it);
// prepare sets it for itself.

#include <memory>
#include <mutex>
#include <vector>

#include "fm/engine.h"
#include "fm/patch/patch.h"
#include "processor/core/ensemble.h"
#include "processor/core/patch_handover.h"
#include "processor/core/space_reverb.h"
#include "processor/core/tone_filter.h"

class SynthEngine
{
public:
    SynthEngine();
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Message thread, never while rendering. blockSize is the largest block
    // that render will be given (at least 32). Builds both engines and the
    // effects and applies the last parameter values again.
    void prepare(double sampleRate, int blockSize);

    // Audio thread, before the first block after a prepare (an offline
    // render's start): a layer B patch waiting for its cross-fade is installed
    // at once with its gain, and the mix, layer B gain and drive start at
    // their targets instead of gliding there. What the first block plays then
    // depends only on the settings and patches, not on what played before
    // the prepare.
    void startAtTargets();

    // The 20 normalised sound values in ParamSpec table order. Applies tone,
    // ensemble, space, volume, b_pitch and mix; patches follow through the
    // feeder's hand-overs.
    void setParameters(const std::vector<float>& values);

    // Takes over the entry's patches and gain; the fields consumed are left
    // null / -1. Only after the first prepare.
    void installHandover(PatchHandover& h);

    void noteOn(int note, int velocity);
    void noteOff(int note);
    void pitchBend(double value);  // -1..1
    void setSustain(bool down);
    void allNotesOff();

    // Overwrites numSamples samples of both channels.
    void render(float* left, float* right, int numSamples);

    // Feeder thread: frees the patches both engines have retired.
    void collectGarbage();

    // ---- Read-only views for tests and the processor's diagnostics. ----
    const orvel::fm::Engine* engineA() const { return engineAPtr.get(); }
    const orvel::fm::Engine* engineB() const { return engineBPtr.get(); }
    // The note engine B plays for an incoming note, or -1.
    int mappedNote(int note) const;
    int layerBTransposition() const { return transposition; }
    double getSmoothedMix() const { return smoothedMix; }
    double getDriveTarget() const { return driveTarget; }
    double getLayerBGainTarget() const { return gainTarget; }
    bool hasPendingLayerB() const { return pendingPatch != nullptr; }
    int supersededCount() const { return supersededCountValue; }
    size_t scratchSize() const { return scratchLeft.size(); }

private:
    // Semitones for a "b_pitch" value 0..1.
    static int transpositionFor(double bPitch);

    bool layerBAudible() const;
    // Brings engine B in step with its audibility: events are routed to it only
    // while it is rendered. Returns whether layer B is audible.
    bool syncLayerB();
    void settleSilentB();
    void wakeB();
    void drainB();
    // Applies the events waiting in the engine's ring without rendering.
    void applyQueued(orvel::fm::Engine& engine);

    void applyAllParameters(const std::vector<float>& values);
    void applyEffectParameters(const std::vector<float>& values);
    void applyMix(const std::vector<float>& values);
    void freeRetiredPatches();
    void flushPendingB();
    void sendPatchToB(orvel::fm::Patch* patch);
    void sendPatch(orvel::fm::Engine& engine, orvel::fm::Patch* patch);
    void fillNoteMap(int value);
    // Queue an event; when the engine's ring is full the engine first takes
    // the events already waiting, so no event is dropped. False only when the
    // event was refused all the same (a refused patch is freed).
    bool post(orvel::fm::Engine& engine, const orvel::fm::Event& e);
    bool postToB(const orvel::fm::Event& e);
    void renderEngine(orvel::fm::Engine& engine, float* left, float* right, int n, double& clock);

    double sampleRate = 48000.0;
    double clockA = 0.0;
    std::unique_ptr<orvel::fm::Engine> engineAPtr;
    std::unique_ptr<orvel::fm::Engine> engineBPtr;
    orvel::fm::Patch layerBPatch;
    orvel::fm::Patch layerBBase;
    double layerBEnvelope[4] = {0.5, 0.5, 0.5, 0.5};
    int mode = 2;
    double clockB = 0.0;
    double mixTarget = 0.0;
    double smoothedMix = 0.0;
    double gainTarget = 1.0;
    double smoothedGain = 1.0;
    orvel::fm::Patch* pendingPatch = nullptr;
    double pendingGain = -1.0;
    double crossFadeLevel = 1.0;
    double crossFadeCoefficient = 0.01;
    static constexpr int kMaxSuperseded = 4;
    orvel::fm::Patch* superseded[kMaxSuperseded] = {};
    int supersededCountValue = 0;
    std::vector<float> scratchLeft;
    std::vector<float> scratchRight;
    int transposition = 0;
    int noteMap[128];
    ToneFilter toneFilter;
    Ensemble ensemble;
    SpaceReverb reverb;
    std::vector<float> lastValues;
    double driveTarget = 0.7;
    double smoothedDrive = 0.7;
    std::mutex mutex;

    // Pedal and bend as played, and as engine B last received them; whether
    // engine B is being kept in step (it is rendered and takes events).
    bool sustainDown = false;
    double bendValue = 0.0;
    bool sustainSentToB = false;
    double bendSentToB = 0.0;
    bool notesSentToB = false;  // a note on reached engine B since its last all-notes-off
    bool layerBLive = false;
};
