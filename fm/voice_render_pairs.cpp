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

// The phase step of one lane when it left [0, 1): the scalar kernel's wrap.
ORVEL_FORCE_INLINE double wrapPhase(Operator& op, double delta, double p)
{
    if (p >= 1.0) {
        p = fractionOf(p);
        if (delta > 0.0) {
            const double w = p / delta;
            op.wrapFraction = w < 1.0 ? w : 1.0;
        } else {
            op.wrapFraction = 0.0;
        }
    } else {
        p = p - std::floor(p);
        const double magnitude = std::fabs(delta);
        if (magnitude != 0.0) {
            const double w = (1.0 - p) / magnitude;
            op.wrapFraction = w < 1.0 ? w : 1.0;
        } else {
            op.wrapFraction = 0.0;
        }
    }
    op.driftFrom = op.driftTo;
    op.driftTo = xorshift32Draw(op.randomState);
    return p;
}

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
    CrossRamp ramp[Count];
    for (int32_t g = 0; g < Count; ++g)
        ramp[g].prepare(*v[g]);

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

    // Each operator's channel gains (left, right) and their steps.
    __m128d gains[Count][kOperators];
    __m128d gainSteps[Count][kOperators];
    for (int32_t g = 0; g < Count; ++g) {
        for (int32_t t = 0; t < kOperators; ++t) {
            const Operator& op = v[g]->operators[t];
            gains[g][t] = pairOf(op.gainLeft, op.gainRight);
            gainSteps[g][t] = pairOf(op.gainLeftStep, op.gainRightStep);
        }
    }

    for (int32_t start = from; start < to; start += kRun) {
        const int32_t n = to - start < kRun ? to - start : kRun;
        double amplitude[Count][kOperators][kRun];
        for (int32_t g = 0; g < Count; ++g)
            v[g]->operatorAmplitudes(rate, amplitude[g], n);

        for (int32_t j = 0; j < n; ++j) {
            for (int32_t g = 0; g < Count; ++g)
                ramp[g].apply(*v[g]);
            __m128d y[Count][kOperators];
            for (int32_t t = kOperators - 1; t >= 0; --t) {
                for (int32_t p = 0; p < Pairs; ++p) {
                    Voice& va = *v[2 * p];
                    Voice& vb = *v[2 * p + 1];
                    OperatorPair& q = ops[p][t];
                    const __m128d a = pairOf(amplitude[2 * p][t][j], amplitude[2 * p + 1][t][j]);

                    __m128d sum = _mm_setzero_pd();
                    const int32_t count = va.modulatorCount[t];
                    for (int32_t m = 0; m < count; ++m) {
                        const int32_t s = va.modulators[t][m];
                        sum = _mm_add_pd(sum, _mm_mul_pd(pairOf(va.cross[s][t], vb.cross[s][t]), ops[p][s].lastOut));
                    }

                    __m128d pm = q.offset;
                    const __m128d feedback = pairOf(va.cross[t][t], vb.cross[t][t]);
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
                    y[2 * p][t] = _mm_unpacklo_pd(emitted, emitted);
                    y[2 * p + 1][t] = _mm_unpackhi_pd(emitted, emitted);
                }
            }
            for (int32_t g = 0; g < Count; ++g) {
                __m128d mixed = _mm_setzero_pd();
                for (int32_t t = kOperators - 1; t >= 0; --t) {
                    gains[g][t] = _mm_add_pd(gains[g][t], gainSteps[g][t]);
                    mixed = _mm_add_pd(mixed, _mm_mul_pd(gains[g][t], y[g][t]));
                }
                v[g]->outputMixed(laneA(mixed), laneB(mixed), k[g], left, right, start + j);
            }
        }
    }

    for (int32_t g = 0; g < Count; ++g) {
        for (int32_t t = 0; t < kOperators; ++t) {
            Operator& op = v[g]->operators[t];
            op.gainLeft = laneA(gains[g][t]);
            op.gainRight = laneB(gains[g][t]);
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
