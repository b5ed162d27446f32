/*
 * Runs one FM voice at control rate. start and release take note events, and followPatch re-points
 * the voice at other parameter values. updateControl is called per block of n samples: it advances
 * the LFOs and modulation envelopes, sums the routes into globalMods and opMods, and derives
 * per-sample ramps, pitch and wavetable choice for rendering. Several caches reuse a result only
 * when its inputs have the same bits as last time, and dropControlCaches invalidates them when the
 * patch or note changes. A note with overrides plays from a copy of the patch in one of the
 * voice's own slots.
 */
#include "fm/voice/voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "fm/patch/param_registry.h"

#if ORVEL_HAVE_SSE2
#include <emmintrin.h>
#endif
#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace orvel::fm {

namespace {

constexpr double kPi = 3.14159265358979323846264338327950288;
constexpr double kSqrt2 = 1.41421356237309504880168872420969808;

// The slot of field `field` of operator k's block.
inline const double* opBlock(const double* values, const int32_t* idx, int32_t k)
{
    // Adds the offset stored under opBank + k, so each operator's block is located through idx.
    // Callers add the OpField offsets.
    return values + idx[ParamIndex::opBank + k];
}

// True when a and b have the same bits.
inline bool sameBits(double a, double b)
{
    // Compares bits, not values: -0.0 and +0.0 differ and a NaN equals itself. The caches below
    // therefore reuse a result only for exactly the same input.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The index of the lowest set bit of bits (not 0).
inline int32_t lowestBit(uint64_t bits)
{
#if defined(_MSC_VER)
    // Both branches give no defined result for 0. The callers below call it only inside loops that
    // stop when bits reaches 0.
    unsigned long i;
    _BitScanForward64(&i, bits);
    return static_cast<int32_t>(i);
#else
    return __builtin_ctzll(bits);
#endif
}

// x[k] / d for each of the four values, in place.
inline void divideEach(double* x, double d)
{
#if ORVEL_HAVE_SSE2
    // Each lane's division rounds as the scalar one does, so both branches give the same bits.
    const __m128d divisor = _mm_set1_pd(d);
    _mm_storeu_pd(x, _mm_div_pd(_mm_loadu_pd(x), divisor));
    _mm_storeu_pd(x + 2, _mm_div_pd(_mm_loadu_pd(x + 2), divisor));
#else
    for (int32_t k = 0; k < 4; ++k)
        x[k] = x[k] / d;
#endif
}

// True when the n values of a and b have the same bits.
inline bool sameBitsEach(const double* a, const double* b, int32_t n)
{
    // ORs the XOR of each pair without stopping early, so a single test at the end answers for all
    // n values.
    uint64_t differ = 0;
    for (int32_t k = 0; k < n; ++k) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, b + k, sizeof y);
        differ |= x ^ y;
    }
    return differ == 0;
}

} // namespace

// Seeds differ per operator and per voice; voice 2, for example, seeds its operators with 17 to
// 20.
Voice::Voice(int32_t voiceIndex, VoiceContext& owner)
    : index(voiceIndex),
      context(owner),
      operators{Operator(voiceIndex * 8.0 + 1.0), Operator(voiceIndex * 8.0 + 2.0),
                Operator(voiceIndex * 8.0 + 3.0), Operator(voiceIndex * 8.0 + 4.0)}
{
    // Every slot is sized to the full numeric parameter count here, so start only copies into it.
    const size_t count = static_cast<size_t>(ParamRegistry::numericCount());
    for (Patch& slot : patchSlots)
        slot.values.assign(count, 0.0);
}

int32_t Voice::patchSlotOf(const double* p) const
{
    if (p == nullptr)
        return -1;
    // std::less gives a total order even for pointers into unrelated arrays. A null pointer, or
    // one into the shared patch, gives -1.
    std::less<const double*> lt;
    std::less_equal<const double*> le;
    for (int32_t i = 0; i < kPatchSlots; ++i) {
        const std::vector<double>& v = patchSlots[i].values;
        if (!v.empty() && le(v.data(), p) && lt(p, v.data() + v.size()))
            return i;
    }
    return -1;
}

int32_t Voice::acquirePatchSlot()
{
    // Skips the slot in use and the slot operator 0's envelope still reads, for example a
    // releasing note's copy. The values in use are therefore not overwritten: with current 0 and
    // the envelope in 1, slot 2 is chosen.
    const int32_t envelopeSlot = patchSlotOf(operators[0].envelope.params);
    int32_t slot = 0;
    while (slot == slotIndex || slot == envelopeSlot)
        ++slot;
    const std::vector<double>& v = patchSlots[slot].values;
    const double* begin = v.data();
    const double* end = v.data() + v.size();
    Envelope* envelopes[7] = {&operators[0].envelope, &operators[1].envelope, &operators[2].envelope,
                              &operators[3].envelope, &pitchEnv, &modEnv1, &modEnv2};
    // The new values will sit at the same addresses, so a stage-length cache pointing into them
    // would wrongly match. It is cleared.
    for (Envelope* e : envelopes)
        if (e->lengthCacheRefersTo(begin, end))
            e->clearLengthCache();
    slotIndex = slot;
    return slot;
}

void Voice::computeOperatorGains()
{
    const double* values = patch->values.data();
    const int32_t* idx = ParamIndex::get();
    for (int32_t k = 0; k < kOperators; ++k) {
        const double* block = opBlock(values, idx, k);
        const double velSens = block[OpField::velSens];
        // Blends from 1 to velocity by velSens: velSens 0.5 and velocity 0.8 give 0.9. The cap at
        // 2 applies to this part only.
        double g = 1.0 - velSens + velSens * velocity;
        if (g > 2.0)
            g = 2.0;
        // Key scaling is keyScale decibels per octave from key 60. Key 72 with keyScale 6 gives
        // 10^0.3, about +6 dB.
        operators[k].gain = g * std::pow(10.0, (key - 60) * block[OpField::keyScale] / 240.0);
    }
}

void Voice::dropControlCaches()
{
    // Called whenever the patch, note or routes change, so no result cached from old inputs is
    // reused.
    dropSettled();
    patchConstants.valid = false;
    matrixCache.valid = false;
    targetCache.valid = false;
    for (int32_t k = 0; k < kOperators; ++k) {
        waveCache[k].valid = false;
        warpKey[k].valid = false;
    }
}

void Voice::preparePatchConstants(const double* values, const int32_t* idx)
{
    PatchConstants& c = patchConstants;
    for (int32_t t = 0; t < kOperators; ++t) {
        const double* block = opBlock(values, idx, t);
        c.mode[t] = truncToInt(block[OpField::mode]);
        c.warpType[t] = truncToInt(block[OpField::warpType]);
        c.pmAfterWarp[t] = block[OpField::pmAfterWarp] != 0.0;
        int32_t syncSource = truncToInt(block[OpField::syncSource]);
        // A sync source pointing at the operator itself, or outside 0..3, means no sync.
        if (syncSource == t || syncSource < 0 || syncSource >= kOperators)
            syncSource = -1;
        c.syncSource[t] = syncSource;
        c.syncMode[t] = truncToInt(block[OpField::syncMode]);
        c.bank[t] = truncToInt(block[OpField::bank]);
        c.fine[t] = block[OpField::fine] / 100.0;
    }
    int32_t type = truncToInt(values[idx[ParamIndex::filterType]]);
    // Any filter type outside 0..FilterLP24 plays as FilterOff.
    if (type < 0 || type > FilterLP24)
        type = FilterOff;
    c.filterType = type;

    // Collects the bit masks of the sums any route adds into: global target g at bit g, and
    // operator t with target m at bit 9t + m. updateControl then clears only those.
    c.routeCount = std::min(routes->count, RouteTable::kMaxRoutes);
    c.routesReadLfo[0] = false;
    c.routesReadLfo[1] = false;
    c.globalModsRouted = 0;
    c.opModsRouted = 0;
    bool readsBeats = false;
    for (int32_t r = 0; r < c.routeCount; ++r) {
        const Route& route = routes->routes[r];
        if (route.globalTarget >= 0) {
            if (route.globalTarget < GlobalTargetCount)
                c.globalModsRouted |= 1u << route.globalTarget;
        } else if (route.operatorTarget >= 0 && route.operatorTarget < OperatorTargetCount) {
            // A route with a negative op marks its target for all four operators.
            for (int32_t t = 0; t < kOperators; ++t)
                if (route.op < 0 || route.op == t)
                    c.opModsRouted |= uint64_t{1} << (OperatorTargetCount * t + route.operatorTarget);
        }
        c.routesReadLfo[0] = c.routesReadLfo[0] || route.source == SourceLfo1 || route.via == SourceLfo1;
        c.routesReadLfo[1] = c.routesReadLfo[1] || route.source == SourceLfo2 || route.via == SourceLfo2;
        // SourceBar and SourceBeat need the beat position, which updateControl then works out only
        // when needed.
        readsBeats = readsBeats || route.source == SourceBar || route.source == SourceBeat || route.via == SourceBar
                     || route.via == SourceBeat;
    }
    // (Lfo::advance reads the beats of a tempo-synced LFO without key sync.)
    const auto followsSong = [](const double* lfo) { return lfo[Lfo::FSync] != 0.0 && lfo[Lfo::FKeySync] == 0.0; };
    c.needBeats = readsBeats || followsSong(values + idx[ParamIndex::lfo1]) || followsSong(values + idx[ParamIndex::lfo2]);

    c.tune = values[idx[ParamIndex::voiceTune]] / 100.0;
    // The key track is the distance from key 60 in units of 60 keys: key 72 gives 0.2.
    c.detune = detune / 100.0;
    c.keytrack = (key - 60) / 60.0;
    // Set when any route feeds a pitch sum; without that, samePitchInputs skips comparing the
    // sums.
    c.pitchRouted = ((c.globalModsRouted >> TargetPitch) & 1u) != 0;
    for (int32_t t = 0; t < kOperators; ++t)
        c.pitchRouted = c.pitchRouted || ((c.opModsRouted >> (OperatorTargetCount * t + OpTargetPitch)) & 1u) != 0;
    c.valid = true;
    // Sums the earlier routes added into: cleared here, as only those of
    // these routes are cleared on each update.
    clearMods();
}

void Voice::clearMods()
{
    // Zeroes every sum and sets modsZero. From then on updateControl only needs to clear the
    // entries routes add into.
    for (double& g : globalMods)
        g = 0.0;
    for (auto& row : opMods)
        for (double& m : row)
            m = 0.0;
    modsZero = true;
}

void Voice::followPatch(const Patch* p, const RouteTable* r, int32_t slot)
{
    // Re-points the voice and its envelopes without restarting anything. The length caches are
    // cleared because the addresses changed.
    dropControlCaches();
    patch = p;
    routes = r;
    slotIndex = slot;
    const double* values = p->values.data();
    const int32_t* idx = ParamIndex::get();
    for (int32_t k = 0; k < kOperators; ++k) {
        operators[k].envelope.params = opBlock(values, idx, k) + OpField::env;
        operators[k].envelope.clearLengthCache();
    }
    pitchEnv.params = values + idx[ParamIndex::pitchEnv];
    modEnv1.params = values + idx[ParamIndex::modEnv1];
    modEnv2.params = values + idx[ParamIndex::modEnv2];
    pitchEnv.clearLengthCache();
    modEnv1.clearLengthCache();
    modEnv2.clearLengthCache();
    // Gains follow the new velSens and keyScale.
    computeOperatorGains();
}

void Voice::resetOperators(const Patch& p, bool randomPhase)
{
    const double* values = p.values.data();
    const int32_t* idx = ParamIndex::get();
    for (int32_t k = 0; k < kOperators; ++k) {
        Operator& op = operators[k];
        const double* block = opBlock(values, idx, k);
        // The phase changes only when the operator resets its phase or a random phase is asked
        // for; otherwise the oscillator continues from where it was.
        if (block[OpField::phaseReset] != 0.0 || randomPhase)
            op.phase = randomPhase ? xorshift32Draw(op.randomState) * 0.5 + 0.5 : block[OpField::phase];
        op.direction = 1.0;
        op.lastOut = op.prevOut = op.delayedOut = op.pendingCorrection = 0.0;
        op.wrapped = false;
        op.wrapFraction = 0.0;
        op.level = op.levelStep = 0.0;
        op.gainLeft = op.gainLeftStep = op.gainRight = op.gainRightStep = 0.0;
        op.driftWalk = op.pitchDrift = op.levelDrift = op.waveDrift = 0.0;
        op.envelope.reset(block + OpField::env);
    }
    for (auto& row : cross)
        for (double& c : row)
            c = 0.0;
    filter.clear();
    amp = 0.0;
    // filterG 0 means the filter was never set, so the next update snaps to its targets. filterK 2
    // is the value for resonance 0.
    filterG = 0.0;
    filterK = 2.0;
}

void Voice::start(const VoiceStart& rec)
{
    // A fading voice does not count as sounding, so it gets the full reset below.
    const bool wasSounding = active && fadeRemaining == 0;
    dropControlCaches();

    // A negative override count plays the shared patch and routes. Otherwise both are copied into
    // a slot of the voice's own and read from there.
    if (rec.overrideCount < 0) {
        overrideCount = -1;
        patch = rec.patch;
        routes = rec.routes;
        slotIndex = -1;
    } else {
        // The count is capped at kMaxOverrides. Entries past it, or all of them when rec.overrides
        // is null, become default ParamOverride values.
        const int32_t count = std::min(rec.overrideCount, kMaxOverrides);
        overrideCount = count;
        for (int32_t i = 0; i < kMaxOverrides; ++i)
            overrides[i] = (i < count && rec.overrides != nullptr) ? rec.overrides[i] : ParamOverride{};
        const int32_t slot = acquirePatchSlot();
        std::vector<double>& dst = patchSlots[slot].values;
        const std::vector<double>& src = rec.patch->values;
        // Copies the shorter of the two lengths, so a source of a different size neither overruns
        // nor overreads.
        std::copy(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(std::min(src.size(), dst.size())),
                  dst.begin());
        slotRoutes[slot] = *rec.routes;
        patch = &patchSlots[slot];
        routes = &slotRoutes[slot];
    }

    const double* values = patch->values.data();
    const int32_t* idx = ParamIndex::get();

    key = rec.key;
    velocity = rec.velocity;
    accent = rec.accent;
    slide = rec.slide;
    step = rec.step;
    detune = rec.detune;
    pan = rec.pan;
    unisonPosition = rec.unisonPosition;
    chordPosition = rec.chordPosition;
    gain = rec.gain;
    notePitch = rec.note;
    held = true;
    fadeRemaining = 0;
    offGrid = true;
    age = context.sampleCounter;
    endPeak = 0.0;
    quietCount = 0;

    // The stored time is a third of the set time. updateControl approaches with that time
    // constant, so in the set time it covers 1 - e^-3, about 95%, of the distance.
    const double t = rec.useSlideTime ? values[idx[ParamIndex::voiceSlideTime]] : values[idx[ParamIndex::voiceGlide]];
    if (rec.glide && t > 0.0) {
        currentPitch = rec.glideFrom;
        glideTime = t / 3.0;
    } else {
        currentPitch = rec.note;
        glideTime = 0.0;
    }

    // A legato note on a sounding voice only retargets pitch and gains. Envelopes, LFOs and phases
    // carry on.
    if (rec.legato && wasSounding) {
        computeOperatorGains();
        active = true;
        return;
    }

    // When retriggering a sounding voice, phases that reset only jump if no carrier's envelope
    // level times level exceeds 0.001.
    if (wasSounding) {
        bool audible = false;
        for (int32_t k = 0; k < kOperators; ++k)
            if ((carrierMask >> k) & 1)
                if (std::fabs(operators[k].envelope.level * operators[k].level) > 0.001)
                    audible = true;
        if (!audible && !rec.randomPhase) {
            for (int32_t k = 0; k < kOperators; ++k) {
                const double* block = opBlock(values, idx, k);
                if (block[OpField::phaseReset] != 0.0)
                    operators[k].phase = block[OpField::phase];
            }
        }
    } else {
        // A voice that was idle or fading starts from cleared oscillator, envelope, filter and
        // drift state.
        resetOperators(*patch, rec.randomPhase);
        pitchEnv.reset(values + idx[ParamIndex::pitchEnv]);
        modEnv1.reset(values + idx[ParamIndex::modEnv1]);
        modEnv2.reset(values + idx[ParamIndex::modEnv2]);
        driftValue = 0.0;
        driftVelocity = 0.0;
    }

    active = true;
    random = context.drawRandom();
    computeOperatorGains();

    for (int32_t k = 0; k < kOperators; ++k) {
        Operator& op = operators[k];
        // Per-note end points that WarpDrift blends between over each cycle.
        op.driftFrom = xorshift32Draw(op.randomState);
        op.driftTo = xorshift32Draw(op.randomState);
        op.envelope.start(opBlock(values, idx, k) + OpField::env, rec.strum);
    }
    pitchEnv.start(values + idx[ParamIndex::pitchEnv], rec.strum);
    modEnv1.start(values + idx[ParamIndex::modEnv1], rec.strum);
    modEnv2.start(values + idx[ParamIndex::modEnv2], rec.strum);

    // The note's time in seconds, and in beats from beatOrigin: for example, 3 s at 120 bpm is 6
    // beats.
    const double now = context.blockStart + context.blockPosition / context.internalRate;
    const double beats = (now - context.beatOrigin) * context.tempo / 60.0;
    // The two LFO seeds combine the voice index and note counter differently, so successive notes
    // and voices draw from new seeds.
    lfo1.start(values + idx[ParamIndex::lfo1], index * 31.0 + context.noteCounter, beats, now);
    lfo2.start(values + idx[ParamIndex::lfo2], context.noteCounter * 3.0 + index * 57.0, beats, now);
}

void Voice::release()
{
    // Only the first release after a start acts. Settled state is dropped because the envelopes
    // now move.
    if (!held)
        return;
    held = false;
    dropSettled();
    for (Operator& op : operators)
        op.envelope.release();
    pitchEnv.release();
    modEnv1.release();
    modEnv2.release();
}

void Voice::stop()
{
    const bool wasActive = active;
    active = false;
    held = false;
    fadeRemaining = 0;
    dropSettled();
    // An idle voice's envelopes are already off; its parameter pointers may
    // point into a patch that has since been freed, so nothing is read.
    if (!wasActive)
        return;
    // Forces each operator envelope Off at its release end level l3, with no fade. The pitch and
    // modulation envelopes are left as they are.
    for (Operator& op : operators) {
        Envelope& e = op.envelope;
        e.stage = Envelope::Off;
        e.runSamples = 0;
        e.loopingAllowed = false;
        e.level = e.params != nullptr ? e.params[Envelope::FL3] : 0.0;
    }
}

bool Voice::updateDrawsShared() const
{
    // True exactly when updateControl draws from the context's shared generator, which it does
    // only with humanize drift above 0.
    return patch->values[static_cast<size_t>(ParamIndex::get()[ParamIndex::voiceHumanizeDrift])] > 0.0;
}

void Voice::updateControl(int32_t n) { updateControl(n, context.blockPosition); }

void Voice::updateControl(int32_t n, double blockPosition)
{
    const double rate = context.internalRate;
    const double* values = patch->values.data();
    const int32_t* idx = ParamIndex::get();
    const double nd = static_cast<double>(n);
    // The per-sample steps (x / nd). For the usual n of 16 (a power of two)
    // the quotient is the product with 1 / n, which is exact, so the two
    // round alike; the product is the cheaper of the two.
    const bool powerOfTwo = n > 0 && (n & (n - 1)) == 0;
    const double inverseN = 1.0 / nd;
    // Either form gives the same bits for a power-of-two n. For example, 16 uses a multiply by
    // 0.0625.
    const auto perSample = [&](double x) { return powerOfTwo ? x * inverseN : x / nd; };

    offGrid = false;

    // Glide.
    if (glideTime > 0.0) {
        // With n 16, rate 48000 and glideTime 0.01 s, each update covers 1 - e^(-1/30), about
        // 3.3%, of the remaining distance. The pitch snaps once it is within 0.0001.
        currentPitch += (notePitch - currentPitch) * (1.0 - std::exp(-nd / (glideTime * rate)));
        if (std::fabs(notePitch - currentPitch) < 0.0001)
            glideTime = 0.0;
    }
    // Ends a glide, and keeps pitch on the note whenever there is no glide.
    if (glideTime == 0.0)
        currentPitch = notePitch;

    // Humanize drift.
    const double humanizeDrift = values[idx[ParamIndex::voiceHumanizeDrift]];
    if (humanizeDrift > 0.0) {
        const double r = context.drawRandom();
        // A damped random walk, scaled to block length by nd / 16. It is pulled slowly back toward
        // 0 by 0.9995 and clamped to -1..1.
        driftVelocity = r * 0.02 * nd / 16.0 - driftVelocity * 0.01 + driftVelocity;
        driftValue = clampTo((driftVelocity * nd / 16.0 + driftValue) * 0.9995, -1.0, 1.0);
    }

    // Character drift.
    const double driftAmount = values[idx[ParamIndex::characterDriftAmount]];
    if (driftAmount > 0.0) {
        for (Operator& op : operators) {
            const double r = xorshift32Draw(op.randomState);
            // Each operator walks on its own generator. The pitch, level and wave drifts are fixed
            // fractions of the walk times the drift amount.
            op.driftWalk = clampTo((r * 0.004 - op.driftWalk * 0.00003) * nd / 16.0 + op.driftWalk, -1.0, 1.0);
            const double w = op.driftWalk * driftAmount;
            op.pitchDrift = w * 0.035;
            op.levelDrift = w * 0.05;
            op.waveDrift = w * 0.025;
        }
    }

    // Built once per patch or note change and reused until dropControlCaches.
    if (!patchConstants.valid)
        preparePatchConstants(values, idx);
    const PatchConstants& pc = patchConstants;

    // Modulation sources. Only routes read them, besides LFO 1 (the pitch),
    // the pitch envelope and modulation envelope 1 (the filter): without
    // routes only those are set, and the bar and the beat only when read.
    double beats = 0.0;
    if (pc.needBeats)
        beats = (context.blockStart + blockPosition / rate - context.beatOrigin) * context.tempo / 60.0;
    // An LFO's value is read through routes, and LFO 1's also by the pitch
    // while the mod wheel is up (vibrato): when nothing reads it, the LFO
    // just moves on (its wave is not worked out).
    const bool lfoRead[2] = {context.modWheel != 0.0 || pc.routesReadLfo[0], pc.routesReadLfo[1]};
    const int32_t routeCount = pc.routeCount;
    sources[SourceLfo1] =
        lfo1.advance(values + idx[ParamIndex::lfo1], nd, rate, lfoRateFactor[0], context.tempo, beats, lfoRead[0]);
    sources[SourceLfo2] =
        lfo2.advance(values + idx[ParamIndex::lfo2], nd, rate, lfoRateFactor[1], context.tempo, beats, lfoRead[1]);
    // These three advance on every update, because pitch and filter read them whether or not
    // routes do.
    sources[SourceEnv1] = modEnv1.advance(nd, rate);
    sources[SourceEnv2] = modEnv2.advance(nd, rate);
    sources[SourcePitchEnv] = pitchEnv.advance(nd, rate);
    // The remaining sources are read only through routes.
    if (routeCount > 0) {
        sources[SourceNone] = 0.0;
        sources[SourceVelocity] = std::min(velocity, 1.0);
        sources[SourceKeytrack] = pc.keytrack;
        sources[SourceRandom] = random;
        sources[SourceGate] = held ? 1.0 : 0.0;
        sources[SourceAccent] = accent;
        sources[SourceSlide] = slide;
        sources[SourceStep] = step;
        if (pc.needBeats) {
            // The bar is four beats: 9 beats give bar 0.25 and beat 0.
            sources[SourceBar] = fractionOf(beats / 4.0);
            sources[SourceBeat] = fractionOf(beats);
        }
        sources[SourceUnison] = unisonPosition;
        sources[SourceChord] = chordPosition;
        for (int32_t m = 0; m < 8; ++m)
            sources[SourceMacro1 + m] = context.macros[m];
        sources[SourceOne] = 1.0;
    }

    // Routes.
    // Still all zero when no route added anything since they were cleared;
    // only the sums the routes add into can be other than +0.
    if (!modsZero) {
        // Takes the lowest set bit and clears it with bits &= bits - 1. Operator bit b is operator
        // b / 9, target b % 9.
        for (uint32_t bits = pc.globalModsRouted; bits != 0; bits &= bits - 1)
            globalMods[lowestBit(bits)] = 0.0;
        for (uint64_t bits = pc.opModsRouted; bits != 0; bits &= bits - 1) {
            const int32_t b = lowestBit(bits);
            opMods[b / OperatorTargetCount][b % OperatorTargetCount] = 0.0;
        }
        modsZero = true;
    }
    // Whether the sums besides the pitch ones are all still +0.
    bool onlyPitchMods = true;
    for (int32_t r = 0; r < routeCount; ++r) {
        const Route& route = routes->routes[r];
        // A route whose source is out of range adds nothing. A via of 0 or out of range means no
        // multiplier.
        if (route.source < 0 || route.source >= SourceCount)
            continue;
        // For example, source 0.5 with depth 2 and via 0.8 adds 0.8. Several routes to the same
        // target add up.
        double v = sources[route.source] * route.depth;
        if (route.via > 0 && route.via < SourceCount)
            v *= sources[route.via];
        if (route.globalTarget >= 0) {
            if (route.globalTarget < GlobalTargetCount) {
                globalMods[route.globalTarget] += v;
                modsZero = false;
                onlyPitchMods = onlyPitchMods && route.globalTarget == TargetPitch;
            }
        } else if (route.operatorTarget >= 0 && route.operatorTarget < OperatorTargetCount) {
            if (route.op < 0) {
                for (auto& row : opMods)
                    row[route.operatorTarget] += v;
                modsZero = false;
                onlyPitchMods = onlyPitchMods && route.operatorTarget == OpTargetPitch;
            } else if (route.op < kOperators) {
                opMods[route.op][route.operatorTarget] += v;
                modsZero = false;
                onlyPitchMods = onlyPitchMods && route.operatorTarget == OpTargetPitch;
            }
        }
    }

    // The rate factor is 2 to the routed sum, so 1 doubles the rate. The LFOs above already
    // advanced with the previous factor, so the new one takes effect next update.
    lfoRateFactor[0] = lfoRateCache[0].get(globalMods[TargetLfo1Rate], [](double x) { return std::exp2(x); });
    lfoRateFactor[1] = lfoRateCache[1].get(globalMods[TargetLfo2Rate], [](double x) { return std::exp2(x); });

    // Everything below follows from the patch, the inputs of TargetKey and
    // the drifts, besides the ramps' present values. With the same inputs
    // besides the pitch ones and the drifts, the steps are new, and the
    // operators' level targets (with a character drift) and their pitch
    // and wavetable choice (when their inputs moved) are worked out again
    // as below; the rest comes out as it is. (With one voice per vector
    // register the render runs its plain code, without such short ways,
    // which tests compare them with.)
    TargetCache& tc = targetCache;
    const bool cacheable = vectorLanes() >= 2;
    if (cacheable && tc.valid && sameTargetInputs(onlyPitchMods)) {
        // A character drift changes levelDrift every update, so the level targets are worked out
        // again.
        if (driftAmount > 0.0)
            for (int32_t t = 0; t < kOperators; ++t)
                tc.level[t] = levelTarget(t, opBlock(values, idx, t));
        // (Steps still current for the same count come out as they are.)
        if (!(stepsCurrent && stepsCount == n && !(driftAmount > 0.0)))
            stepTowardsTargets(n);
        // Pitch terms are compared on their own, so a bend or vibrato redoes only pitch and wave
        // choice, not the rest of the update.
        PitchTerms terms;
        pitchTerms(values, idx, terms);
        if (humanizeDrift > 0.0 || driftAmount > 0.0 || !samePitchInputs(terms)) {
            updatePitch(values, idx, humanizeDrift, terms);
            keepPitchInputs(terms);
        }
        // Everything else from the last full update still holds.
        return;
    }
    // The target cache stays invalid until rebuilt at the end of this full path.
    tc.valid = false;
    dropSettled();

    // FM matrix with its A/B morph.
    const bool morphOn = values[idx[ParamIndex::routingMorphOn]] != 0.0;
    // Morph is clamped to 0..1, and to 0 when morph is off. The FM index is clamped to 0..4.
    const double morph = morphOn ? clampTo(values[idx[ParamIndex::routingMorph]] + globalMods[TargetMorph], 0.0, 1.0) : 0.0;
    const double fmIndex = clampTo(values[idx[ParamIndex::routingIndex]] + globalMods[TargetIndex], 0.0, 4.0);

    double mix[kOperators];
    double opPan[kOperators];
    double mixSum = 0.0;
    for (int32_t t = 0; t < kOperators; ++t) {
        const double a = values[idx[ParamIndex::routingAMix + t]];
        const double b = values[idx[ParamIndex::routingBMix + t]];
        mix[t] = clampTo(a + (b - a) * morph + opMods[t][OpTargetMix], 0.0, 1.0);
        opPan[t] = clampTo(opBlock(values, idx, t)[OpField::pan] + opMods[t][OpTargetPan], -1.0, 1.0);
    }
    mixSum = mix[0] + mix[1] + mix[2] + mix[3];
    // Equal-power normalisation: 1 / sqrt(sum), but never above 1. Four operators at full mix give
    // 0.5.
    const double norm = mixNormCache.get(mixSum, [](double x) { return 1.0 / std::max(std::sqrt(x), 1.0); });

    double depthFactor[kOperators];
    double feedbackMod[kOperators];
    for (int32_t t = 0; t < kOperators; ++t) {
        // Routed depth can scale modulation down to 0 but never turns it negative.
        depthFactor[t] = std::max(1.0 + opMods[t][OpTargetModDepth], 0.0);
        feedbackMod[t] = opMods[t][OpTargetFeedback];
    }
    // The matrix results are a function of exactly these inputs (and of the
    // patch, which drops the cache when it changes).
    MatrixCache& mc = matrixCache;
    const bool matrixSame = mc.valid && sameBits(mc.n, nd) && sameBits(mc.morph, morph)
                            && sameBits(mc.fmIndex, fmIndex)
                            && sameBitsEach(mc.depthFactor, depthFactor, kOperators)
                            && sameBitsEach(mc.feedback, feedbackMod, kOperators)
                            && sameBitsEach(&mc.cross[0][0], &cross[0][0], kOperators * kOperators);
    // crossStep still holds the steps worked out from these same inputs, the current cross
    // included, so only the flag is restored.
    if (matrixSame) {
        crossRamping = mc.crossRamping;
    } else {
        crossRamping = false;
        uint32_t routedBits = 0;
        uint32_t modulating = 0;
        for (int32_t t = 0; t < kOperators; ++t) {
            const int32_t mode = pc.mode[t];
            ringActive[t] = 0;
            for (int32_t s = 0; s < kOperators; ++s) {
                const double a = values[idx[ParamIndex::routingAM + 4 * s + t]];
                const double b = values[idx[ParamIndex::routingBM + 4 * s + t]];
                double x = a + (b - a) * morph;
                double target;
                if (s == t) {
                    // Self-feedback is quadratic up to x 0.8, where the target reaches 0.32, then
                    // linear with slope 1.65. x 1 gives 0.65.
                    x = clampTo(x + feedbackMod[t], 0.0, 1.0);
                    if (x <= 0.8) {
                        const double q = x / 0.8;
                        target = 0.32 * (q * q);
                    } else {
                        target = 0.32 + 1.65 * (x - 0.8);
                    }
                } else {
                    x = clampTo(x, 0.0, 1.0);
                    // An entry still ramping down from non-zero keeps its source listed as a
                    // modulator until it reaches 0.
                    if (x > 0.0 || cross[s][t] != 0.0)
                        modulating |= 1u << (4 * s + t);
                    if (x > 0.0 && mode == ModeRing)
                        ringActive[t] = 1;
                    // Ring is linear in x; FM and PM are quadratic with factors 4 and 2. With x
                    // 0.5, index 1 and depth 1, ring gives 0.5, FM 1.0 and PM 0.5.
                    if (mode == ModeRing)
                        target = x * fmIndex * depthFactor[t];
                    else if (mode == ModeFM)
                        target = x * x * fmIndex * depthFactor[t] * 4.0;
                    else
                        target = x * x * fmIndex * depthFactor[t] * 2.0;
                }
                // Each step lands the entry on its target after n samples.
                crossStep[s][t] = perSample(target - cross[s][t]);
                if (crossStep[s][t] != 0.0)
                    crossRamping = true;
                mc.target[s][t] = target;
                // Self-feedback never counts as routed. stepTowardsTargets uses these bits to
                // rebuild the modulator lists.
                mc.routed[s][t] = s != t && x > 0.0;
                if (mc.routed[s][t])
                    routedBits |= 1u << (4 * s + t);
            }
        }
        listModulators(modulating);
        mc.routedBits = routedBits;
        mc.valid = true;
        mc.n = nd;
        mc.morph = morph;
        mc.fmIndex = fmIndex;
        std::memcpy(mc.depthFactor, depthFactor, sizeof depthFactor);
        std::memcpy(mc.feedback, feedbackMod, sizeof feedbackMod);
        std::memcpy(mc.cross, cross, sizeof cross);
        mc.crossRamping = crossRamping;
    }

    // An operator is a carrier when its current mix or either stored mix is above 0, with the B
    // mix counting only with morph on. start reads this mask.
    carrierMask = 0;
    for (int32_t t = 0; t < kOperators; ++t) {
        Operator& op = operators[t];
        const double* block = opBlock(values, idx, t);
        const int32_t mode = pc.mode[t];

        op.mode = (mode == ModeFM || mode == ModeRing) ? mode : ModePM;
        op.warpType = pc.warpType[t];
        op.pmAfterWarp = pc.pmAfterWarp[t];
        op.warpAmount = clampTo(block[OpField::warpAmount] + opMods[t][OpTargetWarp], -1.0, 1.0);
        WarpKey& wk = warpKey[t];
        // The warp is prepared again only when its type or amount bits changed.
        if (!(wk.valid && wk.type == op.warpType && sameBits(wk.amount, op.warpAmount))) {
            op.warp = WarpShape::prepare(op.warpType, op.warpAmount);
            wk.valid = true;
            wk.type = op.warpType;
            wk.amount = op.warpAmount;
        }
        op.syncSource = pc.syncSource[t];
        op.syncMode = pc.syncMode[t];
        op.phaseOffset = opMods[t][OpTargetPhase];

        const double level = levelTarget(t, block);
        op.levelStep = perSample(level - op.level);

        // Equal-power pan maps pan -1..1 to an angle of 0..π/2. The √2 scale gives 1 on each side
        // at centre.
        const double angle = (opPan[t] + 1.0) * kPi / 4.0;
        const double leftTarget = norm * mix[t] * opPanCosCache[t].get(angle, [](double x) { return std::cos(x); }) * kSqrt2;
        const double rightTarget = norm * mix[t] * opPanSinCache[t].get(angle, [](double x) { return std::sin(x); }) * kSqrt2;
        op.gainLeftStep = perSample(leftTarget - op.gainLeft);
        op.gainRightStep = perSample(rightTarget - op.gainRight);
        tc.level[t] = level;
        tc.gainLeft[t] = leftTarget;
        tc.gainRight[t] = rightTarget;

        // Reads the stored A and B mixes as well as the current one, so a carrier morphing to zero
        // mix is still counted.
        if (mix[t] > 0.0 || values[idx[ParamIndex::routingAMix + t]] > 0.0
            || (morphOn && values[idx[ParamIndex::routingBMix + t]] > 0.0))
            carrierMask |= 1 << t;
    }

    PitchTerms terms;
    pitchTerms(values, idx, terms);
    updatePitch(values, idx, humanizeDrift, terms);

    // Filter.
    filterType = pc.filterType;
    if (filterType > 0) {
        // The cutoff exponent is in octaves: key tracking times semitones from 60, plus envelope 1
        // times the amount in octaves, plus the routed cutoff, all over 12. Keytrack 1 at pitch 72
        // doubles the cutoff.
        const double e = (values[idx[ParamIndex::filterKeytrack]] * (currentPitch - 60.0)
                          + values[idx[ParamIndex::filterEnvAmount]] * 12.0 * sources[SourceEnv1]
                          + globalMods[TargetCutoff]) / 12.0;
        double fc = values[idx[ParamIndex::filterCutoff]] * cutoffCache.get(e, [](double x) { return std::exp2(x); });
        // The cutoff is clamped to 16 Hz .. 0.45 × rate, which keeps tan below π/2.
        if (fc < 16.0)
            fc = 16.0;
        fc = std::min(fc, 0.45 * rate);
        const double gTarget = tanCache.get(kPi * fc / rate, [](double x) { return std::tan(x); });
        // k runs from 2 at resonance 0 to 0.04 at resonance 1.
        const double kTarget = 2.0 - clampTo(values[idx[ParamIndex::filterReso]] + globalMods[TargetReso], 0.0, 1.0) * 1.96;
        // The first update after a reset starts at the targets instead of ramping up from 0.
        if (filterG == 0.0) {
            filterG = gTarget;
            filterK = kTarget;
        }
        filterGStep = perSample(gTarget - filterG);
        filterKStep = perSample(kTarget - filterK);
        tc.g = gTarget;
        tc.k = kTarget;
    }

    drive = clampTo(values[idx[ParamIndex::filterDrive]] + globalMods[TargetDrive], 0.0, 1.0);

    // The routed amplitude scales 1 within 0..2, times the note gain and the context's voice gain.
    const double ampTarget = clampTo(1.0 + globalMods[TargetAmp], 0.0, 2.0) * gain * context.voiceGain;
    ampStep = perSample(ampTarget - amp);
    tc.amp = ampTarget;

    const double q = clampTo(values[idx[ParamIndex::characterPan]] + pan + globalMods[TargetPan], -1.0, 1.0);
    const double angle = (q + 1.0) * kPi / 4.0;
    panLeft = panCosCache.get(angle, [](double x) { return std::cos(x); }) * kSqrt2;
    panRight = panSinCache.get(angle, [](double x) { return std::sin(x); }) * kSqrt2;

    // Records the inputs this update was built from, for sameTargetInputs and samePitchInputs.
    if (cacheable) {
        TargetKey& key = tc.key;
        key.rate = context.internalRate;
        key.voiceGain = context.voiceGain;
        key.env1 = sources[SourceEnv1];
        key.onlyPitchMods = onlyPitchMods;
        // (Not read while the sums besides the pitch ones are all +0.)
        if (!onlyPitchMods) {
            std::memcpy(key.globalMods, globalMods, sizeof globalMods);
            std::memcpy(key.opMods, opMods, sizeof opMods);
        }
        keepPitchInputs(terms);
        tc.valid = true;
    }
}

bool Voice::sameTargetInputs(bool onlyPitchMods) const
{
    const TargetKey& key = targetCache.key;
    // (Besides the pitch, only the filter reads the pitch and modulation
    // envelope 1.)
    const int32_t compared = patchConstants.filterType > 0 ? 4 : 2;
    const double now[] = {context.internalRate, context.voiceGain, currentPitch, sources[SourceEnv1]};
    const double then[] = {key.rate, key.voiceGain, key.currentPitch, key.env1};
    if (!sameBitsEach(now, then, compared))
        return false;
    // Sums that are all +0 now and then have the same bits.
    if (onlyPitchMods && key.onlyPitchMods)
        return true;
    // The stored sums were not kept when they were all +0, so a change from that to other sums
    // counts as different.
    if (key.onlyPitchMods)
        return false;
    for (int32_t g = 0; g < GlobalTargetCount; ++g)
        if (g != TargetPitch && !sameBits(globalMods[g], key.globalMods[g]))
            return false;
    for (int32_t t = 0; t < kOperators; ++t)
        for (int32_t m = 0; m < OperatorTargetCount; ++m)
            if (m != OpTargetPitch && !sameBits(opMods[t][m], key.opMods[t][m]))
                return false;
    return true;
}

void Voice::pitchTerms(const double* values, const int32_t* idx, PitchTerms& terms) const
{
    terms.bend = values[idx[ParamIndex::voiceBendRange]] * context.bend;
    terms.pitchEnv = sources[SourcePitchEnv] * values[idx[ParamIndex::pitchEnvAmount]];
    // Vibrato is the mod wheel times half of LFO 1's value.
    terms.vibrato = context.modWheel * 0.5 * sources[SourceLfo1];
}

bool Voice::samePitchInputs(const PitchTerms& terms) const
{
    const TargetKey& key = targetCache.key;
    const PitchTerms& then = key.pitchTerms;
    // The same current pitch, bend, pitch envelope and vibrato bits as when the pitch was last
    // worked out.
    if (!(sameBits(currentPitch, key.currentPitch) && sameBits(terms.bend, then.bend)
          && sameBits(terms.pitchEnv, then.pitchEnv) && sameBits(terms.vibrato, then.vibrato)))
        return false;
    // (Sums no route adds into stay +0.)
    if (!patchConstants.pitchRouted)
        return true;
    const double now[] = {globalMods[TargetPitch], opMods[0][OpTargetPitch], opMods[1][OpTargetPitch],
                          opMods[2][OpTargetPitch], opMods[3][OpTargetPitch]};
    const double kept[] = {key.pitchMod, key.opPitchMod[0], key.opPitchMod[1], key.opPitchMod[2], key.opPitchMod[3]};
    return sameBitsEach(now, kept, 5);
}

void Voice::keepPitchInputs(const PitchTerms& terms)
{
    TargetKey& key = targetCache.key;
    // Called right after updatePitch, so the key records what the pitch and wave choice were last
    // worked out from.
    key.currentPitch = currentPitch;
    key.pitchTerms = terms;
    key.pitchMod = globalMods[TargetPitch];
    for (int32_t t = 0; t < kOperators; ++t)
        key.opPitchMod[t] = opMods[t][OpTargetPitch];
}

double Voice::levelTarget(int32_t t, const double* block) const
{
    const Operator& op = operators[t];
    // The base level plus the routed level is clamped to 0..1, then scaled by the note gain and
    // the level drift.
    return clampTo(block[OpField::level] + opMods[t][OpTargetLevel], 0.0, 1.0) * op.gain * (1.0 + op.levelDrift);
}

void Voice::updatePitch(const double* values, const int32_t* idx, double humanizeDrift, const PitchTerms& terms)
{
    const double rate = context.internalRate;
    const PatchConstants& pc = patchConstants;
    silentSettled = false;
    // Pitch.
    const double pitch = values[idx[ParamIndex::voiceTranspose]] + currentPitch + pc.tune + terms.bend
                         + terms.pitchEnv + globalMods[TargetPitch] + pc.detune + humanizeDrift * driftValue * 0.3
                         + terms.vibrato - 60.0;

    // The four operators side by side (the divisions two at a time), each
    // with the operations of its own pitch.
    double exponent[kOperators];
    bool fixed[kOperators];
    for (int32_t t = 0; t < kOperators; ++t) {
        const double* block = opBlock(values, idx, t);
        const double offset = pc.fine[t] + opMods[t][OpTargetPitch] + operators[t].pitchDrift;
        fixed[t] = !(block[OpField::fixed] == 0.0);
        // Fixed operators use only their offset, applied to fixedHz. Others scale the pitch by
        // keytrack and shift it to 440 Hz: pitch 0 gives 440 × 2^(-9/12), about 261.6 Hz, times
        // the ratio.
        exponent[t] = fixed[t] ? offset : pitch * block[OpField::keytrack] + 60.0 - 69.0 + offset;
    }
    divideEach(exponent, 12.0);
    double frequency[kOperators];
    const double highest = 0.49 * rate;
    for (int32_t t = 0; t < kOperators; ++t) {
        const double x = opPitchCache[t].get(exponent[t], [](double y) { return std::exp2(y); });
        const double f = fixed[t] ? opBlock(values, idx, t)[OpField::fixedHz] * x : 440.0 * x * routes->ratio[t];
        // Every frequency is capped at 0.49 × rate.
        frequency[t] = std::min(f, highest);
    }
    double increment[kOperators] = {frequency[0], frequency[1], frequency[2], frequency[3]};
    // Cycles per sample, the operator's phase step.
    divideEach(increment, rate);

    const int32_t bankCount = static_cast<int32_t>(context.banks.size());
    const double mipScale = mipScaleCache.get(rate, [](double r) { return 512.0 / (0.45 * r); });
    for (int32_t t = 0; t < kOperators; ++t) {
        Operator& op = operators[t];
        const double* block = opBlock(values, idx, t);
        const double f = frequency[t];
        op.increment = increment[t];

        // Wavetable: bank, mip level and wave position.
        const int32_t b = pc.bank[t];
        // A bank index out of range reads bank 0.
        const Bank& bank = *context.banks[static_cast<size_t>((b >= 0 && b < bankCount) ? b : 0)];
        const double w = clampTo(block[OpField::wave] + opMods[t][OpTargetWave] + op.waveDrift, 0.0, 1.0);
        const int32_t level = wavetableLevel(f, rate, mipScale);
        // The choice below depends only on the bank, the level and w.
        WaveCache& wc = waveCache[t];
        // With the same bank, level and wave bits, the table choice from last time still holds.
        if (wc.valid && wc.bank == &bank && wc.level == level && sameBits(wc.wave, w))
            continue;
        wc.valid = true;
        wc.bank = &bank;
        wc.level = level;
        wc.wave = w;
        const Bank::Level& lv = bank.levels[static_cast<size_t>(level)];
        op.table = lv.data.data();
        op.tableLength = lv.length;
        // With 8 waves and w 0.5, pos is 3.5, so waves 3 and 4 mix half and half. At w 1 the last
        // wave pairs with itself and does not crossfade.
        const double pos = (bank.waveCount - 1) * w;
        const double i0d = floorOf(pos);
        int32_t i0 = truncToInt(i0d);
        if (i0 < 0)
            i0 = 0;
        if (i0 > bank.waveCount - 1)
            i0 = bank.waveCount - 1;
        int32_t i1 = i0 + 1;
        if (i1 >= bank.waveCount)
            i1 = i0;
        // Each wave row spans length + 3 floats, which covers the cubic read of y[0..3] from any
        // index up to length - 1.
        op.waveOffsetA = i0 * (lv.length + 3);
        op.waveOffsetB = i1 * (lv.length + 3);
        op.rowsA = lv.cubicRows(i0);
        op.rowsB = lv.cubicRows(i1);
        op.waveMix = pos - i0d;
        // Mixes under 0.000001 read wave A alone.
        op.crossfade = op.waveMix > 0.000001 && i1 != i0;
    }
}

void Voice::listModulators(uint32_t modulating)
{
    // Rebuilds only when the mask changed. modulators[t] lists each s ≠ t whose bit 4s + t is set,
    // in ascending order.
    if (modulating == listedModulators)
        return;
    for (int32_t t = 0; t < kOperators; ++t) {
        int32_t count = 0;
        for (int32_t s = 0; s < kOperators; ++s)
            if (s != t && ((modulating >> (4 * s + t)) & 1u) != 0)
                modulators[t][count++] = s;
        modulatorCount[t] = count;
    }
    listedModulators = modulating;
}

// The steps of updateControl when its targets are those of the last update:
// the same operations on the same values (the matrix's modulator lists
// and steps, the operator levels and pan gains, the filter and the
// amplitude); everything else it sets would come out as it is.
void Voice::stepTowardsTargets(int32_t n)
{
    silentSettled = false;
    const double nd = static_cast<double>(n);
    const bool powerOfTwo = n > 0 && (n & (n - 1)) == 0;
    const double inverseN = 1.0 / nd;
    const auto perSample = [&](double x) { return powerOfTwo ? x * inverseN : x / nd; };
    const MatrixCache& mc = matrixCache;
    const TargetCache& tc = targetCache;

    constexpr int32_t kEntries = kOperators * kOperators;
    const double* target = &mc.target[0][0];
    const double* from = &cross[0][0];
    double* step = &crossStep[0][0];
    // Bit e set: the step of entry e is not zero; the entry is not zero.
    uint32_t stepping = 0;
    uint32_t nonZero = 0;
#if ORVEL_HAVE_SSE2
    // Two entries at a time. The same subtract-then-multiply gives the scalar loop's bits, and the
    // movemask bits land at positions e and e + 1.
    if (powerOfTwo) {
        // Two entries at a time, each with the operations below.
        const __m128d inverse = _mm_set1_pd(inverseN);
        const __m128d zero = _mm_setzero_pd();
        for (int32_t e = 0; e < kEntries; e += 2) {
            const __m128d x = _mm_loadu_pd(from + e);
            const __m128d d = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(target + e), x), inverse);
            _mm_storeu_pd(step + e, d);
            stepping |= static_cast<uint32_t>(_mm_movemask_pd(_mm_cmpneq_pd(d, zero))) << e;
            nonZero |= static_cast<uint32_t>(_mm_movemask_pd(_mm_cmpneq_pd(x, zero))) << e;
        }
    } else
#endif
    {
        for (int32_t e = 0; e < kEntries; ++e) {
            const double d = powerOfTwo ? (target[e] - from[e]) * inverseN : (target[e] - from[e]) / nd;
            step[e] = d;
            stepping |= static_cast<uint32_t>(d != 0.0) << e;
            nonZero |= static_cast<uint32_t>(from[e] != 0.0) << e;
        }
    }
    // True when any entry still moves, as in updateControl's full path.
    crossRamping = stepping != 0;
    // Operator t's modulators: the sources s != t routed to it or whose
    // entry is not zero.
    listModulators(mc.routedBits | nonZero);
    // The matrix cache compares the entries it was worked out from.
    matrixCache.valid = false;

    for (int32_t t = 0; t < kOperators; ++t) {
        Operator& op = operators[t];
        // The steps come from the cached targets and the present ramp values, so after a partial
        // ramp they cover the distance that remains.
        op.levelStep = perSample(tc.level[t] - op.level);
        op.gainLeftStep = perSample(tc.gainLeft[t] - op.gainLeft);
        op.gainRightStep = perSample(tc.gainRight[t] - op.gainRight);
    }
    if (filterType > 0) {
        // Starts at the targets if the filter was never set, as the full path does.
        if (filterG == 0.0) {
            filterG = tc.g;
            filterK = tc.k;
        }
        filterGStep = perSample(tc.g - filterG);
        filterKStep = perSample(tc.k - filterK);
    }
    ampStep = perSample(tc.amp - amp);
    // updateControl skips this next time when the steps are still current for the same n and no
    // character drift moved the levels.
    stepsCurrent = true;
    stepsCount = n;
}

} // namespace orvel::fm
