// The per-sample render of a voice: operators, drive, filter, amplitude,
// steal fade, pan and end detection.

#include <cmath>

#include "fm/voice/voice.h"
#include "fm/voice/voice_render_inline.h"

#if ORVEL_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace orvel::fm {

// The per-sample step of the FM matrix during a control period. Only the
// entries with a nonzero step move: adding a zero changes no entry, as an
// entry is never -0 (it starts at +0, and a sum is -0 only when both terms
// are).
void Voice::CrossRamp::prepare(const Voice& voice, uint32_t skip)
{
    count = 0;
    if (!voice.crossRamping)
        return;
    // The moving entries as bits (4 * s + t), then their indices in
    // ascending order (without branches on the steps: which entries move
    // differs from voice to voice).
    const double* step = &voice.crossStep[0][0];
    uint32_t moving = 0;
#if ORVEL_HAVE_SSE2
    const __m128d zero = _mm_setzero_pd();
    for (int32_t e = 0; e < kOperators * kOperators; e += 2)
        moving |= static_cast<uint32_t>(_mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(step + e), zero))) << e;
#else
    for (int32_t e = 0; e < kOperators * kOperators; ++e)
        moving |= (step[e] != 0.0 ? 1u : 0u) << e;
#endif
    moving &= ~skip;
    while (moving != 0) {
        index[count++] = __builtin_ctz(moving);
        moving &= moving - 1;
    }
}

double Voice::syncSlope(const Operator& op, double x, double pm) const
{
    const double f = fractionOf(x);
    return (op.oscillator(fractionOf(f + 0.0001), pm) - op.oscillator(fractionOf(f - 0.0001 + 1.0), pm)) / 0.0002;
}

// One sample of operator t; returns the sample it emits (one sample late).
ORVEL_FORCE_INLINE double Voice::renderOperator(int32_t t, double rate)
{
    return operatorSample(t, stepAmplitude(operators[t], rate));
}

// The rest of renderOperator, given this sample's amplitude a (envelope
// times level).
ORVEL_FORCE_INLINE double Voice::operatorSample(int32_t t, double a)
{
    Operator& op = operators[t];
    const double sum = modulatorSum(*this, t);
    double pm = offsetWithFeedback(*this, t);
    double inc = op.increment;
    if (op.mode == ModeFM)
        inc = op.increment * (1.0 + sum);
    else if (op.mode == ModePM)
        pm += sum;

    double correctionNow = 0.0;
    double correctionNext = 0.0;
    double correctionAfter = 0.0;
    bool deferred = false;
    double deferredPhase = 0.0;
    if (op.syncSource >= 0) {
        const Operator& source = operators[op.syncSource];
        if (source.wrapped) {
            const double d = source.wrapFraction;
            if (op.syncMode == SyncReverse) {
                op.direction = -op.direction;
            } else {
                const bool later = op.syncSource > t;
                const double old = later ? fractionOf(op.phase + op.direction * inc) : op.phase;
                if (op.syncMode != SyncSoft || old >= 0.5) {
                    const double next = op.syncMode == SyncJump ? fractionOf(old + 0.5) : std::fabs(inc) * d;
                    double r0 = 0.0;
                    double r1 = 0.0;
                    if (context.smoothSync) {
                        const double j = (op.oscillator(next, pm) - op.oscillator(old, pm)) * a;
                        const double k = (syncSlope(op, next, pm) - syncSlope(op, old, pm)) * inc * op.direction * a;
                        const double e = 1.0 - d;
                        r0 = j * d * d / 2.0 + k * d * d * d / 6.0;
                        r1 = k * e * e * e / 6.0 - j * e * e / 2.0;
                    }
                    if (!later) {
                        op.phase = next;
                        correctionNow += r0;
                        correctionNext += r1;
                    } else {
                        deferred = true;
                        deferredPhase = next;
                        correctionNext += r0;
                        correctionAfter += r1;
                    }
                }
            }
        }
    }

    double out;
    if (op.warp.type == WarpOff && !op.crossfade) // the plain table read: same value, fewer steps
        out = readTableCubic(op.table, op.waveOffsetA, op.tableLength, fractionOf(op.phase + pm)) * a;
    else
        out = op.oscillator(op.phase, pm) * a;
    if (op.mode == ModeRing && ringActive[t])
        out *= sum;

    const double p = advancePhase(op, op.direction * inc);
    op.phase = deferred ? deferredPhase : p;

    return emitDelayed(op, out, correctionNow, correctionNext, correctionAfter);
}

double Voice::steppedOperatorSample(int32_t t, double a) { return operatorSample(t, a); }

// renderOperator for an operator in PM mode without sync, warp or wave
// crossfade: the same steps with the branches that cannot apply left out.
ORVEL_FORCE_INLINE double Voice::renderPlainOperator(int32_t t, double rate)
{
    return plainOperatorSample(t, stepAmplitude(operators[t], rate));
}

// The rest of renderPlainOperator, given this sample's amplitude a
// (envelope times level).
ORVEL_FORCE_INLINE double Voice::plainOperatorSample(int32_t t, double a)
{
    Operator& op = operators[t];
    const double sum = modulatorSum(*this, t);
    double pm = offsetWithFeedback(*this, t);
    pm += sum;

    const double out = readTableCubic(op.table, op.waveOffsetA, op.tableLength, fractionOf(op.phase + pm)) * a;

    op.phase = advancePhase(op, op.direction * op.increment);

    return emitDelayed(op, out, 0.0, 0.0, 0.0);
}

void Voice::render(float* left, float* right, int32_t from, int32_t to)
{
    Voice* self = this;
    renderVoices(&self, 1, left, right, from, to);
}

// renderGroup for `Count` living voices that are not fading and whose
// operators all take the short kernel: the same steps in the same order.
// The operators' amplitudes and the envelopes and levels behind them
// depend on nothing else in the voice, so they are worked out for a whole
// run of samples before the operators that use them.
template <int32_t Count>
void Voice::renderPlainGroup(Voice* const* v, const OutputConstants* k, double rate, float* left, float* right,
                             int32_t voiceStride, int32_t from, int32_t to)
{
    // Voices that fit render one after the other with their samples side by
    // side: each sample's contributions still reach the mix in list order
    // (the one-lane setting keeps the code below as the reference).
    bool fit = vectorLanes() >= 2;
    for (int32_t g = 0; g < Count && fit; ++g)
        fit = v[g]->sampleLanesFit();
    if (fit) {
        for (int32_t g = 0; g < Count; ++g)
            v[g]->renderSampleLanes(k[g], rate, left + g * voiceStride, right + g * voiceStride, from, to);
        return;
    }
    CrossRamp ramp[Count];
    for (int32_t g = 0; g < Count; ++g)
        ramp[g].prepare(*v[g]);
    double amplitude[Count][kOperators][kRun];
    forEachRunSample(v, Count, ramp, rate, amplitude, from, to, [&](int32_t i, int32_t j) ORVEL_FORCE_INLINE_LAMBDA {
        double y[Count][kOperators];
        for (int32_t t = kOperators - 1; t >= 0; --t)
            for (int32_t g = 0; g < Count; ++g)
                y[g][t] = v[g]->plainOperatorSample(t, amplitude[g][t][j]);
        for (int32_t g = 0; g < Count; ++g)
            v[g]->outputSample(y[g], k[g], left + g * voiceStride, right + g * voiceStride, i);
    });
}

// Renders up to kGroup voices sample by sample, interleaved operator by
// operator so that the independent voices overlap in the processor. Every
// voice computes exactly what it computes alone, and each sample's
// contributions reach the mix in list order, so the result is the same as
// rendering the voices one after another.
void Voice::renderGroup(Voice* const* list, int32_t count, float* left, float* right, int32_t voiceStride,
                        int32_t from, int32_t to)
{
    Voice* v[kGroup];
    bool alive[kGroup];
    OutputConstants k[kGroup];
    int32_t living = 0;
    for (int32_t g = 0; g < count; ++g) {
        v[g] = list[g];
        alive[g] = v[g]->active;
        living += alive[g] ? 1 : 0;
        k[g].driveA = 1.0 + 6.0 * v[g]->drive;
        k[g].driveNorm = v[g]->drive > 0.0 ? v[g]->driveNormCache.get(k[g].driveA, [](double x) { return std::tanh(x); })
                                           : 1.0;
        k[g].driveMakeup = 1.0 - 0.35 * v[g]->drive;
    }
    if (living == 0)
        return;
    const double rate = v[0]->context.internalRate;
    for (int32_t g = 0; g < count; ++g)
        for (Operator& op : v[g]->operators)
            op.envelope.prepareRun(rate);
    bool ended[kGroup] = {};

    // Steady: every voice alive and none fading, so none can end here. The
    // operators' amplitudes are then worked out ahead for runs of samples,
    // and alike voices go through the vector kernel, one per lane.
    bool steady = living == count;
    for (int32_t g = 0; g < count && steady; ++g)
        steady = v[g]->fadeRemaining <= 0;
#if ORVEL_HAVE_SSE2
    if (steady && vectorLanes() >= 2 && renderVector(v, count, k, rate, left, right, voiceStride, from, to)) {
        for (int32_t g = 0; g < count; ++g)
            v[g]->finishRender(from, to);
        return;
    }
#endif

    // Operators that take the short kernel for this call (their mode, sync,
    // warp and crossfade change only in control updates).
    bool plain[kGroup][kOperators];
    for (int32_t g = 0; g < count; ++g) {
        for (int32_t t = 0; t < kOperators; ++t) {
            const Operator& op = v[g]->operators[t];
            plain[g][t] = op.mode == ModePM && op.syncSource < 0 && op.warp.type == WarpOff && !op.crossfade;
        }
    }

    // Steady with every operator on the short kernel: the loops over voices
    // and operators then have fixed bounds and no per-sample checks.
    bool allPlain = steady;
    for (int32_t g = 0; g < count && allPlain; ++g)
        for (int32_t t = 0; t < kOperators; ++t)
            allPlain = allPlain && plain[g][t];
    if (allPlain) {
        switch (count) {
        case 1: renderPlainGroup<1>(v, k, rate, left, right, voiceStride, from, to); break;
        case 2: renderPlainGroup<2>(v, k, rate, left, right, voiceStride, from, to); break;
        case 3: renderPlainGroup<3>(v, k, rate, left, right, voiceStride, from, to); break;
        case 4: renderPlainGroup<4>(v, k, rate, left, right, voiceStride, from, to); break;
        case 5: renderPlainGroup<5>(v, k, rate, left, right, voiceStride, from, to); break;
        case 6: renderPlainGroup<6>(v, k, rate, left, right, voiceStride, from, to); break;
        case 7: renderPlainGroup<7>(v, k, rate, left, right, voiceStride, from, to); break;
        default: renderPlainGroup<8>(v, k, rate, left, right, voiceStride, from, to); break;
        }
        for (int32_t g = 0; g < count; ++g)
            v[g]->finishRender(from, to);
        return;
    }

    CrossRamp ramp[kGroup];
    for (int32_t g = 0; g < count; ++g)
        ramp[g].prepare(*v[g]);
    if (steady) {
        double amplitude[kGroup][kOperators][kRun];
        forEachRunSample(v, count, ramp, rate, amplitude, from, to, [&](int32_t i, int32_t j) ORVEL_FORCE_INLINE_LAMBDA {
            double y[kGroup][kOperators];
            for (int32_t t = kOperators - 1; t >= 0; --t)
                for (int32_t g = 0; g < count; ++g)
                    y[g][t] = plain[g][t] ? v[g]->plainOperatorSample(t, amplitude[g][t][j])
                                          : v[g]->operatorSample(t, amplitude[g][t][j]);
            for (int32_t g = 0; g < count; ++g)
                v[g]->outputSample(y[g], k[g], left + g * voiceStride, right + g * voiceStride, i);
        });
        for (int32_t g = 0; g < count; ++g)
            v[g]->finishRender(from, to);
        return;
    }

    for (int32_t i = from; i < to && living > 0; ++i) {
        for (int32_t g = 0; g < count; ++g)
            if (alive[g])
                ramp[g].apply(*v[g]);
        double y[kGroup][kOperators];
        for (int32_t t = kOperators - 1; t >= 0; --t)
            for (int32_t g = 0; g < count; ++g)
                if (alive[g])
                    y[g][t] = plain[g][t] ? v[g]->renderPlainOperator(t, rate) : v[g]->renderOperator(t, rate);
        for (int32_t g = 0; g < count; ++g) {
            if (alive[g] && !v[g]->outputSample(y[g], k[g], left + g * voiceStride, right + g * voiceStride, i)) {
                alive[g] = false;
                ended[g] = true;
                --living;
            }
        }
    }
    for (int32_t g = 0; g < count; ++g)
        if (v[g]->active && !ended[g])
            v[g]->finishRender(from, to);
}

void Voice::renderVoices(Voice* const* list, int32_t count, float* left, float* right, int32_t from, int32_t to,
                         int32_t voiceStride)
{
    if (count <= 0)
        return;
    // With the vector kernels on, voices that are silent through the call
    // take the short way in packs, and the others render in groups as
    // before (a silent voice adds nothing to the mix, so leaving it out
    // changes no sum, and its render touches nothing of another voice).
    // Voices with rows of their own keep their rows: the others render in
    // runs of neighbouring rows.
    if (vectorLanes() >= 2) {
        const double rate = list[0]->context.internalRate;
        Voice* sounding[kGroup];
        int32_t row[kGroup];
        int32_t held = 0;
        Voice* silent[4];
        int32_t quiet = 0;
        const int32_t pack = vectorLanes() >= 4 ? 4 : 2;
        const auto flush = [&] {
            if (voiceStride == 0) {
                renderGroup(sounding, held, left, right, 0, from, to);
            } else {
                for (int32_t k = 0; k < held;) {
                    int32_t r = k + 1;
                    while (r < held && row[r] == row[k] + (r - k))
                        ++r;
                    renderGroup(sounding + k, r - k, left + row[k] * voiceStride, right + row[k] * voiceStride,
                                voiceStride, from, to);
                    k = r;
                }
            }
            held = 0;
        };
        for (int32_t g = 0; g < count; ++g) {
            Voice* x = list[g];
            if (x->silentThrough(to - from)) {
                silent[quiet++] = x;
                if (quiet == pack) {
                    renderSilentPack(silent, quiet, rate, from, to);
                    quiet = 0;
                }
                continue;
            }
            sounding[held] = x;
            row[held++] = g;
            if (held == kGroup)
                flush();
        }
        if (held > 0)
            flush();
        if (quiet > 0)
            renderSilentPack(silent, quiet, rate, from, to);
        return;
    }
    for (int32_t g = 0; g < count; g += kGroup)
        renderGroup(list + g, count - g < kGroup ? count - g : kGroup, left + g * voiceStride,
                    right + g * voiceStride, voiceStride, from, to);
}

void Voice::finishRender(int32_t from, int32_t to)
{
    // (A render ends what the settled bookkeeping speaks of; the silent
    // render sets it again where it still holds.)
    dropSettled();
    if (!held) {
        bool running = false;
        bool quiet = true;
        for (int32_t t = 0; t < kOperators; ++t) {
            if (!((carrierMask >> t) & 1))
                continue;
            const Envelope& e = operators[t].envelope;
            if (e.stage == Envelope::Off)
                continue;
            running = true;
            if (!(e.stage == Envelope::Release && e.params[Envelope::FL3] == 0.0))
                quiet = false;
        }
        if (quiet && endPeak < 0.00001)
            quietCount += to - from;
        else
            quietCount = 0;
        endPeak = 0.0;
        if (!running || quietCount >= static_cast<int32_t>(context.internalRate * 0.05))
            stop();
    } else {
        quietCount = 0;
        endPeak = 0.0;
    }
    filter.guard();
}

} // namespace orvel::fm
