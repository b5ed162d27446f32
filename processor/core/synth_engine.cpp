/*
 * Renders the instrument in place: engine A runs through the tone filter and ensemble, engine B is
 * rendered into scratch buffers and mixed in, and the reverb and a tanh drive act on the sum. Both
 * engines receive notes, pedal, bend and patches as events in their rings. Engine B gets them only
 * while layer B is audible, and syncLayerB runs around each input and render, so a silencing
 * engine B is settled (notes released, waiting patches installed, queued events applied) and a
 * waking one is sent the current pedal and bend. A layer B patch that arrives while layer B sounds
 * waits in pendingPatch while crossFadeLevel fades toward zero, with earlier waiting patches held
 * in superseded and sent before it. noteMap records which engine B note each incoming note
 * started, so its note off reaches the transposed note.
 */
#include "processor/core/synth_engine.h"

#include <algorithm>
#include <cmath>

#include "fm/scoped_flush_to_zero.h"
#include "processor/core/param_spec.h"
#include "processor/core/patch_builder.h"

using orvel::fm::Engine;
using orvel::fm::Event;
using orvel::fm::Patch;

namespace
{
// Engines render in slices of at most 128 samples; before each engine B slice a waiting patch is
// checked against the fade level left by the previous block's mixing loop.
constexpr int kSlice = 128;
constexpr double kPi = 3.14159265358979323846;
// A per-sample one-pole step for mix, layer B gain and drive, with a time constant of about 500
// samples.
constexpr double kSmoothing = 0.002;
// Once mixTarget is 0, a smoothedMix below this counts as silent.
constexpr double kAudibleFloor = 0.0001;
// A waiting patch is installed only below this fade level, and a cross-fade is started only while
// smoothedMix is above it.
constexpr double kCrossFadeFloor = 0.001;
constexpr double kHqRateLimit = 88000.0;

Event makeEvent(Event::Type type)
{
    Event e;
    e.type = type;
    return e;
}

Event noteEvent(Event::Type type, int note, int velocity)
{
    Event e = makeEvent(type);
    e.note = note;
    e.velocity = velocity;
    e.hasNote = true;
    e.accent = false;
    e.slide = false;
    return e;
}
} // namespace

SynthEngine::SynthEngine()
    : layerBPatch(Patch::makeDefault()), layerBBase(layerBPatch)
{
    // noteMap is declared without an initialiser, so it is filled here before any lookup.
    fillNoteMap(-1);
}

SynthEngine::~SynthEngine()
{
    freeRetiredPatches();
    // Patches held back for a cross-fade were never posted, so this object still owns them.
    delete pendingPatch;
    pendingPatch = nullptr;
    for (int i = 0; i < supersededCountValue; ++i)
        delete superseded[i];
    supersededCountValue = 0;
    engineBPtr.reset();
    engineAPtr.reset();
}

int SynthEngine::transpositionFor(double bPitch)
{
    // lround(bPitch·4) picks the entry: 0.5 gives index 2 (0 semitones), 0.6 rounds 2.4 to 2 (0),
    // 0.7 rounds 2.8 to 3 (+7); values outside 0..1 clamp to -24 or +12.
    static constexpr int table[5] = {-24, -12, 0, 7, 12};
    const long index = std::lround(bPitch * 4.0);
    return table[std::clamp(index, 0L, 4L)];
}

int SynthEngine::mappedNote(int note) const
{
    // Notes outside 0..127 read as unmapped instead of indexing past the array.
    return note >= 0 && note < 128 ? noteMap[note] : -1;
}

void SynthEngine::fillNoteMap(int value)
{
    std::fill(std::begin(noteMap), std::end(noteMap), value);
}

// ---------------------------------------------------------------------------
// Preparing

void SynthEngine::prepare(double newSampleRate, int blockSize)
{
    // The lock keeps collectGarbage from touching the engines while they are replaced.
    std::lock_guard<std::mutex> lock(mutex);
    orvel::fm::ScopedFlushToZero flushToZero;

    sampleRate = newSampleRate;
    clockA = 0.0;

    std::vector<float> defaults;
    for (const auto& spec : ParamSpec::getTable())
        defaults.push_back(spec.defaultValue);
    // Only the first prepare seeds lastValues with the table defaults; later ones rebuild from the
    // values last applied.
    if (lastValues.empty())
        lastValues = defaults;

    // Retired patches are taken from the old engines before those engines are replaced.
    freeRetiredPatches();

    engineAPtr.reset();
    engineAPtr = std::make_unique<Engine>(sampleRate, PatchBuilder::buildLayerA(lastValues));
    engineBPtr.reset();
    engineBPtr = std::make_unique<Engine>(sampleRate, layerBPatch);
    for (Engine* e : {engineAPtr.get(), engineBPtr.get()}) {
        e->hqRateLimit = kHqRateLimit;
        e->compile();
    }

    clockB = 0.0;
    smoothedMix = mixTarget;
    smoothedGain = gainTarget;
    // Waiting and superseded patches are freed rather than sent to the new engine B, and the
    // cross-fade level restarts at 1.
    delete pendingPatch;
    pendingPatch = nullptr;
    for (int i = 0; i < supersededCountValue; ++i) {
        delete superseded[i];
        superseded[i] = nullptr;
    }
    pendingGain = -1.0;
    supersededCountValue = 0;
    crossFadeLevel = 1.0;
    // A 2 ms cross-fade time constant: at 48000 Hz the step is 1 - exp(-1/96) ≈ 0.0104.
    crossFadeCoefficient = 1.0 - std::exp(-1.0 / (sampleRate * 0.002));

    // At least 4096 samples, so render resizes on the audio thread only for a block larger than
    // both 4096 and blockSize.
    scratchLeft.assign(static_cast<size_t>(std::max(4096, blockSize)), 0.0f);
    scratchRight = scratchLeft;

    toneFilter.prepare(sampleRate);
    ensemble.prepare(sampleRate);
    reverb.prepare(sampleRate);

    // Fresh engines hold no notes, no pedal and no bend.
    fillNoteMap(-1);
    sustainDown = false;
    bendValue = 0.0;
    sustainSentToB = false;
    bendSentToB = 0.0;
    notesSentToB = false;
    layerBLive = true;

    std::vector<float> values = lastValues;
    // Cleared so that applyAllParameters sees a change and applies everything again, including a
    // layer A patch for the new engine A.
    lastValues.clear();
    applyAllParameters(values);

    // A silent layer B takes what was just sent to it now, since it is not
    // rendered until it becomes audible.
    syncLayerB();
}

void SynthEngine::applyAllParameters(const std::vector<float>& values)
{
    // Unchanged values skip everything, so repeated calls post no patches.
    if (values == lastValues)
        return;
    lastValues = values;

    if (engineAPtr) {
        // After posting, the patch is engine A's until it comes back through takeRetiredPatch and
        // is freed.
        auto* patch = new Patch(PatchBuilder::buildLayerA(values));
        patch->sanitise();
        sendPatch(*engineAPtr, patch);
        freeRetiredPatches();
    }

    applyEffectParameters(values);

    static const char* const envelopeIds[4] = {"b_attack", "b_decay", "b_sustain", "b_release"};
    double envelope[4];
    for (int i = 0; i < 4; ++i)
        envelope[i] = ParamSpec::valueFrom(values, envelopeIds[i]);
    const int newMode = ParamSpec::modeFrom(values);
    // Layer B is rebuilt only when an envelope value or the mode changed, because each rebuild
    // sends engine B a whole new patch.
    if (!std::equal(std::begin(envelope), std::end(envelope), std::begin(layerBEnvelope)) || newMode != mode) {
        std::copy(std::begin(envelope), std::end(envelope), std::begin(layerBEnvelope));
        mode = newMode;
        layerBPatch = PatchBuilder::buildLayerB(layerBBase, layerBEnvelope, mode);
        if (engineBPtr) {
            auto* patch = new Patch(layerBPatch);
            patch->sanitise();
            sendPatch(*engineBPtr, patch);
            freeRetiredPatches();
        }
    }

    applyMix(values);
}

void SynthEngine::startAtTargets()
{
    if (!engineAPtr)
        return;
    // Nothing sounds yet, so nothing needs to fade: the waiting layer B patch
    // goes in now with its gain, and the smoothers start where they are
    // headed.
    if (pendingPatch != nullptr)
        flushPendingB();
    smoothedMix = mixTarget;
    smoothedGain = gainTarget;
    crossFadeLevel = 1.0;
    smoothedDrive = driveTarget;
    // With the mix at its target, layer B may have become audible or silent at once, so engine B
    // is brought in step before the first block.
    syncLayerB();
}

// ---------------------------------------------------------------------------
// Parameters

void SynthEngine::setParameters(const std::vector<float>& values)
{
    // The first sync applies any change in audibility under the old mix; the second wakes or
    // settles engine B for the new one.
    syncLayerB();
    applyEffectParameters(values);
    applyMix(values);
    syncLayerB();
}

void SynthEngine::applyEffectParameters(const std::vector<float>& values)
{
    toneFilter.setParameters(ParamSpec::valueFrom(values, "tone"), 4.0);

    const double e = ParamSpec::valueFrom(values, "ensemble");
    // The second target is 0.6 + 0.8·e, kept non-negative; e.g. e = 0.5 gives targets 0.5 and 1.0.
    ensemble.setTargets(std::clamp(e, 0.0, 1.0), std::max(0.0, e * 0.8 + 0.6));

    const double s = ParamSpec::valueFrom(values, "space");
    // Space drives both reverb controls: mix 0..0.6 and size 0.3..1.0, so space 0.5 gives mix 0.3
    // and size 0.65.
    reverb.setParameters(s * 0.6, s * 0.7 + 0.3);

    const double v = ParamSpec::valueFrom(values, "volume");
    // Square law: volume 0.5 gives drive 0.5 and volume 1 gives 2.
    driveTarget = 2.0 * v * v;

    transposition = transpositionFor(ParamSpec::valueFrom(values, "b_pitch"));
}

void SynthEngine::applyMix(const std::vector<float>& values)
{
    const double m = ParamSpec::valueFrom(values, "mix");
    // Only on the step from a positive mix to zero are engine B's notes stopped, so none hang
    // while it fades; the map is cleared if the all-notes-off was taken, or if engine B is not
    // live and takes no events.
    if (m <= 0.0 && mixTarget > 0.0 && engineBPtr) {
        if (!layerBLive || postToB(makeEvent(Event::AllNotesOff)))
            fillNoteMap(-1);
    }
    mixTarget = m;
}

// ---------------------------------------------------------------------------
// Keeping engine B in step

bool SynthEngine::layerBAudible() const
{
    // Audible while the mix is up, or while it is still fading out above kAudibleFloor.
    return engineBPtr != nullptr && (mixTarget > 0.0 || smoothedMix > kAudibleFloor);
}

bool SynthEngine::syncLayerB()
{
    if (!engineBPtr)
        return false;
    const bool audible = layerBAudible();
    if (audible && !layerBLive)
        wakeB();
    else if (!audible && layerBLive)
        settleSilentB();
    return audible;
}

void SynthEngine::settleSilentB()
{
    // Engine B stands still from here on: whatever it was sent is taken now,
    // notes still sounding from the fade-out are released (their tails resume
    // when layer B comes back), and waiting patches are installed.
    if (notesSentToB)
        postToB(makeEvent(Event::AllNotesOff));
    fillNoteMap(-1);
    if (pendingPatch != nullptr)
        flushPendingB();
    // A silent engine B is not processed, so the all-notes-off and patches just posted are applied
    // now rather than left in its ring.
    drainB();
    // The gain jumps to its target because nothing of layer B is heard.
    smoothedGain = gainTarget;
    layerBLive = false;
}

void SynthEngine::wakeB()
{
    layerBLive = true;
    // Only the pedal and bend that changed while engine B was silent are sent again; notes were
    // released on settling, so none are resent.
    if (sustainSentToB != sustainDown) {
        Event e = makeEvent(Event::Sustain);
        e.sustainDown = sustainDown;
        postToB(e);
    }
    if (bendSentToB != bendValue) {
        Event e = makeEvent(Event::PitchBend);
        e.value = bendValue;
        postToB(e);
    }
}

void SynthEngine::drainB()
{
    applyQueued(*engineBPtr);
}

void SynthEngine::applyQueued(Engine& engine)
{
    // A render of no samples applies the queued events and nothing else.
    engine.process(nullptr, nullptr, 0, &engine == engineAPtr.get() ? clockA : clockB);
}

// ---------------------------------------------------------------------------
// Events

bool SynthEngine::post(Engine& engine, const Event& e)
{
    if (engine.postEvent(e))
        return true;
    // The ring is full (hundreds of events at one position, or releases
    // gathering while the host bypasses): the engine takes what waits now,
    // just as its next render would first, and then this event. Nothing is
    // lost and the sound is the same as with a ring long enough.
    applyQueued(engine);
    if (engine.postEvent(e))
        return true;
    // Only another producer could have filled it again; a refused patch is
    // still ours.
    if (e.type == Event::SetPatch)
        delete e.patch;
    return false;
}

bool SynthEngine::postToB(const Event& e)
{
    if (!post(*engineBPtr, e))
        return false;
    // Tracks only what engine B actually took, so that wakeB and settleSilentB know what to resend
    // or release; refused events change nothing.
    switch (e.type) {
    case Event::NoteOn:
        notesSentToB = true;
        break;
    case Event::AllNotesOff:
        notesSentToB = false;
        break;
    case Event::Sustain:
        sustainSentToB = e.sustainDown;
        break;
    case Event::PitchBend:
        bendSentToB = e.value;
        break;
    default:
        break;
    }
    return true;
}

void SynthEngine::sendPatch(Engine& engine, Patch* patch)
{
    Event e = makeEvent(Event::SetPatch);
    e.patch = patch;
    if (&engine == engineBPtr.get())
        postToB(e);
    else
        post(engine, e);
}

void SynthEngine::sendPatchToB(Patch* patch)
{
    sendPatch(*engineBPtr, patch);
}

void SynthEngine::noteOn(int note, int velocity)
{
    // Engine A gets every note, even outside 0..127; only the engine B path checks the range.
    if (engineAPtr)
        post(*engineAPtr, noteEvent(Event::NoteOn, note, velocity));
    if (note < 0 || note > 127)
        return;
    // With layer B silent the note is not sent and stays unmapped, so its note off sends nothing
    // to engine B.
    if (!syncLayerB()) {
        noteMap[note] = -1;
        return;
    }
    // The map follows only what engine B took: a B note stays mapped until
    // its note off is taken.
    if (noteMap[note] != -1) {
        if (!postToB(noteEvent(Event::NoteOff, noteMap[note], 0)))
            return;
        noteMap[note] = -1;
    }
    // e.g. note 120 at +12 clamps to 127, and note 5 at -24 clamps to 0.
    const int bNote = std::clamp(note + transposition, 0, 127);
    if (postToB(noteEvent(Event::NoteOn, bNote, velocity)))
        noteMap[note] = bNote;
}

void SynthEngine::noteOff(int note)
{
    if (engineAPtr)
        post(*engineAPtr, noteEvent(Event::NoteOff, note, 0));
    if (note < 0 || note > 127 || noteMap[note] == -1)
        return;
    // If layer B is silent, the mapping is just dropped (settling already released engine B's
    // notes); otherwise it is dropped only once engine B takes the note off.
    if (!syncLayerB() || postToB(noteEvent(Event::NoteOff, noteMap[note], 0)))
        noteMap[note] = -1;
}

void SynthEngine::allNotesOff()
{
    const Event e = makeEvent(Event::AllNotesOff);
    if (engineAPtr)
        post(*engineAPtr, e);
    if (!syncLayerB() || postToB(e))
        fillNoteMap(-1);
}

void SynthEngine::setSustain(bool down)
{
    // Recorded even while engine B is silent, so that wakeB can resend it.
    sustainDown = down;
    Event e = makeEvent(Event::Sustain);
    e.sustainDown = down;
    if (engineAPtr)
        post(*engineAPtr, e);
    if (syncLayerB())
        postToB(e);
}

void SynthEngine::pitchBend(double value)
{
    bendValue = value;
    Event e = makeEvent(Event::PitchBend);
    e.value = value;
    if (engineAPtr)
        post(*engineAPtr, e);
    if (syncLayerB())
        postToB(e);
}

// ---------------------------------------------------------------------------
// Patches

void SynthEngine::installHandover(PatchHandover& h)
{
    // Layer A patches go straight to engine A, with no cross-fade.
    if (h.layerA != nullptr && engineAPtr) {
        sendPatch(*engineAPtr, h.layerA);
        h.layerA = nullptr;
    }

    const bool audible = syncLayerB();
    if (h.layerB != nullptr && engineBPtr) {
        // The patch is held for a cross-fade when layer B is audible and either one is already
        // waiting or a gain comes with it while the mix is above kCrossFadeFloor; render fades
        // crossFadeLevel toward 0 and installs it once the level is below the floor.
        if (audible && (pendingPatch != nullptr || (h.layerBGain >= 0.0 && smoothedMix > kCrossFadeFloor))) {
            if (pendingPatch != nullptr) {
                // The older waiting patch is kept so it is sent before the newer one; if four are
                // already held, it goes to engine B at once instead.
                if (supersededCountValue < kMaxSuperseded)
                    superseded[supersededCountValue++] = pendingPatch;
                else
                    sendPatchToB(pendingPatch);
            }
            pendingPatch = h.layerB;
            h.layerB = nullptr;
            // A patch without a gain (-1) leaves any earlier waiting gain in place.
            if (h.layerBGain >= 0.0) {
                pendingGain = h.layerBGain;
                h.layerBGain = -1.0;
            }
            return;
        }
        // Otherwise the patch goes in now, after anything still waiting, so patches reach engine B
        // in arrival order.
        if (pendingPatch != nullptr)
            flushPendingB();
        sendPatchToB(h.layerB);
        h.layerB = nullptr;
        // A silent engine B is not rendered, so the patch is applied right away.
        if (!audible)
            drainB();
    }

    if (h.layerBGain >= 0.0) {
        gainTarget = h.layerBGain;
        h.layerBGain = -1.0;
        // A silent layer B comes back at its new level, without a glide.
        if (!audible)
            smoothedGain = gainTarget;
    }
}

void SynthEngine::flushPendingB()
{
    // Held patches are sent in the order they were held, then the waiting one, so engine B ends on
    // the newest; its gain is set outright, with no glide.
    for (int i = 0; i < supersededCountValue; ++i) {
        sendPatchToB(superseded[i]);
        superseded[i] = nullptr;
    }
    supersededCountValue = 0;
    Patch* patch = pendingPatch;
    pendingPatch = nullptr;
    sendPatchToB(patch);
    if (pendingGain >= 0.0) {
        gainTarget = pendingGain;
        smoothedGain = pendingGain;
        pendingGain = -1.0;
    }
}

void SynthEngine::freeRetiredPatches()
{
    for (Engine* engine : {engineAPtr.get(), engineBPtr.get()}) {
        if (engine == nullptr)
            continue;
        // takeRetiredPatch returns null once none remain.
        while (Patch* p = engine->takeRetiredPatch())
            delete p;
    }
}

void SynthEngine::collectGarbage()
{
    std::lock_guard<std::mutex> lock(mutex);
    freeRetiredPatches();
}

// ---------------------------------------------------------------------------
// Rendering

void SynthEngine::renderEngine(Engine& engine, float* left, float* right, int n, double& clock)
{
    // Each slice advances the clock by slice/sampleRate seconds, e.g. 128 samples at 48000 Hz add
    // about 2.67 ms.
    for (int position = 0; position < n;) {
        const int slice = std::min(kSlice, n - position);
        engine.process(left + position, right + position, slice, clock);
        clock += slice / sampleRate;
        position += slice;
    }
}

void SynthEngine::render(float* left, float* right, int numSamples)
{
    if (numSamples <= 0)
        return;
    // Before the first prepare the output is silence.
    if (!engineAPtr) {
        std::fill(left, left + numSamples, 0.0f);
        std::fill(right, right + numSamples, 0.0f);
        return;
    }
    const int n = numSamples;

    renderEngine(*engineAPtr, left, right, n, clockA);
    toneFilter.process(left, right, n);
    ensemble.process(left, right, n);

    // Engine B is rendered only while audible; while silent, its ring is not processed at all.
    if (syncLayerB()) {
        if (scratchLeft.size() < static_cast<size_t>(n)) {
            scratchLeft.resize(static_cast<size_t>(n));
            scratchRight.resize(static_cast<size_t>(n));
        }
        float* sl = scratchLeft.data();
        float* sr = scratchRight.data();
        for (int position = 0; position < n;) {
            if (pendingPatch != nullptr && crossFadeLevel < kCrossFadeFloor)
                flushPendingB();
            const int slice = std::min(kSlice, n - position);
            engineBPtr->process(sl + position, sr + position, slice, clockB);
            clockB += slice / sampleRate;
            position += slice;
        }

        for (int i = 0; i < n; ++i) {
            // The smoothers run per sample across the block; crossFadeLevel heads to 0 while a
            // patch waits and back to 1 after it is installed.
            smoothedMix += (mixTarget - smoothedMix) * kSmoothing;
            smoothedGain += (gainTarget - smoothedGain) * kSmoothing;
            const double fadeTarget = pendingPatch != nullptr ? 0.0 : 1.0;
            crossFadeLevel += (fadeTarget - crossFadeLevel) * crossFadeCoefficient;
            // Equal-power law: at mix 0.5 both weights are about 0.707, and at mix 1 layer A's
            // weight cos(π/2) is 0; layer B's weight also carries its gain and the cross-fade
            // level.
            const double angle = smoothedMix * kPi / 2.0;
            const double w = std::sin(angle) * smoothedGain * crossFadeLevel;
            const double a = std::cos(angle);
            left[i] = static_cast<float>(static_cast<double>(sl[i]) * w + static_cast<double>(left[i]) * a);
            right[i] = static_cast<float>(static_cast<double>(sr[i]) * w + static_cast<double>(right[i]) * a);
        }

        // Once the fade-out passes the floor, the mix snaps to 0 and engine B is settled, so later
        // blocks skip it.
        if (mixTarget <= 0.0 && smoothedMix < kAudibleFloor) {
            smoothedMix = 0.0;
            syncLayerB();
        }
    }

    // The reverb and drive act on the sum of both layers.
    reverb.process(left, right, n);

    for (int i = 0; i < n; ++i) {
        smoothedDrive += (driveTarget - smoothedDrive) * kSmoothing;
        // tanh soft-clips: at drive 0.5 a full-scale 1.0 becomes tanh(0.5) ≈ 0.462.
        left[i] = static_cast<float>(std::tanh(static_cast<double>(left[i]) * smoothedDrive));
        right[i] = static_cast<float>(std::tanh(static_cast<double>(right[i]) * smoothedDrive));
    }
}
