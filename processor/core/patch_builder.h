#pragma once

// The layer patches: the two recipes (layer A from its knobs, layer B from a
// preset under the mode and the relative envelope controls), the feeder's
// record of what it built last (so it rebuilds only what changed, with the
// MIDI bend range and tuning applied), and the loudness measurement that
// gives every layer B patch its level gain.
//
// Threads: buildLayerA and buildLayerB are pure and may run anywhere (the
// feeder, and the message thread through SynthEngine::prepare).
// makeLevelledCopy and measureLevelGain touch no builder state and run on the
// layer B worker; a measurement of many voices starts helper threads of its
// own for its duration. Everything else belongs to one PatchBuilder object and runs
// on the feeder thread.

#include "fm/patch/patch.h"
#include "processor/core/patch_handover.h"

#include <atomic>
#include <cstdint>
#include <vector>

class PatchBuilder
{
public:
    PatchBuilder();

    // The string machine's FM patch from the layer A knobs. `values` is a
    // table-ordered vector (see ParamSpec); only "register", "bow", "glass",
    // "swell", "release", "motion", "octave", "decay", "sustain" and "mode"
    // are read, missing ones as 0 (mode as Poly).
    static orvel::fm::Patch buildLayerA(const std::vector<float>& values);

    // A layer B preset under the mode (0 Mono, 1 Uni, 2 Poly) and the four
    // relative envelope controls "b_attack", "b_decay", "b_sustain" and
    // "b_release" (0..1, centre 0.5 = as in the preset).
    static orvel::fm::Patch buildLayerB(const orvel::fm::Patch& base, const double envelope[4], int mode);

    // ---- Feeder thread ----

    // One pass over the 20 table-ordered values: layer A is rebuilt into
    // `pending` when one of its ten values changed, layer B when its envelope
    // controls or the mode changed (no gain then); both on the first call.
    void update(const std::vector<float>& values, PatchHandover& pending);

    // A new layer B base from the worker: layer B is rebuilt from it and the
    // entry carries its level gain.
    void loadPatch(const orvel::fm::Patch& patch, double levelGain, PatchHandover& pending);

    // Both layers again, with the level gain (after a prepare or a tuning
    // change). Nothing before the first update.
    void rebuildAll(PatchHandover& pending);

    // MIDI bend range (0 keeps each patch's own) and tuning offset in cents;
    // a change rebuilds both layers.
    void setTuning(int bendRange, double cents, PatchHandover& pending);

    // A heap copy of a built patch with the bend range and tuning applied,
    // sanitised. The caller owns it.
    orvel::fm::Patch* finishPatch(const orvel::fm::Patch& built) const;

    // ---- Layer B worker ----

    // A sanitised copy of the patch with its level gain: 0.3 / loudest RMS,
    // clamped to 0.25..8, or 1 when the render is silent. When `cancel` reads
    // true the measurement stops early and the gain means nothing.
    static LevelledPatch makeLevelledCopy(const orvel::fm::Patch& patch, const std::atomic<bool>* cancel = nullptr);

    // The loudest 100 ms RMS of a 2.5 s chord (notes 48, 55, 60, 64 at
    // velocity 100 from 10 ms, never released) rendered offline at 32 kHz;
    // 0 for silence. Stops early (returning what it measured so far) when
    // `cancel` reads true. Chords of many voices share the render with
    // helper threads, which end before it returns; the result is the same.
    static double measureLevelGain(const orvel::fm::Patch& patch, const std::atomic<bool>* cancel = nullptr);

    // The gain for a measured loudness.
    static double gainForLevel(double rms);

    // ---- Views for tests ----
    const orvel::fm::Patch& layerBBase() const { return base; }
    double levelGain() const { return gain; }
    int bendRange() const { return bend; }
    double tuneCents() const { return cents; }

private:
    std::vector<float> lastLayerA;
    std::vector<float> masked;  // this pass's layer A values (kept: no allocation per pass)
    double envelope[4] = {0.5, 0.5, 0.5, 0.5};
    int32_t mode = 2;
    orvel::fm::Patch base;
    double gain = 1.0;
    bool builtOnce = false;
    int32_t bend = 0;
    double cents = 0.0;
};
