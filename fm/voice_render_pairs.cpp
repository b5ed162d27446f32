// The short operator kernel for two voices at once, one in each lane of
// SSE2 registers. SSE2 adds, subtracts, multiplies and conversions round as
// the scalar ones do, and every step below is the scalar kernel's step in
// the same order, so each voice gets exactly the samples it gets alone.

#include "fm/voice_math.h"

#if ORVEL_HAVE_SSE2

#include <emmintrin.h>

#include <cmath>

#include "fm/cubic_pair.h"
#include "fm/engine.h"
#include "fm/voice.h"
#include "fm/voice_render_inline.h"

namespace orvel::fm {

namespace {

ORVEL_FORCE_INLINE __m128d pairOf(double a, double b) { return _mm_set_pd(b, a); }

ORVEL_FORCE_INLINE double laneA(__m128d x) { return _mm_cvtsd_f64(x); }
ORVEL_FORCE_INLINE double laneB(__m128d x) { return _mm_cvtsd_f64(_mm_unpackhi_pd(x, x)); }

// fractionOf for both lanes. Below 2^31 in magnitude the floor is the
// truncation, less one where the truncation lies above x; adding +0 turns
// the -0 of x = -0 into the +0 that x - floor(x) gives. Other values (and
// not-a-number) take the scalar function.
ORVEL_FORCE_INLINE __m128d fractionPair(__m128d x)
{
    const __m128d limit = _mm_set1_pd(2147483648.0);
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    if (_mm_movemask_pd(_mm_cmplt_pd(magnitude, limit)) != 3)
        return pairOf(fractionOf(laneA(x)), fractionOf(laneB(x)));
    const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x));
    const __m128d floor = _mm_sub_pd(truncated, _mm_and_pd(_mm_cmpgt_pd(truncated, x), _mm_set1_pd(1.0)));
    return _mm_add_pd(_mm_sub_pd(x, floor), _mm_setzero_pd());
}

// One operator of the two voices: its state in lanes (A, B).
struct OperatorPair {
    __m128d phase;
    __m128d delta;
    __m128d offset;
    __m128d lastOut;
    __m128d prevOut;
    __m128d delayedOut;
    __m128d pendingCorrection;
    __m128d length;
    const float* tableA;
    const float* tableB;
    int32_t maskA;
    int32_t maskB;
    bool wrappedA;
    bool wrappedB;
};

// The FM matrix entries one pair of voices reads: per operator t its
// modulators' entries (the voices' shared list) and its feedback.
struct PairMatrix {
    int32_t count[Voice::kOperators];
    int32_t source[Voice::kOperators][Voice::kOperators];
    __m128d cross[Voice::kOperators][Voice::kOperators];
    __m128d step[Voice::kOperators][Voice::kOperators];
    __m128d feedback[Voice::kOperators];
    __m128d feedbackStep[Voice::kOperators];

    // Takes the entries from the voices; returns the bits (4 * s + t) of
    // the entries taken.
    uint32_t load(const Voice& a, const Voice& b)
    {
        uint32_t taken = 0;
        for (int32_t t = 0; t < Voice::kOperators; ++t) {
            count[t] = a.modulatorCount[t];
            for (int32_t m = 0; m < count[t]; ++m) {
                const int32_t s = a.modulators[t][m];
                source[t][m] = s;
                cross[t][m] = pairOf(a.cross[s][t], b.cross[s][t]);
                step[t][m] = pairOf(a.crossStep[s][t], b.crossStep[s][t]);
                taken |= 1u << (4 * s + t);
            }
            feedback[t] = pairOf(a.cross[t][t], b.cross[t][t]);
            feedbackStep[t] = pairOf(a.crossStep[t][t], b.crossStep[t][t]);
            taken |= 1u << (5 * t);
        }
        return taken;
    }

    void store(Voice& a, Voice& b) const
    {
        for (int32_t t = 0; t < Voice::kOperators; ++t) {
            for (int32_t m = 0; m < count[t]; ++m) {
                const int32_t s = source[t][m];
                a.cross[s][t] = laneA(cross[t][m]);
                b.cross[s][t] = laneB(cross[t][m]);
            }
            a.cross[t][t] = laneA(feedback[t]);
            b.cross[t][t] = laneB(feedback[t]);
        }
    }
};

// Cubic read of both lanes at fractions x (as readTableCubic).
ORVEL_FORCE_INLINE __m128d readPair(const OperatorPair& q, __m128d x)
{
    const __m128d p = _mm_mul_pd(q.length, x);
    // p lies in [0, length]: its floor is its truncation.
    const __m128i n = _mm_cvttpd_epi32(p);
    const __m128d f = _mm_sub_pd(p, _mm_cvtepi32_pd(n));
    const int32_t iA = _mm_cvtsi128_si32(n) & q.maskA;
    const int32_t iB = _mm_cvtsi128_si32(_mm_shuffle_epi32(n, 1)) & q.maskB;
    return cubicPair(q.tableA + iA, q.tableB + iB, f);
}

} // namespace

// True when each pair of voices (0 1, 2 3, ...) has the same modulator lists,
// so that the pair kernel can walk them together.
bool Voice::pairsMatch(Voice* const* v, int32_t count)
{
    if (count % 2 != 0)
        return false;
    for (int32_t g = 0; g < count; g += 2) {
        const Voice& a = *v[g];
        const Voice& b = *v[g + 1];
        for (int32_t t = 0; t < kOperators; ++t) {
            if (a.modulatorCount[t] != b.modulatorCount[t])
                return false;
            for (int32_t m = 0; m < a.modulatorCount[t]; ++m)
                if (a.modulators[t][m] != b.modulators[t][m])
                    return false;
        }
    }
    return true;
}

// renderPlainGroup for 2 * Pairs voices whose pairs match (pairsMatch).
template <int32_t Pairs>
void Voice::renderPlainPairs(Voice* const* v, const OutputConstants* k, double rate, float* left, float* right,
                             int32_t from, int32_t to)
{
    constexpr int32_t Count = 2 * Pairs;

    // The matrix entries the kernel reads (each operator's modulators and
    // its feedback) ramp here in pairs; the ramps leave the others moving
    // as before. Adding a zero step changes no entry (see CrossRamp), so
    // every entry read may ramp.
    PairMatrix matrix[Pairs];
    CrossRamp ramp[Count];
    for (int32_t p = 0; p < Pairs; ++p) {
        const uint32_t owned = matrix[p].load(*v[2 * p], *v[2 * p + 1]);
        ramp[2 * p].prepare(*v[2 * p], owned);
        ramp[2 * p + 1].prepare(*v[2 * p + 1], owned);
    }

    OperatorPair ops[Pairs][kOperators];
    for (int32_t p = 0; p < Pairs; ++p) {
        for (int32_t t = 0; t < kOperators; ++t) {
            const Operator& a = v[2 * p]->operators[t];
            const Operator& b = v[2 * p + 1]->operators[t];
            OperatorPair& q = ops[p][t];
            q.phase = pairOf(a.phase, b.phase);
            q.delta = pairOf(a.direction * a.increment, b.direction * b.increment);
            q.offset = pairOf(a.phaseOffset, b.phaseOffset);
            q.lastOut = pairOf(a.lastOut, b.lastOut);
            q.prevOut = pairOf(a.prevOut, b.prevOut);
            q.delayedOut = pairOf(a.delayedOut, b.delayedOut);
            q.pendingCorrection = pairOf(a.pendingCorrection, b.pendingCorrection);
            q.length = pairOf(static_cast<double>(a.tableLength), static_cast<double>(b.tableLength));
            q.tableA = a.table + a.waveOffsetA;
            q.tableB = b.table + b.waveOffsetA;
            q.maskA = a.tableLength - 1;
            q.maskB = b.tableLength - 1;
            q.wrappedA = a.wrapped;
            q.wrappedB = b.wrapped;
        }
    }

    // Each operator's channel gains and their steps, left and right.
    __m128d gainLeft[Pairs][kOperators];
    __m128d gainRight[Pairs][kOperators];
    __m128d gainLeftStep[Pairs][kOperators];
    __m128d gainRightStep[Pairs][kOperators];
    for (int32_t p = 0; p < Pairs; ++p) {
        for (int32_t t = 0; t < kOperators; ++t) {
            const Operator& a = v[2 * p]->operators[t];
            const Operator& b = v[2 * p + 1]->operators[t];
            gainLeft[p][t] = pairOf(a.gainLeft, b.gainLeft);
            gainRight[p][t] = pairOf(a.gainRight, b.gainRight);
            gainLeftStep[p][t] = pairOf(a.gainLeftStep, b.gainLeftStep);
            gainRightStep[p][t] = pairOf(a.gainRightStep, b.gainRightStep);
        }
    }

    double amplitude[Count][kOperators][kRun];
    forEachRunSample(v, Count, ramp, rate, amplitude, from, to, [&](int32_t i, int32_t j) ORVEL_FORCE_INLINE_LAMBDA {
        __m128d mixedLeft[Pairs];
        __m128d mixedRight[Pairs];
        for (int32_t p = 0; p < Pairs; ++p)
            mixedLeft[p] = mixedRight[p] = _mm_setzero_pd();
        for (int32_t t = kOperators - 1; t >= 0; --t) {
            for (int32_t p = 0; p < Pairs; ++p) {
                Voice& va = *v[2 * p];
                Voice& vb = *v[2 * p + 1];
                OperatorPair& q = ops[p][t];
                const __m128d a = pairOf(amplitude[2 * p][t][j], amplitude[2 * p + 1][t][j]);

                PairMatrix& mx = matrix[p];
                __m128d sum = _mm_setzero_pd();
                const int32_t count = mx.count[t];
                for (int32_t m = 0; m < count; ++m) {
                    mx.cross[t][m] = _mm_add_pd(mx.cross[t][m], mx.step[t][m]);
                    sum = _mm_add_pd(sum, _mm_mul_pd(mx.cross[t][m], ops[p][mx.source[t][m]].lastOut));
                }

                __m128d pm = q.offset;
                mx.feedback[t] = _mm_add_pd(mx.feedback[t], mx.feedbackStep[t]);
                const __m128d feedback = mx.feedback[t];
                const __m128d withFeedback = _mm_cmpneq_pd(feedback, _mm_setzero_pd());
                if (_mm_movemask_pd(withFeedback) != 0) {
                    const __m128d term = _mm_mul_pd(
                        _mm_mul_pd(_mm_add_pd(q.lastOut, q.prevOut), _mm_set1_pd(0.5)), feedback);
                    pm = _mm_or_pd(_mm_and_pd(withFeedback, _mm_add_pd(pm, term)), _mm_andnot_pd(withFeedback, pm));
                }
                pm = _mm_add_pd(pm, sum);

                const __m128d out = _mm_mul_pd(readPair(q, fractionPair(_mm_add_pd(q.phase, pm))), a);

                const __m128d next = _mm_add_pd(q.phase, q.delta);
                const __m128d outside = _mm_or_pd(_mm_cmpge_pd(next, _mm_set1_pd(1.0)),
                                                  _mm_cmplt_pd(next, _mm_setzero_pd()));
                const int32_t wraps = _mm_movemask_pd(outside);
                q.wrappedA = (wraps & 1) != 0;
                q.wrappedB = (wraps & 2) != 0;
                if (wraps == 0) {
                    q.phase = next;
                } else {
                    double pa = laneA(next);
                    double pb = laneB(next);
                    if (q.wrappedA)
                        pa = wrapPhase(va.operators[t], laneA(q.delta), pa);
                    if (q.wrappedB)
                        pb = wrapPhase(vb.operators[t], laneB(q.delta), pb);
                    q.phase = pairOf(pa, pb);
                }

                const __m128d emitted = _mm_add_pd(q.delayedOut, _mm_setzero_pd());
                q.delayedOut = _mm_add_pd(_mm_add_pd(out, _mm_setzero_pd()), q.pendingCorrection);
                q.pendingCorrection = _mm_setzero_pd();
                q.prevOut = q.lastOut;
                q.lastOut = out;
                gainLeft[p][t] = _mm_add_pd(gainLeft[p][t], gainLeftStep[p][t]);
                gainRight[p][t] = _mm_add_pd(gainRight[p][t], gainRightStep[p][t]);
                mixedLeft[p] = _mm_add_pd(mixedLeft[p], _mm_mul_pd(gainLeft[p][t], emitted));
                mixedRight[p] = _mm_add_pd(mixedRight[p], _mm_mul_pd(gainRight[p][t], emitted));
            }
        }
        for (int32_t p = 0; p < Pairs; ++p) {
            v[2 * p]->outputMixed(laneA(mixedLeft[p]), laneA(mixedRight[p]), k[2 * p], left, right, i);
            v[2 * p + 1]->outputMixed(laneB(mixedLeft[p]), laneB(mixedRight[p]), k[2 * p + 1], left, right, i);
        }
    });

    for (int32_t p = 0; p < Pairs; ++p) {
        matrix[p].store(*v[2 * p], *v[2 * p + 1]);
        for (int32_t t = 0; t < kOperators; ++t) {
            Operator& a = v[2 * p]->operators[t];
            Operator& b = v[2 * p + 1]->operators[t];
            a.gainLeft = laneA(gainLeft[p][t]);
            b.gainLeft = laneB(gainLeft[p][t]);
            a.gainRight = laneA(gainRight[p][t]);
            b.gainRight = laneB(gainRight[p][t]);
        }
    }
    for (int32_t p = 0; p < Pairs; ++p) {
        for (int32_t t = 0; t < kOperators; ++t) {
            Operator& a = v[2 * p]->operators[t];
            Operator& b = v[2 * p + 1]->operators[t];
            const OperatorPair& q = ops[p][t];
            a.phase = laneA(q.phase);
            b.phase = laneB(q.phase);
            a.lastOut = laneA(q.lastOut);
            b.lastOut = laneB(q.lastOut);
            a.prevOut = laneA(q.prevOut);
            b.prevOut = laneB(q.prevOut);
            a.delayedOut = laneA(q.delayedOut);
            b.delayedOut = laneB(q.delayedOut);
            a.pendingCorrection = laneA(q.pendingCorrection);
            b.pendingCorrection = laneB(q.pendingCorrection);
            a.wrapped = q.wrappedA;
            b.wrapped = q.wrappedB;
        }
    }
}

template void Voice::renderPlainPairs<1>(Voice* const*, const OutputConstants*, double, float*, float*, int32_t,
                                         int32_t);
template void Voice::renderPlainPairs<2>(Voice* const*, const OutputConstants*, double, float*, float*, int32_t,
                                         int32_t);
template void Voice::renderPlainPairs<3>(Voice* const*, const OutputConstants*, double, float*, float*, int32_t,
                                         int32_t);
template void Voice::renderPlainPairs<4>(Voice* const*, const OutputConstants*, double, float*, float*, int32_t,
                                         int32_t);

} // namespace orvel::fm

#endif // ORVEL_HAVE_SSE2
