#pragma once

// One voice of an FM engine: four operators, three modulation envelopes,
// two LFOs, the FM matrix, the voice filter, amplitude and pan. The engine
// starts, releases and stops voices; every 16 internal-rate samples it calls
// updateControl, which leaves per-sample increments that render follows.

#include <cstdint>

#include "fm/voice/envelope.h"
#include "fm/voice/lfo.h"
#include "fm/voice/operator.h"
#include "fm/patch/param_override.h"
#include "fm/patch/patch.h"
#include "fm/voice/route_table.h"
#include "fm/voice/voice_context.h"
#include "fm/voice/voice_filter.h"
#include "fm/voice/voice_math.h"
#include "fm/voice/voice_start.h"

namespace orvel::fm {

// Modulation sources, indexed as the registry's source table.
enum ModSource : int32_t {
    SourceNone = 0, SourceLfo1, SourceLfo2, SourceEnv1, SourceEnv2, SourcePitchEnv, SourceVelocity,
    SourceKeytrack, SourceRandom, SourceGate, SourceAccent, SourceSlide, SourceStep, SourceBar,
    SourceBeat, SourceUnison, SourceChord, SourceMacro1, SourceOne = 25, SourceCount = 26
};

template <class Lanes>
struct LaneKernel;

class Voice {
public:
    static constexpr int32_t kOperators = 4;
    static constexpr int32_t kMaxOverrides = 32;
    static constexpr int32_t kPatchSlots = 3;

    int32_t index = 0;
    VoiceContext& context;

    Operator operators[kOperators];
    Envelope pitchEnv;
    Envelope modEnv1;
    Envelope modEnv2;
    Lfo lfo1;
    Lfo lfo2;

    bool active = false;
    bool held = false;
    int32_t fadeRemaining = 0;
    int32_t fadeLength = 1;
    bool offGrid = false;
    // The update's and the silent render's own bookkeeping (kept beside
    // the flags the silence check reads first, in one cache line):
    // - stepsCurrent: the steps are those stepTowardsTargets(stepsCount)
    //   works out from the present values and targets;
    // - silentSettled: the last render found the voice silent through
    //   settledCount samples and left every value besides the phases as it
    //   was, and nothing has moved a value, step, increment or envelope
    //   since;
    // - envelopesRest: the last render, a silent one, left every operator
    //   envelope resting (Envelope::resting) after skipRun(restCount).
    // Whatever may move what they speak of drops them (dropSettled).
    bool stepsCurrent = false;
    bool silentSettled = false;
    bool envelopesRest = false;
    int32_t stepsCount = 0;
    int32_t settledCount = 0;
    int32_t restCount = 0;

    const Patch* patch = nullptr;
    const RouteTable* routes = nullptr;

    ParamOverride overrides[kMaxOverrides];
    int32_t overrideCount = -1;

    Patch patchSlots[kPatchSlots];
    RouteTable slotRoutes[kPatchSlots];
    int32_t slotIndex = -1;

    int32_t key = 60;
    double currentPitch = 60.0;
    double notePitch = 60.0;
    double glideTime = 0.0;

    double velocity = 1.0;
    double accent = 0.0;
    double slide = 0.0;
    double step = 0.0;
    double random = 0.0;
    double detune = 0.0;
    double pan = 0.0;
    double unisonPosition = 0.0;
    double chordPosition = 0.0;
    double gain = 1.0;

    double driftValue = 0.0;
    double driftVelocity = 0.0;

    double age = 0.0;

    double cross[kOperators][kOperators] = {};
    double crossStep[kOperators][kOperators] = {};
    int32_t modulatorCount[kOperators] = {};
    int32_t modulators[kOperators][kOperators] = {};
    int32_t ringActive[kOperators] = {};

    double globalMods[GlobalTargetCount] = {};
    double opMods[kOperators][OperatorTargetCount] = {};
    double sources[SourceCount] = {};
    double lfoRateFactor[2] = {1.0, 1.0};

    int32_t filterType = 0;
    double filterG = 0.0;
    double filterGStep = 0.0;
    double filterK = 2.0;
    double filterKStep = 0.0;
    VoiceFilterState filter;
    double drive = 0.0;
    double amp = 0.0;
    double ampStep = 0.0;
    double panLeft = 1.0;
    double panRight = 1.0;

    int32_t carrierMask = 1;
    bool crossRamping = true;

    double endPeak = 0.0;
    int32_t quietCount = 0;

    // One-entry caches of the transcendental functions of the control update.
    FunctionCache lfoRateCache[2];
    FunctionCache cutoffCache;
    FunctionCache tanCache;
    FunctionCache panCosCache;
    FunctionCache panSinCache;
    FunctionCache opPanCosCache[kOperators];
    FunctionCache opPanSinCache[kOperators];
    FunctionCache opPitchCache[kOperators];
    FunctionCache driveNormCache;
    FunctionCache mixNormCache;
    FunctionCache mipScaleCache; // 512 / (0.45 * rate), for wavetableLevel

    Voice(int32_t index, VoiceContext& context);
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Starts or restarts the voice for a note.
    void start(const VoiceStart& rec);
    // Note release: every running envelope enters release.
    void release();
    // Ends the voice at once. An idle voice only has its flags cleared (its
    // patch may be gone).
    void stop();
    // The control-rate update over the next n internal-rate samples.
    void updateControl(int32_t n);
    // The same at blockPosition internal-rate samples into the block (the
    // engine's own position where the first form is used).
    void updateControl(int32_t n, double blockPosition);
    // True when updateControl draws from the engine's shared generator (the
    // humanize drift): the voices' updates must then run one after another
    // in list order.
    bool updateDrawsShared() const;
    // Renders samples from..to-1, adding into the engine's mix buffers. The
    // buffers hold no -0 (the engine clears them to +0): a voice whose
    // output is zero may leave them untouched.
    void render(float* left, float* right, int32_t from, int32_t to);

    // Renders samples from..to-1 of every voice in the list, with exactly the
    // result of calling render on each in list order (inactive ones are
    // skipped). Faster: independent voices are interleaved.
    //
    // With a voiceStride, voice g of the list adds into left and right +
    // g * voiceStride instead (rows of its own, which the caller clears and
    // later adds into the mix in list order); each voice's samples are the
    // same either way.
    static void renderVoices(Voice* const* list, int32_t count, float* left, float* right, int32_t from, int32_t to,
                             int32_t voiceStride = 0);

    void resetOperators(const Patch& p, bool randomPhase);
    int32_t acquirePatchSlot();
    void computeOperatorGains();

    // Plays `p` with `r` from now on (slot: the patch slot it lies in, -1 for
    // the engine's patch): points every envelope's parameters into it, drops
    // every cached stage length and recomputes the operator gains.
    void followPatch(const Patch* p, const RouteTable* r, int32_t slot);

    bool fading() const { return fadeRemaining != 0; }

    // How many voices the render computes per vector register: 4 (AVX2), 2
    // (SSE2) or 1 (the scalar code), at most what the processor has and at
    // most the limit set by limitVectorLanes (4 unless set).
    // Every width gives the same samples; tests compare them.
    static int32_t vectorLanes();
    static void limitVectorLanes(int32_t lanes);

private:
    static constexpr int32_t kGroup = 8;
    static constexpr int32_t kRun = 16;
    struct OutputConstants {
        double driveA = 1.0;
        double driveNorm = 1.0;
        double driveMakeup = 1.0;
    };
    struct CrossRamp {
        int32_t count = 0;
        int32_t index[kOperators * kOperators];
        // Entries whose bit (4 * s + t) is set in `skip` are left to the caller.
        void prepare(const Voice& voice, uint32_t skip = 0);
        inline void apply(Voice& voice) const;
    };
    // (voiceStride: see renderVoices, for the voices of this group.)
    static void renderGroup(Voice* const* list, int32_t count, float* left, float* right, int32_t voiceStride,
                            int32_t from, int32_t to);
    // Calls sample(i, j) for each sample i of [from, to), after the voices'
    // matrix ramps; j is its place in its run of at most kRun samples, whose
    // operator amplitudes amplitude[g] holds for voice g.
    template <typename Sample>
    static void forEachRunSample(Voice* const* v, int32_t count, const CrossRamp* ramp, double rate,
                                 double (*amplitude)[kOperators][kRun], int32_t from, int32_t to, Sample&& sample);
    template <int32_t Count>
    static void renderPlainGroup(Voice* const* v, const OutputConstants* k, double rate, float* left, float* right,
                                 int32_t voiceStride, int32_t from, int32_t to);
    // renderPlainGroup's steps for this voice alone with the samples of
    // each run side by side (see voice_render_single.cpp), for a voice that
    // sampleLanesFit: its operators modulated only by higher ones (and by
    // themselves), on a processor with SSE2.
    bool sampleLanesFit() const;
    void renderSampleLanes(const OutputConstants& k, double rate, float* left, float* right, int32_t from,
                           int32_t to);
    inline bool outputMixed(double l, double r, const OutputConstants& k, float* left, float* right, int32_t i);
    inline bool outputSample(const double* y, const OutputConstants& k, float* left, float* right, int32_t i);
    double renderOperator(int32_t t, double rate);
    double operatorSample(int32_t t, double a);
    double renderPlainOperator(int32_t t, double rate);
    double plainOperatorSample(int32_t t, double a);
    inline void operatorAmplitudes(double rate, double* amplitude, int32_t opStride, int32_t sampleStride, int32_t n);
    // The vector kernel, one voice per lane, for steady groups (every voice
    // alive, none fading) whose voices operate alike (see LaneKernel::
    // groupUniform): false (nothing rendered) otherwise.
    static bool renderVector(Voice* const* v, int32_t count, const OutputConstants* k, double rate, float* left,
                             float* right, int32_t voiceStride, int32_t from, int32_t to);
    // The same on AVX2 registers (four lanes); callers check vectorLanes().
    static bool renderQuads(Voice* const* v, int32_t count, const OutputConstants* k, double rate, float* left,
                            float* right, int32_t voiceStride, int32_t from, int32_t to);
    template <class Lanes, int32_t Packs>
    static void renderLanes(Voice* const* v, const OutputConstants* k, double rate, float* left, float* right,
                            int32_t voiceStride, int32_t from, int32_t to);
    // operatorSample, out of line (for the vector kernels' rare scalar steps).
    double steppedOperatorSample(int32_t t, double a);
    template <class Lanes>
    friend struct LaneKernel;
    double syncSlope(const Operator& op, double x, double pm) const;

    // Control-update values that depend only on the patch, its routes and
    // the note (start sets every per-note value they use): refreshed on the
    // first update after start or followPatch.
    struct PatchConstants {
        bool valid = false;
        int32_t mode[kOperators] = {};
        int32_t warpType[kOperators] = {};
        bool pmAfterWarp[kOperators] = {};
        int32_t syncSource[kOperators] = {};
        int32_t syncMode[kOperators] = {};
        int32_t bank[kOperators] = {};
        int32_t filterType = 0;
        int32_t routeCount = 0;
        // The route sums the routes add into: bit g of globalMods, bit
        // (OperatorTargetCount * t + m) of opMods.
        uint32_t globalModsRouted = 0;
        uint64_t opModsRouted = 0;
        bool pitchRouted = false; // a route adds into a pitch sum
        // Whether a route reads LFO 1 or LFO 2 (as source or via).
        bool routesReadLfo[2] = {};
        // Whether the update needs the beat position: a route reads the bar
        // or the beat, or an LFO follows the song position.
        bool needBeats = true;
        // The quotients the pitch adds (tune and fine are in cents).
        double tune = 0.0;
        double fine[kOperators] = {};
        double detune = 0.0;
        double keytrack = 0.0; // the keytrack source
    };
    // The FM matrix results of the last update with every input they were
    // computed from; reused while all inputs keep the same bits.
    struct MatrixCache {
        bool valid = false;
        double n = 0.0;
        double morph = 0.0;
        double fmIndex = 0.0;
        double depthFactor[kOperators] = {};
        double feedback[kOperators] = {};
        double cross[kOperators][kOperators] = {};
        bool crossRamping = false;
        // What the entries head for, and whether source s modulates target
        // t (s != t) above 0.
        double target[kOperators][kOperators] = {};
        bool routed[kOperators][kOperators] = {};
        // routed as bits (4 * s + t).
        uint32_t routedBits = 0;
    };
    // The wavetable choice of one operator and the inputs it came from.
    struct WaveCache {
        bool valid = false;
        const void* bank = nullptr;
        int32_t level = 0;
        double wave = 0.0;
    };
    // The raw warp type and amount op.warp was prepared from.
    struct WarpKey {
        bool valid = false;
        int32_t type = 0;
        double amount = 0.0;
    };
    // The products the pitch adds up from the controls (in this order).
    struct PitchTerms {
        double bend;
        double pitchEnv;
        double vibrato; // the mod wheel's LFO 1
    };
    // The targets of the last update with the inputs they came from besides
    // the patch (which drops the cache when it changes) and the drifts:
    // while the inputs besides the pitch ones keep the same bits, an update
    // takes the new per-sample steps towards the same targets and works out
    // only what the drifts and the pitch inputs move (see updateControl).
    struct TargetKey {
        double rate;
        double voiceGain;
        double currentPitch; // (with env1, an input besides the pitch only for the filter)
        double env1;
        bool onlyPitchMods; // the route sums besides the pitch ones are all +0
        double globalMods[GlobalTargetCount];
        double opMods[kOperators][OperatorTargetCount];
        // The pitch inputs (besides currentPitch, rate and the drifts).
        PitchTerms pitchTerms;
        double pitchMod;
        double opPitchMod[kOperators];
    };
    struct TargetCache {
        bool valid = false;
        TargetKey key = {};
        // (The matrix entries' targets are the matrix cache's.)
        double level[kOperators] = {};
        double gainLeft[kOperators] = {};
        double gainRight[kOperators] = {};
        double g = 0.0;
        double k = 0.0;
        double amp = 0.0;
    };
    TargetCache targetCache;
    // True when the inputs of TargetKey besides the pitch ones have the bits
    // they had in the last full update (onlyPitchMods: this update's route
    // sums besides the pitch ones are all +0).
    bool sameTargetInputs(bool onlyPitchMods) const;
    void pitchTerms(const double* values, const int32_t* idx, PitchTerms& terms) const;
    // True when the pitch inputs of TargetKey have the bits they were last
    // kept with; keepPitchInputs keeps them.
    bool samePitchInputs(const PitchTerms& terms) const;
    void keepPitchInputs(const PitchTerms& terms);
    // updateControl's steps over the next n samples towards the cached
    // targets.
    void stepTowardsTargets(int32_t n);
    // Sets the modulator lists to the sources s of each operator t (s != t)
    // whose bit (4 * s + t) is set in `modulating`, in order.
    void listModulators(uint32_t modulating);
    // The bits the lists were last set from (~0u: none yet).
    uint32_t listedModulators = ~0u;
    // Operator t's level target (block: its parameters).
    double levelTarget(int32_t t, const double* block) const;
    // The operators' phase increments and wavetable choice from the pitch.
    void updatePitch(const double* values, const int32_t* idx, double humanizeDrift, const PitchTerms& terms);
    // globalMods and opMods are all +0 (cleared, and no route added since).
    bool modsZero = false;
    PatchConstants patchConstants;
    MatrixCache matrixCache;
    WaveCache waveCache[kOperators];
    WarpKey warpKey[kOperators];
    void preparePatchConstants(const double* values, const int32_t* idx);
    // Sets globalMods and opMods to +0.
    void clearMods();
    void dropControlCaches();
    void dropSettled()
    {
        stepsCurrent = false;
        silentSettled = false;
        envelopesRest = false;
    }
    void finishRender(int32_t from, int32_t to);
    // True when the voice's output over the next n samples is exactly zero
    // (see renderSilentPack).
    bool silentThrough(int32_t n) const;
    // Renders samples from..to-1 of `count` (1 to 4) voices whose output
    // over them is exactly zero (silentThrough): nothing reaches the mix;
    // phases, envelopes, ramps and end detection move on as in the full
    // render.
    static void renderSilentPack(Voice* const* v, int32_t count, double rate, int32_t from, int32_t to);
    // The same for 3 or 4 voices on AVX2 registers (callers check
    // vectorLanes()).
    static void renderSilentQuads(Voice* const* v, int32_t count, double rate, int32_t from, int32_t to);
    // The same with one voice per lane of Lanes (see
    // voice_render_silent_lanes.h), for at most Lanes::kWidth voices.
    template <class Lanes>
    static void renderSilentLanes(Voice* const* v, int32_t count, double rate, int32_t from, int32_t to);
    int32_t patchSlotOf(const double* p) const;
};

} // namespace orvel::fm
